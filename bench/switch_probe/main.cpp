// SPDX-License-Identifier: MIT
// Drives a running panel from outside while timing what a user and other programs feel:
//   tolvik_switch_probe SETTINGS_FILE PROGRAM [ARGUMENT...]
// writes SETTINGS_FILE so that the panel's port is a pseudo-terminal made here, starts the
// program on the X server in DISPLAY (the panel itself, or the panel under a tool such as
// strace that slows its disk), waits for the replay, then prints one line:
//   held_key_ms     a key held at 30 per second (60 presses of F1 through xdotool), from the
//                   first press until the 60th command has arrived at the board;
//   bus_calls_ms    40 Toggle(1) calls on the session bus, one after the other, each answered
//                   before the next is made (a reply waits until its change is stored);
//   bus_burst_ms    40 Toggle(1) calls made at once, as a busy client does, until all are
//                   answered;
//   ping_median_ms, ping_max_ms, pings
//                   the window's answers to _NET_WM_PING (the round trip a window manager
//                   uses to see that a window is alive), sent every 5 ms throughout both.
#include "app/session/BusNames.h"
#include "bench/ArrivalClock.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tolvik;
using Clock = std::chrono::steady_clock;

constexpr int HeldPresses = 60;
constexpr int BusCalls = 40;

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "tolvik_switch_probe: %s\n", why.c_str());
    std::exit(1);
}

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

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

// The first top-level window mapped by a process other than this one; its process id.
std::pair<Window, long> WaitForWindow(Display* display, testing::ChildProcess& child) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect) {
                const long pid = WindowPid(display, event.xmap.window);
                if (pid > 0)
                    return {event.xmap.window, pid};
            }
        }
        if (!child.Running())
            Fail("the program ended before showing a window");
        pollfd wait{ConnectionNumber(display), POLLIN, 0};
        ::poll(&wait, 1, 10);
    }
    Fail("no window within 30 s");
}

// Pings the window every 5 ms on a connection of its own until stopped.
class Pinger {
public:
    explicit Pinger(Window window) : window_(window), display_(XOpenDisplay(nullptr)) {
        if (!display_)
            Fail("cannot open the display for pings");
        // The window answers to the root, as to a window manager.
        XSelectInput(display_, DefaultRootWindow(display_), StructureNotifyMask);
        protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
        ping_ = XInternAtom(display_, "_NET_WM_PING", False);
        XSync(display_, False);
        thread_ = std::thread([this] { Run(); });
    }
    ~Pinger() {
        Stop();
        XCloseDisplay(display_);
    }
    std::vector<double> Stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return latencies_;
    }

private:
    void Run() {
        for (long serial = 1; !stop_; ++serial) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window_;
            event.xclient.message_type = protocols_;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(ping_);
            event.xclient.data.l[1] = serial;
            event.xclient.data.l[2] = static_cast<long>(window_);
            const Clock::time_point sent = Clock::now();
            XSendEvent(display_, window_, False, NoEventMask, &event);
            XFlush(display_);
            if (!AwaitAnswer(serial))
                Fail("the window did not answer a ping within 10 s");
            latencies_.push_back(Milliseconds(Clock::now() - sent));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    bool AwaitAnswer(long serial) {
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == ClientMessage && event.xclient.message_type == protocols_ &&
                    event.xclient.data.l[0] == static_cast<long>(ping_) &&
                    event.xclient.data.l[1] == serial)
                    return true;
            }
            pollfd wait{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&wait, 1, 1);
        }
        return false;
    }

    Window window_;
    Display* display_;
    Atom protocols_ = None;
    Atom ping_ = None;
    std::atomic<bool> stop_{false};
    std::vector<double> latencies_;
    std::thread thread_;
};

void RunToEnd(const std::vector<std::string>& command) {
    testing::ChildProcess child({.command = command});
    const std::optional<int> status = child.WaitForExit(std::chrono::seconds(30));
    if (!status || *status != 0)
        Fail(command.front() + " " + command.at(1) + " failed");
}

QDBusMessage Toggle(const QString& service) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, QString::fromLatin1(bus::ObjectPath),
                                       QString::fromLatin1(bus::Interface), "Toggle");
    call << 1u;
    return call;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 3)
        Fail("usage: tolvik_switch_probe SETTINGS_FILE PROGRAM [ARGUMENT...]");
    QCoreApplication application(argc, argv);
    try {
        testing::PseudoTerminal board;
        bench::ArrivalClock arrivals(board.Master(), 5);
        testing::WriteWholeFile(argv[1], "[Serial]\nCom=" + board.SlavePath() +
                                             "\nBaudRate=9600\n\n[Output]\nValue=0\n");

        Display* display = XOpenDisplay(nullptr);
        if (!display)
            Fail("cannot open the display in DISPLAY");
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
        XSync(display, False);
        ::fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);

        testing::ChildProcess child({.command = std::vector<std::string>(argv + 2, argv + argc)});
        const auto [window, pid] = WaitForWindow(display, child);
        // The first tick opens the link and replays all eight states.
        for (int relay = 1; relay <= 8; ++relay)
            arrivals.NextArrival();

        // The panel joins the bus once its window is up.
        QDBusConnection session = QDBusConnection::sessionBus();
        const QString service = QString::fromLatin1(bus::ServicePrefix) + QString::number(pid);
        const Clock::time_point joinDeadline = Clock::now() + std::chrono::seconds(20);
        while (!session.interface()->isServiceRegistered(service)) {
            if (Clock::now() > joinDeadline)
                Fail("the panel did not join the session bus");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // With no window manager, nobody gives the window the keyboard unless asked.
        RunToEnd({"/usr/bin/xdotool", "windowfocus", "--sync", std::to_string(window)});

        Pinger pinger(window);
        std::vector<std::string> keys{"/usr/bin/xdotool", "key", "--delay", "33"};
        keys.insert(keys.end(), HeldPresses, "F1");
        const Clock::time_point pressed = Clock::now();
        testing::ChildProcess xdotool({.command = keys});
        Clock::time_point last;
        for (int n = 0; n < HeldPresses; ++n)
            last = arrivals.NextArrival();
        const double heldMs = Milliseconds(last - pressed);
        xdotool.WaitForExit(std::chrono::seconds(10));

        const Clock::time_point called = Clock::now();
        for (int n = 0; n < BusCalls; ++n) {
            const QDBusMessage reply = session.call(Toggle(service), QDBus::Block, 10000);
            if (reply.type() != QDBusMessage::ReplyMessage)
                Fail("Toggle failed: " + reply.errorMessage().toStdString());
        }
        const double busMs = Milliseconds(Clock::now() - called);
        for (int n = 0; n < BusCalls; ++n)
            arrivals.NextArrival();

        const Clock::time_point burst = Clock::now();
        std::vector<QDBusPendingCall> pending;
        for (int n = 0; n < BusCalls; ++n)
            pending.push_back(session.asyncCall(Toggle(service), 10000));
        for (QDBusPendingCall& call : pending) {
            call.waitForFinished();
            if (call.isError())
                Fail("Toggle failed: " + call.error().message().toStdString());
        }
        const double burstMs = Milliseconds(Clock::now() - burst);
        for (int n = 0; n < BusCalls; ++n)
            arrivals.NextArrival();

        std::vector<double> pings = pinger.Stop();
        std::sort(pings.begin(), pings.end());
        if (pings.empty())
            Fail("no ping was answered");
        std::printf("held_key_ms=%.1f bus_calls_ms=%.1f bus_burst_ms=%.1f ping_median_ms=%.3f "
                    "ping_max_ms=%.3f pings=%zu\n",
                    heldMs, busMs, burstMs, pings[pings.size() / 2], pings.back(), pings.size());

        ::kill(static_cast<pid_t>(pid), SIGTERM);
        child.Stop();
        XCloseDisplay(display);
    } catch (const std::exception& failure) {
        Fail(failure.what());
    }
    return 0;
}
