// The entry packer. One pass over the file measures all four methods at once:
// every byte of the run-length stream goes to the description capture, the
// squeeze counts and the crunch coder, which writes its (garbled) output to a
// work file. All sizes are then exact, so a whole entry's header is written
// once, ahead of its data, and a crunched entry is copied from the work file
// rather than crunched a second time.
#include "packer/pack.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "codec/crunch.h"
#include "codec/garble.h"
#include "codec/squeeze.h"
#include "codec/stages.h"
#include "packer/pack_ahead.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/fatal.h"
#include "run/settings.h"

namespace yol {

namespace {

constexpr int DESCRIPTION_CHARS = 50;
// Room asked beyond an entry written in place, for the file system's own
// blocks.
constexpr int64_t IN_PLACE_SLACK = 64 * 1024;

} // namespace

Method forced_method() { return static_cast<Method>(settings.forced_method); }

int64_t size_of_method(const PackJob& job, Method method) {
    switch (method) {
    case Method::stored: return job.length;
    case Method::packed: return job.packed;
    case Method::squeezed: return job.squeezed;
    default: return job.crunched;
    }
}

namespace {

// Symbol counts of the squeeze coder, kept in eight tables so that a run of
// one symbol (or of the pair 0x90 0x00) does not wait on its own count.
struct SymbolTally {
    uint64_t total[256] = {};
};

void count_symbols(SymbolTally& tally, const unsigned char* p, std::size_t n) {
    constexpr int PARTS = 8;
    uint32_t part[PARTS][256] = {};
    std::size_t i = 0;
    for (; i + PARTS <= n; i += PARTS) {
        for (int k = 0; k < PARTS; ++k) ++part[k][p[i + k]];
    }
    for (; i < n; ++i) ++part[0][p[i]];
    for (int b = 0; b < 256; ++b) {
        uint64_t sum = 0;
        for (int k = 0; k < PARTS; ++k) sum += part[k][b];
        tally.total[b] += sum;
    }
}

// The first line as the packed stream shows it: a control character (tab and
// line ends among them) or a run marker ends it for good.
struct DescriptionCapture {
    bool active = false;
    int captured = 0;
};

void capture_description(DescriptionCapture& d, const unsigned char* p, std::size_t n, char* description) {
    for (std::size_t i = 0; i < n && d.active && d.captured < DESCRIPTION_CHARS; ++i) {
        int ch = p[i] & 0x7F;
        if (ch < 32) {
            d.active = false;
        } else {
            description[d.captured++] = static_cast<char>(ch);
        }
    }
}

} // namespace

namespace {

// The measures of the packed stream taken block by block: everything of the
// analysis but the crunching.
struct Measures {
    DescriptionCapture capture;
    SymbolTally symbols;
    RunPacker packer;
    // Counted in 64 bits: the packed stream may run past 2^32 bytes (twice
    // a file of 2^31 bytes), the file past 2^31 should it grow while it is
    // read. What an entry's header holds decides choose_method.
    uint64_t packed = 0;
    uint16_t crc = 0;
    uint64_t length = 0;
    // Where the squeeze pass's stretches start, when it is kept.
    std::vector<StretchStart>* stretches = nullptr;
};

// Reads the next block of the file and measures its packed stream, left in
// `out`; returns its size. `more` turns false at the end of the file, the
// block then holding the end of the stream.
std::size_t measure_block(Measures& m, DosFile& file, unsigned char* source, unsigned char* out, char* description,
                          bool& more, std::size_t block = SOURCE_BLOCK) {
    if (m.stretches != nullptr && m.length % SQUEEZE_STRETCH == 0 &&
        (m.stretches->empty() || m.stretches->back().at != static_cast<int64_t>(m.length))) {
        m.stretches->push_back(StretchStart{static_cast<int64_t>(m.length), m.packer});
    }
    std::size_t n = dos_read(file, source, block);
    std::size_t k;
    if (n > 0) {
        m.crc = crc16_block(m.crc, source, n);
        m.length += n;
        k = run_pack_block(m.packer, source, n, out);
    } else {
        k = run_pack_end(m.packer, out);
        more = false;
    }
    if (m.capture.active) capture_description(m.capture, out, k, description);
    m.packed += k;
    count_symbols(m.symbols, out, k);
    return k;
}

// The crunch coder's part of the analysis. Crunching is left out where no
// method 8 can come of it: with another method forced, and once the coder has
// written more bytes than the whole file holds (storing or another method
// then always wins, whatever the final crunched size, as choose_method shows).
// A backup needs the crunched size itself, should a squeezed entry be cut
// into pieces.
//
// The crunched data themselves are written only while they are smaller than
// the packed stream so far: past that, crunching is likely to lose, and
// writing them would only cost. Should it win in the end after all, the file
// is crunched again (keep_crunched_data).
//
// Where the work file is the help file itself (see pack_entry), the stream
// that then leads goes there instead: the packed stream, or the file as it is
// where packing does not pay, so that its data already stand in place should
// that method win. The stream's start is made again from the file.
struct CrunchFeed {
    bool on = true;
    bool stopped = false;
    int64_t stop_above = INT64_MAX;   // the file's length when the run began
    bool writing = true;
    bool may_drop = false;            // writing may stop
    bool may_switch = false;          // another stream may take the place
    Method left = Method::crunched;   // the stream written (see PackJob)
    int64_t left_size = 0;
};

CrunchFeed crunch_feed_for(DosFile& file, bool in_place) {
    CrunchFeed feed;
    bool backup = is_backup();
    Method forced = forced_method();
    if (!backup && forced != Method::end && forced != Method::crunched) {
        feed.on = false;
        feed.left = in_place && forced != Method::squeezed ? forced : Method::end;
    }
    if (!backup && forced == Method::end) {
        feed.stop_above = dos_length(file);
        feed.may_drop = true;
        feed.may_switch = in_place;
    }
    return feed;
}

// One block of the analysis as the crunching side sees it: the file's bytes,
// their packed stream, and the file's length and packed size so far.
struct FedBlock {
    unsigned char* source;
    std::size_t source_size;
    unsigned char* packed;
    std::size_t packed_size;
    uint64_t length_so_far;
    uint64_t packed_so_far;
};

// Writes the start of the stream `method` (2 or 3), up to the file's length
// `length`, at the start of the data; false when it does not come out at
// `size` bytes (the file changed).
bool remake_stream(DosFile& file, StoredOutput& temp, int64_t temp_start, Method method, uint64_t length,
                   uint64_t size) {
    DosFile again;
    if (!dos_share(again, file)) return false;
    dos_seek(*temp.file, temp_start, 0);
    garble_reset(temp.garble);
    std::unique_ptr<unsigned char[]> source(new unsigned char[SOURCE_BLOCK]);
    std::unique_ptr<unsigned char[]> packed(new unsigned char[run_pack_room(SOURCE_BLOCK)]);
    RunPacker packer;
    uint64_t read = 0, written = 0;
    while (read < length) {
        std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(SOURCE_BLOCK, length - read));
        std::size_t n = dos_read(again, source.get(), want);
        if (n == 0) return false;
        read += n;
        if (method == Method::stored) {
            put_stored_block(temp, source.get(), n);
            written += n;
        } else {
            // The run at the end is held, as it was in the analysis.
            std::size_t m = run_pack_block(packer, source.get(), n, packed.get());
            put_stored_block(temp, packed.get(), m);
            written += m;
        }
    }
    return written == size;
}

void feed_block(CrunchFeed& feed, const FedBlock& b, PackJob& job) {
    StoredOutput& temp = job.temp_out;
    if (feed.on && !feed.stopped) {
        CrunchCoder& coder = job.coders->crunch;
        StoredOutput nowhere;
        crunch_block(coder, b.packed, b.packed_size, feed.writing ? temp : nowhere, job.code_table);
        if (coder.state.bytes_out > feed.stop_above) feed.stopped = true;
        if (feed.may_drop && feed.writing &&
            (feed.stopped || coder.state.bytes_out >= coder.state.input_count)) {
            feed.writing = false;
            if (!feed.may_switch) {
                feed.left = Method::end;
                return;
            }
            feed.left = b.packed_so_far < b.length_so_far ? Method::packed : Method::stored;
            feed.left_size = static_cast<int64_t>(feed.left == Method::packed ? b.packed_so_far : b.length_so_far);
            if (!remake_stream(*job.file, temp, job.temp_start, feed.left, b.length_so_far,
                               static_cast<uint64_t>(feed.left_size))) {
                feed.left = Method::end;
            }
            return;
        }
    }
    if (feed.left == Method::stored) {
        put_stored_block(temp, b.source, b.source_size);
        feed.left_size += static_cast<int64_t>(b.source_size);
    } else if (feed.left == Method::packed) {
        put_stored_block(temp, b.packed, b.packed_size);
        feed.left_size += static_cast<int64_t>(b.packed_size);
    }
}

// Files from this size on are analysed by two threads: one reads and
// measures, the other crunches what the first packed.
constexpr int64_t TWO_THREADS_FROM = 256 * 1024;

// The blocks on their way from the reading thread to the crunching one. The
// ring holds several. Those of a large file are large, as every wake of a
// sleeping thread costs the one that wakes it several microseconds; a
// smaller file takes smaller ones, so that the crunching starts sooner.
constexpr std::size_t RING_BLOCK = 64 * 1024;
constexpr std::size_t RING_BLOCK_SMALL = 16 * 1024;
constexpr int64_t RING_BLOCK_FROM = 8 * 1024 * 1024;

// A thread that finds the ring full (or empty) sleeps until half of it is
// free (or filled), and is woken only then: one wake for every two blocks,
// not one for each.
struct PackedRing {
    static constexpr int SLOTS = 4;
    static constexpr int HALF = SLOTS / 2;
    std::size_t block_size = RING_BLOCK;
    std::unique_ptr<unsigned char[]> source[SLOTS];
    std::unique_ptr<unsigned char[]> bytes[SLOTS];
    FedBlock block[SLOTS] = {};
    bool last[SLOTS] = {};
    int filled = 0;
    bool all_put = false;       // the last block is in the ring
    std::mutex lock;
    std::condition_variable put;
    std::condition_variable got;
};

void measure_into_ring(PackedRing& ring, Measures& m, DosFile& file, char* description) {
    for (int slot = 0, more = 1; more; slot = (slot + 1) % PackedRing::SLOTS) {
        {
            std::unique_lock<std::mutex> hold(ring.lock);
            if (ring.filled == PackedRing::SLOTS) {
                ring.got.wait(hold, [&] { return ring.filled <= PackedRing::SLOTS - PackedRing::HALF; });
            }
        }
        bool going = true;
        uint64_t length_before = m.length;
        FedBlock& b = ring.block[slot];
        b.source = ring.source[slot].get();
        b.packed = ring.bytes[slot].get();
        b.packed_size = measure_block(m, file, b.source, b.packed, description, going, ring.block_size);
        b.source_size = m.length - length_before;
        b.length_so_far = m.length;
        b.packed_so_far = m.packed;
        ring.last[slot] = !going;
        more = going;
        bool wake;
        {
            std::lock_guard<std::mutex> hold(ring.lock);
            wake = ++ring.filled == PackedRing::HALF || !going;
            ring.all_put = !going;
        }
        if (wake) ring.put.notify_one();
    }
}

// False when the reading thread cannot be started (nothing is read then).
bool analyse_two_threads(Measures& m, CrunchFeed& feed, PackJob& job, char* description) {
    DosFile& file = *job.file;
    PackedRing ring;
    ring.block_size = dos_length(file) >= RING_BLOCK_FROM ? RING_BLOCK : RING_BLOCK_SMALL;
    for (auto& b : ring.bytes) b.reset(new unsigned char[run_pack_room(ring.block_size)]);
    for (auto& b : ring.source) b.reset(new unsigned char[ring.block_size]);
    std::thread reader;
    try {
        reader = std::thread(measure_into_ring, std::ref(ring), std::ref(m), std::ref(file), description);
    } catch (const std::system_error&) {
        return false;
    }
    for (int slot = 0;; slot = (slot + 1) % PackedRing::SLOTS) {
        {
            std::unique_lock<std::mutex> hold(ring.lock);
            if (ring.filled == 0) {
                ring.put.wait(hold, [&] { return ring.filled >= PackedRing::HALF || ring.all_put; });
            }
        }
        feed_block(feed, ring.block[slot], job);
        bool last = ring.last[slot];
        bool wake;
        {
            std::lock_guard<std::mutex> hold(ring.lock);
            wake = --ring.filled == PackedRing::SLOTS - PackedRing::HALF;
        }
        if (wake) ring.got.notify_one();
        if (last) break;
    }
    reader.join();
    return true;
}

} // namespace

namespace {

// Leaves the file and job.temp where the writers take them, the garbling
// back at its start.
void rewind_for_writers(PackJob& job) {
    // A crunched byte that cannot reach the disk must not pass unnoticed: it
    // would be copied into the help file as what is left of the buffer.
    if (!dos_flush(*job.temp)) disk_write_failed();
    dos_seek(*job.file, 0, 0);
    dos_seek(*job.temp, job.temp_start, 0);
    garble_reset(job.temp_out.garble);
}

} // namespace

// Leaves the garbling ready for the writers too.
void analyse(PackJob& job, EntryHeader& header) {
    PackerState& blocks = *job.coders;
    CrunchCoder& coder = job.coders->crunch;
    SqueezeState& squeeze = job.coders->squeeze;
    DosFile& file = *job.file;
    DosFile* temp = job.temp;
    job.temp_start = dos_tell(*temp);

    job.temp_out = StoredOutput{temp, Garble{password_key()}};
    CrunchFeed feed = crunch_feed_for(file, job.in_place);
    if (feed.on) crunch_start(coder, job.temp_out);
    squeeze_clear(squeeze);

    std::memset(header.description, 0, DESCRIPTION_SIZE);
    header.piece = 0;
    Measures m;
    m.capture = DescriptionCapture{wants_description(header.name), 0};
    job.stretches.clear();
    m.stretches = &job.stretches;

    // Where no second thread can be had, the file is analysed on this one.
    if (!(dos_length(file) >= TWO_THREADS_FROM && pack_helpers() > 0 &&
          analyse_two_threads(m, feed, job, header.description))) {
        for (bool more = true; more;) {
            uint64_t length_before = m.length;
            std::size_t k = measure_block(m, file, blocks.source, blocks.packed, header.description, more);
            FedBlock b{blocks.source, m.length - length_before, blocks.packed, k, m.length, m.packed};
            feed_block(feed, b, job);
        }
    }
    for (int b = 0; b < 256; ++b) squeeze_count_many(squeeze, b, m.symbols.total[b]);

    job.packed = static_cast<int64_t>(m.packed);
    job.squeezed = squeeze_build(squeeze);
    job.length = static_cast<int64_t>(m.length);
    // A stopped coder's bytes so far stand for its size: above the file's
    // length, the method chosen is the same as for the true size.
    StoredOutput nowhere;
    job.crunched = !feed.on       ? 0
                   : feed.stopped ? coder.state.bytes_out
                                  : crunch_close(coder, feed.writing ? job.temp_out : nowhere);
    job.crunched_kept = feed.on && !feed.stopped && feed.writing;
    job.left_method = feed.left;
    job.left_size = feed.left == Method::crunched ? job.crunched : feed.left_size;
    header.crc = m.crc;
    // A length past what the header holds leaves no method (choose_method).
    header.length = fits_entry(job.length) ? static_cast<int32_t>(job.length) : 0;
    if (feed.stopped && job.length > feed.stop_above) {
        // The file grew while it was read: what the coder wrote may no longer
        // exceed it, and the crunched size is needed after all.
        keep_crunched_data(job, header);
    } else {
        rewind_for_writers(job);
    }
}

void keep_crunched_data(PackJob& job, EntryHeader& header) {
    if (job.crunched_kept) return;
    PackerState& blocks = *job.coders;
    CrunchCoder& coder = job.coders->crunch;
    DosFile& file = *job.file;
    dos_seek(file, 0, 0);
    dos_seek(*job.temp, job.temp_start, 0);
    garble_reset(job.temp_out.garble);
    crunch_start(coder, job.temp_out);
    Measures m;
    for (bool more = true; more;) {
        std::size_t k = measure_block(m, file, blocks.source, blocks.packed, nullptr, more);
        crunch_block(coder, blocks.packed, k, job.temp_out, job.code_table);
    }
    job.crunched = crunch_close(coder, job.temp_out);
    job.crunched_kept = true;
    job.left_method = Method::crunched;
    job.left_size = job.crunched;
    // A file that changed since the analysis gets the CRC and length of what
    // was crunched now, so that its entry stays whole.
    job.length = static_cast<int64_t>(m.length);
    header.crc = m.crc;
    header.length = fits_entry(job.length) ? static_cast<int32_t>(job.length) : 0;
    rewind_for_writers(job);
}

Method choose_method(Method forced, int64_t length, int64_t packed, int64_t squeezed, int64_t crunched) {
    // The header holds the file's length whatever the method.
    if (!fits_entry(length)) return Method::end;
    if (forced != Method::end) {
        int64_t size = forced == Method::packed     ? packed
                       : forced == Method::squeezed ? squeezed
                       : forced == Method::crunched ? crunched
                                                    : length;
        return fits_entry(size) ? forced : Method::end;
    }
    // A size that does not fit loses to every other; the length always fits
    // here, so storing is left when nothing else is.
    constexpr int64_t NO_FIT = INT64_MAX;
    if (!fits_entry(packed)) packed = NO_FIT;
    if (!fits_entry(squeezed)) squeezed = NO_FIT;
    if (!fits_entry(crunched)) crunched = NO_FIT;
    if (length <= packed && length <= squeezed && length <= crunched) return Method::stored;
    if (packed < squeezed && packed < crunched) return Method::packed;
    if (squeezed < crunched) return Method::squeezed;
    return Method::crunched;
}

bool wants_description(const char* name) {
    std::string_view n(name, strnlen(name, NAME_SIZE));
    std::size_t dot = n.find('.');
    if (dot == std::string_view::npos) return true;
    std::string_view ext = n.substr(dot);
    return ext != ".COM" && ext != ".EXE";
}

void write_entry_data(PackJob& job, Method method, DosFile* out) {
    PackerState& blocks = *job.coders;
    DosFile& file = *job.file;
    // The data of every method are garbled from their start.
    StoredOutput stored{out, Garble{password_key()}};
    switch (method) {
    case Method::stored:
        for (std::size_t n; (n = dos_read(file, blocks.source, SOURCE_BLOCK)) > 0;)
            put_stored_block(stored, blocks.source, n);
        break;
    case Method::packed: {
        RunPacker packer;
        for (bool more = true; more;) {
            std::size_t n = dos_read(file, blocks.source, SOURCE_BLOCK);
            std::size_t m = n > 0 ? run_pack_block(packer, blocks.source, n, blocks.packed) : run_pack_end(packer, blocks.packed);
            more = n > 0;
            put_stored_block(stored, blocks.packed, m);
        }
        break;
    }
    case Method::squeezed: {
        int64_t written = 0;
        if (!squeeze_write_stretches(job.coders->squeeze, file, job.stretches, stored, written))
            squeeze_write_blocks(job.coders->squeeze, file, stored);
        break;
    }
    default:
        // The crunched data of the analysis pass, garbled already.
        if (out != nullptr && !dos_copy(*out, *job.temp, job.crunched)) disk_write_failed();
        break;
    }
}

namespace {

// Writes the header (current_method, stored_size and packed_size set) and the
// data of a whole entry to `out`, and takes packed_size from bytes_free.
void write_entry_whole(PackJob& job, DosFile* out, EntryHeader& header) {
    *job.bytes_free -= header.packed_size;

    int64_t header_at = out != nullptr ? dos_tell(*out) : 0;
    write_entry_header(header, out);
    int64_t data_at = out != nullptr ? dos_tell(*out) : 0;
    write_entry_data(job, current_method, out);

    if (out == nullptr) return;
    // The data come from a second reading of the file. Should the file have
    // changed in between, the header would not describe the data that follow
    // it and every later entry would be lost to the reader; the header is then
    // rewritten with the true size (its CRC no longer matches, which the test
    // command reports).
    int64_t written = dos_tell(*out) - data_at;
    if (written != header.stored_size) {
        header.stored_size = static_cast<int32_t>(written);
        header.packed_size = header.stored_size;
        dos_seek(*out, header_at, 0);
        write_entry_header(header, out);
        dos_seek(*out, 0, 2);
    }
}

// The work file is made before the analysis and deleted after the entry is
// written, for a file packed here and for one packed ahead alike. Runs in one
// directory take turns on it: the open waits while another run has it.
void open_pack_temp(DosFile& temp) {
    if (dos_create_work(temp, PACK_TEMP_NAME) != 0) {
        fatal_stop("\nCannot Open Temporary File %s\n", PACK_TEMP_NAME);
    }
}

// False when the work file could not be deleted.
bool close_pack_temp(DosFile& temp) {
    if (dos_delete_work(temp, PACK_TEMP_NAME) == 0) return true;
    if (settings.show_warnings) {
        con_printf("Cannot delete temp file %s\n", PACK_TEMP_NAME);
        count_error();
    }
    return false;
}

void show_method(Method method, int32_t& bytes_free) {
    // A budget spent past 0 by the last entry's data is 0 here either way.
    if (is_backup()) bytes_free = bytes_free > ENTRY_CHARGE ? bytes_free - ENTRY_CHARGE : 0;
    if (bytes_free < 0) bytes_free = 0;
    if (settings.show_progress) con_printf("%d", method_number(method));
}

void show_saved(const EntryHeader& header) {
    if (settings.show_progress) {
        con_printf(">..Writing   %4lld%%\n", static_cast<long long>(percent_saved(header.packed_size, header.length)));
    }
}

// The entry whose crunched data the analysis wrote into `out` after its
// header: the data of the method chosen end up there, then the header again.
void write_entry_in_place(PackJob& job, DosFile& out, EntryHeader& header, int64_t header_at) {
    *job.bytes_free -= header.packed_size;
    int64_t data_at = job.temp_start;
    if (current_method == job.left_method) {
        // The analysis (or keep_crunched_data) left this method's data there.
        dos_seek(out, data_at + job.left_size, 0);
    } else {
        dos_seek(out, data_at, 0);
        write_entry_data(job, current_method, &out);
    }
    // What the coder wrote beyond the data goes (all of it when another
    // method won with less).
    int64_t end = dos_tell(out);
    if (!dos_truncate(out, end)) disk_write_failed();
    // Should the file have changed between the analysis and a second reading,
    // the size is that of the data written (see write_entry_whole).
    header.stored_size = static_cast<int32_t>(end - data_at);
    header.packed_size = header.stored_size;
    if (!dos_seek(out, header_at, 0)) disk_write_failed();
    write_entry_header(header, &out);
    if (!dos_seek(out, end, 0)) disk_write_failed();
}

} // namespace

PackOutcome pack_entry(PackerState& coders, PackCall& call, DosFile& file, DosFile* out, EntryHeader& header,
                  int32_t& bytes_free) {
    call.code_table = make_code_table();
    if (!call.code_table || !crunch_reserve(coders.crunch)) {
        // Free memory is not measured on this system; the figure shows 0.
        fatal_stop(" <4> failed %u/%u\n", static_cast<unsigned>(CRUNCH_TABLE_BYTES), 0u);
    }

    if (settings.show_progress) con_printf(" Checking..<");

    open_pack_temp(call.temp);

    PackJob& job = call.job;
    job.coders = &coders;
    job.file = &file;
    job.temp = &call.temp;
    job.code_table = call.code_table.get();
    job.bytes_free = &bytes_free;

    // Outside a backup the crunched data go straight into the help file,
    // after the entry's header written ahead (any method's header has the
    // same size) and written again once the sizes are known; should another
    // method win, its data take their place. The work file stays empty.
    // What is written there on the way may be more than the entry that wins
    // (the crunched data while they beat the packed stream, when squeezing
    // wins in the end): the packed stream, which takes up to two bytes for
    // each of the file's, or with method 8 forced all the crunched data, up to
    // one and a half times that. Where the help file's disk has not that much
    // room, the crunched data go to the work file and only the winner's data
    // to the help file, which then fails only where the entry itself does not
    // fit, after its method is shown.
    int64_t most_ahead = dos_length(file) * (forced_method() == Method::crunched ? 3 : 2);
    bool in_place = out != nullptr && !is_backup() && dos_room(*out) >= most_ahead + HEADER_SIZE + IN_PLACE_SLACK;
    int64_t header_at = 0;
    if (in_place) {
        header_at = dos_tell(*out);
        current_method = Method::crunched;
        header.stored_size = 0;
        write_entry_header(header, out);
        job.temp = out;
        job.in_place = true;
    }
    analyse(job, header);

    // A squeezed entry cut into pieces goes crunched (write_entry_pieces):
    // in a backup squeezing needs a crunched size that fits too.
    bool may_be_cut = is_backup() && settings.help_drive_removable;
    int64_t squeezed = may_be_cut && !fits_entry(job.crunched) ? INT64_MAX : job.squeezed;
    Method method = choose_method(forced_method(), job.length, job.packed, squeezed, job.crunched);
    if (method == Method::end) {
        // No method fits an entry: nothing of the file stays in the help file.
        if (in_place && (!dos_truncate(*out, header_at) || !dos_seek(*out, header_at, 0))) disk_write_failed();
        call.too_large = true;
        return PackOutcome::too_large;
    }
    show_method(method, bytes_free);
    if (method == Method::crunched) keep_crunched_data(job, header);

    current_method = method;
    header.piece = 0;
    header.stored_size = static_cast<int32_t>(size_of_method(job, method));
    header.packed_size = header.stored_size;

    if (in_place) {
        write_entry_in_place(job, *out, header, header_at);
    } else if (may_be_cut && header.packed_size > bytes_free) {
        return PackOutcome::needs_pieces;
    } else {
        write_entry_whole(job, out, header);
    }
    return PackOutcome::written;
}

void pack_entry_end(PackCall& call, const EntryHeader& header) {
    close_pack_temp(call.temp);
    if (!call.too_large) show_saved(header);
}

void pack_prepared(PreparedEntry& entry, DosFile* out, EntryHeader& header, int32_t& bytes_free, bool& temp_made) {
    if (settings.show_progress) con_printf(" Checking..<");

    DosFile temp;
    if (!temp_made) open_pack_temp(temp);

    std::memcpy(header.description, entry.description, DESCRIPTION_SIZE);
    header.crc = entry.crc;
    header.length = entry.length;
    show_method(entry.method, bytes_free);

    const std::vector<unsigned char>& data = entry.data;
    current_method = entry.method;
    header.piece = 0;
    header.stored_size = static_cast<int32_t>(data.size());
    header.packed_size = header.stored_size;

    bytes_free -= header.packed_size;
    write_entry_header(header, out);
    if (out != nullptr && !data.empty() && !dos_write(*out, data.data(), data.size())) disk_write_failed();

    // Once made and deleted, the work file is not made again for the entries
    // packed ahead; one that could not be deleted is made and reported for
    // each of them, as for the files the command packs itself.
    if (!temp_made) temp_made = close_pack_temp(temp);
    show_saved(header);
}

} // namespace yol
