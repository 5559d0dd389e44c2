# The installable Debian package of the client (scripts/package builds it with cpack -G DEB): the program,
# its desktop entry, its icon and its AppStream metadata, so that it shows in the desktop's application
# list and software centre like any other program. The local server is not part of it.

set(MUREL_APP_ID "app.murel.Murel")
# Packaging needs only the client: installing does not build the tests and benchmarks first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(_packaging ${CMAKE_CURRENT_LIST_DIR})

install(TARGETS murel RUNTIME DESTINATION bin)
install(FILES ${_packaging}/${MUREL_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${_packaging}/${MUREL_APP_ID}.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${_packaging}/${MUREL_APP_ID}.metainfo.xml DESTINATION share/metainfo)

set(CPACK_PACKAGE_NAME "murel")
set(CPACK_PACKAGE_VENDOR "MUREL")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Fast native desktop client for Talvo team chat")
set(CPACK_PACKAGE_DESCRIPTION "MUREL is a native desktop client for the Talvo team-chat service: channels, direct \
messages, threads, search and live updates in one fast window.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "MUREL developers <dev@murel.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Libraries (the TLS backend comes with the network module) are found by dpkg-shlibdeps; these are what
# the program needs beside them: its fonts and the privilege prompt that self-updates go through.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-lato, fonts-noto-color-emoji, pkexec | policykit-1")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://murel.invalid")
include(CPack)
