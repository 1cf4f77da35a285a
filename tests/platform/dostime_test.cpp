#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dostime.h"

using namespace yol;

namespace {

// Runs with the given zone and SOURCE_DATE_EPOCH, and puts both back.
struct ClockEnv {
    std::string tz, sde;
    bool had_tz, had_sde;
    ClockEnv(const char* zone, const char* epoch) {
        const char* t = std::getenv("TZ");
        const char* s = std::getenv("SOURCE_DATE_EPOCH");
        had_tz = t != nullptr;
        had_sde = s != nullptr;
        if (t) tz = t;
        if (s) sde = s;
        setenv("TZ", zone, 1);
        if (epoch) setenv("SOURCE_DATE_EPOCH", epoch, 1); else unsetenv("SOURCE_DATE_EPOCH");
        tzset();
    }
    ~ClockEnv() {
        if (had_tz) setenv("TZ", tz.c_str(), 1); else unsetenv("TZ");
        if (had_sde) setenv("SOURCE_DATE_EPOCH", sde.c_str(), 1); else unsetenv("SOURCE_DATE_EPOCH");
        tzset();
    }
};

constexpr uint16_t date_word(int y, int m, int d) { return static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d); }
constexpr uint16_t time_word(int h, int m, int s) { return static_cast<uint16_t>((h << 11) | (m << 5) | (s / 2)); }

constexpr std::time_t MARCH_1990_NOON = 637070400;  // 1990-03-10 12:00:00 UTC

TEST(DosStamp, ConvertsInLocalTimeWithClamping) {
    ClockEnv env("UTC", nullptr);
    const struct {
        std::time_t t;
        uint16_t date, time;
    } cases[] = {
        {MARCH_1990_NOON, date_word(1990, 3, 10), time_word(12, 0, 0)},
        {MARCH_1990_NOON + 1, date_word(1990, 3, 10), time_word(12, 0, 0)},  // odd second down
        {MARCH_1990_NOON + 59, date_word(1990, 3, 10), time_word(12, 0, 58)},
        {315532800, date_word(1980, 1, 1), time_word(0, 0, 0)},              // the first second
        {315532799, date_word(1980, 1, 1), time_word(0, 0, 0)},              // 1979 clamps
        {-86400 * 365, date_word(1980, 1, 1), time_word(0, 0, 0)},
        {4354819199, date_word(2107, 12, 31), time_word(23, 59, 58)},       // the last second
        {4354819200, date_word(2107, 12, 31), time_word(23, 59, 58)},       // 2108 clamps
    };
    for (const auto& c : cases) {
        DosStamp s = to_dos_stamp(c.t);
        EXPECT_EQ(s.date, c.date) << c.t;
        EXPECT_EQ(s.time, c.time) << c.t;
    }
    EXPECT_EQ(from_dos_stamp({date_word(1990, 3, 10), time_word(12, 0, 0)}), MARCH_1990_NOON);
    EXPECT_EQ(from_dos_stamp({date_word(2107, 12, 31), time_word(23, 59, 58)}), 4354819198);
    // Fields out of range (a date word of 0 has month 0 and day 0) are taken
    // at the nearest valid value.
    EXPECT_EQ(from_dos_stamp({0, 0}), 315532800);
    EXPECT_EQ(from_dos_stamp({date_word(1990, 15, 10), 0xFFFF}), from_dos_stamp({date_word(1990, 12, 10), time_word(23, 59, 58)}));
    // A day past the month's end is its last day, leap years counted.
    EXPECT_EQ(from_dos_stamp({date_word(1990, 2, 31), 0}), from_dos_stamp({date_word(1990, 2, 28), 0}));
    EXPECT_EQ(from_dos_stamp({date_word(1992, 2, 30), 0}), from_dos_stamp({date_word(1992, 2, 29), 0}));
    EXPECT_EQ(from_dos_stamp({date_word(2100, 2, 29), 0}), from_dos_stamp({date_word(2100, 2, 28), 0}));
    EXPECT_EQ(from_dos_stamp({date_word(1990, 4, 31), 0}), from_dos_stamp({date_word(1990, 4, 30), 0}));
}

TEST(DosStamp, TheZoneApplies) {
    ClockEnv env("XXX-2", nullptr);  // two hours east of UTC, no summer time
    DosStamp s = to_dos_stamp(MARCH_1990_NOON);
    EXPECT_EQ(s.date, date_word(1990, 3, 10));
    EXPECT_EQ(s.time, time_word(14, 0, 0));
    EXPECT_EQ(from_dos_stamp(s), MARCH_1990_NOON);
    // The clamp is in local time too.
    s = to_dos_stamp(315532800 - 3600);  // 1980-01-01 01:00 local
    EXPECT_EQ(s.time, time_word(1, 0, 0));
}

// A date becomes the instant the C library's mktime gives for it, the
// summer time unknown, in zones with and without summer time, across the
// changes of offset (where a local time names two instants, or none), on
// every half hour of two years.
TEST(DosStamp, FromLocalTimeAsTheLibraryGivesIt) {
    constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (const char* zone : {"UTC", "XXX-2", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0",
                             "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0"}) {
        SCOPED_TRACE(zone);
        ClockEnv env(zone, nullptr);
        int differ = 0;
        for (int year : {1990, 2038}) {
            for (int month = 1; month <= 12; ++month) {
                for (int day = 1; day <= DAYS[month - 1]; ++day) {
                    for (int half = 0; half < 48; ++half) {
                        std::tm tm{};
                        tm.tm_year = year - 1900;
                        tm.tm_mon = month - 1;
                        tm.tm_mday = day;
                        tm.tm_hour = half / 2;
                        tm.tm_min = half % 2 * 30;
                        tm.tm_isdst = -1;
                        DosStamp s{date_word(year, month, day), time_word(tm.tm_hour, tm.tm_min, 0)};
                        std::time_t got = from_dos_stamp(s);
                        if (got != std::mktime(&tm) && ++differ <= 5)
                            ADD_FAILURE() << year << "-" << month << "-" << day << " half hour " << half << ": " << got;
                    }
                }
            }
        }
    }
}

TEST(DosNow, TakesSourceDateEpochAsLocalTime) {
    {
        ClockEnv env("UTC", "637070400");
        DosNow n = dos_now();
        EXPECT_EQ(n.year, 1990);
        EXPECT_EQ(n.month, 3);
        EXPECT_EQ(n.day, 10);
        EXPECT_EQ(n.hour, 12);
        EXPECT_EQ(n.minute, 0);
        EXPECT_EQ(n.second, 0);
    }
    {
        ClockEnv env("XXX-2", "637070401");
        DosNow n = dos_now();
        EXPECT_EQ(n.hour, 14);
        EXPECT_EQ(n.second, 1);
    }
    {
        // Not a number of seconds: the clock is used.
        ClockEnv env("UTC", "yesterday");
        EXPECT_GE(dos_now().year, 2024);
    }
    // Like a file's date, the time stays in the range of DOS dates.
    const struct {
        const char* epoch;
        DosNow now;
    } clamped[] = {
        {"0", {1980, 1, 1, 0, 0, 0}},
        {"-86400", {1980, 1, 1, 0, 0, 0}},
        {"315532799", {1980, 1, 1, 0, 0, 0}},
        {"315532800", {1980, 1, 1, 0, 0, 0}},
        {"4354819199", {2107, 12, 31, 23, 59, 59}},
        {"4354819200", {2107, 12, 31, 23, 59, 58}},
        {"99999999999", {2107, 12, 31, 23, 59, 58}},
        {"99999999999999999999999", {2107, 12, 31, 23, 59, 58}},
        {"-99999999999999999999999", {1980, 1, 1, 0, 0, 0}},
    };
    for (const auto& c : clamped) {
        ClockEnv env("UTC", c.epoch);
        DosNow n = dos_now();
        EXPECT_EQ((std::vector<int>{n.year, n.month, n.day, n.hour, n.minute, n.second}),
                  (std::vector<int>{c.now.year, c.now.month, c.now.day, c.now.hour, c.now.minute, c.now.second}))
            << c.epoch;
    }
    ClockEnv env("UTC", nullptr);
    EXPECT_GE(dos_now().year, 2024);
}

} // namespace
