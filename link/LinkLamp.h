// SPDX-License-Identifier: MIT
#pragma once

namespace tolvik {

// Hears whether the link is open, for the lamp that shows it.
class LinkLamp {
public:
    virtual ~LinkLamp() = default;
    virtual void ShowLinkState(bool open) = 0;
};

} // namespace tolvik
