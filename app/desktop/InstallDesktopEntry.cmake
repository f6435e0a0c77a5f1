# SPDX-License-Identifier: MIT
# Runs at install time: the menu entry names the installed program and icon by their full
# paths, since neither lies where a desktop looks for them by name. Expects
# TOLVIK_DESKTOP_TEMPLATE, TOLVIK_BINARY_DIR, TOLVIK_BINDIR and TOLVIK_DATADIR.
cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE prefix)
set(program "${prefix}/${TOLVIK_BINDIR}/tolvik")
set(icon "${prefix}/${TOLVIK_DATADIR}/icons/hicolor/scalable/apps/tolvik.svg")

# The escapes of a desktop entry's string values.
function(tolvik_desktop_string text out)
    string(REPLACE "\\" "\\\\" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Exec takes a quoted argument, in which ", `, $ and \ need a backslash and % doubles.
string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" quoted "${program}")
string(REPLACE "%" "%%" quoted "${quoted}")
tolvik_desktop_string("\"${quoted}\"" TOLVIK_EXEC)
tolvik_desktop_string("${program}" TOLVIK_TRY_EXEC)
tolvik_desktop_string("${icon}" TOLVIK_ICON)

configure_file("${TOLVIK_DESKTOP_TEMPLATE}" "${TOLVIK_BINARY_DIR}/tolvik.desktop" @ONLY)
file(INSTALL "${TOLVIK_BINARY_DIR}/tolvik.desktop"
    DESTINATION "${prefix}/${TOLVIK_DATADIR}/applications")
