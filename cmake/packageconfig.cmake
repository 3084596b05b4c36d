# Read by cpack for each generator: the Debian package installs under /usr, the archives
# hold a folder with the prefix's own layout.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
else()
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
endif()
