/*
 * Stands in for the link lamp and keeps each painted colour in order.
 */
#pragma once

#include "link/LinkSupervisor.h"

#include <vector>

namespace tolvik::testing {

class RecordingLinkLamp : public LinkLamp {
public:
    std::vector<TColor> paints;

    void PaintLinkLamp(TColor color) override { paints.push_back(color); }
};

} // namespace tolvik::testing
