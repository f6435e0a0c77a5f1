// SPDX-License-Identifier: MIT
#include "app/window/SerialById.h"
#include "app/window/ShortCut.h"
#include "app/window/TComComboBox.h"
#include "tests/app/QtPrinters.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

// Covers the key numbers of the panel's shortcuts and the list of serial ports. A number becomes a
// key sequence, port entries are sorted and described in tooltips, and by-id links are matched to
// the device they lead to. The tests share no state, and the one on links builds its own folder
// tree.
TEST(ShortCut, PanelNumbersBecomeFunctionKeysWithExactModifiers) {
    // 16384 adds Ctrl and 8192 adds Shift to a key number that starts at 112 for F1: 16503 is
    // 16384 + 119, so Ctrl+F8. 65 is no function key and gives an empty sequence.
    const std::pair<int, QKeySequence> cases[] = {
        {112, QKeySequence(Qt::Key_F1)},
        {119, QKeySequence(Qt::Key_F8)},
        {16496, QKeySequence(Qt::CTRL | Qt::Key_F1)},
        {16503, QKeySequence(Qt::CTRL | Qt::Key_F8)},
        {8304, QKeySequence(Qt::SHIFT | Qt::Key_F1)},
        {8311, QKeySequence(Qt::SHIFT | Qt::Key_F8)},
        {8192 + 16384 + 112, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F1)},
        {65, QKeySequence()},
    };
    for (const auto& [shortCut, keys] : cases)
        EXPECT_EQ(ShortCutToKeySequence(shortCut), keys) << shortCut;
}

TEST(PortNames, SortAsTextIgnoringCaseAndKeepTwins) {
    std::vector<PortEntry> entries;
    for (const char* name : {"COM2", "com10", "ttyUSB0", "COM1", "Com3", "COM2", "ttyACM0"})
        entries.push_back(PortEntry{QString::fromLatin1(name), {}, {}, {}, {}, {}});
    // Marks one of the two equal names, so that their order can be told after sorting.
    entries[0].description = QStringLiteral("the first COM2");
    SortPortEntries(entries);
    QStringList names;
    for (const PortEntry& entry : entries)
        names << entry.name;
    // Names compare as text, not by number: com10 comes before COM2 because 1 sorts before 2.
    EXPECT_EQ(names, (QStringList{"COM1", "com10", "COM2", "COM2", "Com3", "ttyACM0", "ttyUSB0"}));
    EXPECT_EQ(entries[2].description, "the first COM2"); // twins keep their order
}

TEST(PortEntries, TooltipGivesEveryKnownFactOfTheAdapter) {
    const PortEntry full{
        "ttyUSB0",         "/dev/ttyUSB0",
        "FT232R USB UART", "FTDI",
        "A50285BI",        "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"};
    EXPECT_EQ(PortEntryToolTip(full),
              "Device: /dev/ttyUSB0\nDescription: FT232R USB UART\nManufacturer: FTDI\n"
              "Serial number: A50285BI\n"
              "By id: /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    // An unknown fact leaves out its whole line, label included.
    const PortEntry bare{"ttyS0", "/dev/ttyS0", {}, {}, {}, {}};
    EXPECT_EQ(PortEntryToolTip(bare), "Device: /dev/ttyS0");
}

// Real links in a temp folder stand in for udev's: each leads to a device node by name.
TEST(PortEntries, ByIdNamesAreFoundByTheNodeTheyLeadTo) {
    namespace fs = std::filesystem;
    TempFolder folder;
    fs::create_directory(folder / "dev");
    fs::create_directory(folder / "by-id");
    WriteWholeFile(folder / "dev" / "ttyUSB0", "");
    WriteWholeFile(folder / "dev" / "ttyACM1", "");
    // One link is relative and the next absolute; both must lead to the same form of device path.
    fs::create_symlink("../dev/ttyUSB0", folder / "by-id" / "usb-FTDI_A50285BI-if00-port0");
    fs::create_symlink(folder / "dev" / "ttyACM1", folder / "by-id" / "usb-Arduino_75833-if00");
    // Its target is never made, as after an adapter is unplugged, so it must be missing from the
    // result.
    fs::create_symlink("../dev/ttyUSB9", folder / "by-id" / "usb-gone-if00-port0");

    const auto names = SerialByIdNames(folder / "by-id");
    // The key is the device node and the value the link, so a port can be looked up by its device
    // path.
    const std::map<std::string, std::string> expected{
        {(folder / "dev" / "ttyUSB0").string(),
         (folder / "by-id" / "usb-FTDI_A50285BI-if00-port0").string()},
        {(folder / "dev" / "ttyACM1").string(),
         (folder / "by-id" / "usb-Arduino_75833-if00").string()},
    };
    EXPECT_EQ(names, expected);
    // A folder that does not exist gives an empty map, not an error.
    EXPECT_TRUE(SerialByIdNames(folder / "no-such-folder").empty());
}

} // namespace
