#pragma once

#include <cstdio>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvik::testing {

enum class ChildOutcome { Passed, Failed, CannotDropRoot };

// Permission bits do not stop root, so cases that rely on them run in a child process that
// has given root up (as nobody) when the tests run as root.
inline ChildOutcome RunWithoutRoot(const std::function<void()>& body) {
    constexpr uid_t Nobody = 65534;
    constexpr int CannotDrop = 77;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return ChildOutcome::Failed;
    if (child == 0) {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(Nobody, Nobody, Nobody) != 0 ||
             ::setresuid(Nobody, Nobody, Nobody) != 0))
            ::_exit(CannotDrop);
        body();
        std::fflush(nullptr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return ChildOutcome::Failed;
    if (WEXITSTATUS(status) == CannotDrop)
        return ChildOutcome::CannotDropRoot;
    return WEXITSTATUS(status) == 0 ? ChildOutcome::Passed : ChildOutcome::Failed;
}

} // namespace tolvik::testing
