// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <sys/types.h>

namespace tolvik::testing {

// A function run in a forked copy of this test process, for what has to happen in another
// process: without root, where permission bits are to count; under a cap, where a read that
// never ends must fail the test instead of stalling the suite or the machine; or holding
// something until the test kills it. The checks the function makes there count through the
// child's exit status, and an exception it raises fails them.
class ForkedChild {
public:
    struct Options {
        // Gives root up (as nobody) first when the tests run as root, since permission bits
        // do not stop root.
        bool withoutRoot = false;
        // Caps the child's memory at 512 MiB and its time at 60 s, for work of a few
        // milliseconds.
        bool bounded = false;
    };
    enum class Outcome {
        Passed,
        Failed,         // its checks failed, or it ended with another status
        CannotDropRoot, // root could not be given up
        StillBlocked,   // bounded, and still at work when its time was up
        Signalled,      // ended by a signal, a kill of ours included
    };

    // Starts body in the child at once.
    ForkedChild(const std::function<void()>& body, const Options& options);
    // Kills a child that is still there.
    ~ForkedChild();
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    pid_t Pid() const { return pid_; }
    // Waits for the child's end.
    Outcome Wait();
    // SIGKILL, then how it ended, which may be before the signal.
    Outcome Kill();

    // Runs body in a child to its end.
    static Outcome Run(const std::function<void()>& body, const Options& options);

private:
    pid_t pid_ = -1;
    Options options_;
    std::optional<Outcome> outcome_;
};

std::ostream& operator<<(std::ostream& out, ForkedChild::Outcome outcome);

} // namespace tolvik::testing
