// SPDX-License-Identifier: MIT
// A relay refresh with its durable settings write, beside a bare durable replace of a file of
// the same size in the same folder.
#include "bench/Samples.h"
#include "relays/RelayBank.h"
#include "settings/ini/IniFile.h"
#include "settings/store/SettingsOutputStore.h"
#include "tests/support/Recorders.h"
#include "tests/support/TempFolder.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace tolvik::bench {

namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using Clock = std::chrono::steady_clock;

constexpr int Refreshes = 300;
// A settings file as the panel leaves it; the refreshes below keep its size, as Value stays
// one digit.
const std::string SettingsText = "[Serial]\nCom=ttyUSB0\nBaudRate=9600\n\n[Output]\nValue=0\n";

TempFolder& SharedFolder() {
    static TempFolder folder;
    return folder;
}

// Times every step, then reports the median, the 99th percentile and the file's size.
template <typename Step> void TimeEach(benchmark::State& state, const fs::path& file, Step&& step) {
    Samples samples(Refreshes);
    try {
        for (auto _ : state) {
            const Clock::time_point start = Clock::now();
            step();
            const Clock::time_point end = Clock::now();
            state.SetIterationTime(std::chrono::duration<double>(end - start).count());
            samples.Add(end - start);
        }
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
    }
    samples.Report(state);
    std::error_code missing;
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(file, missing));
}

void BM_RelayRefresh(benchmark::State& state) {
    const fs::path ini = SharedFolder() / "TOLVIK.ini";
    testing::WriteWholeFile(ini, SettingsText);
    IniFile file(ini);
    SettingsOutputStore store(file);
    // No board: the refresh paints and stores, and sends nothing.
    testing::RecordingLink link;
    link.connected = false;
    testing::RecordingLamps lamps;
    RelayBank bank(link, lamps, store);

    TimeEach(state, ini, [&] {
        bank.RelayState[1] ^= 1; // a real change, as after a key press
        bank.ShowRelays();
    });
}
BENCHMARK(BM_RelayRefresh)->Iterations(Refreshes)->UseManualTime()->Unit(benchmark::kMicrosecond);

void Check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(what);
}

// Write, flush to disk, rename over the old one; with flushFolder, also flush the folder so
// that the rename itself is on disk.
void ReplaceBare(const fs::path& file, const std::string& bytes, bool flushFolder) {
    const fs::path temporary = file.string() + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Check(fd >= 0, "open failed");
    const bool written =
        ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
        ::fsync(fd) == 0;
    Check(::close(fd) == 0 && written, "write failed");
    Check(::rename(temporary.c_str(), file.c_str()) == 0, "rename failed");
    if (flushFolder) {
        const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        Check(folder >= 0 && ::fsync(folder) == 0, "folder flush failed");
        ::close(folder);
    }
}

void BM_BareReplace(benchmark::State& state) {
    const bool flushFolder = state.range(0) != 0;
    const fs::path file = SharedFolder() / "bare.ini";
    TimeEach(state, file, [&] { ReplaceBare(file, SettingsText, flushFolder); });
}
BENCHMARK(BM_BareReplace)
    ->ArgName("folder_flush")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(Refreshes)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace tolvik::bench
