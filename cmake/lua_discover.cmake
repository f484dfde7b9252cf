# Run by ctest: registers one test per case of every tests/lua/<label>/*_test.lua.
# TARNWICK_LUA_EMULATOR runs a cross-built runner. Each case may take TARNWICK_LUA_TIMEOUT
# seconds: the soak and seeded-request cases take minutes on a busy machine under Wine.
set(TARNWICK_LUA_TIMEOUT 600)
file(GLOB _files "${TARNWICK_LUA_TESTS_DIR}/*/*_test.lua")
list(SORT _files)
foreach(_file IN LISTS _files)
  get_filename_component(_dir "${_file}" DIRECTORY)
  get_filename_component(_label "${_dir}" NAME)
  get_filename_component(_stem "${_file}" NAME_WE)
  execute_process(COMMAND ${TARNWICK_LUA_EMULATOR} "${TARNWICK_LUA_RUNNER}" --list "${_file}"
                  OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc)
  set(_prefix "lua.${_label}.${_stem}")
  if(NOT _rc EQUAL 0)
    # A file that cannot even be listed becomes one failing test that shows why.
    add_test("${_prefix}" ${TARNWICK_LUA_EMULATOR} "${TARNWICK_LUA_RUNNER}" "${_file}")
    set_tests_properties("${_prefix}" PROPERTIES LABELS "${_label}" ENVIRONMENT "${TARNWICK_TEST_ENV}"
                         TIMEOUT ${TARNWICK_LUA_TIMEOUT})
    continue()
  endif()
  string(REPLACE "\r" "" _out "${_out}")
  string(REPLACE ";" "\\;" _out "${_out}")
  string(REPLACE "\n" ";" _cases "${_out}")
  foreach(_case IN LISTS _cases)
    if(_case STREQUAL "")
      continue()
    endif()
    add_test("${_prefix}: ${_case}" ${TARNWICK_LUA_EMULATOR} "${TARNWICK_LUA_RUNNER}" "${_file}" "${_case}")
    set_tests_properties("${_prefix}: ${_case}" PROPERTIES LABELS "${_label}"
                         ENVIRONMENT "${TARNWICK_TEST_ENV}" TIMEOUT ${TARNWICK_LUA_TIMEOUT})
  endforeach()
endforeach()
