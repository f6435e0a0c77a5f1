#pragma once

#include "tests/e2e/VirtualScreen.h"
#include "tests/support/ChildProcess.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Xlib stays out of this header: its macros clash with GoogleTest.
struct _XDisplay;

namespace tolvik::testing {

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgb& colour);

constexpr Rgb Lime{0, 255, 0};
constexpr Rgb Red{255, 0, 0};

struct Point {
    int x = 0;
    int y = 0;
};

// A rectangle of the window's pixels, row by row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
    const Rgb& At(int x, int y) const { return pixels.at(static_cast<std::size_t>(y * width + x)); }
};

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
    bool Running() { return process_.Running(); }
    // Whether no other window is stacked above it.
    bool IsOnTop();
    // Saves the window's picture as a PNG file.
    bool SaveScreenshot(const std::filesystem::path& file);

private:
    void Xdotool(const std::vector<std::string>& arguments);
    void Focus();

    std::string displayEntry_;
    ChildProcess process_;
    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0; // an X window id
};

} // namespace tolvik::testing
