# Run by cpack after it has made an archive (the .tar.gz, the .zip): the archive is made
# again from the same files, its members in the order of their names, owned by root, with
# the times that normalise.cmake gave them and no other attribute. CPack's own writer takes
# the members in the order the file system lists them and stores the builder's ids, so that
# builds of one commit in two folders would differ.
get_filename_component(top "${CPACK_TEMPORARY_DIRECTORY}" NAME)
get_filename_component(parent "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY)
set(mtime "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(mtime "--mtime=@$ENV{SOURCE_DATE_EPOCH}")
endif()
foreach(pkg ${CPACK_PACKAGE_FILES})
  if(pkg MATCHES "\\.tar\\.gz$")
    set(make "tar --sort=name ${mtime} --owner=0 --group=0 --numeric-owner --format=gnu -cf - '${top}' | gzip -9n > '${pkg}'")
  elseif(pkg MATCHES "\\.zip$")
    # a zip's times are local ones: those of UTC, so that no zone of the builder's gets in
    set(make "rm -f '${pkg}' && find '${top}' | LC_ALL=C sort | TZ=UTC zip -X -q -@ '${pkg}'")
  else()
    continue()
  endif()
  execute_process(COMMAND sh -c "set -e; ${make}" WORKING_DIRECTORY "${parent}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot make ${pkg} again")
  endif()
endforeach()
