#pragma once

#include "tests/support/ChildProcess.h"

#include <string>
#include <sys/types.h>

namespace tolvik::testing {

// Another program on the machine: a real `sleep`, which holds the device it is given open, as a
// terminal program would. Ready once it runs as "sleep".
class SecondProcess {
public:
    // Holds nothing.
    SecondProcess();
    // Holds the device at `path` open for reading and writing.
    explicit SecondProcess(const std::string& path);
    SecondProcess(const SecondProcess&) = delete;
    SecondProcess& operator=(const SecondProcess&) = delete;

    pid_t Pid() const { return process_.Pid(); }
    // Ends it and waits until it is gone.
    void Stop() { process_.Stop(); }

private:
    // Ours only until the child has its copy.
    int descriptor_ = -1;
    ChildProcess process_;
};

// The pid of a process that ran and is gone.
pid_t PidOfAnEndedProcess();

} // namespace tolvik::testing
