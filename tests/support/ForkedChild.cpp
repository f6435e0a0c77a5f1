// SPDX-License-Identifier: MIT
#include "tests/support/ForkedChild.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdexcept>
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

namespace {

constexpr uid_t Nobody = 65534;
// The exit status by which the child tells Wait that it never got as far as the body.
constexpr int CannotDrop = 77;
constexpr unsigned PatienceSeconds = 60;

// Leaves only through _exit, so the child never returns into its copy of the test runner and runs
// the remaining tests a second time.
[[noreturn]] void RunHere(const std::function<void()>& body, const ForkedChild::Options& options) {
    // Groups go before the user, because a process that is no longer root may not change them.
    if (options.withoutRoot && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(Nobody, Nobody, Nobody) != 0 ||
         ::setresuid(Nobody, Nobody, Nobody) != 0))
        ::_exit(CannotDrop);
    // Nothing here handles SIGALRM, so its default action ends the child, and Wait reads that
    // signal as StillBlocked.
    if (options.bounded) {
#ifndef TOLVIK_UNDER_ADDRESS_SANITIZER // which reserves far more address space than this
        const rlimit memory{512L << 20, 512L << 20};
        ::setrlimit(RLIMIT_AS, &memory);
#endif
        ::alarm(PatienceSeconds);
    }
    try {
        body();
    } catch (const std::exception& failure) {
        ADD_FAILURE() << "threw: " << failure.what();
    } catch (...) {
        ADD_FAILURE() << "threw something other than an exception";
    }
    // _exit does not flush stdio, so the messages of failed checks would be lost without this.
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
}

} // namespace

ForkedChild::ForkedChild(const std::function<void()>& body, const Options& options)
    : options_(options) {
    // Output still buffered would otherwise be written twice, by both processes.
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("cannot fork");
    // RunHere does not return, so only the parent gets past this point.
    if (pid_ == 0)
        RunHere(body, options);
}

ForkedChild::~ForkedChild() {
    if (!outcome_)
        Kill();
}

// The child can be reaped only once, so the first result is kept and later calls return it without
// touching the pid.
ForkedChild::Outcome ForkedChild::Wait() {
    if (outcome_)
        return *outcome_;
    int status = 0;
    pid_t reaped = 0;
    // A signal handled in the test process may interrupt the wait; that says nothing about the
    // child, so it waits again.
    while ((reaped = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    // The special cases stand before the general ones: SIGALRM on a bounded child is StillBlocked,
    // on any other Signalled. Status 77 means CannotDropRoot only with withoutRoot, otherwise
    // Failed, as does status 1.
    if (reaped != pid_)
        outcome_ = Outcome::Failed;
    else if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        outcome_ = Outcome::Passed;
    else if (WIFEXITED(status) && WEXITSTATUS(status) == CannotDrop && options_.withoutRoot)
        outcome_ = Outcome::CannotDropRoot;
    else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM && options_.bounded)
        outcome_ = Outcome::StillBlocked;
    else if (WIFSIGNALED(status))
        outcome_ = Outcome::Signalled;
    else
        outcome_ = Outcome::Failed;
    return *outcome_;
}

// Without an outcome the child is not reaped yet, so its pid cannot belong to another process. If
// it has already exited, the signal changes nothing and Wait gives its real end.
ForkedChild::Outcome ForkedChild::Kill() {
    if (!outcome_)
        ::kill(pid_, SIGKILL);
    return Wait();
}

ForkedChild::Outcome ForkedChild::Run(const std::function<void()>& body, const Options& options) {
    return ForkedChild(body, options).Wait();
}

std::ostream& operator<<(std::ostream& out, ForkedChild::Outcome outcome) {
    switch (outcome) {
    case ForkedChild::Outcome::Passed:
        return out << "passed";
    case ForkedChild::Outcome::Failed:
        return out << "the child's checks failed";
    case ForkedChild::Outcome::CannotDropRoot:
        return out << "root could not be given up";
    case ForkedChild::Outcome::StillBlocked:
        return out << "still blocked after " << PatienceSeconds << " s";
    case ForkedChild::Outcome::Signalled:
        return out << "the child ended by a signal";
    }
    return out << "unknown outcome";
}

} // namespace tolvik::testing
