// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <string>

namespace tolvik {

// Whether a bus answers at all, asked before anything of Qt's joins it: Qt's own connection
// waits on a bus that accepts connections but never answers (its daemon stopped) without limit.
// Connects to the address as a client does and asks to authenticate; any answer within the limit
// counts, and whether the bus then takes us is for the real connection to find out.
struct BusProbe {
    bool answers = false;
    std::string why; // when it does not, in plain words: "it accepts connections but did ..."

    static constexpr std::chrono::milliseconds Limit{2000};

    // An address of a kind this cannot check (anything but unix:path= and unix:abstract=) is
    // taken to answer, so the real connection decides.
    static BusProbe Check(const std::string& address, std::chrono::milliseconds limit = Limit);
};

} // namespace tolvik
