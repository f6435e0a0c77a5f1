// SPDX-License-Identifier: MIT
#pragma once

#include "tests/e2e/Polling.h"
#include "tests/support/CommandResult.h"

#include <functional>
#include <string>

namespace tolvik::testing {

// The command line's limits (a panel has 1 s to be found and 2 s to answer a command, the bus
// 2 s to answer at all) suit a user's machine. Under sanitizers, with tests side by side, a
// single call may pass them; the tests then ask again instead of failing.

// Whether the command line gave up only because the panel or the bus did not answer in time.
inline bool AnsweredLate(const CommandResult& result) {
    const std::string late = " does not answer\n";
    const bool panelLate =
        result.status == 1 && result.errors.size() >= late.size() &&
        result.errors.compare(result.errors.size() - late.size(), late.size(), late) == 0;
    const bool busLate = result.status == 3 &&
                         result.errors.starts_with("tolvik: no session bus at ") &&
                         (result.errors.find("did not answer within") != std::string::npos ||
                          result.errors.find("took no connection within") != std::string::npos);
    return panelLate || busLate;
}

// How a call to the panel went, over as many tries as it took.
struct PanelCall {
    CommandResult result;        // the last try's
    bool carriedOutLate = false; // that try was answered late, yet what it asked for happened
    bool Done() const { return result.status == 0 || carriedOutLate; }
};

inline std::string Shown(const PanelCall& call) {
    return "status " + std::to_string(call.result.status) +
           (call.carriedOutLate ? " (answered late, carried out)" : "") +
           "\nstdout: " + call.result.output + "\nstderr: " + call.result.errors;
}

// Runs `call` until it is answered in time, a few tries at most. A late answer does not tell
// whether the panel got the command before the caller gave up, so a call that changes something
// names what shows it happened (`carriedOut`, e.g. the board received its bytes): that is waited
// for before another try, so a toggle or a pulse never goes twice. A call that changes nothing
// (status, list) or a refused one passes no `carriedOut` and is simply asked again.
template <typename Call>
PanelCall UntilAnswered(Call call, const std::function<bool()>& carriedOut = {}) {
    // Each try ends within the command line's own limits, 7 s at most, so the tries and the
    // waits between them stay well inside a test's time-out.
    constexpr int Tries = 3;
    PanelCall outcome{call()};
    for (int tries = 1; AnsweredLate(outcome.result); ++tries) {
        if (carriedOut && PollUntil(carriedOut, std::chrono::milliseconds(3000))) {
            outcome.carriedOutLate = true;
            break;
        }
        if (tries == Tries)
            break;
        outcome.result = call();
    }
    return outcome;
}

} // namespace tolvik::testing
