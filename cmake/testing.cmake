# Test helpers.
#
# tarnwick_add_gtest(<name> LABEL <label> SOURCES <files...> [LIBS <targets...>] [ONLY_LIBS]
#                   [FIXTURES <fixture...>] [TIMEOUT <seconds>])
#   A GoogleTest executable linking every project library (plus LIBS), its cases
#   discovered one by one as CTest tests carrying <label>, run with SDL_VIDEODRIVER=dummy,
#   each after the setup of FIXTURES and within TIMEOUT seconds (default
#   TARNWICK_GTEST_TIMEOUT).
#   ONLY_LIBS links LIBS alone and leaves src/ off the include path, so the test proves
#   that those libraries stand on their own.
find_package(GTest REQUIRED)
include(GoogleTest)

set(TARNWICK_TEST_ENV "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy")
# One case of a GoogleTest program: room for the slowest build (ASan, Wine) on a busy machine.
set(TARNWICK_GTEST_TIMEOUT 300)

function(tarnwick_add_gtest name)
  cmake_parse_arguments(PARSE_ARGV 1 T "ONLY_LIBS" "LABEL;TIMEOUT" "SOURCES;LIBS;FIXTURES")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${TARNWICK_GTEST_TIMEOUT})
  endif()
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
  # Listing the cases is the first run of a program; under Wine the first one also makes the
  # build's Wine prefix, which takes far longer than the default 5 s on a busy machine.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 180
    TEST_PREFIX "${name}."
    TEST_LIST ${name}_CASES
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  # gtest_discover_tests splits a list among its PROPERTIES (the environment) and pairs the
  # words after it wrongly, so the cases get theirs from a file CTest reads after the listing.
  set(_fixtures "")
  if(T_FIXTURES)
    set(_fixtures " FIXTURES_REQUIRED \"${T_FIXTURES}\"")
  endif()
  set(_properties_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(WRITE "${_properties_file}" "if(${name}_CASES)
  set_tests_properties(\${${name}_CASES} PROPERTIES LABELS \"${T_LABEL}\"
    ENVIRONMENT \"${TARNWICK_TEST_ENV}\" TIMEOUT ${T_TIMEOUT}${_fixtures})
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_properties_file}")
endfunction()
