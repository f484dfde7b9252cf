# The embedded atlas image and its index must agree: the index's "atlas"."revision" is the
# SHA-256 of the image file. Included from CMakeLists.txt it adds the build step; run with -P
# it is the check itself.
if(CMAKE_SCRIPT_MODE_FILE)
  file(SHA256 "${PNG}" _hash)
  file(READ "${INDEX}" _index)
  string(JSON _revision ERROR_VARIABLE _error GET "${_index}" atlas revision)
  if(_error OR NOT _revision STREQUAL _hash)
    message(FATAL_ERROR "Atlas e índice incompatíveis: rode node tools/build-atlas.mjs\n"
                        "  ${PNG}: sha256 ${_hash}\n  ${INDEX}: revision '${_revision}' ${_error}")
  endif()
  file(TOUCH "${STAMP}")
  return()
endif()

set(_atlas_stamp "${CMAKE_CURRENT_BINARY_DIR}/atlas_revision.stamp")
set(_atlas_png "${CMAKE_CURRENT_SOURCE_DIR}/src/design/assets/atlas.png")
set(_atlas_index "${CMAKE_CURRENT_SOURCE_DIR}/src/design/assets/atlas.json")
add_custom_command(OUTPUT "${_atlas_stamp}"
  COMMAND "${CMAKE_COMMAND}" "-DPNG=${_atlas_png}" "-DINDEX=${_atlas_index}" "-DSTAMP=${_atlas_stamp}"
          -P "${CMAKE_CURRENT_LIST_FILE}"
  DEPENDS "${_atlas_png}" "${_atlas_index}" "${CMAKE_CURRENT_LIST_FILE}"
  COMMENT "Checking the atlas revision" VERBATIM)
add_custom_target(tarnwick_atlas_revision DEPENDS "${_atlas_stamp}")
add_dependencies(tarnwick_embedded tarnwick_atlas_revision)
