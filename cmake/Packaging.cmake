# SPDX-License-Identifier: MIT
# Two Debian packages, made by `cpack -G DEB` from a Release build (scripts/package does it):
#   tolvik-headless  the service, the command line, the board simulator, the manual pages, the
#                    bus interface, the user units and examples; no GUI library at all, for a
#                    machine without a display
#   tolvik           the window (its library, menu entry, icon, AppStream metainfo), over the
#                    headless package of the same version
set(CPACK_PACKAGE_NAME tolvik)
set(CPACK_PACKAGE_VENDOR "The TOLVIK developers")
set(CPACK_PACKAGE_CONTACT "TOLVIK developers <tolvik-devel@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Folders in the package are 0755 whatever the packager's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL headless window)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link (Qt, the C++ runtime) found by dpkg-shlibdeps, and those opened
# at run time, which it cannot see: libmosquitto, opened by a panel with a broker, and libsystemd,
# for the switching log and the command line's bus.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_HEADLESS_PACKAGE_NAME tolvik-headless)
set(CPACK_DEBIAN_HEADLESS_PACKAGE_DEPENDS "libmosquitto1 (>= 2.0), libsystemd0 (>= 247)")
set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME tolvik)
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS
    "tolvik-headless (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")

set(about_the_panel
    "TOLVIK switches the eight relays of a relay board attached through a
serial port, in practice a USB serial adapter, and shows their states. It
opens the port by itself, keeps trying while the port is absent, and sends
all stored relay states each time the link opens.")
# CPack puts the summary in front as the synopsis line.
set(CPACK_COMPONENT_HEADLESS_DESCRIPTION
    "front panel for an eight-relay board: service and command line
${about_the_panel}
.
This package runs the panel without a window, as a systemd user service,
driven from scripts through its command line and the session bus. It needs
no display and no GUI library. tolvik-board simulates a board on a
pseudo-terminal.")
set(CPACK_COMPONENT_WINDOW_DESCRIPTION
    "front panel for an eight-relay board on a serial port
${about_the_panel}
.
This package adds the panel's window, with its menu entry and icon; the
service and the command line come with tolvik-headless.")

include(CPack)
