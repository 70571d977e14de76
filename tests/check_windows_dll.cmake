# Checks a built Windows DLL from outside: its machine, an export table that
# holds exactly the 12 JNI names the JVM of that machine looks up (decorated
# stdcall names on x86, plain names on x64), imports of system DLLs only, and
# a version resource that reads the given version.
# Run with cmake -DDLL=<path> -DARCH=<x86|x64> -DVERSION=<a.b.c.d> -P check_windows_dll.cmake.

# The names the JVM of 32-bit Windows looks up: _ + name + @ + the bytes of the
# arguments (JNIEnv and the receiver included).
set(decorated
  _Java_VedivuduZuduro_1_Acquire8@16
  _Java_VedivuduZuduro_1_Acquire@16
  _Java_VedivuduZuduro_1_AcquireRGB@16
  _Java_VedivuduZuduro_1_AutoMinMax@16
  _Java_VedivuduZuduro_1_InitCamera@8
  _Java_VedivuduZuduro_1_LoadCamRam@20
  _Java_VedivuduZuduro_1_QryCamRam@8
  _Java_VedivuduZuduro_1_ReleaseCamera@8
  _Java_VedivuduZuduro_1_RunCOCAsVIDEO@8
  _Java_VedivuduZuduro_1_SetUpCamera@12
  _Java_VedivuduZuduro_1_StopCOC@8
  _Java_VedivuduZuduro_1_WhiteBalance@12)
if(ARCH STREQUAL "x86")
  set(tools i686-w64-mingw32)
  set(format pei-i386)
  set(expected ${decorated})
  set(kind decorated)
elseif(ARCH STREQUAL "x64")
  # One calling convention, no decoration: the plain names.
  set(tools x86_64-w64-mingw32)
  set(format pei-x86-64)
  list(TRANSFORM decorated REPLACE "^_(.*)@[0-9]+$" "\\1" OUTPUT_VARIABLE expected)
  set(kind plain)
else()
  message(FATAL_ERROR "ARCH must be x86 or x64, not '${ARCH}'")
endif()

if(NOT VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "VERSION must have four numbers, a.b.c.d, not '${VERSION}'")
endif()
# windres writes the numeric fields with ", " between the numbers.
string(REPLACE "." ", " numeric_version "${VERSION}")

execute_process(COMMAND ${tools}-objdump -p "${DLL}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()
string(FIND "${dump}" "file format ${format}\n" found)
if(found LESS 0)
  message(FATAL_ERROR "${DLL} is not ${format}")
endif()

# The names listed under "[Ordinal/Name Pointer] Table", up to the blank line.
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" at)
if(at LESS 0)
  message(FATAL_ERROR "no export table in ${DLL}")
endif()
string(SUBSTRING "${dump}" ${at} -1 table)
string(FIND "${table}" "\n\n" stop)
string(SUBSTRING "${table}" 0 ${stop} table)
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" rows "${table}")
set(exports "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${row}")
  list(APPEND exports "${name}")
endforeach()
list(SORT exports)
set(sorted_expected ${expected})
list(SORT sorted_expected)
if(NOT exports STREQUAL sorted_expected)
  message(FATAL_ERROR "export table differs:\n  found:    ${exports}\n  expected: ${sorted_expected}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
foreach(import IN LISTS imports)
  string(TOLOWER "${import}" import)
  if(NOT import MATCHES "dll name: (kernel32|msvcrt|user32)\\.dll")
    message(FATAL_ERROR "imports a DLL that is not part of Windows: ${import}")
  endif()
endforeach()

execute_process(COMMAND ${tools}-windres -i "${DLL}" -J coff -O rc OUTPUT_VARIABLE resources RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "windres could not read the resources of ${DLL}")
endif()
foreach(needle "FILEVERSION ${numeric_version}" "PRODUCTVERSION ${numeric_version}"
               "VALUE \"FileVersion\", \"${VERSION}\"" "VALUE \"ProductVersion\", \"${VERSION}\"")
  string(FIND "${resources}" "${needle}" found)
  if(found LESS 0)
    message(FATAL_ERROR "version resource lacks ${needle}:\n${resources}")
  endif()
endforeach()
message(STATUS "${DLL}: ${format}, 12 ${kind} JNI exports, system imports only, version ${VERSION}")
