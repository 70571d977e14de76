/* jni_md.h - the machine-dependent part of jni.h for 32-bit Windows.
 *
 * JNIEXPORT is left empty: the DLL's export table comes from its .def file,
 * which exports each entry point under the decorated name the JVM looks up
 * (_Name@bytes) and nothing else. */
#ifndef VIZODOZU_JNI_MD_H
#define VIZODOZU_JNI_MD_H

#ifndef JNIEXPORT
#define JNIEXPORT
#endif
#define JNIIMPORT
#define JNICALL __stdcall

typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
