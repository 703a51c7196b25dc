#include "cli/session.h"

#include <ostream>

namespace vendrix::cli {

void CliSession::printStatus()
{
    for (const auto& line : status.statusLines())
        out << line << '\n';
    out.flush();
}

void CliSession::printDeviceName()
{
    out << status.deviceName() << '\n';
    out.flush();
}

} // namespace vendrix::cli
