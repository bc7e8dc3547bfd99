# Installs the desktop entry that starts the installed program. Run by the
# install rules of processor/CMakeLists.txt with:
#   ORVELLINE_TEMPLATE  the entry's template
#   ORVELLINE_PROGRAM   the installed program (relative to the install prefix unless absolute)
#   ORVELLINE_DEST      the folder of desktop entries (relative to the prefix unless absolute)
# The entry names the program by its full path: ~/.local/bin is not on every
# desktop's search path.
foreach(var ORVELLINE_PROGRAM ORVELLINE_DEST)
  if(NOT IS_ABSOLUTE "${${var}}")
    set(${var} "${CMAKE_INSTALL_PREFIX}/${${var}}")
  endif()
endforeach()
if(DEFINED ENV{DESTDIR})
  set(ORVELLINE_DEST "$ENV{DESTDIR}${ORVELLINE_DEST}")
endif()

if(ORVELLINE_PROGRAM MATCHES "[\n\r]")
  message(FATAL_ERROR "A desktop entry cannot name a program whose path holds a line break: ${ORVELLINE_PROGRAM}")
endif()
# A path with anything but plain characters is quoted, and what the quotes
# and the entry's own string rules treat specially is escaped.
if(ORVELLINE_PROGRAM MATCHES "^[A-Za-z0-9/._+-]+$")
  set(ORVELLINE_EXEC "${ORVELLINE_PROGRAM}")
else()
  set(quoted "${ORVELLINE_PROGRAM}")
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "`" "\\`" quoted "${quoted}")
  string(REPLACE "$" "\\$" quoted "${quoted}")
  string(REPLACE "%" "%%" quoted "${quoted}")
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  set(ORVELLINE_EXEC "\"${quoted}\"")
endif()

get_filename_component(template_name "${ORVELLINE_TEMPLATE}" NAME)
string(REGEX REPLACE "\\.in$" "" entry_name "${template_name}")
set(entry "${ORVELLINE_DEST}/${entry_name}")
message(STATUS "Installing: ${entry}")
configure_file("${ORVELLINE_TEMPLATE}" "${entry}" @ONLY)
