// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QLabel;

namespace tolvik {

// Where a caption grows when its text is wider than the designed box.
enum class CaptionAnchor { Left, Centre };

// Sizes a caption label as the designed form's auto-sizing labels would: as wide as its text
// needs (never narrower than designed), from the designed box's left edge or around its
// centre. The designed box and text are those the label has at the first call.
void FitCaption(QLabel& label, CaptionAnchor anchor);

// Shows text on the caption in place of the designed text (an empty text brings the designed
// one back), elided when wider than widest pixels (the whole text then stays the label's
// accessible name), and fits the label.
void ShowCaptionText(QLabel& label, const QString& text, int widest, CaptionAnchor anchor);

} // namespace tolvik
