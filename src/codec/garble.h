// Garbling: each stored byte XOR the next password byte, cycling. Symmetric.
#pragma once

#include <cstddef>

#include "driver/settings.h"

namespace yol {

// Index of the next password byte; run-wide, shared by all (un)garbling.
extern std::size_t garble_position;

inline void garble_reset() { garble_position = 0; }

inline int garble_byte(int byte) {
    if (!settings.has_password || settings.password.empty()) return byte;
    if (garble_position >= settings.password.size()) garble_position = 0;
    return (byte ^ static_cast<unsigned char>(settings.password[garble_position++])) & 0xFF;
}

} // namespace yol
