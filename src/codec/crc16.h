// CRC-16 over the file's own bytes (reflected polynomial 0xA001, initial value
// 0, no final XOR).
#pragma once

#include <array>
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

} // namespace yol
