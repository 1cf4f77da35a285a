#include "platform/dostime.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/dosfile.h"

namespace yol {

namespace {

constexpr int FIRST_YEAR = 1980;
constexpr int LAST_YEAR = FIRST_YEAR + 127;  // seven bits of years

constexpr DosStamp pack(int year, int month, int day, int hour, int minute, int second) {
    return DosStamp{static_cast<uint16_t>(((year - FIRST_YEAR) << 9) | (month << 5) | day),
                    static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2))};
}

constexpr DosStamp EARLIEST = pack(FIRST_YEAR, 1, 1, 0, 0, 0);
constexpr DosStamp LATEST = pack(LAST_YEAR, 12, 31, 23, 59, 58);

int dos_error_of(int err) {
    switch (err) {
    case EBADF: return 6;  // invalid handle
    case ENOENT: return 2;
    default: return 5;     // access denied
    }
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

bool same_fields(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
           a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// The zone's offset from UTC at `t`; false where it cannot be told.
bool offset_at(std::time_t t, long& offset) {
    std::tm tm{};
    if (!::localtime_r(&t, &tm)) return false;
    offset = tm.tm_gmtoff;
    return true;
}

// The instant of a local time whose fields are in range, as mktime gives it
// with the summer time unknown. mktime reads the zone again at each call
// (the C library looks at the zone's file every time where TZ is unset),
// which an extraction would pay for every file; the zone as read once
// serves instead wherever its offset is the same a day before and a day
// after and the instant found gives back the same fields. Near a change of
// offset (where a local time may name two instants, or none) mktime decides,
// as it always has.
std::time_t local_instant(std::tm tm) {
    constexpr std::time_t DAY = 24 * 60 * 60;
    std::tm fields = tm;
    std::time_t as_utc = ::timegm(&fields);
    long before = 0, after = 0;
    if (as_utc != -1 && offset_at(as_utc - DAY, before) && offset_at(as_utc + DAY, after) && before == after) {
        std::time_t t = as_utc - before;
        std::tm back{};
        if (::localtime_r(&t, &back) && same_fields(back, tm)) return t;
    }
    return std::mktime(&tm);
}

} // namespace

DosStamp to_dos_stamp(std::time_t t) {
    std::tm tm{};
    if (!::localtime_r(&t, &tm)) return t < 0 ? EARLIEST : LATEST;
    int year = tm.tm_year + 1900;
    if (year < FIRST_YEAR) return EARLIEST;
    if (year > LAST_YEAR) return LATEST;
    // A leap second reads as 58.
    return pack(year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, clamp(tm.tm_sec, 0, 59));
}

std::time_t from_dos_stamp(DosStamp s) {
    // Words from a help file are outside input: fields out of their range
    // are taken at the nearest valid value rather than wrapped into the next
    // month or year.
    std::tm tm{};
    int year = FIRST_YEAR + (s.date >> 9);
    int month = clamp((s.date >> 5) & 0x0F, 1, 12);
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int last_day = DAYS[month - 1] + (month == 2 && leap ? 1 : 0);
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = clamp(s.date & 0x1F, 1, last_day);
    tm.tm_hour = clamp(s.time >> 11, 0, 23);
    tm.tm_min = clamp((s.time >> 5) & 0x3F, 0, 59);
    tm.tm_sec = clamp((s.time & 0x1F) * 2, 0, 58);
    tm.tm_isdst = -1;
    return local_instant(tm);
}

DosNow dos_now() {
    std::time_t t = std::time(nullptr);
    if (const char* sde = std::getenv("SOURCE_DATE_EPOCH"); sde && *sde) {
        // A value that is not a plain number of seconds is not used; one too
        // large for the host's numbers stands at the end it lies beyond.
        char* end = nullptr;
        errno = 0;
        long long v = std::strtoll(sde, &end, 10);
        if (end && end != sde && *end == '\0') {
            if (errno == ERANGE || v > std::numeric_limits<std::time_t>::max() ||
                v < std::numeric_limits<std::time_t>::min())
                t = v < 0 ? std::numeric_limits<std::time_t>::min() : std::numeric_limits<std::time_t>::max();
            else
                t = static_cast<std::time_t>(v);
        }
    }
    // Like a file's date, the time lies in the range of DOS dates: before
    // 1980 it is 1980-01-01 00:00:00, after 2107 2107-12-31 23:59:58.
    constexpr DosNow FIRST{FIRST_YEAR, 1, 1, 0, 0, 0};
    constexpr DosNow LAST{LAST_YEAR, 12, 31, 23, 59, 58};
    std::tm tm{};
    if (!::localtime_r(&t, &tm)) return t < 0 ? FIRST : LAST;
    int year = tm.tm_year + 1900;
    if (year < FIRST_YEAR) return FIRST;
    if (year > LAST_YEAR) return LAST;
    return DosNow{year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

int dos_get_file_time(DosFile& f, DosStamp& stamp) {
    if (f.fd < 0) return 6;
    struct stat st;
    if (::fstat(f.fd, &st) != 0) return dos_error_of(errno);
    stamp = to_dos_stamp(st.st_mtime);
    return 0;
}

int dos_set_file_time(DosFile& f, DosStamp stamp) {
    if (f.fd < 0) return 6;
    // Pending data go out first, or writing them later would move the date.
    // A failed write stays recorded in the stream and is seen at its close.
    dos_flush(f);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = from_dos_stamp(stamp);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    if (::futimens(f.fd, times) != 0) return dos_error_of(errno);
    return 0;
}

} // namespace yol
