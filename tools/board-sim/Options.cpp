// SPDX-License-Identifier: MIT
#include "tools/board-sim/Options.h"

namespace tolvik {

// Sorts the arguments in one pass into flags, a single path and at most one error, and leaves
// printing and exit codes to the caller. Parsing goes on after an error, so a later --help is
// still noticed. The first error is kept, because each place that sets one checks that none is
// there yet.
Options ParseOptions(const std::vector<std::string>& arguments) {
    Options options;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        if (!optionsEnded && argument == "--") {
            // From here on a leading dash has no special meaning, so "-- --log" makes --log the
            // path.
            optionsEnded = true;
        } else if (!optionsEnded && (argument == "--help" || argument == "-h")) {
            options.help = true;
        } else if (!optionsEnded && argument == "--version") {
            options.version = true;
        } else if (!optionsEnded && argument == "--log") {
            // Flags may stand before or after the path, and repeating one has no further effect.
            options.log = true;
        } else if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
            // A single "-" is too short to get here and is taken as a path.
            if (options.error.empty())
                options.error = "unknown option '" + argument + "'";
        } else if (options.path.empty() && !argument.empty()) {
            options.path = argument;
        } else if (options.error.empty()) {
            // Reached with an empty argument or with a second path. For "a b" the path stays a and
            // the error names both.
            options.error = argument.empty() ? "PATH must not be empty"
                                             : "only one PATH may be given, got '" + options.path +
                                                   "' and '" + argument + "'";
        }
    }
    // Help and version need no path, and an earlier error tells more than a missing one.
    if (options.error.empty() && options.path.empty() && !options.help && !options.version)
        options.error = "missing PATH";
    return options;
}

// The raw string keeps line breaks and quotes as typed, so its layout is exactly what the user
// sees.
std::string HelpText() {
    return R"(Usage: tolvik-board PATH [--log]

Simulates the eight-relay output board on a pseudo-terminal, so that the TOLVIK
panel can be run without the hardware. PATH becomes a symbolic link to the
pseudo-terminal (an existing symbolic link there is replaced, anything else is
left alone). The relay states, all off at start, are shown as they change.
Once the link exists, one line "ready PATH" is printed.
Ctrl+C (or SIGTERM) removes PATH and quits; the panel then sees an unplugged board.

Commands, as the panel writes them: five ASCII bytes, no separators, e.g.
  R3=1s    relay 3 on
  R8=0s    relay 8 off
that is "R", the relay 1 to 8, "=", 1 (on) or 0 (off), "s". Any other bytes are
reported as malformed, and reading starts over at the next "R".

Options:
  --log       print every command received, with a timestamp
  -h, --help  print this help and exit
  --version   print the version and exit

Example:
  tolvik-board /tmp/tolvik-board --log
and in TOLVIK.ini beside the panel (a port name containing "/" is a path):
  [Serial]
  Com=/tmp/tolvik-board
)";
}

} // namespace tolvik
