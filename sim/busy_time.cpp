#include "sim/busy_time.h"

#include "sim/srom_functions.h"

namespace vendrix::sim {

BusyTime DefaultBusyTime(uint8_t function)
{
    switch (function) {
    case srom::kCalibrate0:
    case srom::kCalibrate1: return {200, 1};
    case srom::kTableRead: return {12, 1};
    case srom::kReadBlock: return {30, 1};
    case srom::kWriteBlock: return {kNever, 3};
    case srom::kEraseBlock: return {kNever, 3};
    case srom::kProtectBlock: return {kNever, 4};
    case srom::kEraseAll: return {kNever, 20};
    case srom::kChecksum: return {kNever, 2};
    default: return {12, 1};
    }
}

} // namespace vendrix::sim
