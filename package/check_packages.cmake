# Unpacks each release package written into PACKAGES and checks it: one top
# folder of the package's name holding exactly the files a package has, the
# native libraries built for the package's machine (read from their PE or ELF
# headers; the Windows library also through the DLL check), the jars with
# their classes, pages and sources, Gson with its licence, and a README.txt with its system's line
# ends. Then puts each package's library and simulator side by side in
# PACKAGES/try/<name>/, as a user does, for the session tests.
#
# cmake -DPACKAGES=<folder> -DVERSION=<x.y.z.w> -DNAMES=<name,...> -DJARS=<jar,...>
#       -DDLL_CHECK=<check_windows_dll.cmake> -DJAR_TOOL=<jar> -P check_packages.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" NAMES "${NAMES}")
string(REPLACE "," ";" JARS "${JARS}")

# The header of a library: "<system> <machine>", e.g. "pe 8664" or "elf64 3e".
function(machine_of file out)
  file(READ "${file}" start LIMIT 64 HEX)
  string(SUBSTRING "${start}" 0 4 mz)
  string(SUBSTRING "${start}" 0 8 elf)
  if(mz STREQUAL "4d5a")
    # e_lfanew, little-endian, at 0x3C: the offset of "PE\0\0" and the machine field.
    string(SUBSTRING "${start}" 120 8 lfanew)
    string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" lfanew "${lfanew}")
    math(EXPR offset "0x${lfanew}")
    file(READ "${file}" pe OFFSET ${offset} LIMIT 6 HEX)
    string(SUBSTRING "${pe}" 0 8 signature)
    string(SUBSTRING "${pe}" 8 4 machine)
    string(REGEX REPLACE "(..)(..)" "\\2\\1" machine "${machine}")
    if(signature STREQUAL "50450000")
      set(${out} "pe ${machine}" PARENT_SCOPE)
      return()
    endif()
  elseif(elf STREQUAL "7f454c46")
    string(SUBSTRING "${start}" 8 2 class)
    string(SUBSTRING "${start}" 36 4 machine)
    string(REGEX REPLACE "(..)(..)" "\\2\\1" machine "${machine}")
    math(EXPR bits "${class} * 32")
    set(${out} "elf${bits} ${machine}" PARENT_SCOPE)
    return()
  endif()
  set(${out} "unknown" PARENT_SCOPE)
endfunction()

function(jar_entries jar out)
  execute_process(COMMAND "${JAR_TOOL}" --list --file "${jar}" OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot list ${jar}")
  endif()
  string(REPLACE "\n" ";" listing "${listing}")
  set(${out} "${listing}" PARENT_SCOPE)
endfunction()

function(expect_entries jar)
  jar_entries("${jar}" entries)
  foreach(entry IN LISTS ARGN)
    if(NOT entry IN_LIST entries)
      message(FATAL_ERROR "${jar} lacks ${entry}")
    endif()
  endforeach()
endfunction()

set(unpacked "${PACKAGES}/unpacked")
set(try "${PACKAGES}/try")
file(REMOVE_RECURSE "${unpacked}" "${try}")
foreach(name IN LISTS NAMES)
  set(base "VizodozuCamera-${VERSION}-${name}")
  if(name MATCHES "^windows-(x86|x64)$")
    set(arch "${CMAKE_MATCH_1}")
    set(archive "${PACKAGES}/${base}.zip")
    if(arch STREQUAL "x86")
      set(machine "pe 014c")
    else()
      set(machine "pe 8664")
    endif()
    set(line_end "\r\n")
  elseif(name MATCHES "^linux-(.*)$")
    set(arch "")
    set(archive "${PACKAGES}/${base}.tar.gz")
    if(CMAKE_MATCH_1 STREQUAL "x86_64")
      set(machine "elf64 003e")
    elseif(CMAKE_MATCH_1 STREQUAL "aarch64")
      set(machine "elf64 00b7")
    else()
      message(FATAL_ERROR "no ELF machine known for ${name}")
    endif()
    set(line_end "\n")
  else()
    message(FATAL_ERROR "unknown package ${name}")
  endif()
  if(NOT EXISTS "${archive}")
    message(FATAL_ERROR "${archive} was not written")
  endif()

  set(folder "${unpacked}/${name}")
  file(MAKE_DIRECTORY "${folder}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${archive}" WORKING_DIRECTORY "${folder}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot unpack ${archive}")
  endif()
  file(GLOB top RELATIVE "${folder}" "${folder}/*")
  if(NOT top STREQUAL base)
    message(FATAL_ERROR "${archive} holds ${top} at its top, not the one folder ${base}")
  endif()
  set(root "${folder}/${base}")

  file(GLOB_RECURSE files RELATIVE "${root}" "${root}/*")
  list(SORT files)
  set(expected VizodozuCameraNative.dll README.txt ${JARS} gson-LICENSE.txt example/SnapFrame.java
               example/SimulatedFault.java simulator/Ymra_cam.dll simulator/kavricnv.dll simulator/Ymra_cam.json)
  list(SORT expected)
  if(NOT files STREQUAL expected)
    message(FATAL_ERROR "${archive} holds\n  ${files}\nnot\n  ${expected}")
  endif()

  foreach(library VizodozuCameraNative.dll simulator/Ymra_cam.dll simulator/kavricnv.dll)
    machine_of("${root}/${library}" found)
    if(NOT found STREQUAL machine)
      message(FATAL_ERROR "${name}: ${library} is built for '${found}', not '${machine}'")
    endif()
  endforeach()
  if(arch)
    execute_process(COMMAND "${CMAKE_COMMAND}" -DDLL=${root}/VizodozuCameraNative.dll -DARCH=${arch}
                            -DVERSION=${VERSION} -P "${DLL_CHECK}"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${name}: the packaged library fails the DLL check")
    endif()
  endif()

  expect_entries("${root}/VizodozuCamera.jar" META-INF/MANIFEST.MF VedivuduZuduro_.class DescribeCamera.class
                 vizodozu/camera/Camera.class vizodozu/camera/LibraryFolder.class vizodozu/camera/NativeCamera.class
                 vizodozu/camera/SimulatorFolder.class)
  # SimulatorFolder reads and writes the simulator's data file with Gson: the
  # package carries it, and its licence.
  if(NOT "gson.jar" IN_LIST JARS)
    message(FATAL_ERROR "the packages are checked without gson.jar among their jars")
  endif()
  expect_entries("${root}/gson.jar" com/google/gson/Gson.class com/google/gson/JsonParser.class
                 com/google/gson/GsonBuilder.class)
  file(READ "${root}/gson-LICENSE.txt" licence)
  if(NOT licence MATCHES "Upstream-Name: Google Gson" OR NOT licence MATCHES "Apache License\n *Version 2\\.0"
     OR NOT licence MATCHES "TERMS AND CONDITIONS FOR USE")
    message(FATAL_ERROR "${name}: gson-LICENSE.txt lacks Gson's copyright statement or the Apache License's text")
  endif()
  expect_entries("${root}/VizodozuCamera-javadoc.jar" index.html vizodozu/camera/Camera.html
                 vizodozu/camera/LibraryFolder.html)
  expect_entries("${root}/VizodozuCamera-sources.jar" VedivuduZuduro_.java vizodozu/camera/Camera.java)
  if("Vizodozu_Camera.jar" IN_LIST JARS)
    expect_entries("${root}/Vizodozu_Camera.jar" plugins.config Vizodozu_Camera.class vizodozu/camera/Camera.class
                   VedivuduZuduro_.class)
  endif()
  # The client jar starts DescribeCamera.
  file(MAKE_DIRECTORY "${folder}/manifest")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${root}/VizodozuCamera.jar" META-INF/MANIFEST.MF
                  WORKING_DIRECTORY "${folder}/manifest")
  file(STRINGS "${folder}/manifest/META-INF/MANIFEST.MF" main_class REGEX "^Main-Class:")
  if(NOT main_class MATCHES "^Main-Class: DescribeCamera")
    message(FATAL_ERROR "${name}: VizodozuCamera.jar's manifest names '${main_class}' as its main class")
  endif()

  # Read as hex: file(READ) as text drops the CR of each CR LF.
  file(READ "${root}/README.txt" readme HEX)
  string(HEX "VizodozuCamera ${VERSION} (${name})${line_end}" title)
  string(FIND "${readme}" "${title}" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "${name}: README.txt does not start with its title and line end")
  endif()
  if(line_end STREQUAL "\n" AND readme MATCHES "^(..)*0d")
    message(FATAL_ERROR "${name}: README.txt has CR line ends")
  endif()

  # The user's step: the library and the simulator side by side.
  file(MAKE_DIRECTORY "${try}/${name}")
  file(COPY "${root}/VizodozuCameraNative.dll" "${root}/simulator/Ymra_cam.dll" "${root}/simulator/kavricnv.dll"
            "${root}/simulator/Ymra_cam.json" DESTINATION "${try}/${name}")
  message(STATUS "${archive}: contents, ${machine} libraries, jars and README.txt as expected")
endforeach()
