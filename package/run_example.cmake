# The Java side of the unpacked packages (after check_packages.cmake): the
# examples, programs of a package of their own, compiled against the Linux
# package's client jar (and its gson.jar) and run on the package's library and
# simulator (SimulatedFault making its own copy from the unpacked package with
# SimulatorFolder, a model and a fault chosen, as a user tries the client); the
# client jar's main class checking that folder, and refusing the folder of a
# Windows package with the message that names the package to use. Output is
# passed on, so that a JNI warning fails the test.
#
# cmake -DPACKAGES=<folder> -DLINUX_PACKAGE=<package name> -DJAVAC=<javac> -DJAVA=<java> -P run_example.cmake
cmake_minimum_required(VERSION 3.25)
file(GLOB root "${PACKAGES}/unpacked/${LINUX_PACKAGE}/VizodozuCamera-*-${LINUX_PACKAGE}")
if(NOT IS_DIRECTORY "${root}")
  message(FATAL_ERROR "no unpacked ${LINUX_PACKAGE} package in ${PACKAGES}/unpacked")
endif()
set(jar "${root}/VizodozuCamera.jar")
set(gson "${root}/gson.jar")
set(classes "${PACKAGES}/example-classes")
file(REMOVE_RECURSE "${classes}")

# run(<expected exit code> <output variable> <command>...)
function(run expected out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  message("${stdout}${stderr}")
  if(NOT code STREQUAL "${expected}")
    message(FATAL_ERROR "exit code ${code}, not ${expected}: ${ARGN}")
  endif()
  set(${out} "${stdout}${stderr}" PARENT_SCOPE)
endfunction()

run(0 ignored "${JAVAC}" -Xlint:all -Werror -cp "${jar}" -d "${classes}" "${root}/example/SnapFrame.java")
set(folder "${PACKAGES}/try/${LINUX_PACKAGE}")
run(0 output "${JAVA}" -Xcheck:jni -XX:-UsePerfData -cp "${jar}:${classes}" org.example.snap.SnapFrame "${folder}")
if(NOT output MATCHES "frame 2048 x 2048, mean count [1-9]")
  message(FATAL_ERROR "the example did not report a frame of the simulated camera")
endif()

# With the package's two jars only: a class SimulatorFolder needs that the
# package lacks fails it with NoClassDefFoundError.
run(0 ignored "${JAVAC}" -Xlint:all -Werror -cp "${jar}:${gson}" -d "${classes}" "${root}/example/SimulatedFault.java")
set(copies "${PACKAGES}/simulated-copies")
file(REMOVE_RECURSE "${copies}")
file(MAKE_DIRECTORY "${copies}")
run(0 output "${JAVA}" -Xcheck:jni -XX:-UsePerfData -cp "${jar}:${gson}:${classes}" org.example.snap.SimulatedFault
    "${root}" "${copies}")
if(NOT output MATCHES "mono16-512: [^\n]*: 512 x 512 monochrome, 16 bits\nfirst set-up: ok\n"
   OR NOT output MATCHES "second set-up: SetUpCamera failed: [^\n]*80230011")
  message(FATAL_ERROR "SimulatedFault did not open the model it chose and meet the fault it chose")
endif()

run(0 output "${JAVA}" -Xcheck:jni -XX:-UsePerfData -jar "${jar}" "${folder}")
if(NOT output MATCHES "result code +0\n.*maximum width +2048\n")
  message(FATAL_ERROR "DescribeCamera did not describe the simulated camera")
endif()

foreach(windows windows-x64 windows-x86)
  set(folder "${PACKAGES}/try/${windows}")
  if(NOT IS_DIRECTORY "${folder}")
    continue()
  endif()
  if(windows STREQUAL "windows-x64")
    set(width 64)
  else()
    set(width 32)
  endif()
  run(2 output "${JAVA}" -XX:-UsePerfData -jar "${jar}" "${folder}")
  string(FIND "${output}" "this JVM is 64-bit Linux; ${folder} holds the ${width}-bit Windows library; use the Linux package"
         found)
  if(found LESS 0)
    message(FATAL_ERROR "DescribeCamera did not name what ${folder} holds and which package this JVM needs")
  endif()
endforeach()
