# Build settings of the updater: signing key, version id and platform.
if(NOT DEFINED TARNWICK_VERSION_ID OR TARNWICK_VERSION_ID STREQUAL "")
  execute_process(COMMAND git rev-parse HEAD WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
                  OUTPUT_VARIABLE _tarnwick_head OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _tarnwick_git ERROR_QUIET)
  if(NOT _tarnwick_git EQUAL 0 OR NOT _tarnwick_head MATCHES "^[0-9a-f]+$")
    set(_tarnwick_head "0000000000000000000000000000000000000000")
  endif()
  set(TARNWICK_VERSION_ID "${_tarnwick_head}" CACHE STRING "Release version id (40 hex digits)")
endif()
if(WIN32)
  set(_tarnwick_platform "windows-x86_64")
else()
  set(_tarnwick_platform "linux-x86_64")
endif()
set(TARNWICK_UPDATE_PLATFORM "${_tarnwick_platform}" CACHE STRING "Release platform of this build")
set(TARNWICK_GENERATED_INCLUDE "${CMAKE_CURRENT_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_SOURCE_DIR}/src/engine/update/build_config.hpp.in"
               "${TARNWICK_GENERATED_INCLUDE}/engine/update/build_config.hpp" @ONLY)
