// CRC-16 over the file's own bytes (reflected polynomial 0xA001, initial value
// 0, no final XOR).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace yol {

inline constexpr std::array<uint16_t, 256> CRC16_TABLE = [] {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t v = static_cast<uint16_t>(i);
        for (int k = 0; k < 8; ++k) v = (v & 1) ? static_cast<uint16_t>((v >> 1) ^ 0xA001) : static_cast<uint16_t>(v >> 1);
        table[i] = v;
    }
    return table;
}();

inline uint16_t crc16_update(uint16_t crc, int byte) {
    return static_cast<uint16_t>((crc >> 8) ^ CRC16_TABLE[(crc ^ byte) & 0xFF]);
}

// Tables for sixteen bytes at a time: row k holds the CRC of a byte followed
// by k zero bytes, so that the bytes of a block are folded in independently.
inline constexpr std::array<std::array<uint16_t, 256>, 16> CRC16_SLICES = [] {
    std::array<std::array<uint16_t, 256>, 16> t{};
    t[0] = CRC16_TABLE;
    for (int k = 1; k < 16; ++k)
        for (unsigned b = 0; b < 256; ++b)
            t[k][b] = static_cast<uint16_t>((t[k - 1][b] >> 8) ^ CRC16_TABLE[t[k - 1][b] & 0xFF]);
    return t;
}();

// The CRC after `n` more bytes; the same as crc16_update byte after byte.
inline uint16_t crc16_block(uint16_t crc, const unsigned char* p, std::size_t n) {
    const auto& t = CRC16_SLICES;
    uint32_t c = crc;
    while (n >= 16) {
        uint32_t x = c ^ (p[0] | (p[1] << 8));
        c = t[15][x & 0xFF] ^ t[14][x >> 8] ^ t[13][p[2]] ^ t[12][p[3]] ^ t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^
            t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^ t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^
            t[1][p[14]] ^ t[0][p[15]];
        p += 16;
        n -= 16;
    }
    while (n-- > 0) c = (c >> 8) ^ CRC16_TABLE[(c ^ *p++) & 0xFF];
    return static_cast<uint16_t>(c);
}

} // namespace yol
