# Run by ctest: registers one test per scene of tarnwick_shots (tests/shots).
# TARNWICK_SHOTS_EMULATOR runs a cross-built tool.
set(_rc "not built")
if(EXISTS "${TARNWICK_SHOTS_TOOL}")
  execute_process(COMMAND ${TARNWICK_SHOTS_EMULATOR} "${TARNWICK_SHOTS_TOOL}" --list
                  OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc)
endif()
if(NOT _rc EQUAL 0)
  # A tool that is not built or cannot even list its scenes becomes one failing test that
  # shows why.
  add_test(shots ${TARNWICK_SHOTS_EMULATOR} "${TARNWICK_SHOTS_TOOL}" --list)
  set_tests_properties(shots PROPERTIES LABELS shots ENVIRONMENT "${TARNWICK_TEST_ENV}" TIMEOUT 300)
  return()
endif()
string(REPLACE "\r" "" _out "${_out}")
string(REPLACE ";" "\\;" _out "${_out}")
string(REPLACE "\n" ";" _scenes "${_out}")
foreach(_scene IN LISTS _scenes)
  if(_scene STREQUAL "")
    continue()
  endif()
  add_test("shots.${_scene}" ${TARNWICK_SHOTS_EMULATOR} "${TARNWICK_SHOTS_TOOL}" "${TARNWICK_SHOTS_OUT}" "${_scene}")
  set_tests_properties("shots.${_scene}" PROPERTIES LABELS shots ENVIRONMENT "${TARNWICK_TEST_ENV}" TIMEOUT 300)
endforeach()
