# Installs one plug-in bundle, or the standalone program, with its binary
# stripped of debug symbols, which are kept apart. Run by the install rules of
# processor/CMakeLists.txt with:
#   ORVELLINE_BUNDLE   the built bundle folder, for a bundle; or
#   ORVELLINE_PROGRAM_NAME  the name the program takes in ORVELLINE_DEST, for the program
#   ORVELLINE_BINARY   the plug-in binary inside the bundle, or the built program
#   ORVELLINE_DEST     the folder the bundle or the program goes into
#   ORVELLINE_SYMBOLS  the folder the symbols go into (by build id)
# (the two folders relative to the install prefix unless absolute).
foreach(var ORVELLINE_DEST ORVELLINE_SYMBOLS)
  if(NOT IS_ABSOLUTE "${${var}}")
    set(${var} "${CMAKE_INSTALL_PREFIX}/${${var}}")
  endif()
  if(DEFINED ENV{DESTDIR})
    set(${var} "$ENV{DESTDIR}${${var}}")
  endif()
endforeach()

find_program(ORVELLINE_OBJCOPY NAMES objcopy REQUIRED)
find_program(ORVELLINE_READELF NAMES readelf REQUIRED)

file(MAKE_DIRECTORY "${ORVELLINE_DEST}")
if(ORVELLINE_PROGRAM_NAME)
  set(target "${ORVELLINE_DEST}/${ORVELLINE_PROGRAM_NAME}")
  set(binary "${target}")
  set(name "${ORVELLINE_PROGRAM_NAME}")
  message(STATUS "Installing: ${target} (stripped)")
  # A copy that is running keeps its own file; the new one takes its place.
  file(REMOVE "${target}")
  file(INSTALL "${ORVELLINE_BINARY}" DESTINATION "${ORVELLINE_DEST}" TYPE PROGRAM RENAME "${name}"
       MESSAGE_NEVER)
else()
  get_filename_component(bundle "${ORVELLINE_BUNDLE}" REALPATH)
  get_filename_component(name "${bundle}" NAME)
  file(RELATIVE_PATH binary_in_bundle "${bundle}" "${ORVELLINE_BINARY}")
  set(target "${ORVELLINE_DEST}/${name}")
  set(binary "${target}/${binary_in_bundle}")
  message(STATUS "Installing: ${target} (stripped)")
  file(REMOVE_RECURSE "${target}")
  file(COPY "${bundle}" DESTINATION "${ORVELLINE_DEST}" USE_SOURCE_PERMISSIONS)
endif()

# The symbols go where gdb finds them by the binary's build id.
execute_process(COMMAND "${ORVELLINE_READELF}" -n "${binary}" OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  message(FATAL_ERROR "${binary} carries no build id")
endif()
set(symbols "${ORVELLINE_SYMBOLS}/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")
get_filename_component(symbols_dir "${symbols}" DIRECTORY)
file(MAKE_DIRECTORY "${symbols_dir}")
execute_process(COMMAND "${ORVELLINE_OBJCOPY}" --only-keep-debug "${binary}" "${symbols}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${ORVELLINE_OBJCOPY}" --strip-debug --strip-unneeded "--add-gnu-debuglink=${symbols}"
                        "${binary}" COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Installing: ${symbols} (symbols of ${name})")
