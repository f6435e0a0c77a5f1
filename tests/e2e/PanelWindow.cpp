// SPDX-License-Identifier: MIT
#include "tests/e2e/PanelWindow.h"

#include "tests/e2e/Polling.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdlib>
#include <stdexcept>

namespace tolvik::testing {

namespace {

// Runs the panel as a child process and works it from outside over two routes to the same display.
// Input, the window search and screenshots go through command-line tools given displayEntry_,
// while pixel reads and the close request use the Xlib connection x_. Both address the window by
// window_, which stays 0 until FindWindow succeeds, so that call comes before any input, pixel
// read or close request. Colours come back scaled to 0 to 255 by Channel, whatever the screen's
// pixel layout.
int Channel(unsigned long pixel, unsigned long mask) {
    // Without a set bit the loop below would never find where the channel starts.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    const unsigned long value = (pixel & mask) >> shift;
    const unsigned long maximum = mask >> shift;
    // Scales by the mask's own maximum, so narrow channels also reach 255: with mask 0xF800, shift
    // is 11 and a value of 16 out of 31 gives 131.
    return static_cast<int>(value * 255 / maximum);
}

std::vector<std::string> PanelEnvironment(const std::string& displayEntry,
                                          const std::vector<std::string>& more) {
    std::vector<std::string> entries{displayEntry, "QT_QPA_PLATFORM=xcb"};
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
}

} // namespace

PanelWindow::PanelWindow(const VirtualScreen& screen, const std::filesystem::path& program,
                         const std::filesystem::path& output,
                         const std::vector<std::string>& environment)
    : displayEntry_(screen.EnvironmentEntry()),
      process_({.command = {program.string()},
                .environment = PanelEnvironment(displayEntry_, environment),
                .output = output}),
      x_(screen) {}

PanelWindow::~PanelWindow() {
    // Ends the panel while the X connection is still open, since members are destroyed only after
    // this body.
    process_.Stop();
}

bool PanelWindow::FindWindow() {
    return PollUntil([this] {
               const CommandResult found = RunCommand(
                   {"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^TOLVIK v1\\.0$"},
                   {displayEntry_});
               // strtoul reads the first id if several are listed and gives 0 for empty output,
               // which counts as not found yet and polls again.
               window_ = std::strtoul(found.output.c_str(), nullptr, 10);
               return window_ != 0;
           })
        .has_value();
}

void PanelWindow::Xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"/usr/bin/xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const CommandResult result = RunCommand(command, {displayEntry_});
    // The message names the first argument, so the list must not be empty.
    if (result.status != 0)
        throw std::runtime_error("xdotool " + arguments.front() + " failed");
}

// With no window manager, nobody gives our window the keyboard unless we do.
void PanelWindow::Focus() {
    Xdotool({"windowfocus", "--sync", std::to_string(window_)});
}

void PanelWindow::PressKeys(const std::string& keys) {
    // Key events go to whichever window has the focus, so it is taken again before each press.
    Focus();
    Xdotool({"key", keys});
}

void PanelWindow::Click(Point point) {
    Xdotool({"mousemove", "--sync", "--window", std::to_string(window_), std::to_string(point.x),
             std::to_string(point.y), "click", "1"});
}

std::optional<Rgb> PanelWindow::Pixel(Point point) {
    XImage* image = XGetImage(x_.Handle(), window_, point.x, point.y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return std::nullopt;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    const Rgb colour{Channel(pixel, image->red_mask), Channel(pixel, image->green_mask),
                     Channel(pixel, image->blue_mask)};
    // The channel masks live in the image, so the colour is worked out before it is freed.
    XDestroyImage(image);
    return colour;
}

std::optional<Picture> PanelWindow::Grab(Point origin, int width, int height) {
    XImage* image =
        XGetImage(x_.Handle(), window_, origin.x, origin.y, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image)
        return std::nullopt;
    Picture picture{width, height, {}};
    picture.pixels.reserve(static_cast<std::size_t>(width * height));
    // Rows outside, columns inside, to match Picture::At: in a picture 3 wide, x 1, y 2 is element
    // 7.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            picture.pixels.push_back(Rgb{Channel(pixel, image->red_mask),
                                         Channel(pixel, image->green_mask),
                                         Channel(pixel, image->blue_mask)});
        }
    }
    XDestroyImage(image);
    return picture;
}

void PanelWindow::RequestClose() {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = XInternAtom(x_.Handle(), "WM_PROTOCOLS", False);
    // Format 32 makes the server read the data as longs, matching the data.l fields set below.
    event.xclient.format = 32;
    event.xclient.data.l[0] =
        static_cast<long>(XInternAtom(x_.Handle(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    XSendEvent(x_.Handle(), window_, False, NoEventMask, &event);
    // XSendEvent only queues the request; without the flush it could sit in the buffer while the
    // caller waits for the exit.
    XFlush(x_.Handle());
}

std::optional<int> PanelWindow::WaitForExit(std::chrono::milliseconds deadline) {
    return process_.WaitForExit(deadline);
}

bool PanelWindow::SaveScreenshot(const std::filesystem::path& file) {
    return RunCommand({"/usr/bin/import", "-window", std::to_string(window_), file.string()},
                      {displayEntry_})
               .status == 0;
}

} // namespace tolvik::testing
