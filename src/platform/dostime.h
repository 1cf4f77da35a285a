// DOS date and time words, in local time (TZ applies).
//
// date: bits 9-15 year - 1980, bits 5-8 month, bits 0-4 day.
// time: bits 11-15 hours, bits 5-10 minutes, bits 0-4 seconds / 2.
#pragma once

#include <cstdint>
#include <ctime>

namespace yol {

struct DosFile;

struct DosStamp {
    uint16_t date = 0;
    uint16_t time = 0;
};

// Dates before 1980 become 1980-01-01 00:00:00, dates after 2107-12-31 become
// 2107-12-31 23:59:58; odd seconds round down.
DosStamp to_dos_stamp(std::time_t t);
std::time_t from_dos_stamp(DosStamp s);

// The current date and time: the clock, or SOURCE_DATE_EPOCH when it is set.
struct DosNow {
    int year, month, day, hour, minute, second;
};
DosNow dos_now();

// Date and time of an open file. Return 0 or a DOS error code.
int dos_get_file_time(DosFile& f, DosStamp& stamp);
// Writes out the buffered data first, then sets the date and time.
int dos_set_file_time(DosFile& f, DosStamp stamp);

} // namespace yol
