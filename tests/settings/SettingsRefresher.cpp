// SPDX-License-Identifier: MIT
// Refreshes the output value of a settings file as fast as it can, the way every relay
// refresh does, alternating between two values, until it is killed. Says "ready" on its
// standard output once the first write is through.
#include "settings/ini/IniFile.h"
#include "settings/store/SettingsOutputStore.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <sys/prctl.h>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SETTINGS_FILE\n", argv[0]);
        return 2;
    }
    // Never outlives the test that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    tolvik::IniFile ini(argv[1]);
    tolvik::SettingsOutputStore store(ini);
    constexpr std::uint8_t Values[] = {170, 85};

    store.StoreOutputValue(Values[0]);
    std::puts("ready");
    std::fflush(stdout);

    // Nor keeps writing for long if that test forgot it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (unsigned n = 1; std::chrono::steady_clock::now() < end; ++n)
        store.StoreOutputValue(Values[n % 2]);
    return 0;
}
