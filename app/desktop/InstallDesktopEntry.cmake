# SPDX-License-Identifier: MIT
# Runs at install time. Under /usr or /usr/local (a package, a system-wide install) the menu
# entry names the program and the icon by name, as the desktop finds them on its PATH and in
# the icon theme. Under any other prefix (a per-user install) it names them by their full
# paths, since neither lies where a desktop looks by name. Expects TOLVIK_DESKTOP_TEMPLATE,
# TOLVIK_BINARY_DIR, TOLVIK_BINDIR and TOLVIK_DATADIR.
cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE prefix)
set(program "${prefix}/${TOLVIK_BINDIR}/tolvik")
set(icon "${prefix}/${TOLVIK_DATADIR}/icons/hicolor/scalable/apps/tolvik.svg")

# The escapes of a desktop entry's string values.
function(tolvik_desktop_string text out)
    string(REPLACE "\\" "\\\\" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(prefix STREQUAL "/usr" OR prefix STREQUAL "/usr/local")
    set(TOLVIK_EXEC tolvik)
    set(TOLVIK_TRY_EXEC tolvik)
    set(TOLVIK_ICON tolvik)
else()
    # Exec takes a quoted argument, in which ", `, $ and \ need a backslash and % doubles.
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" quoted "${program}")
    string(REPLACE "%" "%%" quoted "${quoted}")
    tolvik_desktop_string("\"${quoted}\"" TOLVIK_EXEC)
    tolvik_desktop_string("${program}" TOLVIK_TRY_EXEC)
    tolvik_desktop_string("${icon}" TOLVIK_ICON)
endif()

configure_file("${TOLVIK_DESKTOP_TEMPLATE}" "${TOLVIK_BINARY_DIR}/tolvik.desktop" @ONLY)
file(INSTALL "${TOLVIK_BINARY_DIR}/tolvik.desktop"
    DESTINATION "${prefix}/${TOLVIK_DATADIR}/applications")
