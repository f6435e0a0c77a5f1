// SPDX-License-Identifier: MIT
#pragma once

namespace tolvik {

// Hears the state each relay's lamp is to show, lamp n for relay n; how a lamp looks is the
// face's business.
class RelayLamps {
public:
    virtual ~RelayLamps() = default;
    virtual void ShowRelayState(int relay, bool on) = 0;
};

} // namespace tolvik
