# soundbar_test(<name> SOURCES <files...> LIBS <targets...> [COST <n>])
# One GoogleTest program; its cases are registered with CTest one by one so ctest -j spreads them
# (unless SOUNDBAR_TEST_CASES is off), and the program whole as <name>.whole. COST marks a program whose cases run for minutes: ctest
# starts them first, so that they do not run alone at the end of a parallel run.
function(soundbar_test name)
  cmake_parse_arguments(T "" "COST" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} sb_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  # GStreamer finds the host's stand-ins for the board's elements and nothing else of the system's,
  # also when ctest is run by hand.
  set(env "GST_PLUGIN_SYSTEM_PATH=${CMAKE_BINARY_DIR}/platform/gst")
  set(cost)
  set(case_limit)
  if(T_COST)
    set(cost COST ${T_COST})
    # Such a case can run several whole sessions one after another, each with bounds of its own in
    # the test (one case ran past ctest's usual 600 s at load 50).
    set(case_limit TIMEOUT 1800)
  endif()
  if(SOUNDBAR_TEST_CASES)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300
      PROPERTIES ENVIRONMENT "${env}" ${cost} ${case_limit})
  endif()
  # The whole program once more, its cases shuffled in one process: a case that leaves a name, a
  # thread or a setting behind for the next fails here, where one case per process hides it.
  add_test(NAME ${name}.whole COMMAND ${name} --gtest_shuffle)
  # Its cases run one after another, so it gets a bound of its own beside the per-case one: two
  # hours for a program whose cases run for minutes (run_script_test's ran past an hour under ASan
  # at load 45), half an hour for the others. A bound only ends a hang.
  set(whole_limit 1800)
  if(T_COST)
    set(whole_limit 7200)
  endif()
  set_tests_properties(${name}.whole PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${whole_limit} ${cost})
endfunction()

# soundbar_benchmark(<name> SOURCES <files...> LIBS <targets...>): built only when Google Benchmark is.
function(soundbar_benchmark name)
  if(NOT SOUNDBAR_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()
