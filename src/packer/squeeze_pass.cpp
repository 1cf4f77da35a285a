// The squeeze pass of a large file over helper threads. Each helper takes
// every W-th stretch: it reads and packs it (from the run packer the analysis
// found at its start), counts the bits its codes take, learns from the
// stretch before where in a byte its own bits begin, tells the next, and
// codes it from that bit. The command's thread writes the tree, then each
// stretch in turn, the byte shared by two stretches made of both.
#include "packer/squeeze_pass.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "packer/pack_ahead.h"

namespace yol {

namespace {

// Below this many stretches the threads cost more than they gain.
constexpr std::size_t STRETCHES_FROM = 4;
// More helpers than this only wait for the writer.
constexpr unsigned MOST_HELPERS = 8;
constexpr std::size_t READ_BLOCK = 32 * 1024;

// What one helper holds: its stream on the file, and the stretch it coded
// last until the writer has taken it.
struct Helper {
    DosFile file;
    std::unique_ptr<unsigned char[]> source;
    std::unique_ptr<unsigned char[]> packed;    // the stretch's packed stream
    std::unique_ptr<unsigned char[]> coded;     // its code bytes
    std::size_t stretch = SIZE_MAX;             // the stretch `coded` holds, once coded
    std::size_t whole = 0;                      // bytes of it that are complete
    std::size_t size = 0;                       // bytes of it in all (one more for a partial last byte)
    bool taken = true;                          // the writer is done with it
};

struct Pass {
    const SqueezeState& s;
    const std::vector<StretchStart>& stretches;
    std::vector<Helper> helpers;
    std::mutex lock;
    std::condition_variable changed;
    std::size_t placed = 0;         // stretches whose first bit is known
    uint64_t next_bit = 0;          // the first bit of stretch `placed`
    bool stop = false;              // the writer gives up
};

// The room of a stretch's packed stream: the stretch is the mark's
// distance, but a file that grew since the analysis gives the last one more;
// it is packed into the room a block at a time, coding what fills it.
constexpr std::size_t PACKED_ROOM = run_pack_room(static_cast<std::size_t>(SQUEEZE_STRETCH)) + run_pack_room(READ_BLOCK);

// Reads and packs the stretch into h.packed; returns its size, or SIZE_MAX
// where it does not fit (the file grew: the last stretch goes on past the
// room, which the helpers do not follow).
std::size_t pack_stretch(Pass& p, Helper& h, std::size_t j) {
    const StretchStart& from = p.stretches[j];
    bool last = j + 1 == p.stretches.size();
    int64_t left = last ? INT64_MAX : p.stretches[j + 1].at - from.at;
    dos_seek(h.file, from.at, 0);
    RunPacker packer = from.packer;
    std::size_t m = 0;
    while (left > 0) {
        std::size_t want = static_cast<std::size_t>(std::min<int64_t>(left, static_cast<int64_t>(READ_BLOCK)));
        std::size_t n = dos_read(h.file, h.source.get(), want);
        if (n == 0) break;
        left -= static_cast<int64_t>(n);
        if (m + run_pack_room(n) > PACKED_ROOM) return SIZE_MAX;
        m += run_pack_block(packer, h.source.get(), n, h.packed.get() + m);
    }
    if (last) m += run_pack_end(packer, h.packed.get() + m);
    return m;
}

void help(Pass& p, std::size_t first) {
    Helper& h = p.helpers[first];
    std::size_t w = p.helpers.size();
    for (std::size_t j = first; j < p.stretches.size(); j += w) {
        {
            std::unique_lock<std::mutex> hold(p.lock);
            p.changed.wait(hold, [&] { return h.taken || p.stop; });
            if (p.stop) return;
        }
        std::size_t m = pack_stretch(p, h, j);
        bool fits = m != SIZE_MAX;
        uint64_t bits = fits ? squeeze_span_bits(p.s, h.packed.get(), m) : 0;
        int phase;
        {
            std::unique_lock<std::mutex> hold(p.lock);
            p.changed.wait(hold, [&] { return p.placed == j || p.stop; });
            if (p.stop) return;
            if (!fits) {
                // The writer goes on alone from this stretch.
                h.stretch = j;
                h.size = SIZE_MAX;
                h.taken = false;
                p.changed.notify_all();
                return;
            }
            phase = static_cast<int>(p.next_bit & 7);
            p.next_bit += bits;
            ++p.placed;
        }
        p.changed.notify_all();
        SqueezeBits b{0, phase};
        std::size_t k = squeeze_code_span(p.s, b, h.packed.get(), m, h.coded.get());
        std::size_t whole = k;
        if (j + 1 == p.stretches.size()) {
            k += squeeze_code_end(p.s, b, h.coded.get() + k);
            whole = k;
        } else if (b.bits > 0) {
            h.coded[k++] = static_cast<unsigned char>(b.acc);
        }
        {
            std::lock_guard<std::mutex> hold(p.lock);
            h.stretch = j;
            h.whole = whole;
            h.size = k;
            h.taken = false;
        }
        p.changed.notify_all();
    }
}

// The stretches from `j` on, with the code bits of a byte the stretch before
// left (`carry`, its low `carry_bits` bits), as squeeze_write_blocks writes
// them: for a file that grew past the last stretch's room.
int64_t write_rest(const SqueezeState& s, DosFile& file, const StretchStart& from, unsigned char carry,
                   int carry_bits, StoredOutput& out) {
    std::unique_ptr<unsigned char[]> source(new unsigned char[READ_BLOCK]);
    std::unique_ptr<unsigned char[]> packed(new unsigned char[run_pack_room(READ_BLOCK)]);
    std::unique_ptr<unsigned char[]> coded(new unsigned char[squeeze_code_room(run_pack_room(READ_BLOCK))]);
    dos_seek(file, from.at, 0);
    RunPacker packer = from.packer;
    SqueezeBits b{carry, carry_bits};
    int64_t written = 0;
    for (bool more = true; more;) {
        std::size_t got = dos_read(file, source.get(), READ_BLOCK);
        std::size_t m = got > 0 ? run_pack_block(packer, source.get(), got, packed.get())
                                : run_pack_end(packer, packed.get());
        more = got > 0;
        std::size_t k = squeeze_code_span(s, b, packed.get(), m, coded.get());
        if (!more) k += squeeze_code_end(s, b, coded.get() + k);
        put_stored_block(out, coded.get(), k);
        written += static_cast<int64_t>(k);
    }
    return written;
}

} // namespace

bool squeeze_write_stretches(const SqueezeState& s, DosFile& file, const std::vector<StretchStart>& stretches,
                             StoredOutput& out, int64_t& written) {
    if (stretches.size() < STRETCHES_FROM || stretches.front().at != 0) return false;
    unsigned w = std::min<unsigned>(pack_helpers(), MOST_HELPERS);
    w = static_cast<unsigned>(std::min<std::size_t>(w, stretches.size()));
    if (w == 0) return false;

    Pass p{s, stretches, std::vector<Helper>(w), {}, {}, 0, 0, false};
    for (Helper& h : p.helpers) {
        if (!dos_share(h.file, file)) return false;
        h.source.reset(new unsigned char[READ_BLOCK]);
        h.packed.reset(new unsigned char[PACKED_ROOM]);
        h.coded.reset(new unsigned char[squeeze_code_room(PACKED_ROOM)]);
    }
    std::vector<std::thread> threads;
    auto finish = [&] {
        {
            std::lock_guard<std::mutex> hold(p.lock);
            p.stop = true;
        }
        p.changed.notify_all();
        for (std::thread& t : threads) t.join();
        for (Helper& h : p.helpers) dos_close(h.file);
    };
    try {
        for (unsigned i = 0; i < w; ++i) threads.emplace_back(help, std::ref(p), i);
    } catch (const std::system_error&) {
        finish();
        return false;
    }

    int64_t total = squeeze_write_tree(s, out);
    unsigned char carry = 0;    // the bits of a byte the stretches so far left
    for (std::size_t j = 0; j < stretches.size(); ++j) {
        Helper& h = p.helpers[j % w];
        int carry_bits;
        {
            std::unique_lock<std::mutex> hold(p.lock);
            p.changed.wait(hold, [&] { return !h.taken && h.stretch == j; });
            carry_bits = static_cast<int>(p.next_bit & 7);
        }
        if (h.size == SIZE_MAX) {
            total += write_rest(s, file, stretches[j], carry, carry_bits, out);
            break;
        }
        unsigned char* bytes = h.coded.get();
        if (h.size > 0) bytes[0] = static_cast<unsigned char>(bytes[0] | carry);
        put_stored_block(out, bytes, h.whole);
        total += static_cast<int64_t>(h.whole);
        if (h.size > h.whole) {
            carry = bytes[h.whole];
        } else if (h.whole > 0) {
            carry = 0;
        }
        // (with no bytes at all, the carry stays for the next stretch)
        {
            std::lock_guard<std::mutex> hold(p.lock);
            h.taken = true;
        }
        p.changed.notify_all();
    }
    finish();
    written += total;
    return true;
}

} // namespace yol
