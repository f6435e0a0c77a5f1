# SPDX-License-Identifier: MIT
# Installs the build into a fresh folder (PREFIX) and checks what lands there: the program,
# the window library in the install's private library folder (LIBDIR/tolvik), the menu entry pointing at it, the icon, and a user's settings file left alone. Then installs
# it as a package does (DESTDIR, prefix /usr) and checks that the menu entry and the user unit
# name what a desktop and systemd find there.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${PREFIX}")
file(MAKE_DIRECTORY "${PREFIX}/bin")
set(settings "[Serial]\nCom=ttyUSB0\n[Output]\nValue=3\n")
file(WRITE "${PREFIX}/bin/TOLVIK.ini" "${settings}")

execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
    RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(failed)
    message(FATAL_ERROR "cmake --install failed:\n${log}")
endif()

set(program "${PREFIX}/bin/tolvik")
set(board "${PREFIX}/bin/tolvik-board")
set(window "${PREFIX}/${LIBDIR}/tolvik/libtolvik-window.so")
set(unit "${PREFIX}/lib/systemd/user/tolvik.service")
set(entry "${PREFIX}/share/applications/tolvik.desktop")
set(icon "${PREFIX}/share/icons/hicolor/scalable/apps/tolvik.svg")
foreach(file IN ITEMS "${program}" "${board}" "${window}" "${entry}" "${icon}" "${unit}")
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()

execute_process(COMMAND test -x "${program}" RESULT_VARIABLE notExecutable)
if(notExecutable)
    message(FATAL_ERROR "not executable: ${program}")
endif()

file(READ "${PREFIX}/bin/TOLVIK.ini" kept)
if(NOT kept STREQUAL settings)
    message(FATAL_ERROR "the install changed the user's settings file:\n${kept}")
endif()

file(STRINGS "${entry}" lines)
foreach(line IN ITEMS "Exec=\"${program}\"" "TryExec=${program}" "Icon=${icon}")
    list(FIND lines "${line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${entry} lacks the line: ${line}")
    endif()
endforeach()

file(READ "${icon}" svg)
if(NOT svg MATCHES "<svg ")
    message(FATAL_ERROR "${icon} is no SVG image")
endif()

find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
    execute_process(COMMAND "${VALIDATE}" "${entry}"
        RESULT_VARIABLE invalid OUTPUT_VARIABLE report ERROR_VARIABLE report)
    if(invalid OR NOT report STREQUAL "")
        message(FATAL_ERROR "desktop-file-validate:\n${report}")
    endif()
else()
    message(STATUS "desktop-file-validate not found; the entry's format is not validated")
endif()

# The build tree goes away; the installed program must not look for libraries in it.
find_program(READELF readelf)
if(READELF)
    foreach(file IN ITEMS "${program}" "${window}")
        execute_process(COMMAND "${READELF}" -d "${file}" OUTPUT_VARIABLE dynamic)
        string(FIND "${dynamic}" "${BUILD_DIR}" inBuild)
        if(NOT inBuild EQUAL -1)
            message(FATAL_ERROR "the installed ${file} has a library path into ${BUILD_DIR}")
        endif()
    endforeach()
endif()

file(STRINGS "${unit}" lines)
list(FIND lines "ExecStart=${program} serve" at)
if(at EQUAL -1)
    message(FATAL_ERROR "${unit} does not start ${program} serve")
endif()

file(REMOVE_RECURSE "${PREFIX}")

# As a package installs it: under /usr, by name.
set(ENV{DESTDIR} "${PREFIX}-staged")
file(REMOVE_RECURSE "$ENV{DESTDIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix /usr
    RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(failed)
    message(FATAL_ERROR "cmake --install --prefix /usr failed:\n${log}")
endif()
set(staged "$ENV{DESTDIR}/usr")
foreach(expected IN ITEMS
        "share/applications/tolvik.desktop|Exec=tolvik"
        "share/applications/tolvik.desktop|TryExec=tolvik"
        "share/applications/tolvik.desktop|Icon=tolvik"
        "lib/systemd/user/tolvik.service|ExecStart=/usr/bin/tolvik serve")
    string(REPLACE "|" ";" expected "${expected}")
    list(GET expected 0 file)
    list(GET expected 1 line)
    file(STRINGS "${staged}/${file}" lines)
    list(FIND lines "${line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${staged}/${file} lacks the line: ${line}")
    endif()
endforeach()
if(VALIDATE)
    execute_process(COMMAND "${VALIDATE}" "${staged}/share/applications/tolvik.desktop"
        RESULT_VARIABLE invalid OUTPUT_VARIABLE report ERROR_VARIABLE report)
    if(invalid OR NOT report STREQUAL "")
        message(FATAL_ERROR "desktop-file-validate:\n${report}")
    endif()
endif()
file(REMOVE_RECURSE "$ENV{DESTDIR}")
