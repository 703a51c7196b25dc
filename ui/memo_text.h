// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Memo texts between the core's "\r\n"-joined lines and Qt's text widgets.

#include <QString>
#include <string>

namespace vendrix::ui {

// The core's text (UTF-8, as its sources and the system's messages are) with
// every "\r\n" (or lone "\r") as one line break. Every line is kept, a
// trailing empty one included.
QString MemoText(const std::string& text);

} // namespace vendrix::ui
