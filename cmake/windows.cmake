# Windows build: every test carries the label windows; cross-built, its tests and programs
# run under Wine, in a Wine prefix of this build folder's own, through one persistent
# wineserver (cmake/wine-run.in).
set_property(DIRECTORY APPEND PROPERTY LABELS windows)
if(CMAKE_CROSSCOMPILING)
  set(TARNWICK_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine")
  configure_file("${CMAKE_CURRENT_LIST_DIR}/wine-run.in" "${CMAKE_BINARY_DIR}/wine-run" @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/wine-run")
endif()
