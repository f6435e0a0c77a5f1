// SPDX-License-Identifier: MIT
#pragma once

// The window's start, the one entry point of the window library (libtolvik-window.so). The
// program opens that library only when a window is wanted, so the service and the command line
// never map Qt's GUI libraries, X11 or OpenGL. A plain C function: the program finds it by name.
extern "C" int tolvik_window_main(int argc, char* argv[]);
