# Test helpers.
#
# tarnwick_add_gtest(<name> LABEL <label> SOURCES <files...> [LIBS <targets...>] [ONLY_LIBS]
#                   [FIXTURES <fixture...>])
#   A GoogleTest executable linking every project library (plus LIBS), its cases
#   discovered one by one as CTest tests carrying <label>, run with SDL_VIDEODRIVER=dummy,
#   each after the setup of FIXTURES.
#   ONLY_LIBS links LIBS alone and leaves src/ off the include path, so the test proves
#   that those libraries stand on their own.
find_package(GTest REQUIRED)
include(GoogleTest)

set(TARNWICK_TEST_ENV "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy")

function(tarnwick_add_gtest name)
  cmake_parse_arguments(PARSE_ARGV 1 T "ONLY_LIBS" "LABEL" "SOURCES;LIBS;FIXTURES")
  if(NOT T_LABEL)
    message(FATAL_ERROR "tarnwick_add_gtest(${name}): LABEL is required")
  endif()
  add_executable(${name} ${T_SOURCES})
  if(T_ONLY_LIBS)
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  else()
    target_link_libraries(${name} PRIVATE ${TARNWICK_ALL_LIBS} ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests" "${PROJECT_SOURCE_DIR}/src")
  endif()
  target_compile_definitions(${name} PRIVATE
    TARNWICK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TARNWICK_TESTS_DIR="${PROJECT_SOURCE_DIR}/tests")
  # Fixtures come before the environment, whose list gtest_discover_tests splits.
  set(_properties LABELS "${T_LABEL}")
  if(T_FIXTURES)
    list(APPEND _properties FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
  list(APPEND _properties ENVIRONMENT "${TARNWICK_TEST_ENV}" TIMEOUT 300)
  # Listing the cases is the first run of a program; under Wine the first one also makes the
  # build's Wine prefix, which takes far longer than the default 5 s on a busy machine.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 180
    TEST_PREFIX "${name}."
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    PROPERTIES ${_properties})
endfunction()
