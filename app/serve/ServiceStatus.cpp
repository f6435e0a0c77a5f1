// SPDX-License-Identifier: MIT
#include "app/serve/ServiceStatus.h"

#include "app/control/LinkLampText.h"
#include "app/control/PrintableText.h"
#include "link/DevicePath.h"
#include "relays/RelayCommand.h"

namespace tolvik {

namespace {

std::string RelaysOn(const PanelState& state) {
    std::string on;
    for (int relay = 1; relay <= RelayCount; ++relay) {
        if (!state.IsOn(relay))
            continue;
        on += on.empty() ? "" : ", ";
        on += std::to_string(relay);
    }
    return on.empty() ? "no relay on" : "relays on: " + on;
}

} // namespace

std::string ServiceStatusText(const PanelState& state) {
    std::string text;
    if (state.linkOpen)
        text = "Link open on " + Printable(DevicePath(state.port)).toStdString() + "; " +
               RelaysOn(state) + ".";
    else // the reason ends in the system's own words; the states wait for the opening
    {
        text = LinkReason(state).toStdString();
        if (!text.empty() && text.back() == '.')
            text.pop_back();
        text += ". Stored: " + RelaysOn(state) + ".";
    }
    if (!state.standingFailure.empty())
        text += " " + Printable(state.standingFailure).toStdString();
    return text;
}

} // namespace tolvik
