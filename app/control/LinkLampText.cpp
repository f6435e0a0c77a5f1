// SPDX-License-Identifier: MIT
#include "app/control/LinkLampText.h"

#include "app/text/SafeText.h"
#include "link/DevicePath.h"
#include "settings/SettingsKeys.h"

#include <cerrno>
#include <cstring>

namespace tolvik {

namespace {

// Devices, groups, process names and messages come from outside: shown as they are.
QString Q(const std::string& text) {
    return SafeText(text);
}

// The group decides the advice: none known, root, or one the user can join.
QString NoPermission(const QString& device, const std::string& group) {
    if (group.empty())
        return QStringLiteral("No permission to open %1. Add yourself to the group that owns it "
                              "(ls -l %1 shows it), then log in again.")
            .arg(device);
    // Joining root's group would give away far more than the port.
    if (group == "root")
        return QStringLiteral("No permission to open %1 (group root). Only the administrator "
                              "can give you this port, for instance by a udev rule that hands it "
                              "to a group of yours.")
            .arg(device);
    // Passing both strings to one arg() call fills the markers in a single pass, so a percent sign
    // in the device name is not taken for a marker. The group lands in both places of %2.
    return QStringLiteral("No permission to open %1 (group %2). Add yourself: sudo usermod -aG %2 "
                          "$USER, then log in again.")
        .arg(device, Q(group));
}

// Name and pid are independent: pid 812 without a name reads "another program (pid 812)", and a
// name without a pid stands alone.
QString InUse(const QString& device, const OpenFailure& why) {
    QString holder = why.holderName.empty() ? QStringLiteral("another program") : Q(why.holderName);
    if (why.holderPid > 0)
        holder += QStringLiteral(" (pid %1)").arg(why.holderPid);
    return QStringLiteral("%1 is in use by %2. Quit that program, and the panel takes the port "
                          "within a second.")
        .arg(device, holder);
}

// How a service reads its settings file again: a named board's is its template unit's instance.
QString ReloadAdvice(const std::string& board) {
    // Without a board the unit is plain "tolvik"; the board "bench1" gives "tolvik@bench1".
    const QString unit =
        board.empty() ? QStringLiteral("tolvik") : QStringLiteral("tolvik@") + Q(board);
    return QStringLiteral("then reload the panel (systemctl --user reload %1).").arg(unit);
}

// Returns an empty string for a failure that needs no words of its own in a panel without a
// window; LinkClosedText then takes the text from Advice.
QString WindowlessAdvice(const QString& device, const OpenFailure& why,
                         const std::filesystem::path& settingsFile, const std::string& board) {
    const QString file = Q(settingsFile.string());
    const QString reload = ReloadAdvice(board);
    // A refused rate is looked at before the error number, since the device was found and only the
    // rate needs changing.
    if (why.refusedRate > 0)
        return QStringLiteral("%1 cannot run at %2 baud. Set BaudRate in %3 to a rate the device "
                              "runs, %4")
            .arg(device)
            .arg(why.refusedRate)
            .arg(file, reload);
    switch (why.error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return QStringLiteral("No device at %1. Plug the board in, or set Com in %2 to its port, "
                              "%3")
            .arg(device, file, reload);
    case ENOTTY:
    case EISDIR:
    case ENOTDIR:
        return QStringLiteral("%1 is not a serial port. Set Com in %2 to the board's port, %3")
            .arg(device, file, reload);
    // Permission and in-use errors end here too: their advice in Advice points at no port list, so
    // it serves a panel without a window as well.
    default:
        return {};
    }
}

// The advice for a panel with a window, which may point at the port list below the lamp. It also
// backs up WindowlessAdvice, so a new case that mentions the window needs a counterpart there.
QString Advice(const QString& device, const OpenFailure& why) {
    if (why.refusedRate > 0)
        return QStringLiteral("%1 cannot run at %2 baud. Close the panel, set BaudRate in "
                              "%3 to a rate the device runs, and start it again.")
            .arg(device)
            .arg(why.refusedRate)
            .arg(QLatin1String(SettingsFileName));
    switch (why.error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return QStringLiteral("No device at %1. Plug the board in, or choose its port below.")
            .arg(device);
    case EACCES:
    case EPERM:
        return NoPermission(device, why.deviceGroup);
    case EBUSY:
    case EAGAIN: // another holder's flock
        return InUse(device, why);
    case ENOTTY:
    case EISDIR:
    case ENOTDIR:
        return QStringLiteral("%1 is not a serial port. Choose the board's port below.")
            .arg(device);
    // Gives any other error a text as well, so the first line of LinkClosedText is not left empty.
    default:
        return QStringLiteral("%1 could not be opened. Check the board and its cable; the panel "
                              "tries again every second.")
            .arg(device);
    }
}

// "Unable to open com port (win error code: 2): No such file or directory (ENOENT)"
QString SystemError(const OpenFailure& why) {
    QString text = Q(why.message);
    // Zero means no system error was recorded; strerror would add a misleading "Success".
    if (why.error == 0)
        return text;
    // strerror answers in the encoding of the C locale in use, hence fromLocal8Bit.
    text += QStringLiteral(": ") + SafeText(QString::fromLocal8Bit(std::strerror(why.error)));
    // strerrorname_np, a GNU extension, returns null for a number it does not know; the symbolic
    // name is then left out.
    if (const char* name = strerrorname_np(why.error))
        text += QStringLiteral(" (%1)").arg(QString::fromLatin1(name));
    return text;
}

} // namespace

QString LinkOpenText(const std::string& device, int bitsPerSecond) {
    return QStringLiteral("Link open on %1 at %2 baud. The board does not answer, so a green lamp "
                          "means the port is open, not that the board is there.")
        .arg(Q(device))
        .arg(bitsPerSecond);
}

// Puts the advice on the first line and the system's error on the second. For EBUSY without a
// window, WindowlessAdvice returns nothing, Advice picks InUse, and SystemError adds the line to
// search for.
QString LinkClosedText(const std::string& device, const std::optional<OpenFailure>& why,
                       const std::optional<std::filesystem::path>& windowlessSettingsFile,
                       const std::string& board) {
    if (!why)
        return QStringLiteral("Link closed. The panel tries to open %1 every second.")
            .arg(Q(device));
    // The device the failure names is the one that was tried, even if the port changed since.
    const QString tried = Q(why->device.empty() ? device : why->device);
    QString advice;
    if (windowlessSettingsFile)
        advice = WindowlessAdvice(tried, *why, *windowlessSettingsFile, board);
    if (advice.isEmpty())
        advice = Advice(tried, *why);
    return advice + QLatin1Char('\n') + SystemError(*why);
}

QString LinkReason(const PanelState& state) {
    if (state.linkOpen)
        return {};
    // Whether this optional is set is what tells LinkClosedText that there is no window, so the
    // settings file is passed only then.
    std::optional<std::filesystem::path> windowless;
    if (state.windowless)
        windowless = state.settingsFile;
    // The line break before the system's error becomes a space, which keeps the reason on one
    // line. With no failure recorded yet, the text says only that the panel keeps trying.
    return LinkClosedText(DevicePath(state.port), state.linkFailure, windowless, state.board)
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
}

QString LinkLampName(bool open) {
    return open ? QStringLiteral("Link: open") : QStringLiteral("Link: closed");
}

} // namespace tolvik
