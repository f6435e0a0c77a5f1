// SPDX-License-Identifier: MIT
#pragma once

#include "relays/TColor.h"

namespace tolvik {

// The eight relay lamps, lamp n for relay n.
class RelayLamps {
public:
    virtual ~RelayLamps() = default;
    virtual void PaintRelayLamp(int relay, TColor color) = 0;
};

} // namespace tolvik
