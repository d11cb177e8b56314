# Run by `cmake --install` (and by CPack) after the application folder: the
# launcher <prefix>/bin/zuna-timer and the desktop entry that starts it, with
# the ZUNA_* settings of packaging/CMakeLists.txt.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(launcher "${CMAKE_INSTALL_PREFIX}/bin/zuna-timer")
file(MAKE_DIRECTORY "${root}/bin")
file(REMOVE "${root}/bin/zuna-timer")
file(CREATE_LINK "../${ZUNA_APP_FOLDER}/zuna-timer" "${root}/bin/zuna-timer" SYMBOLIC)

# Exec= takes a quoted argument in which ", `, $ and \ are escaped with a
# backslash; the value as a whole then escapes each backslash once more, and
# "%" is doubled so that it is no field code.
if(launcher MATCHES "[\n\r]")
  message(FATAL_ERROR "A desktop entry cannot start ${launcher}: the prefix holds a line break")
endif()
string(REPLACE "\\" "\\\\\\\\" exec "${launcher}")
string(REGEX REPLACE "([\"`$])" "\\\\\\\\\\1" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")
set(ZUNA_EXEC "\"${exec}\"")
set(entry "${root}/share/applications/${ZUNA_IDENTIFIER}.desktop")
configure_file("${ZUNA_DESKTOP_ENTRY_TEMPLATE}" "${entry}" @ONLY)
message(STATUS "Installing: ${root}/bin/zuna-timer, ${entry}")
