// SPDX-License-Identifier: MIT
#include "app/window/ShortCut.h"

namespace tolvik {

namespace {
// Converts a number with a key code in its low byte and modifier bits above into a Qt key
// sequence: 16384 + 114 gives Ctrl+F3.
constexpr int ShiftBit = 8192;
constexpr int CtrlBit = 16384;
constexpr int KeyF1 = 112;
constexpr int KeyF24 = 135;
} // namespace

QKeySequence ShortCutToKeySequence(int shortCut) {
    const int key = shortCut & 0xFF;
    // An unknown higher bit rejects the whole number, so no shortcut appears with a modifier
    // silently lost.
    if (key < KeyF1 || key > KeyF24 || (shortCut & ~(0xFF | ShiftBit | CtrlBit)) != 0)
        return {}; // only the function keys are used
    Qt::KeyboardModifiers modifiers;
    if (shortCut & ShiftBit)
        modifiers |= Qt::ShiftModifier;
    if (shortCut & CtrlBit)
        modifiers |= Qt::ControlModifier;
    return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(Qt::Key_F1 + key - KeyF1)));
}

} // namespace tolvik
