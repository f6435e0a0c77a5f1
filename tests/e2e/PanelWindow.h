// SPDX-License-Identifier: MIT
#pragma once

#include "tests/e2e/Picture.h"
#include "tests/e2e/Point.h"
#include "tests/e2e/Rgb.h"
#include "tests/e2e/VirtualScreen.h"
#include "tests/e2e/XConnection.h"
#include "tests/support/ChildProcess.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolvik::testing {

// The real panel program on a virtual screen, seen and driven from outside: keys and
// clicks go through the X server's test extension (xdotool), as from a keyboard and mouse.
class PanelWindow {
public:
    // environment: NAME=value entries beyond the display's, e.g. a session bus address.
    PanelWindow(const VirtualScreen& screen, const std::filesystem::path& program,
                const std::filesystem::path& output,
                const std::vector<std::string>& environment = {});
    ~PanelWindow();
    PanelWindow(const PanelWindow&) = delete;
    PanelWindow& operator=(const PanelWindow&) = delete;

    // Waits for the visible window titled "TOLVIK v1.0"; false past the deadline.
    bool FindWindow();
    // xdotool key names, e.g. "F3", "ctrl+F3", "shift+F3".
    void PressKeys(const std::string& keys);
    // A left click at a point of the window.
    void Click(Point point);
    // One pixel of the window as it is on screen now.
    std::optional<Rgb> Pixel(Point point);
    // A rectangle of the window as it is on screen now, in the screen's own pixels.
    std::optional<Picture> Grab(Point origin, int width, int height);
    // What a window manager sends when the user closes the window: WM_DELETE_WINDOW.
    void RequestClose();
    std::optional<int> WaitForExit(std::chrono::milliseconds deadline);
    pid_t Pid() const { return process_.Pid(); }
    // Its X window id, once FindWindow found it.
    unsigned long Window() const { return window_; }
    bool Running() { return process_.Running(); }
    // Whether no other window is stacked above it.
    bool IsOnTop() const { return x_.IsOnTop(window_); }
    // Saves the window's picture as a PNG file.
    bool SaveScreenshot(const std::filesystem::path& file);

private:
    void Xdotool(const std::vector<std::string>& arguments);
    void Focus();

    std::string displayEntry_;
    ChildProcess process_;
    XConnection x_;
    unsigned long window_ = 0; // an X window id
};

} // namespace tolvik::testing
