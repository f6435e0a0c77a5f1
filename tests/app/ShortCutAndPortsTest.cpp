#include "app/ShortCut.h"
#include "app/TComComboBox.h"
#include "tests/app/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tolvik;

namespace {

TEST(ShortCut, PanelNumbersBecomeFunctionKeysWithExactModifiers) {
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
    QStringList names{"COM2", "com10", "ttyUSB0", "COM1", "Com3", "COM2", "ttyACM0"};
    SortPortNames(names);
    EXPECT_EQ(names, (QStringList{"COM1", "com10", "COM2", "COM2", "Com3", "ttyACM0", "ttyUSB0"}));
}

} // namespace
