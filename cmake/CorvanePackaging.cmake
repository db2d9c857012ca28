# What `cmake --install` lays out and what CPack packs from it.
#
# Linux, under the prefix (/opt/corvane in the Debian package):
#   lib/corvane.so  lib/halyard.so      the exit and, beside it, where the
#                                       exit looks first, its agent
#   bin/corvane-check                   the check before MQ loads them
#   share/doc/corvane/halyard.yaml.example
# The example is not named halyard.yaml and is not beside halyard.so, so
# that it is never read as the live configuration until an administrator
# copies it to lib/halyard.yaml.
#
# Windows, all in one directory, as MQ's exit directory holds them:
# corvane.dll, halyard.dll, corvane-check.exe and halyard.yaml.example (in
# YAML's JSON form, which is all halyard.dll reads).
if(WIN32)
  install(TARGETS corvane halyard LIBRARY DESTINATION . RUNTIME DESTINATION .)
  install(TARGETS corvane-check RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/halyard/halyard.windows.yaml.example
          DESTINATION . RENAME halyard.yaml.example)
  set(CPACK_GENERATOR ZIP)
else()
  install(TARGETS corvane halyard LIBRARY DESTINATION lib)
  install(TARGETS corvane-check RUNTIME DESTINATION bin)
  install(FILES ${PROJECT_SOURCE_DIR}/halyard/halyard.yaml.example
          DESTINATION share/doc/corvane)
  set(CPACK_GENERATOR DEB TGZ)
endif()

set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "IBM MQ API exit that puts MQ traffic into distributed traces (OTLP)")
set(CPACK_PACKAGE_CONTACT "corvane maintainers <corvane@localhost>")
# The tarball unpacks into one directory of the layout above.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

# The Debian package installs under /opt/corvane, where the exit also
# looks for its agent last (CORVANE_AGENT_INSTALL_PATH). It changes no MQ
# file: the administrator adds the stanza its description gives.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The libraries halyard links (yaml-cpp, zlib, the C++ runtime) found by
# dpkg-shlibdeps; libcurl is loaded at run time, for OTLP only.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4")
# Below the summary line, which CPack puts first.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "corvane.so is an MQ API exit; halyard.so, beside it, exports its spans to
an OpenTelemetry backend over OTLP, or to a file. The package installs
them in /opt/corvane/lib and changes no MQ file. To trace a queue manager,
add this stanza to its qm.ini (or under ApiExitCommon: in mqs.ini, for
every queue manager):
.
  ApiExitLocal:
     Name=corvane
     Sequence=100
     Function=EntryPoint
     Module=/opt/corvane/lib/corvane.so
.
then run /opt/corvane/bin/corvane-check --qm-ini /var/mqm/qmgrs/QM1/qm.ini
and restart the queue manager. An example configuration is in
/opt/corvane/share/doc/corvane/halyard.yaml.example.")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CorvaneCPackOptions.cmake)
include(CPack)
