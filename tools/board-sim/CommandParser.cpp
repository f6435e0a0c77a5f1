// SPDX-License-Identifier: MIT
#include "tools/board-sim/CommandParser.h"

namespace tolvik {

namespace {

// Recognises commands one byte at a time, using the length of pending_ as the position in the
// five-byte form. Feed passes each byte to Take, which completes a command, extends it or hands
// the misfit to Reject. Once fault_ is set, bytes are only collected until an R or a Flush turns
// them into a report. Both fields outlive a Feed call, so a command may span several.
constexpr std::size_t CommandLength = 5;

bool Fits(std::size_t position, char byte) {
    switch (position) {
    case 0:
        return byte == 'R';
    case 1:
        return byte >= '1' && byte <= '8';
    case 2:
        return byte == '=';
    case 3:
        return byte == '0' || byte == '1';
    default:
        return byte == 's';
    }
}

Fault FaultAt(std::size_t position) {
    static constexpr Fault Faults[CommandLength] = {Fault::NotACommand, Fault::BadRelay,
                                                    Fault::MissingEquals, Fault::BadValue,
                                                    Fault::MissingS};
    return Faults[position];
}

} // namespace

std::string Describe(const ParsedInput& input) {
    if (const auto* command = std::get_if<BoardCommand>(&input))
        return CommandText(*command) + " " + CommandMeaning(*command);
    return MalformedReport(std::get<MalformedInput>(input));
}

std::vector<ParsedInput> CommandParser::Feed(std::string_view bytes) {
    std::vector<ParsedInput> out;
    for (char byte : bytes)
        Take(byte, out);
    return out;
}

std::optional<MalformedInput> CommandParser::Flush() {
    if (pending_.empty())
        return std::nullopt;
    // Without a recorded fault the bytes so far were right but incomplete: R3= is reported as
    // CutShort.
    MalformedInput report{pending_, fault_.value_or(Fault::CutShort)};
    pending_.clear();
    fault_.reset();
    return report;
}

void CommandParser::Take(char byte, std::vector<ParsedInput>& out) {
    if (fault_) {
        if (byte == 'R') {
            // Flush has a value here, because Reject adds the misfit to pending_ when it sets
            // fault_.
            out.emplace_back(*Flush());
            pending_.assign(1, 'R');
        } else {
            pending_ += byte;
        }
        return;
    }
    // Stays within 0 to 4, since a full command is cleared at once; FaultAt relies on that.
    const std::size_t position = pending_.size();
    if (!Fits(position, byte)) {
        Reject(byte, FaultAt(position), out);
        return;
    }
    pending_ += byte;
    if (pending_.size() == CommandLength) {
        out.emplace_back(BoardCommand{pending_[1] - '0', pending_[3] == '1'});
        pending_.clear();
    }
}

void CommandParser::Reject(char byte, Fault fault, std::vector<ParsedInput>& out) {
    // An R fits position 0, so pending_ is not empty here. For RR3=1s the first R is reported as
    // BadRelay and the second begins relay 3's command.
    if (byte == 'R') {
        // A new command starts here; what came before it is reported on its own.
        out.emplace_back(MalformedInput{pending_, fault});
        pending_.assign(1, 'R');
        return;
    }
    pending_ += byte;
    fault_ = fault;
}

} // namespace tolvik
