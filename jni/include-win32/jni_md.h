/* jni_md.h - the machine-dependent part of jni.h for Windows, 32 and 64 bits.
 *
 * JNIEXPORT is left empty: the DLL's export table comes from its .def file,
 * which exports each entry point under the name the JVM looks up (on x86 the
 * decorated _Name@bytes, on x64 the plain name) and nothing else. On x64
 * __stdcall is accepted and ignored: there is one calling convention. */
#ifndef VIZODOZU_JNI_MD_H
#define VIZODOZU_JNI_MD_H

#ifndef JNIEXPORT
#define JNIEXPORT
#endif
#define JNIIMPORT
#define JNICALL __stdcall

/* long is 32 bits on both Windows targets. */
typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
