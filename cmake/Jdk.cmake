# The JDK, found as CMake finds one: JAVA_HOME (a CMake or an environment
# variable) when set, else the javac on PATH. Its tools for the Java side, its
# jni.h for the library, and the java program for the scripts.
#
# Sets Java_*_EXECUTABLE (FindJava), JAVA_HOME (the JDK those tools belong to,
# handed to the Windows sub-builds) and VZ_JNI_INCLUDE_DIR (the folder of
# jni.h, without the machine's jni_md.h folder: the Windows builds bring their
# own).
find_package(Java 17 REQUIRED COMPONENTS Runtime Development)

# FindJNI tries JAVA_HOME, then a list of well-known folders that need not hold
# the JDK found above: name that JDK, through javac's real path (on Debian
# /usr/bin/javac is a link through /etc/alternatives).
file(REAL_PATH "${Java_JAVAC_EXECUTABLE}" javac_path)
cmake_path(GET javac_path PARENT_PATH javac_dir)
cmake_path(GET javac_dir PARENT_PATH JAVA_HOME)
unset(javac_path)
unset(javac_dir)

# Only the headers: nothing of ours links the JVM or AWT. Asked for no
# component, FindJNI requires both libraries; asked for one as optional, it
# requires neither. A cross build's search is kept inside the cross root, but
# the JDK is a host tool: look for it outside.
block(SCOPE_FOR VARIABLES)
  if(CMAKE_CROSSCOMPILING)
    set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE NEVER)
    set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY NEVER)
  endif()
  find_package(JNI REQUIRED OPTIONAL_COMPONENTS JVM)
endblock()
if(NOT EXISTS "${JAVA_HOME}/include/jni.h" OR NOT JAVA_INCLUDE_PATH STREQUAL "${JAVA_HOME}/include")
  message(FATAL_ERROR "jni.h was found in ${JAVA_INCLUDE_PATH}, not in the JDK of ${Java_JAVAC_EXECUTABLE} "
                      "(${JAVA_HOME}/include): remove JAVA_INCLUDE_PATH and JAVA_INCLUDE_PATH2 from the cache, "
                      "or configure a new build folder")
endif()
set(VZ_JNI_INCLUDE_DIR "${JAVA_INCLUDE_PATH}")

# The JVM the scripts run (scripts/demo.sh, scripts/soak.sh): the one the
# build's own tests run.
file(REAL_PATH "${Java_JAVA_EXECUTABLE}" java_path)
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/java-program" CONTENT "${java_path}\n")
unset(java_path)

# What a JVM under -Xcheck:jni prints about a misuse of JNI; a test whose output
# holds any of it fails. The last is a JNI call made while a critical array or
# string is held, printed without the "WARNING in native method" heading. The
# JDK's own window code makes such calls, so a test that opens windows uses
# VZ_JNI_CHECK_WARNINGS alone (and filters the JDK's warnings itself).
set(VZ_JNI_CHECK_WARNINGS "WARNING in native method;FATAL ERROR in native method")
set(VZ_JNI_CHECK_FAILURES "${VZ_JNI_CHECK_WARNINGS};Calling other JNI functions in the scope of")
