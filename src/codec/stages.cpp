// The run-wide instances of the byte stages, and their two internal stops.
#include "codec/stages.h"

#include "platform/fatal.h"

namespace yol {

PackTally pack_tally;
RunEncoder run_encoder;
UnpackTally unpack_tally;
RunDecoder run_decoder;
std::size_t garble_position = 0;

void run_encoder_bad_state() { fatal_stop("Error 222\n"); }

void run_decoder_bad_state(int state) { fatal_stop("Error 146 (%d)\n", state); }

int get_stored_word(DosFile& in) {
    int low = get_stored(in);
    int high = get_stored(in);
    // Data that end inside the word give a negative value: -1 when the low
    // byte is missing, 0xFF00 | low (as a signed word) when only the high one is.
    if (low < 0) return -1;
    if (high < 0) high = 0xFF;
    return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
}

} // namespace yol
