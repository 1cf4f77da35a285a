// Method 4: a static Huffman code over the packed stream, tree stored first.
#pragma once

#include <cstdint>

#include "platform/dosfile.h"

namespace yol {

inline constexpr int SQUEEZE_END = 256;     // the end symbol
inline constexpr int SQUEEZE_SYMBOLS = 257;

// Encoder, in calling order.
void squeeze_clear();
void squeeze_count(int symbol);             // -1 counts the end symbol
int32_t squeeze_build();                    // exact size of the squeezed data
// Writes the tree and the codes of the file's packed stream (read again
// through run_encode_next) through put_stored; returns the bytes written.
int32_t squeeze_write(DosFile& file, DosFile* out);

// Decoder.
void unsqueeze_start(DosFile& in);
int unsqueeze_next(DosFile& in);            // 0..255, or -1 at the end

} // namespace yol
