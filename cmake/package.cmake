# The packages, made by `cpack` in a build tree (.ci/package.sh makes them all): on Linux a
# Debian package and kelm-VERSION-linux-x86_64.tar.gz, for Windows (the MinGW-w64 build)
# kelm-VERSION-windows-x86_64.zip. The same commit gives the same bytes: SOURCE_DATE_EPOCH
# is every member's time, members are stored in the order of their names, owned by root
# (normalise.cmake, archives.cmake).
set(KELM_MAINTAINER "The kelm developers <kelm@example.org>"
    CACHE STRING "Maintainer named by the Debian package")

set(CPACK_PACKAGE_NAME kelm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The kelm developers")
set(CPACK_PACKAGE_CONTACT ${KELM_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "table-driven two-pass macro assembler for virtual machines")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/normalise.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/archives.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/packageconfig.cmake)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME kelm-${PROJECT_VERSION}-windows-x86_64)
else()
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_PACKAGE_FILE_NAME kelm-${PROJECT_VERSION}-linux-x86_64)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "kelm has no instruction set of its own: it reads one from a text profile,
INTER.PRO, which lists each mnemonic with its opcode, its length and its
operand kinds. It assembles sources with macros, includes and conditional
blocks into an object file, a flat image and a paged listing.
.
The package also holds kelmdump, which shows, disassembles and converts
what kelm makes, and kelmvm, the example machine that runs the example
programs, with the reference manual and the examples.")
endif()

include(CPack)
