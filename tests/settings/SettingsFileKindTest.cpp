// SPDX-License-Identifier: MIT
#include "settings/Settings.h"
#include "settings/ini/AtomicFile.h"
#include "settings/ini/IniFile.h"
#include "settings/store/SettingsOutputStore.h"
#include "tests/settings/SettingsFixture.h"
#include "tests/support/CaseName.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/TempFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace tolvik;
using namespace tolvik::testing;

namespace fs = std::filesystem;

namespace {

const std::string SettingsText = "[Serial]\nCom=ttyUSB1\nBaudRate=19200\n[Output]\nValue=5\n";

struct stat LStatOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

void ExpectSameNode(const struct stat& after, const struct stat& before) {
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// The message of the settings-file failure the call raised, or what went wrong instead.
std::string WriteFailure(const std::function<void()>& write) {
    try {
        write();
    } catch (const EIniFileException& failure) {
        return failure.what();
    } catch (const std::exception& other) {
        return std::string("another failure: ") + other.what();
    }
    return "the write went through";
}

// Whether anyone opened, read or wrote a node since the watch began; a device acts on being
// opened, and a FIFO waits for its other end.
class OpenWatch {
public:
    explicit OpenWatch(const fs::path& node) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(::inotify_add_watch(fd_, node.c_str(), IN_OPEN | IN_ACCESS | IN_MODIFY), 0)
            << node;
    }
    ~OpenWatch() { ::close(fd_); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool Touched() const {
        alignas(inotify_event) char events[4096];
        return ::read(fd_, events, sizeof events) > 0;
    }

private:
    int fd_;
};

// A device node of our own, so that no test can harm the system's: 1,3 is a null device and
// 1,5 a zero device. Needs root; nullopt without it.
std::optional<fs::path> MakeDevice(const fs::path& path, unsigned minor) {
    if (::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, minor)) != 0)
        return std::nullopt;
    ::chmod(path.c_str(), 0666);
    return path;
}

fs::path MakeFifo(const fs::path& path) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0666), 0) << path;
    return path;
}

fs::path MakeSocket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    ::close(fd);
    return path;
}

fs::path LinkTo(const fs::path& file, const fs::path& node) {
    fs::create_symlink(node.filename(), file);
    return node;
}

// Something other than a regular file where the settings file should be, or at the end of
// its link; makes it and gives the node, or nullopt when this user cannot make it.
struct NodeCase {
    const char* name;
    std::function<std::optional<fs::path>(const fs::path& file)> make;
};

// A settings file the program cannot use: it reads as the defaults and takes no write.
class UnusableFileTest : public SettingsFixture {
protected:
    void ExpectDefaultsAndNoWrite() {
        LoadInto(ini, link, bank);
        EXPECT_EQ(link.port, "COM1");
        EXPECT_EQ(link.baudRate, TBaudRate::br9600);
        EXPECT_EQ(bank.OutputValue(), 0);
        const std::string expected = "Unable to write to " + file.string();
        EXPECT_EQ(WriteFailure([&] { SettingsOutputStore(ini).StoreOutputValue(0xA5); }), expected);
        EXPECT_EQ(WriteFailure([&] { SaveFrom(ini, link); }), expected);
    }
};

class NotARegularFileTest : public UnusableFileTest,
                            public ::testing::WithParamInterface<NodeCase> {};

// Reads as missing, without waiting; no write replaces it nor goes into it.
TEST_P(NotARegularFileTest, ReadsAsMissingAndIsNeverOpenedNorReplaced) {
    const std::optional<fs::path> node = GetParam().make(file);
    if (!node)
        GTEST_SKIP() << "only root can make device nodes";
    const struct stat before = LStatOf(*node);
    const std::vector<std::string> listing = NamesIn(folder.path());
    const OpenWatch watch(*node);

    const ForkedChild::Outcome ended =
        ForkedChild::Run([&] { ExpectDefaultsAndNoWrite(); }, {.bounded = true});
    EXPECT_EQ(ended, ForkedChild::Outcome::Passed);

    EXPECT_FALSE(watch.Touched());
    ExpectSameNode(LStatOf(*node), before);
    EXPECT_EQ(NamesIn(folder.path()), listing);
}

void PrintTo(const NodeCase& c, std::ostream* out) {
    *out << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    SettingsFileKind, NotARegularFileTest,
    ::testing::Values(NodeCase{"Fifo", [](const fs::path& file) { return MakeFifo(file); }},
                      NodeCase{"LinkToAFifo",
                               [](const fs::path& file) {
                                   return LinkTo(file, MakeFifo(file.parent_path() / "board.fifo"));
                               }},
                      NodeCase{"Socket", [](const fs::path& file) { return MakeSocket(file); }},
                      NodeCase{"Folder",
                               [](const fs::path& file) {
                                   fs::create_directory(file);
                                   return file;
                               }},
                      NodeCase{"NullDevice",
                               [](const fs::path& file) { return MakeDevice(file, 3); }},
                      NodeCase{"LinkToANullDevice",
                               [](const fs::path& file) -> std::optional<fs::path> {
                                   const auto node = MakeDevice(file.parent_path() / "null", 3);
                                   return node ? std::optional(LinkTo(file, *node)) : std::nullopt;
                               }},
                      NodeCase{"LinkToAZeroDevice",
                               [](const fs::path& file) -> std::optional<fs::path> {
                                   const auto node = MakeDevice(file.parent_path() / "zero", 5);
                                   return node ? std::optional(LinkTo(file, *node)) : std::nullopt;
                               }}),
    CaseName());

// Where no temporary file can be made beside the target, a regular file is written in place;
// a device there is left alone.
TEST(SettingsFileKindTest, DeviceInAFolderWithoutRoomIsNotWrittenInPlace) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make device nodes";
    constexpr uid_t Nobody = 65534;
    TempFolder top;
    ASSERT_EQ(::chmod(top.path().c_str(), 0755), 0);
    fs::create_directory(top / "dev"); // root's own: nobody can add files to it
    ASSERT_EQ(::chmod((top / "dev").c_str(), 0755), 0);
    if (!MakeDevice(top / "dev" / "null", 3))
        GTEST_SKIP() << "cannot make device nodes here";
    fs::create_directory(top / "panel");
    ASSERT_EQ(::chown((top / "panel").c_str(), Nobody, Nobody), 0);
    const fs::path file = top / "panel" / "TOLVIK.ini";
    fs::create_symlink("../dev/null", file);
    const struct stat before = LStatOf(top / "dev" / "null");
    const OpenWatch watch(top / "dev" / "null");

    const ForkedChild::Outcome outcome = ForkedChild::Run(
        [&] {
            IniFile ini(file);
            EXPECT_EQ(WriteFailure([&] { ini.WriteString("Output", "Value", "5"); }),
                      "Unable to write to " + file.string());
        },
        {.withoutRoot = true});
    EXPECT_EQ(outcome, ForkedChild::Outcome::Passed);
    EXPECT_FALSE(watch.Touched());
    ExpectSameNode(LStatOf(top / "dev" / "null"), before);
}

// The file, filled with comment lines to the size given.
std::string SettingsOfSize(std::size_t size) {
    std::string text = SettingsText + ";";
    text.append(size - text.size() - 1, 'x');
    return text + "\n";
}

class SettingsFileSizeTest : public SettingsFixture {};

TEST_F(SettingsFileSizeTest, FileAtTheLimitIsReadAndNeverGrowsBeyondIt) {
    WriteWholeFile(file, SettingsOfSize(MaxFileBytes));
    LoadInto(ini, link, bank);
    EXPECT_EQ(link.port, "ttyUSB1");
    EXPECT_EQ(link.baudRate, TBaudRate::br19200);
    EXPECT_EQ(bank.OutputValue(), 5);

    SettingsOutputStore(ini).StoreOutputValue(6);
    std::string expected = SettingsOfSize(MaxFileBytes);
    expected.replace(expected.find("Value=5"), 7, "Value=6");
    EXPECT_TRUE(ReadWholeFile(file) == expected) << "the file is not as expected";

    // A new key would take the file past what can be read back.
    EXPECT_EQ(WriteFailure([&] { ini.WriteString("Serial", "Parity", "None"); }),
              "Unable to write to " + file.string());
    EXPECT_TRUE(ReadWholeFile(file) == expected) << "the file is not as expected";
}

// A file larger than any settings file needs reads as unreadable and is never rewritten.
struct OversizedCase {
    const char* name;
    std::function<void(const fs::path& file)> make;
};

class OversizedFileTest : public UnusableFileTest,
                          public ::testing::WithParamInterface<OversizedCase> {};

TEST_P(OversizedFileTest, GivesTheDefaultsAndStaysAsItIs) {
    GetParam().make(file);
    const struct stat before = LStatOf(file);

    ExpectDefaultsAndNoWrite();

    ExpectSameNode(LStatOf(file), before);
    EXPECT_EQ(NamesIn(folder.path()), std::vector<std::string>{"TOLVIK.ini"});
}

void PrintTo(const OversizedCase& c, std::ostream* out) {
    *out << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    SettingsFileKind, OversizedFileTest,
    ::testing::Values(OversizedCase{"OneByteOverTheLimit",
                                    [](const fs::path& file) {
                                        WriteWholeFile(file, SettingsOfSize(MaxFileBytes + 1));
                                    }},
                      OversizedCase{"HundredMegabytes",
                                    [](const fs::path& file) {
                                        WriteWholeFile(file, SettingsText);
                                        // Sparse: costs no disk, reads as NULs.
                                        ASSERT_EQ(::truncate(file.c_str(), 100L << 20), 0);
                                    }}),
    CaseName());

} // namespace
