# Run by CPack on the staged package: the install marker of a package names
# it, and the updater then leaves the install to the package manager.
set(marker
    "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_ZUNA_APP_FOLDER}/.zuna-timer-install")
if(NOT EXISTS "${marker}")
  message(FATAL_ERROR "The staged package has no install marker at ${marker}")
endif()
file(APPEND "${marker}" "package ${CPACK_PACKAGE_NAME}\n")
