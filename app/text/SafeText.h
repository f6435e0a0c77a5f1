// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace tolvik {

// Text from outside the program (port and relay names, paths, MQTT topics and payloads,
// callers' process names, the system's messages) as every face shows it: the window, the
// command line, the service's status and stderr, the MQTT log lines. A character that could
// move the cursor, colour a terminal, reorder or hide what is around it, or break a line is
// written out instead, so a name cannot disguise what follows it.

// The characters never shown as they are: C0 controls, DEL and C1 controls; the direction
// marks, embeddings, overrides and isolates (U+061C, U+200E, U+200F, U+202A..U+202E,
// U+2066..U+2069); the invisible format characters (U+180E, U+200B, U+2060..U+2064,
// U+206A..U+206F, U+FFF9..U+FFFB); the line and paragraph separators U+2028, U+2029; and the
// byte order mark U+FEFF. The joiners U+200C and U+200D stay: scripts such as Devanagari and
// Persian, and emoji sequences, need them, and they move nothing.
bool UnsafeToShow(char32_t c);

// `text` with each character UnsafeToShow written out: \xNN below U+0100 (\x1b, \x85), \u{NNNN}
// above (\u{202e}). Everything else, letters of every script and emoji, stays as it is.
QString SafeText(const QString& text);

// UTF-8 from outside, shown as above; a byte that is no part of valid UTF-8 is written \xNN.
QString SafeText(std::string_view utf8);
std::string SafeUtf8(std::string_view utf8);

} // namespace tolvik
