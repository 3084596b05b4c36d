# Run by cpack on the files it has installed to pack, before it packs them: each file and
# folder gets the time SOURCE_DATE_EPOCH names (that of the commit, as .ci/package.sh sets
# it), so that the archives hold no time of the build.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  return()
endif()
execute_process(COMMAND find "${CPACK_TEMPORARY_DIRECTORY}" -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot set the times of the files to pack")
endif()
