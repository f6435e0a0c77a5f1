# SPDX-License-Identifier: MIT
# The Debian package, made by `cpack -G DEB` from a Release build (scripts/package does it).
set(CPACK_PACKAGE_NAME tolvik)
set(CPACK_PACKAGE_VENDOR "The TOLVIK developers")
set(CPACK_PACKAGE_CONTACT "TOLVIK developers <tolvik-devel@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "front panel for an eight-relay board on a serial port")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Folders in the package are 0755 whatever the packager's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link (Qt, the C++ runtime) found by dpkg-shlibdeps, and those opened
# at run time, which it cannot see: Qt's SVG image plugin, to draw the window's icon,
# libmosquitto, opened by a panel with a broker, and libsystemd, for the switching log.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6 (>= 6.4), libmosquitto1 (>= 2.0), libsystemd0 (>= 247)")
# CPack puts the summary in front as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "TOLVIK switches the eight relays of a relay board attached through a
serial port, in practice a USB serial adapter, and shows their states. It
opens the port by itself, keeps trying while the port is absent, and sends
all stored relay states each time the link opens.
.
It runs as a window, or without one as a systemd user service, and can be
driven from scripts through its command line and the session bus.
tolvik-board simulates a board on a pseudo-terminal.")

include(CPack)
