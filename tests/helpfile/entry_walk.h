// Reads the entries of a help file image for the command tests: the entry
// names in file order, with each entry's method, date, time and stored size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace yoltest {

struct WalkedEntry {
    std::string name;
    int method = 0;
    uint16_t date = 0;
    uint16_t time = 0;
    int32_t stored_size = 0;
    std::string data;
};

struct WalkedFile {
    std::string preamble;          // the bytes before the first marker
    std::vector<WalkedEntry> entries;
    bool ends_with_end_mark = false;   // 0x1A 0x00 as the last two bytes
};

inline uint32_t walk_le(const std::string& b, std::size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

// `header_size` is 87, or 27 in the short layout.
inline WalkedFile walk_help_file(const std::string& b, int header_size = 87) {
    WalkedFile f;
    std::size_t at = b.find('\x1A');
    if (at == std::string::npos) return f;
    f.preamble = b.substr(0, at);
    while (at + 1 < b.size() && b[at] == '\x1A' && b[at + 1] != 0) {
        if (at + 2 + header_size > b.size()) break;
        WalkedEntry e;
        e.method = static_cast<unsigned char>(b[at + 1]);
        std::size_t h = at + 2;
        e.name = std::string(b.c_str() + h);
        if (e.name.size() > 12) e.name.resize(12);
        e.stored_size = static_cast<int32_t>(walk_le(b, h + 13, 4));
        e.date = static_cast<uint16_t>(walk_le(b, h + 17, 2));
        e.time = static_cast<uint16_t>(walk_le(b, h + 19, 2));
        e.data = b.substr(h + header_size, static_cast<std::size_t>(e.stored_size));
        at = h + header_size + static_cast<std::size_t>(e.stored_size);
        f.entries.push_back(e);
    }
    f.ends_with_end_mark = at + 2 == b.size() && b[at] == '\x1A' && b[at + 1] == 0;
    return f;
}

inline std::vector<std::string> entry_names(const std::string& help_file, int header_size = 87) {
    std::vector<std::string> names;
    for (const WalkedEntry& e : walk_help_file(help_file, header_size).entries) names.push_back(e.name);
    return names;
}

} // namespace yoltest
