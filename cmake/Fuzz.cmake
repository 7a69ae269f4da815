# zt_add_fuzz_target(<name> SOURCES ... LIBS ...)
#   A fuzz target defines LLVMFuzzerTestOneInput. Its corpus, in
#   tests/fuzz/corpus/<name>/, always runs as an ordinary test through a small
#   replay driver. With -DZT_LIBFUZZER=ON and clang, <name>_fuzzer is also built
#   for real fuzzing (never part of the test run).
option(ZT_LIBFUZZER "Build libFuzzer executables (clang only)" OFF)

function(zt_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(corpus ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${name})
  add_executable(fuzz_${name}_replay ${ARG_SOURCES})
  target_link_libraries(fuzz_${name}_replay PRIVATE zt_fuzz_replay ${ARG_LIBS})
  add_test(NAME fuzz_${name} COMMAND fuzz_${name}_replay ${corpus})
  set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  zt_test_timeout(fuzz_${name} 120)
  if(ZT_LIBFUZZER AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${name}_fuzzer ${ARG_SOURCES})
    target_compile_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer,address)
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer,address)
    target_link_libraries(${name}_fuzzer PRIVATE ${ARG_LIBS})
  endif()
endfunction()
