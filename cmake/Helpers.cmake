option(ZT_UNITY_BUILD "Build each library in unity batches" ON)

# zt_add_library(<target> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...] [INCLUDE_ROOT dir])
#   One static library per subsystem or platform layer. Headers are included
#   with their folder, e.g. "core/Settings.h": the include root defaults to the
#   parent of the library's folder.
function(zt_add_library target)
  cmake_parse_arguments(ARG "" "INCLUDE_ROOT" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_INCLUDE_ROOT)
    get_filename_component(ARG_INCLUDE_ROOT ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  endif()
  add_library(${target} STATIC ${ARG_SOURCES})
  # Unity batches keep cold builds short; file-local names must stay unique
  # within a library (give anonymous-namespace helpers specific names).
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${ZT_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 8)
  target_include_directories(${target} PUBLIC ${ARG_INCLUDE_ROOT})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# zt_add_test(<name> SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s])
#   One GoogleTest executable, run by ctest as one test. The shared test main
#   gives every process a private home and runs Qt offscreen.
function(zt_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${ZT_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 6)
  # Compiled at -O0 with the shared test header (cmake/Pch.cmake), as all code
  # that links zt_test_support.
  target_link_libraries(${name} PRIVATE zt_test_main ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(env "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=1")
  if(ZT_SANITIZE)
    # Sanitized code runs several times slower: so do the waits' bounds
    # (tests/support/WaitBound.h).
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 4")
    list(APPEND env "ZT_TEST_WAIT_SCALE=4")
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "${env}")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# zt_test_asan_options(<test> <options>)
#   AddressSanitizer options one test needs on top of the preset's, e.g. a test
#   whose children must die of their own signals.
function(zt_test_asan_options test options)
  if(ZT_SANITIZE MATCHES "address")
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::${options}")
  endif()
endfunction()
