// SPDX-License-Identifier: MIT
#include "tests/e2e/AccessibilityBus.h"
#include "tests/e2e/AccessibilityTree.h"
#include "tests/e2e/PanelWindow.h"
#include "tests/e2e/Polling.h"
#include "tests/e2e/RealPanelFixture.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace tolvik::testing {
namespace {

namespace fs = std::filesystem;

using Tree = std::vector<AccessibleObject>;

const AccessibleObject* Named(const Tree& tree, const std::string& name) {
    const auto found = std::find_if(tree.begin(), tree.end(),
                                    [&](const AccessibleObject& o) { return o.name == name; });
    return found == tree.end() ? nullptr : &*found;
}

std::vector<AccessibleObject> WithRole(const Tree& tree, const std::string& role) {
    std::vector<AccessibleObject> found;
    std::copy_if(tree.begin(), tree.end(), std::back_inserter(found),
                 [&](const AccessibleObject& o) { return o.role == role; });
    return found;
}

// The real panel on a virtual screen, seen as a screen reader sees it: its accessibility tree
// over AT-SPI on a private session bus, read by pyatspi.
class AccessibilityTest : public RealPanelFixture {
protected:
    void SetUp() override {
        RealPanelFixture::SetUp();
        WriteWholeFile(settings_, "[Serial]\nCom=" + absent_ + "\n\n[Names]\n3=Pump\n");
    }

    PanelWindow& StartPanel(const std::vector<std::string>& more = {}) {
        std::vector<std::string> environment = bus_.Environment();
        environment.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
        environment.insert(environment.end(), more.begin(), more.end());
        panel_.reset();
        panel_ =
            std::make_unique<PanelWindow>(screen_, program_, folder_ / "panel.log", environment);
        return *panel_;
    }

    // The tree once it satisfies ready, or as last read when it never does.
    Tree TreeOnce(const std::function<bool(const Tree&)>& ready) {
        Tree tree;
        PollUntil([&] {
            tree = ReadAccessibilityTree(bus_.Environment(), "tolvik");
            return ready(tree);
        });
        return tree;
    }

    AccessibilityBus bus_{folder_ / "runtime", screen_.EnvironmentEntry()};
    std::string absent_ = (folder_ / "ttyUSB0").string();
    std::unique_ptr<PanelWindow> panel_;
};

TEST_F(AccessibilityTest, EveryControlIsNamedAndTheLinkLampExplains) {
    StartPanel();
    const std::string linkText =
        "No device at " + absent_ +
        ". Plug the board in, or choose its port below.\nUnable to open com port (win error "
        "code: 2): No such file or directory (ENOENT)";
    // The first tick, about a second after the start, tries the port.
    const Tree tree = TreeOnce([&](const Tree& t) {
        const AccessibleObject* lamp = Named(t, "Link: closed");
        return lamp && lamp->description == linkText;
    });
    ASSERT_FALSE(tree.empty()) << "the panel never appeared on the accessibility bus";

    const AccessibleObject* lamp = Named(tree, "Link: closed");
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->description, linkText);

    const std::regex button(
        R"(Relay ([1-8])( \(Pump\))? (on|off|toggle) \((Ctrl\+|Shift\+|)F([1-8])\))");
    const std::map<std::string, std::string> modifierOf{
        {"on", "Ctrl+"}, {"off", "Shift+"}, {"toggle", ""}};
    std::set<std::string> buttonNames;
    for (const AccessibleObject& o : WithRole(tree, "push button")) {
        SCOPED_TRACE(o.name);
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(o.name, parts, button));
        EXPECT_EQ(parts[1], parts[5]) << "relay and key";
        EXPECT_EQ(parts[4], modifierOf.at(parts[3])) << "operation and key";
        EXPECT_EQ(parts[2].matched, parts[1] == "3") << "the relay's name";
        buttonNames.insert(o.name);
    }
    EXPECT_EQ(WithRole(tree, "push button").size(), 24u);
    EXPECT_EQ(buttonNames.size(), 24u);

    const std::vector<AccessibleObject> lists = WithRole(tree, "combo box");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].name, "Port:");

    const std::regex relayLamp(R"(Relay [1-8]( \(Pump\))?: (on|off))");
    const auto lamps = std::count_if(tree.begin(), tree.end(), [&](const AccessibleObject& o) {
        return std::regex_match(o.name, relayLamp);
    });
    EXPECT_EQ(lamps, 8);

    const AccessibleObject* window = Named(tree, "TOLVIK v1.0");
    ASSERT_NE(window, nullptr);
    EXPECT_NE(window->description.find("keys work from anywhere in this window"), std::string::npos)
        << window->description;
}

// The columns of a caption's box that hold any pixel other than its most common colour.
struct Ink {
    int first = -1;
    int last = -1;
};

Ink InkOf(const Picture& box) {
    std::map<std::tuple<int, int, int>, int> counts;
    for (const Rgb& p : box.pixels)
        ++counts[{p.red, p.green, p.blue}];
    const auto background =
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    Ink ink;
    for (int x = 0; x < box.width; ++x)
        for (int y = 0; y < box.height; ++y) {
            const Rgb& p = box.At(x, y);
            if (std::tuple{p.red, p.green, p.blue} != background) {
                if (ink.first < 0)
                    ink.first = x;
                ink.last = x;
                break;
            }
        }
    return ink;
}

// Each caption's text is painted whole inside its label on the real screen, at scale 1 and 2:
// the label's outer pixel columns hold no ink (text cut by the label's edge would reach them)
// and the relay captions' text sits in the middle of its label.
TEST_F(AccessibilityTest, CaptionsArePaintedWholeOnScreenAtScaleOneAndTwo) {
    for (const int scale : {1, 2}) {
        SCOPED_TRACE("QT_SCALE_FACTOR=" + std::to_string(scale));
        PanelWindow& panel = StartPanel({"QT_SCALE_FACTOR=" + std::to_string(scale)});
        ASSERT_TRUE(panel.FindWindow());
        const Tree tree = TreeOnce([](const Tree& t) { return WithRole(t, "label").size() == 12; });
        const std::vector<AccessibleObject> labels = WithRole(tree, "label");
        ASSERT_EQ(labels.size(), 12u);

        // Extents come in device-independent pixels; the screen has scale times as many.
        auto boxOf = [&](const AccessibleObject& label) {
            return panel.Grab({label.x * scale, label.y * scale}, label.width * scale,
                              label.height * scale);
        };
        // Painting follows the mapping of the window: wait until every caption shows ink.
        ASSERT_TRUE(PollUntil([&] {
            return std::all_of(labels.begin(), labels.end(), [&](const AccessibleObject& l) {
                const auto box = boxOf(l);
                return box && InkOf(*box).first >= 0;
            });
        }));
        for (const AccessibleObject& label : labels) {
            SCOPED_TRACE(label.name);
            const auto box = boxOf(label);
            ASSERT_TRUE(box);
            const Ink ink = InkOf(*box);
            EXPECT_LT(ink.last, box->width - 1) << "ink at the right edge";
            const bool relayCaption = label.x >= 97; // the client panel's captions are centred
            if (relayCaption) {
                EXPECT_GT(ink.first, 0) << "ink at the left edge";
                const int left = ink.first;
                const int right = box->width - 1 - ink.last;
                EXPECT_LE(std::abs(left - right), 1 + scale)
                    << "margins " << left << " and " << right;
            }
        }
        const std::set<std::string> expected{"Port:",  " Ctrl F1..F8", "Shift F1..F8", "   F1..F8",
                                             "Rele 1", "Rele 2",       "Pump",         "Rele 4",
                                             "Rele 5", "Rele 6",       "Rele 7",       "Rele 8"};
        std::set<std::string> shown;
        for (const AccessibleObject& label : labels)
            shown.insert(label.name);
        EXPECT_EQ(shown, expected);
        panel_.reset();
    }
}

} // namespace
} // namespace tolvik::testing
