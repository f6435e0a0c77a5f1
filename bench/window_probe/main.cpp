// SPDX-License-Identifier: MIT
// Starts a program on the X server in DISPLAY and measures it from outside:
//   tolvik_window_probe [--settle MS] [--cpu SECONDS] PROGRAM [ARGUMENT...]
// prints one line: startup_ms (from the start until the program's first top-level window is
// mapped), rss_kb and hwm_kb (after the settle time), cpu_percent (of one core, over the
// given time after that, when asked). The program is then ended with SIGTERM.
#include "bench/window_probe/ProcessFigures.h"
#include "tests/support/ChildProcess.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tolvik::bench;
using tolvik::testing::ChildProcess;
using Clock = std::chrono::steady_clock;

constexpr auto WindowDeadline = std::chrono::seconds(30);

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "tolvik_window_probe: %s\n", why.c_str());
    std::exit(1);
}

// The process that made the window, as the toolkit announces it in _NET_WM_PID.
long WindowPid(Display* display, Window window) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32 && count == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

// Waits for a top-level window of `child` to be mapped on the server.
void WaitForWindow(Display* display, ChildProcess& child) {
    const Clock::time_point deadline = Clock::now() + WindowDeadline;
    while (Clock::now() < deadline) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect &&
                WindowPid(display, event.xmap.window) == child.Pid())
                return;
        }
        if (!child.Running())
            Fail("the program ended before showing a window");
        pollfd wait{ConnectionNumber(display), POLLIN, 0};
        ::poll(&wait, 1, 10);
    }
    Fail("no window within 30 s");
}

} // namespace

int main(int argc, char* argv[]) {
    int settleMs = 1000;
    double cpuSeconds = 0;
    int first = 1;
    for (; first + 1 < argc && argv[first][0] == '-'; first += 2) {
        if (std::strcmp(argv[first], "--settle") == 0)
            settleMs = std::atoi(argv[first + 1]);
        else if (std::strcmp(argv[first], "--cpu") == 0)
            cpuSeconds = std::atof(argv[first + 1]);
        else
            Fail(std::string("unknown option ") + argv[first]);
    }
    if (first >= argc)
        Fail("usage: tolvik_window_probe [--settle MS] [--cpu SECONDS] PROGRAM [ARGUMENT...]");

    Display* display = XOpenDisplay(nullptr);
    if (!display)
        Fail("cannot open the display in DISPLAY");
    // Top-level windows are children of the root: their mapping is reported here.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    // The program makes its own connection.
    ::fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);

    const Clock::time_point start = Clock::now();
    std::optional<ChildProcess> started;
    try {
        started.emplace(
            ChildProcess::Options{.command = std::vector<std::string>(argv + first, argv + argc)});
    } catch (const std::exception& failure) {
        Fail(failure.what());
    }
    ChildProcess& child = *started;
    WaitForWindow(display, child);
    const double startupMs =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count();

    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    const auto memory = ReadMemory(child.Pid());
    if (!memory)
        Fail("the program ended after showing its window");
    std::printf("startup_ms=%.2f rss_kb=%ld hwm_kb=%ld", startupMs, memory->residentKb,
                memory->peakResidentKb);

    if (cpuSeconds > 0) {
        const auto before = ReadCpuSeconds(child.Pid());
        const Clock::time_point from = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(cpuSeconds));
        const auto after = ReadCpuSeconds(child.Pid());
        const double elapsed = std::chrono::duration<double>(Clock::now() - from).count();
        if (!before || !after)
            Fail("the program ended while its CPU time was measured");
        std::printf(" cpu_percent=%.4f", 100.0 * (*after - *before) / elapsed);
    }
    std::printf("\n");

    child.Stop();
    XCloseDisplay(display);
    return 0;
}
