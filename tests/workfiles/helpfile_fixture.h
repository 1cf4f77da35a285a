// Small help files built byte by byte: stored (method 2) entries with any
// name, so that a test can hold exactly the entry it needs, hostile ones too.
#pragma once

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "codec/crc16.h"

namespace yoltest {

// 10 March 1990 12:00:00 as DOS words, and as seconds since the epoch (UTC).
inline constexpr uint16_t FIXTURE_DATE = (10 << 9) | (3 << 5) | 10;
inline constexpr uint16_t FIXTURE_TIME = 12 << 11;
inline constexpr int64_t FIXTURE_EPOCH = 637070400;

struct FixtureEntry {
    std::string name;
    std::string data;
    int piece = 0;
    bool bad_crc = false;
    // The length the header gives: each piece of a cut entry carries the
    // whole file's. -1 for the length of `data`.
    int32_t length = -1;
    uint16_t date = FIXTURE_DATE;
    uint16_t time = FIXTURE_TIME;
};

inline uint16_t crc_of(const std::string& data) {
    uint16_t crc = 0;
    for (unsigned char c : data) crc = yol::crc16_update(crc, c);
    return crc;
}

inline void put_le(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The 87-byte record of an entry (the short layout takes its first 27).
inline std::string fixture_record(const FixtureEntry& e) {
    std::string header(87, '\0');
    header.replace(0, std::min<std::size_t>(e.name.size(), 12), e.name.substr(0, 12));
    std::string numbers;
    put_le(numbers, static_cast<uint32_t>(e.data.size()), 4);
    put_le(numbers, e.date, 2);
    put_le(numbers, e.time, 2);
    put_le(numbers, static_cast<uint16_t>(crc_of(e.data) ^ (e.bad_crc ? 0x5555 : 0)), 2);
    put_le(numbers, static_cast<uint32_t>(e.length >= 0 ? e.length : static_cast<int32_t>(e.data.size())), 4);
    put_le(numbers, static_cast<uint32_t>(e.piece), 2);
    header.replace(13, numbers.size(), numbers);
    std::string packed;
    put_le(packed, static_cast<uint32_t>(e.data.size()), 4);
    header.replace(83, 4, packed);
    return header;
}

// An extended-layout help file: the preamble with the diskette number and
// state, the entries, the end mark.
inline std::string build_help_file(const std::vector<FixtureEntry>& entries, int diskette = 1, int state = 0) {
    std::string out = "FIXTURE.HLP 03/10/1990 12:00\r\n" + std::to_string(diskette) + "\r\n" +
                      std::to_string(state) + "\r\n";
    for (const FixtureEntry& e : entries) out += "\x1A\x02" + fixture_record(e) + e.data;
    return out + std::string("\x1A\x00", 2);
}

// A short-layout help file: the entries with 27-byte records, the end mark.
inline std::string build_short_help_file(const std::vector<FixtureEntry>& entries) {
    std::string out;
    for (const FixtureEntry& e : entries) out += "\x1A\x02" + fixture_record(e).substr(0, 27) + e.data;
    return out + std::string("\x1A\x00", 2);
}

// What a command printed after the title line ("\n\n<title>\n\n").
inline std::string after_title(const std::string& out) {
    std::size_t end = out.find("\n\n", 2);
    return end == std::string::npos ? out : out.substr(end + 2);
}

inline int64_t mtime_of(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return st.st_mtime;
}

} // namespace yoltest
