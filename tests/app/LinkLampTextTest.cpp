// SPDX-License-Identifier: MIT
#include "app/control/LinkLampText.h"

#include "link/TComPort.h"
#include "tests/app/QtPrinters.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/TempFolder.h"

#include <QStringList>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace tolvik;
using namespace tolvik::testing;

namespace {

// Checks the text shown for a closed or an open link, first on OpenFailure values built by hand
// and then on failures a TComPort meets on real paths. Failure() fills in device, error and a
// message such as "Unable to open com port (win error code: 2)"; the rows that need a group, a
// holder or a refused rate set it on top. For the real failures TextAfterOpening() turns a path
// into the text, and ExpectReason() splits that into the advice line and the line with the
// system's error. The tests share no state.
OpenFailure Failure(int error, const char* what = "Unable to open com port") {
    OpenFailure why;
    why.message = std::string(what) + " (win error code: " + std::to_string(error) + ")";
    why.device = "/dev/ttyUSB0";
    why.error = error;
    return why;
}

// One row of the table below: `what` labels a failed row, `why` goes in, and `text` is the
// complete result, both lines of it, compared for equality.
struct ReasonCase {
    const char* what;
    OpenFailure why;
    const char* text;
};

// The facts as the link gives them, the group, holder and refused rate included.
TEST(LinkLampText, EachReasonNamesTheDeviceWhatToDoAndTheSystemsError) {
    // The group decides the advice for EACCES: "dialout" gives the usermod command, "root" sends
    // the user to the administrator, and an unset group gives the ls -l hint for looking it up.
    auto withGroup = [](const char* group) {
        OpenFailure why = Failure(EACCES);
        why.deviceGroup = group;
        return why;
    };
    // An empty name with pid 0 stands for a holder that could not be identified; the text then
    // says "another program" in place of the name and pid.
    auto heldBy = [](const char* name, int pid) {
        OpenFailure why = Failure(EBUSY);
        why.holderName = name;
        why.holderPid = pid;
        return why;
    };
    // Here the message comes from setting the rate and not from opening, so the second line starts
    // differently. The advice takes its 256000 from refusedRate, which the message does not
    // contain.
    OpenFailure refused = Failure(EINVAL, "SetCommState function failed");
    refused.refusedRate = 256000;

    // The codes in the texts are Linux errno values, which Failure() writes into the message:
    // ENOENT gives 2, EAGAIN gives 11. Several errors share one advice: ENOENT and ENXIO mean no
    // device, ENOTTY and EISDIR no serial port, and EAGAIN reads like EBUSY with an unknown
    // holder. The second line still tells them apart. EIO stands for an error without advice of
    // its own.
    const ReasonCase cases[] = {
        {"missing", Failure(ENOENT),
         "No device at /dev/ttyUSB0. Plug the board in, or choose its port below.\n"
         "Unable to open com port (win error code: 2): No such file or directory (ENOENT)"},
        {"unplugged adapter's node", Failure(ENXIO),
         "No device at /dev/ttyUSB0. Plug the board in, or choose its port below.\n"
         "Unable to open com port (win error code: 6): No such device or address (ENXIO)"},
        {"no permission, group read from the node", withGroup("dialout"),
         "No permission to open /dev/ttyUSB0 (group dialout). Add yourself: sudo usermod -aG "
         "dialout $USER, then log in again.\n"
         "Unable to open com port (win error code: 13): Permission denied (EACCES)"},
        {"no permission, group unknown", Failure(EACCES),
         "No permission to open /dev/ttyUSB0. Add yourself to the group that owns it (ls -l "
         "/dev/ttyUSB0 shows it), then log in again.\n"
         "Unable to open com port (win error code: 13): Permission denied (EACCES)"},
        {"no permission, root's group", withGroup("root"),
         "No permission to open /dev/ttyUSB0 (group root). Only the administrator can give you "
         "this port, for instance by a udev rule that hands it to a group of yours.\n"
         "Unable to open com port (win error code: 13): Permission denied (EACCES)"},
        {"held by a known program", heldBy("picocom", 4242),
         "/dev/ttyUSB0 is in use by picocom (pid 4242). Quit that program, and the panel takes "
         "the port within a second.\n"
         "Unable to open com port (win error code: 16): Device or resource busy (EBUSY)"},
        {"held by a program that cannot be seen", heldBy("", 0),
         "/dev/ttyUSB0 is in use by another program. Quit that program, and the panel takes the "
         "port within a second.\n"
         "Unable to open com port (win error code: 16): Device or resource busy (EBUSY)"},
        {"locked by another opener", Failure(EAGAIN),
         "/dev/ttyUSB0 is in use by another program. Quit that program, and the panel takes the "
         "port within a second.\n"
         "Unable to open com port (win error code: 11): Resource temporarily unavailable "
         "(EAGAIN)"},
        {"not a terminal", Failure(ENOTTY),
         "/dev/ttyUSB0 is not a serial port. Choose the board's port below.\n"
         "Unable to open com port (win error code: 25): Inappropriate ioctl for device (ENOTTY)"},
        {"a folder", Failure(EISDIR),
         "/dev/ttyUSB0 is not a serial port. Choose the board's port below.\n"
         "Unable to open com port (win error code: 21): Is a directory (EISDIR)"},
        {"a rate the device refuses", refused,
         "/dev/ttyUSB0 cannot run at 256000 baud. Close the panel, set BaudRate in TOLVIK.ini "
         "to a rate the device runs, and start it again.\n"
         "SetCommState function failed (win error code: 22): Invalid argument (EINVAL)"},
        {"anything else", Failure(EIO),
         "/dev/ttyUSB0 could not be opened. Check the board and its cable; the panel tries "
         "again every second.\n"
         "Unable to open com port (win error code: 5): Input/output error (EIO)"},
    };
    // EXPECT and not ASSERT, so that one wrong text does not hide the rows after it.
    for (const ReasonCase& c : cases)
        EXPECT_EQ(LinkClosedText("/dev/ttyUSB0", c.why), QString::fromUtf8(c.text)) << c.what;
}

// The argument is the port chosen now, the failure holds the one that was tried. With ttyUSB0
// passed in and ttyACM3 in the failure the text must name ttyACM3, or it would blame a port that
// this failure is not about.
TEST(LinkLampText, NamesTheDeviceTriedEvenAfterThePortChanged) {
    OpenFailure why = Failure(ENOENT);
    why.device = "/dev/ttyACM3";
    EXPECT_TRUE(LinkClosedText("/dev/ttyUSB0", why).startsWith("No device at /dev/ttyACM3."));
}

TEST(LinkLampText, OpenAndNotYetTried) {
    EXPECT_EQ(LinkOpenText("/dev/ttyUSB0", 9600),
              "Link open on /dev/ttyUSB0 at 9600 baud. The board does not answer, so a green "
              "lamp means the port is open, not that the board is there.");
    // Without a failure there is no device to take from it, so the text names the port passed in
    // and has no second line.
    EXPECT_EQ(LinkClosedText("/dev/ttyUSB0", std::nullopt),
              "Link closed. The panel tries to open /dev/ttyUSB0 every second.");
    EXPECT_EQ(LinkLampName(true), "Link: open");
    EXPECT_EQ(LinkLampName(false), "Link: closed");
}

// The text the lamp would show after a real opening of path failed; empty if it opened.
QString TextAfterOpening(const std::string& path) {
    TComPort port;
    port.SetPort(path);
    try {
        // A failed opening is reported by an exception. It is dropped here because the facts for
        // the text are read from LastOpenFailure() afterwards.
        port.SetConnected(true);
    } catch (const std::exception&) {
    }
    // Empty means the port did open. ADeviceAnotherProgramHolds repeats its attempt for as long as
    // it gets this result.
    if (port.Connected())
        return {};
    return LinkClosedText(path, port.LastOpenFailure());
}

// The advice line must name the device and the reason; the second line carries the raised
// message and the system's words for the error, whatever more the link learns about it.
void ExpectReason(const QString& text, const QString& advice, const std::string& device) {
    const QStringList lines = text.split('\n');
    // Must stop this function: with fewer than two parts, reading lines[1] below would go past the
    // end of the list. An empty text also ends here, since splitting it gives one part.
    ASSERT_EQ(lines.size(), 2) << text.toStdString();
    EXPECT_TRUE(lines[0].startsWith(advice)) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QString::fromStdString(device))) << lines[0].toStdString();
    // The comparison stops before the number, which differs from one failure to the next; callers
    // that know the error check the end of the text themselves.
    EXPECT_TRUE(lines[1].startsWith("Unable to open com port (win error code: "))
        << lines[1].toStdString();
}

TEST(LinkLampTextOnRealFailures, MissingPathFileAndFolder) {
    TempFolder folder;
    WriteWholeFile(folder / "file", "not a port");
    std::filesystem::create_directory(folder / "folder");
    struct Case {
        std::string path;
        QString advice;
        const char* system;
    };
    // Not created above, so opening it finds nothing. The paths get names of their own because
    // each appears in its row twice, as the path to open and inside the advice.
    const std::string missing = (folder / "ttyUSB0").string();
    const std::string file = (folder / "file").string();
    const std::string dir = (folder / "folder").string();
    // The same advice for the file and the folder comes from two different errors: ENOTTY is the
    // answer to a terminal request on something that is no terminal, EISDIR that to opening a
    // directory for writing.
    const Case cases[] = {
        {missing, QString::fromStdString("No device at " + missing + ". Plug the board in"),
         "No such file or directory (ENOENT)"},
        {file, QString::fromStdString(file + " is not a serial port."),
         "Inappropriate ioctl for device (ENOTTY)"},
        {dir, QString::fromStdString(dir + " is not a serial port."), "Is a directory (EISDIR)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QString text = TextAfterOpening(c.path);
        ExpectReason(text, c.advice, c.path);
        EXPECT_TRUE(text.endsWith(QString::fromLatin1(c.system))) << text.toStdString();
    }
}

TEST(LinkLampTextOnRealFailures, ADeviceNodeThisUserMayNotOpen) {
    PseudoTerminal board; // its slave node is the owner's and the tty group's only
    // Permission bits do not hold root back, so the attempt runs in a child process that has given
    // root up. The expectations in the lambda are evaluated there, and this process learns of them
    // through the outcome.
    const auto outcome = ForkedChild::Run(
        [&] {
            const QString text = TextAfterOpening(board.SlavePath());
            ExpectReason(text, QString::fromStdString("No permission to open " + board.SlavePath()),
                         board.SlavePath());
            EXPECT_TRUE(text.endsWith("Permission denied (EACCES)")) << text.toStdString();
        },
        {.withoutRoot = true});
    // As root the opening would succeed and say nothing about permissions, so the test is skipped
    // and not failed.
    if (outcome == ForkedChild::Outcome::CannotDropRoot)
        GTEST_SKIP() << "root could not be given up";
    EXPECT_EQ(outcome, ForkedChild::Outcome::Passed);
}

TEST(LinkLampTextOnRealFailures, ADeviceAnotherProgramHolds) {
    PseudoTerminal board;
    // flock(1) takes the device's lock and holds it while its command runs.
    ChildProcess holder(
        {.command = {"/usr/bin/flock", "--exclusive", board.SlavePath(), "/bin/sleep", "30"}});
    QString text;
    // The holder takes a moment to start, and until it has the lock an attempt may open the port
    // and give an empty text. The loop tries again every 10 ms for up to 10 seconds, well within
    // the 30 seconds the lock is held. If time runs out, the text is still empty and
    // ExpectReason() fails on the number of lines.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((text = TextAfterOpening(board.SlavePath())).isEmpty() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The advice is compared up to "is in use by " because what follows depends on whether the
    // holder could be identified.
    ExpectReason(text, QString::fromStdString(board.SlavePath() + " is in use by "),
                 board.SlavePath());
    EXPECT_TRUE(text.contains("Quit that program, and the panel takes the port within a second."))
        << text.toStdString();
}

} // namespace
