# Makes a release archive: this build installed (stripped) into the scratch
# folder STAGE, and its application folder packed as the one folder
# "zuna-timer" of a gzip-compressed tar, which unpacks anywhere into that
# folder alone and which the updater puts in place of an installed one:
#   cmake -DBUILD_DIR=<build> -DSTAGE=<scratch folder> -DARCHIVE=<file>.tar.gz -P make_release.cmake
foreach(setting BUILD_DIR STAGE ARCHIVE)
  if(NOT ${setting})
    message(FATAL_ERROR "make_release.cmake: -D${setting}=... is missing")
  endif()
endforeach()
file(REMOVE_RECURSE "${STAGE}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${STAGE}" --strip
                OUTPUT_QUIET RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot install ${BUILD_DIR} into ${STAGE}")
endif()

# The updater refuses a release that holds a file its marker does not list,
# or that lists one it does not hold.
set(folder "${STAGE}/lib/zuna-timer")
file(STRINGS "${folder}/.zuna-timer-install" record)
list(POP_FRONT record)
list(TRANSFORM record REPLACE "^file " "")
file(GLOB_RECURSE held RELATIVE "${folder}" LIST_DIRECTORIES false "${folder}/*" "${folder}/.*")
list(REMOVE_DUPLICATES held)
list(REMOVE_ITEM held ".zuna-timer-install")
list(SORT record)
list(SORT held)
if(NOT record STREQUAL held)
  message(FATAL_ERROR "${folder} holds ${held}, while its install marker lists ${record}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf "${ARCHIVE}" zuna-timer
                WORKING_DIRECTORY "${STAGE}/lib" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot write ${ARCHIVE}")
endif()
