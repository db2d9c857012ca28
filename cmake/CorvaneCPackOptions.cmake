# Read by cpack once per generator: the Debian package installs under
# /opt/corvane; the archives hold the layout itself.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /opt/corvane)
endif()
