// Garbling: each stored byte XOR the next password byte, cycling. Symmetric.
#pragma once

#include <cstddef>
#include <string_view>

namespace yol {

// One garbling stream: the password and the index of its next byte. The
// caller owns it; an entry's data are garbled from its start.
struct Garble {
    std::string_view key;   // empty: bytes pass unchanged
    std::size_t at = 0;
};

inline void garble_reset(Garble& g) { g.at = 0; }

inline int garble_byte(Garble& g, int byte) {
    if (g.key.empty()) return byte;
    if (g.at >= g.key.size()) g.at = 0;
    return (byte ^ static_cast<unsigned char>(g.key[g.at++])) & 0xFF;
}

// Garbles `n` bytes in place, as garble_byte would one after the other.
inline void garble_block(Garble& g, unsigned char* p, std::size_t n) {
    if (g.key.empty()) return;
    std::size_t at = g.at;
    for (std::size_t i = 0; i < n; ++i) {
        if (at >= g.key.size()) at = 0;
        p[i] = static_cast<unsigned char>(p[i] ^ static_cast<unsigned char>(g.key[at++]));
    }
    g.at = at;
}

} // namespace yol
