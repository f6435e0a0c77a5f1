// SPDX-License-Identifier: MIT
#pragma once

#include "link/LinkSupervisor.h"
#include "link/TComPort.h"
#include "relays/RelayBank.h"
#include "tests/link/FakeTerminal.h"
#include "tests/support/Recorders.h"

#include <memory>
#include <utility>

namespace tolvik::testing {

// The supervisor over a real TComPort on a fake device, wired as the panel wires it: the
// port's open and close go to the supervisor, the bank and both lamps record what they got.
// `pause` stands in for the wait before each replay; none means the real sleep.
struct SupervisedFakeLink {
    explicit SupervisedFakeLink(LinkSupervisor::PauseFn pause = {})
        : supervisor{port, bank, linkLamp, std::move(pause)} {
        port.OnAfterOpen = [this] { supervisor.AfterOpen(); };
        port.OnAfterClose = [this] { supervisor.AfterClose(); };
    }
    SupervisedFakeLink(const SupervisedFakeLink&) = delete;
    SupervisedFakeLink& operator=(const SupervisedFakeLink&) = delete;

    FakeTerminalState device;
    TComPort port{std::make_unique<FakeTerminal>(device)};
    RecordingLamps relayLamps;
    RecordingStore store;
    RelayBank bank{port, relayLamps, store};
    RecordingLinkLamp linkLamp;
    LinkSupervisor supervisor;
};

} // namespace tolvik::testing
