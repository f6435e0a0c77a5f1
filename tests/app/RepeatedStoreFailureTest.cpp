// SPDX-License-Identifier: MIT
// A settings file that cannot be written while the port is absent: every tick fails the same
// way, and the user gets one box for it, not one a second.
#include "tests/app/PanelFixture.h"

#include <filesystem>

namespace tolvik::testing {
namespace {

class RepeatedStoreFailureTest : public PanelFixture {
protected:
    std::filesystem::path sub = folder / "settings";

    QString LinkLampTip() const { return form->findChild<LampShape*>("Shape1")->toolTip(); }
    void Break() { std::filesystem::remove_all(sub); }
    void Mend() { std::filesystem::create_directory(sub); }
};

TEST_F(RepeatedStoreFailureTest, IsBoxedOnceAndStaysInTheLinkLampUntilAWriteSucceeds) {
    ini = sub / "TOLVIK.ini";
    Mend();
    WriteSettings("[Serial]\nCom=" + (folder / "absent").string() + "\n");
    Start();
    Break();
    const QString unwritable = QString::fromStdString("Unable to write to " + ini.string() + ".");

    for (int tick = 0; tick < 3; ++tick) {
        Tick();
        SettleStores(); // each tick's store is tried, off the window's thread
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], unwritable);
    EXPECT_TRUE(LinkLampTip().contains(unwritable)) << LinkLampTip().toStdString();

    Mend();
    Tick();
    SettleStores();
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_FALSE(LinkLampTip().contains(unwritable)) << LinkLampTip().toStdString();
    EXPECT_EQ(Stored("Output", "Value"), "0");

    // Failing again after a good write is news again.
    Break();
    Tick();
    SettleStores();
    Tick();
    SettleStores();
    EXPECT_EQ(reports.size(), 2u);
}

// The close rule stands: a save that fails keeps the window open, every time it is tried.
TEST_F(RepeatedStoreFailureTest, ACloseThatCannotSaveIsBoxedEachTime) {
    ini = sub / "TOLVIK.ini";
    Start();
    EXPECT_FALSE(form->close());
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(reports.size(), 2u);
}

} // namespace
} // namespace tolvik::testing
