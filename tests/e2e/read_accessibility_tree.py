# SPDX-License-Identifier: MIT
"""Prints the accessibility tree of one running program, as AT-SPI shows it to a screen
reader: one line per object, depth, role, name, description and extents (x, y, width,
height, in the desktop's coordinates), separated by tabs; line ends inside texts are
written as \\n. Exits with 1 when no program of that name is on the bus.

    read_accessibility_tree.py PROGRAM_NAME
"""

import sys

import pyatspi


def escaped(text):
    return (text or "").replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def walk(accessible, depth, out):
    try:
        extents = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        box = [extents.x, extents.y, extents.width, extents.height]
    except NotImplementedError:
        box = [0, 0, 0, 0]
    fields = [str(depth), accessible.getRoleName(), escaped(accessible.name),
              escaped(accessible.description)] + [str(v) for v in box]
    out.write("\t".join(fields) + "\n")
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is not None:
            walk(child, depth + 1, out)


def main():
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        if application is not None and application.name == sys.argv[1]:
            walk(application, 0, sys.stdout)
            return 0
    return 1


sys.exit(main())
