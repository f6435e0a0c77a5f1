#pragma once

#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define TOLVIK_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVIK_UNDER_ADDRESS_SANITIZER 1
#endif
#endif

namespace tolvik::testing {

// Runs body in a child process with a cap on its memory and an alarm, so that a read that
// never ends or an open that waits forever fails the test instead of stalling the suite or
// the machine. Returns how the child ended when its checks did not pass, else "".
inline std::string RunInBoundedChild(const std::function<void()>& body) {
    constexpr unsigned PatienceSeconds = 60; // for work of a few milliseconds
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return "cannot fork";
    if (child == 0) {
#ifndef TOLVIK_UNDER_ADDRESS_SANITIZER // which reserves far more address space than this
        const rlimit memory{512L << 20, 512L << 20};
        ::setrlimit(RLIMIT_AS, &memory);
#endif
        ::alarm(PatienceSeconds);
        try {
            body();
        } catch (const std::exception& failure) {
            ADD_FAILURE() << "threw: " << failure.what();
        }
        std::fflush(nullptr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return "lost the child";
    if (WIFEXITED(status))
        return WEXITSTATUS(status) == 0 ? "" : "the child's checks failed";
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        return "still blocked after " + std::to_string(PatienceSeconds) + " s";
    return "the child ended by signal " + std::to_string(WTERMSIG(status));
}

} // namespace tolvik::testing
