// SPDX-License-Identifier: MIT
#pragma once

#include "relays/TColor.h"

namespace tolvik {

// The lamp that shows whether the link is open.
class LinkLamp {
public:
    virtual ~LinkLamp() = default;
    virtual void PaintLinkLamp(TColor color) = 0;
};

} // namespace tolvik
