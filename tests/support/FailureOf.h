// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>
#include <string>

namespace tolvik::testing {

// Runs `action`, which must raise `Failure`, and gives its message; a failed check and ""
// when it raises nothing. Any other exception goes on to the test.
template <typename Failure, typename Action> std::string FailureOf(Action&& action) {
    try {
        action();
    } catch (const Failure& failure) {
        return failure.what();
    }
    ADD_FAILURE() << "nothing was raised";
    return "";
}

} // namespace tolvik::testing
