// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/memo_text.h"

namespace vendrix::ui {

QString MemoText(const std::string& text)
{
    // Not Latin-1: the wiring hints' "1 kΩ" would show as "1 kÎ©".
    QString result = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return result;
}

} // namespace vendrix::ui
