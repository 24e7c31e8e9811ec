# Run by CPack on the staged files of the Debian package, before it is made: Debian keeps
# manual pages compressed with gzip -9n and the licence as the doc folder's copyright file.
set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
execute_process(COMMAND gzip -9nf "${staged}/share/man/man1/volix.1" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot compress the manual page in ${staged}")
endif()
file(RENAME "${staged}/share/doc/volix/LICENSE" "${staged}/share/doc/volix/copyright")
