// SPDX-License-Identifier: MIT
#include "tests/e2e/RealPanelFixture.h"

#include "tests/e2e/IniSnapshot.h"
#include "tests/e2e/PanelProgram.h"
#include "tests/e2e/Polling.h"

#include <stdexcept>

namespace tolvik::testing {

// Prepares what a panel test starts from: the copied program, a settings file, and a simulator on
// the link that file names.
void RealPanelFixture::SetUp() {
    CopyPanelProgram(program_);
}

void RealPanelFixture::WriteSettings(int value, const std::string& more) {
    // `more` follows the Output section, so its lines belong there unless it opens a section of
    // its own.
    WriteWholeFile(settings_, "[Serial]\nCom=" + boardLink_.string() +
                                  "\nBaudRate=9600\n\n[Output]\nValue=" + std::to_string(value) +
                                  "\n" + more);
}

std::string RealPanelFixture::StoredValue() const {
    return ReadIni(settings_)["Output"]["Value"];
}

std::unique_ptr<BoardSimulator> RealPanelFixture::PlugIn(const std::string& log) const {
    auto board = std::make_unique<BoardSimulator>(boardLink_, folder_ / log);
    // Throws with the simulator's log rather than hand back a board that cannot answer yet.
    if (!PollUntil([&] { return board->Ready(); }))
        throw std::runtime_error("the simulator never became ready:\n" + board->Log());
    return board;
}

} // namespace tolvik::testing
