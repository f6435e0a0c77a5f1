// SPDX-License-Identifier: MIT
#include "tools/board-sim/BoardLoop.h"

#include "tools/board-sim/CommandParser.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace tolvik {

namespace {

// After this long without a byte, a half-received command is reported as cut short.
constexpr int QuietMilliseconds = 1000;
// How long to wait before reading again when the master reports a hang-up.
constexpr int HangUpRetryMilliseconds = 200;

enum class ReadResult { Data, Nothing, HungUp };

ReadResult ReadInto(int master, CommandParser& parser, BoardDisplay& display) {
    char buffer[4096];
    const ssize_t count = read(master, buffer, sizeof buffer);
    if (count > 0) {
        for (const ParsedInput& input : parser.Feed({buffer, static_cast<std::size_t>(count)}))
            display.Show(input);
        return ReadResult::Data;
    }
    if (count == -1 && errno == EIO)
        return ReadResult::HungUp;
    if (count == -1 && errno != EAGAIN && errno != EINTR)
        throw std::runtime_error(std::string("cannot read the pseudo-terminal: ") +
                                 std::strerror(errno));
    return ReadResult::Nothing;
}

} // namespace

void RunBoard(const BoardTerminal& terminal, const ShutdownSignals& signals,
              BoardDisplay& display) {
    CommandParser parser;
    bool hungUp = false;
    for (;;) {
        pollfd watched[3] = {{signals.Descriptor(), POLLIN, 0},
                             {terminal.Closings(), POLLIN, 0},
                             {terminal.Master(), POLLIN, 0}};
        // While hung up the master would report it on every poll, so leave it out for a while.
        const nfds_t count = hungUp ? 2 : 3;
        const int ready =
            poll(watched, count, hungUp ? HangUpRetryMilliseconds : QuietMilliseconds);
        if (ready == -1 && errno != EINTR)
            throw std::runtime_error(std::string("cannot poll: ") + std::strerror(errno));
        if (ready > 0 && watched[0].revents != 0)
            return;
        if (ready > 0 && watched[1].revents != 0)
            terminal.ReleaseLeftExclusive();
        if (hungUp) {
            hungUp = false;
            continue;
        }
        if (ready == 0) {
            if (auto report = parser.Flush())
                display.Show(*report);
            continue;
        }
        if (ready > 0 && watched[2].revents != 0) {
            const ReadResult result = ReadInto(terminal.Master(), parser, display);
            hungUp = result == ReadResult::HungUp ||
                     (result == ReadResult::Nothing && (watched[2].revents & (POLLHUP | POLLERR)));
        }
    }
}

} // namespace tolvik
