// SPDX-License-Identifier: MIT
// Switches relays as fast as it can over a real link, the way a held key does, storing each
// state through the background writer, until it is killed. Says "ready" on its standard output
// once the first state is in the file.
#include "link/TComPort.h"
#include "relays/RelayBank.h"
#include "relays/RelayLamps.h"
#include "settings/ini/IniFile.h"
#include "settings/store/BackgroundOutputStore.h"
#include "settings/store/SettingsOutputStore.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

namespace {

class NoLamps : public tolvik::RelayLamps {
    void ShowRelayState(int, bool) override {}
};

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SETTINGS_FILE BOARD_DEVICE\n", argv[0]);
        return 2;
    }
    // Never outlives the test that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    tolvik::IniFile ini(argv[1]);
    tolvik::SettingsOutputStore output(ini);
    tolvik::BackgroundOutputStore store(output, {}, {});
    tolvik::TComPort link;
    NoLamps lamps;
    tolvik::RelayBank bank(link, lamps, store);
    link.SetPort(argv[2]);
    link.SetConnected(true);

    bank.Toggle(1);
    if (!store.WaitUntilWritten(std::chrono::seconds(30)))
        return 1;
    std::puts("ready");
    std::fflush(stdout);

    // Nor keeps switching for long if that test forgot it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (int n = 1; std::chrono::steady_clock::now() < end; ++n)
        bank.Toggle(n % 8 + 1);
    return 0;
}
