// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/session.h"

#include <ostream>

namespace vendrix::cli {

CliSession::~CliSession()
{
    programmer.reset();
    ch341 = Ch341Bridge();
    bridge.reset();
}

void CliSession::printStatus()
{
    for (const auto& line : status.statusLines())
        out << line << '\n';
    out.flush();
}

void CliSession::printNotices()
{
    for (const auto& line : status.takeNotices())
        err << line << '\n';
    err.flush();
}

void CliSession::printDeviceName()
{
    out << status.deviceName() << '\n';
    out.flush();
}

} // namespace vendrix::cli
