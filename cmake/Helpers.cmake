option(ZT_UNITY_BUILD "Build each library in unity batches" ON)

# zt_unity_batches(<target> <size>)
#   Compiles the target's sources in batches of <size> files. Unity batches keep
#   cold builds short; file-local names must stay unique within a target (give
#   anonymous-namespace helpers specific names).
function(zt_unity_batches target size)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${ZT_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE ${size})
  zt_unity_queue()
endfunction()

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
  zt_unity_batches(${target} 32)
  target_include_directories(${target} PUBLIC ${ARG_INCLUDE_ROOT})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# zt_add_test(<name> SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s] [COST s] [ARGS ...])
#   One GoogleTest executable, run by ctest as one test (with ARGS). The shared test main
#   gives every process a private home and runs Qt offscreen. COST, about its
#   run time in seconds, makes a long test start early in a first run (ctest
#   keeps measured times for later runs in the same build folder).
function(zt_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;COST" "SOURCES;LIBS;LABELS;ARGS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  zt_unity_batches(${name} 32)
  # Compiled at -O0 with the shared test header (cmake/Pch.cmake), as all code
  # that links zt_test_support.
  target_link_libraries(${name} PRIVATE zt_test_main ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name} ${ARG_ARGS})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=1")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  zt_test_timeout(${name} ${ARG_TIMEOUT})
  if(ARG_COST)
    set_tests_properties(${name} PROPERTIES COST ${ARG_COST})
  endif()
endfunction()

# zt_test_timeout(<test> <seconds> [CPUS n] [FOLLOW n])
#   The test's time-out in seconds on a quiet machine (call it after the
#   test's LABELS and ENVIRONMENT are set), also given to the test as
#   ZT_TEST_SECONDS for tests that end themselves in time. ctest stretches it,
#   and the waits' bounds with it (ZT_TEST_WAIT_SCALE: tests/support/WaitBound.h,
#   wait.sh, screens.py), by the build's slowness (sanitized code runs several
#   times slower) times the machine's measured speed (cmake/test-scale).
#   A test on a display of its own (label x11) takes one of the run's "cpus"
#   (the resource spec scripts/test writes from the CPUs the run may use), or
#   the CPUS given, so that no more of them run at once than the CPUs carry.
#   FOLLOW n: the test counts its own time in seconds of a quiet machine,
#   reading the machine's speed again while it runs (tests/e2e/pace.py), so
#   that load rising after ctest's reading does not cut it short; ctest's
#   time-out then allows n times that reading (ZT_TEST_FOLLOW).
function(zt_test_timeout test seconds)
  cmake_parse_arguments(ARG "" "CPUS;FOLLOW" "" ${ARGN})
  set(follow 1)
  if(ARG_FOLLOW)
    set(follow ${ARG_FOLLOW})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "ZT_TEST_FOLLOW=${follow}")
  endif()
  math(EXPR longest "${seconds} * ${follow}")
  set_tests_properties(${test} PROPERTIES TIMEOUT ${longest})
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "ZT_TEST_SECONDS=${seconds}")
  set_property(GLOBAL APPEND PROPERTY ZT_TEST_TIMEOUTS "${test}=${longest}")
  get_test_property(${test} LABELS labels)
  if(NOT ARG_CPUS AND "x11" IN_LIST labels)
    set(ARG_CPUS 1)
  endif()
  if(ARG_CPUS)
    set_tests_properties(${test} PROPERTIES RESOURCE_GROUPS "cpus:${ARG_CPUS}")
  endif()
endfunction()

# zt_test_sanitizer_options(<test> <options> [ADDRESS_ONLY])
#   Sanitizer options one test needs on top of the preset's, e.g. a test whose
#   children must die of their own signals. Common flags go to AddressSanitizer
#   and ThreadSanitizer alike; ADDRESS_ONLY for flags only the former knows.
function(zt_test_sanitizer_options test options)
  cmake_parse_arguments(arg "ADDRESS_ONLY" "" "" ${ARGN})
  if(ZT_SANITIZE MATCHES "address")
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::${options}")
  elseif(ZT_SANITIZE MATCHES "thread" AND NOT arg_ADDRESS_ONLY)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION "TSAN_OPTIONS=string_append::${options}")
  endif()
endfunction()

# Unity batches, written by us: CMake's own batch files include every source
# by its absolute path, so a clone in another folder compiles different text
# and never hits the compiler cache. Ours include each source relative to the
# batch file. A target asks for batches with the usual UNITY_BUILD and
# UNITY_BUILD_BATCH_SIZE properties (which may change until the end of its
# folder's list file); the batches are written when that list file ends.
function(zt_unity_queue)
  get_property(queued DIRECTORY PROPERTY ZT_UNITY_QUEUED)
  if(NOT queued)
    set_property(DIRECTORY PROPERTY ZT_UNITY_QUEUED ON)
    cmake_language(DEFER CALL zt_unity_write_batches)
  endif()
endfunction()

# Whether a source may go into a batch: plain C++ written by hand, compiled
# with the target's own flags only.
function(zt_unity_batchable source out)
  set(${out} OFF PARENT_SCOPE)
  if(source MATCHES "\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx)$")
    return()
  endif()
  foreach(p HEADER_FILE_ONLY GENERATED SKIP_UNITY_BUILD_INCLUSION SKIP_PRECOMPILE_HEADERS
            COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
    get_source_file_property(v ${source} ${p})
    if(v)
      return()
    endif()
  endforeach()
  set(${out} ON PARENT_SCOPE)
endfunction()

function(zt_unity_write_batches)
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  # A source that a target without batches compiles stays out of every batch:
  # the batched ones mark their sources as not compiled on their own.
  set(alone "")
  set(batched "")
  set(all_members "")
  foreach(t ${targets})
    get_target_property(unity ${t} UNITY_BUILD)
    get_target_property(type ${t} TYPE)
    if(unity AND NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND batched ${t})
    else()
      get_target_property(sources ${t} SOURCES)
      foreach(s ${sources})
        cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE abs)
        list(APPEND alone ${abs})
      endforeach()
    endif()
  endforeach()
  foreach(t ${batched})
    set_target_properties(${t} PROPERTIES UNITY_BUILD OFF)
    get_target_property(size ${t} UNITY_BUILD_BATCH_SIZE)
    get_target_property(sources ${t} SOURCES)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${t}_unity)
    set(members "")
    set(text "")
    set(count 0)
    set(index 0)
    foreach(s ${sources})
      zt_unity_batchable(${s} ok)
      if(NOT ok)
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE abs)
      if(abs IN_LIST alone)
        continue()
      endif()
      cmake_path(RELATIVE_PATH abs BASE_DIRECTORY ${dir} OUTPUT_VARIABLE rel)
      string(APPEND text "#include \"${rel}\"\n")
      list(APPEND members ${s})
      math(EXPR count "${count} + 1")
      if(count EQUAL size)
        file(CONFIGURE OUTPUT ${dir}/unity_${index}.cxx CONTENT "${text}" @ONLY)
        target_sources(${t} PRIVATE ${dir}/unity_${index}.cxx)
        math(EXPR index "${index} + 1")
        set(text "")
        set(count 0)
      endif()
    endforeach()
    if(count GREATER 0)
      file(CONFIGURE OUTPUT ${dir}/unity_${index}.cxx CONTENT "${text}" @ONLY)
      target_sources(${t} PRIVATE ${dir}/unity_${index}.cxx)
    endif()
    list(APPEND all_members ${members})
  endforeach()
  # Marked only now: a source two targets share goes into the batches of both.
  if(all_members)
    set_source_files_properties(${all_members} PROPERTIES HEADER_FILE_ONLY ON)
  endif()
endfunction()
