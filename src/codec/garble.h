// Garbling: each stored byte XOR the next password byte, cycling. Symmetric.
#pragma once

#include <cstddef>
#include <string>

#include "run/settings.h"

namespace yol {

// Index of the next password byte, shared by all (un)garbling of a thread.
extern thread_local std::size_t garble_position;

inline void garble_reset() { garble_position = 0; }

inline int garble_byte(int byte) {
    if (!settings.has_password || settings.password.empty()) return byte;
    if (garble_position >= settings.password.size()) garble_position = 0;
    return (byte ^ static_cast<unsigned char>(settings.password[garble_position++])) & 0xFF;
}

// Garbles `n` bytes in place, as garble_byte would one after the other.
inline void garble_block(unsigned char* p, std::size_t n) {
    if (!settings.has_password || settings.password.empty()) return;
    const std::string& key = settings.password;
    std::size_t at = garble_position;
    for (std::size_t i = 0; i < n; ++i) {
        if (at >= key.size()) at = 0;
        p[i] = static_cast<unsigned char>(p[i] ^ static_cast<unsigned char>(key[at++]));
    }
    garble_position = at;
}

} // namespace yol
