# quip_module(NAME <name> [DEPS ...]): a static library quip_<name> from the .cpp files of the
# calling folder (recursively). Headers are included as "<module>/<file>.h" from the layer root.
function(quip_module)
  cmake_parse_arguments(M "" "NAME;ROOT" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT M_ROOT)
    get_filename_component(M_ROOT ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  endif()
  if(srcs)
    add_library(quip_${M_NAME} STATIC ${srcs})
    target_include_directories(quip_${M_NAME} PUBLIC ${M_ROOT})
    target_link_libraries(quip_${M_NAME} PUBLIC ${M_DEPS})
  else()
    add_library(quip_${M_NAME} INTERFACE)
    target_include_directories(quip_${M_NAME} INTERFACE ${M_ROOT})
    target_link_libraries(quip_${M_NAME} INTERFACE ${M_DEPS})
  endif()
endfunction()

# quip_test_code(<target>): how the tests' own code is compiled (the code under test keeps the
# build's flags). Three fifths of a sanitized build's time went on the test files, most of it
# optimising gtest's and the JSON library's templates again in every file: test code is
# optimised at -O1 (a Debug build keeps -O0), and with QUIP_UNITY_TESTS (scripts/test.sh, CI)
# the files of one target are compiled together, so those templates are compiled once a target.
function(quip_test_code target)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1>)
  if(QUIP_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  endif()
endfunction()

# quip_test(NAME <name> [DEPS ...] [TIMEOUT s] [LOCK resource]): one GoogleTest
# executable test_<name> from the *_test.cpp files of the calling folder; each test case becomes
# its own CTest entry so that `ctest -j` spreads them over the cores.
function(quip_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;LOCK" "DEPS;ENV;LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(test_${T_NAME} ${srcs})
  quip_test_code(test_${T_NAME})
  target_link_libraries(test_${T_NAME} PRIVATE quip_test_support ${T_DEPS} GTest::gmock GTest::gtest_main)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # gtest_discover_tests hands PROPERTIES on as a flat list, so every property here must hold
  # one value: a second label or variable would be read as a property name and shift the rest.
  # A test binary that needs other sanitizer options defines __asan_default_options.
  if(T_ENV OR T_LABELS)
    message(FATAL_ERROR "quip_test(${T_NAME}): ENV and LABELS are not supported; the test name is its label")
  endif()
  # LOCK names a resource the binary's tests hold one at a time, with every test that names it
  # (those that start the whole application on a display of their own: several at once, beside
  # the sanitized suites, starve each other's web processes past their waits).
  # Their tests are also started before the others (a cost above theirs, as CTest has no times
  # of its own on a fresh build): a chain run one at a time must overlap the rest, not trail it.
  set(lock_property)
  if(T_LOCK)
    set(lock_property RESOURCE_LOCK ${T_LOCK} COST 100)
  endif()
  gtest_discover_tests(test_${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QUIP_TEST=1" LABELS "${T_NAME}" TIMEOUT ${T_TIMEOUT} ${lock_property})
endfunction()

# quip_bench(NAME <name> SOURCES ... [DEPS ...]): one benchmark program bench_<name>, linked
# with the shared bench support (bench/support) and never with the tests' support.
function(quip_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${B_NAME} ${B_SOURCES})
  quip_bench_code(bench_${B_NAME})
  target_link_libraries(bench_${B_NAME} PRIVATE quip_bench_support ${B_DEPS})
endfunction()

# quip_bench_code(<target>): how a benchmark's own code is compiled. A sanitized build (the
# tests' build) only compiles the benchmarks, so that a change that breaks one is seen, and never
# runs them: their figures come from Release builds (bench/run_all.sh). There their own files are
# compiled unoptimised and uninstrumented, which takes a fraction of the time; they still link
# the instrumented libraries, which the sanitizers' runtime allows.
function(quip_bench_code target)
  if(QUIP_SANITIZE)
    target_compile_options(${target} PRIVATE -O0 -fno-sanitize=all)
  endif()
endfunction()

# Adds every direct subfolder that has a CMakeLists.txt, so a new module needs no edit here.
function(quip_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
