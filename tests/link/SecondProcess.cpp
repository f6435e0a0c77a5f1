/*
 * Runs a real child program that can keep a device open, and ends construction once the child has
 * its new name. The device is opened here first, handed to the child as a descriptor and then
 * closed on this side, so this process does not hold it as well. The pid helper instead lets a
 * short program finish and returns the number it had.
 */
#include "tests/link/SecondProcess.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace tolvik::testing {

namespace {

int OpenOrThrow(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    return fd;
}

ChildOptions Sleep(int descriptor) {
    return ChildOptions{{"/bin/sleep", "60"}, {}, {}, descriptor};
}

// Until exec has happened, the child still runs under our own name.
void AwaitName(pid_t pid, const std::string& name) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string current;
        // A file that cannot be read counts as not ready yet and is tried again.
        if (std::getline(comm, current) && current == name)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    throw std::runtime_error("the second process never ran as " + name);
}

} // namespace

SecondProcess::SecondProcess() : process_(Sleep(-1)) {
    AwaitName(Pid(), "sleep");
}

// The member order matters: descriptor_ is declared before process_, so the device is open before
// the child starts.
SecondProcess::SecondProcess(const std::string& path)
    : descriptor_(OpenOrThrow(path)), process_(Sleep(descriptor_)) {
    ::close(descriptor_);
    descriptor_ = -1;
    AwaitName(Pid(), "sleep");
}

pid_t PidOfAnEndedProcess() {
    ChildProcess ended(ChildOptions{{"/bin/true"}, {}, {}, -1});
    const pid_t pid = ended.Pid();
    ended.WaitForExit(std::chrono::seconds(10));
    return pid;
}

} // namespace tolvik::testing
