# VZ_SANITIZE=ON: the Linux build, every target of it, under AddressSanitizer
# and UndefinedBehaviorSanitizer. Included before any subdirectory, so the
# flags reach the library, the stand-ins, their variants and the tests alike
# without a word in their own files.
#
# The tests are GoogleTest executables built with the same flags, so the ASan
# runtime is in the main program before they dlopen the sanitized libraries
# (a sanitized library dlopened into a plain program would abort: the runtime
# must come first). The JVM is not such a program: the Java tests are left
# out of this build, and so is the Windows sub-build, which has no sanitizer.
option(VZ_SANITIZE "Build the Linux targets and tests with AddressSanitizer and UBSan" OFF)

if(VZ_SANITIZE)
  if(WIN32 OR CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "VZ_SANITIZE is for the Linux build only")
  endif()
  set(VZ_WINDOWS_BUILD OFF)

  # No recovery from UBSan either: a finding ends the process with a non-zero
  # code, so the test that caused it fails (ASan never recovers by default).
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Libraries stay mapped until the process ends (FreeLibrary/dlclose leaves
  # them in place), so that LeakSanitizer, which names a leak's frames at
  # exit, can still name those in a library the test or the library had
  # unloaded: after a real unload they show as bare offsets in whichever
  # module now covers the address. It also keeps objects that a library
  # owns until the process ends (the platform layer's events, the converter's
  # tables) reachable from that library's globals. The
  # price, in this build only: a library's destructors run at exit rather
  # than at its unload, and a block lost only because its library was
  # unloaded goes unseen. The ordinary build and Wine unload for real.
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY>:LINKER:-z,nodelete>")

  # Set on every test through CTest rather than left to the runtimes'
  # defaults, so that an ASAN_OPTIONS or UBSAN_OPTIONS in the caller's
  # environment cannot switch leak detection off or make a finding non-fatal.
  # print_stacktrace: UBSan names only the line otherwise.
  # detect_stack_use_after_return: a pointer into a dead stack frame handed
  # across an export is a fault these libraries could have.
  # gtest_discover_tests' listing run at test time gets none of this; it
  # loads no library, and leak detection is on there by default anyway.
  set(VZ_SANITIZE_TEST_ENVIRONMENT
      "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1"
      "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
endif()

# vz_sanitize_tests(<target>): gives the tests that gtest_discover_tests finds
# in <target> the environment above; nothing without VZ_SANITIZE.
# gtest_discover_tests passes its PROPERTIES on as one flat list, which would
# cut ENVIRONMENT after its first variable. So a script of our own sets it,
# read by CTest after the discovered tests, through the list of their names
# that gtest_discover_tests leaves in <target>_TESTS.
function(vz_sanitize_tests target)
  if(NOT VZ_SANITIZE)
    return()
  endif()
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_sanitize.cmake")
  file(WRITE "${script}"
       "if(${target}_TESTS)\n"
       "  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT [==[${VZ_SANITIZE_TEST_ENVIRONMENT}]==])\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
