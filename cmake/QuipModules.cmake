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

# quip_test(NAME <name> [DEPS ...] [TIMEOUT s] [LOCK resource]): one GoogleTest
# executable test_<name> from the *_test.cpp files of the calling folder; each test case becomes
# its own CTest entry so that `ctest -j` spreads them over the cores.
function(quip_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;LOCK" "DEPS;ENV;LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(test_${T_NAME} ${srcs})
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
  set(lock_property)
  if(T_LOCK)
    set(lock_property RESOURCE_LOCK ${T_LOCK})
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
  target_link_libraries(bench_${B_NAME} PRIVATE quip_bench_support ${B_DEPS})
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
