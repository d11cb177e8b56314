# Packs an installed application folder into a release archive, the
# gzip-compressed tar that the updater unpacks in place of that folder:
#   cmake -DFOLDER=<prefix>/lib/zuna-timer -DARCHIVE=<file>.tar.gz -P make_release.cmake
# The folder must carry the install marker, or the updater refuses the release.
foreach(setting FOLDER ARCHIVE)
  if(NOT ${setting})
    message(FATAL_ERROR "make_release.cmake: -D${setting}=... is missing")
  endif()
endforeach()
if(NOT EXISTS "${FOLDER}/.zuna-timer-install")
  message(FATAL_ERROR "${FOLDER} is no installed application folder (it has no .zuna-timer-install)")
endif()
file(GLOB entries RELATIVE "${FOLDER}" "${FOLDER}/*" "${FOLDER}/.*")
list(SORT entries)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf "${ARCHIVE}" ${entries}
                WORKING_DIRECTORY "${FOLDER}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot write ${ARCHIVE}")
endif()
