// Speed of each codec stage and of the whole packer, over 16 MB of text-like
// and of binary data made from a fixed seed. Coders write to no output, so
// that the figures are those of the coding; the packer writes real files.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/crunch.h"
#include "codec/squeeze.h"
#include "codec/stages.h"
#include "packer/pack.h"
#include "packer/unpack.h"
#include "reference/reference.h"
#include "run/settings.h"

namespace {

using namespace yol;

// Builds two inputs from fixed seeds, one like text and one like a program file, and times the
// coding, decoding and packing steps over them. The first benchmark to ask for a data set has both
// built: each input is run-length packed, then squeezed and crunched into files, and the sizes and
// CRC are kept for the decoders. Benchmarks take an argument of 0 or 1 that picks the set, fetch
// it before their timed loop and only read it. The program's settings and current method are
// globals, so a value set by one benchmark stays in force for those run after it.
constexpr size_t DATA_SIZE = 16 << 20;

// Words of a small vocabulary in a skewed distribution, in lines of varying
// indentation, with CR LF line ends.
std::string text_like(std::mt19937& rng) {
    // Holds 30 words, the same number as the modulus that picks from it below; the two must change
    // together.
    static const char* const WORDS[] = {"the", "of", "and", "to", "a", "in", "help", "file", "entry", "is",
                                        "that", "for", "it", "with", "as", "topic", "press", "key", "screen",
                                        "command", "name", "data", "page", "line", "Esc", "PgDn", "0x1A",
                                        "configuration", "diskette", "directory"};
    // Index 0 comes up with probability 0.15, index 1 with 0.1275 and so on, so early words
    // dominate; the rare draws of 30 or more wrap round to the front.
    std::geometric_distribution<int> pick(0.15);
    std::uniform_int_distribution<int> indent(0, 12), words_per_line(3, 14);
    std::string s;
    while (s.size() < DATA_SIZE) {
        // Two separate draws: the first leaves 9 lines in 13 unindented, and only otherwise does a
        // second draw give the width, which may itself be 0. Adding or removing a draw shifts the
        // generator and so changes all the text after it.
        s.append(static_cast<size_t>(indent(rng) < 9 ? 0 : indent(rng)), ' ');
        for (int n = words_per_line(rng); n > 0; --n) {
            s += WORDS[pick(rng) % 30];
            s += n > 1 ? ' ' : '.';
        }
        s += "\r\n";
    }
    // The loop ends only after a whole line, so the excess is cut here, possibly in the middle of
    // a word or a line end.
    s.resize(DATA_SIZE);
    return s;
}

// Blocks as a program file holds them: random bytes, runs of 0 or 0xFF,
// small little-endian numbers counting up, and 0x90 bytes among them.
std::string binary(std::mt19937& rng) {
    // Of the eight kinds, four give random bytes and one each gives zeros, 0xFF, counters and the
    // 0x90 mixture, so about half the blocks hardly compress.
    std::uniform_int_distribution<int> kind(0, 7), length(16, 2048), byte(0, 255);
    std::string s;
    // Kept across blocks, so a later counter block goes on from where the last one stopped.
    uint32_t counter = 0;
    while (s.size() < DATA_SIZE) {
        int n = length(rng);
        switch (kind(rng)) {
        case 0: case 1: case 2: case 3:
            for (int i = 0; i < n; ++i) s += static_cast<char>(byte(rng));
            break;
        case 4: s.append(static_cast<size_t>(n), '\0'); break;
        case 5: s.append(static_cast<size_t>(n), '\xFF'); break;
        case 6:
            // Writes n / 4 numbers of four bytes, low byte first: n = 18 gives 4 numbers, 16
            // bytes, and a counter of 0x102 is stored as 02 01 00 00.
            for (int i = 0; i < n / 4; ++i, counter += 3)
                for (int k = 0; k < 4; ++k) s += static_cast<char>(counter >> (8 * k));
            break;
        default:
            // Every third byte is random and the two after it are 0x90, so the marks come in
            // pairs: r 90 90 r 90 90.
            for (int i = 0; i < n; ++i) s += static_cast<char>(i % 3 ? 0x90 : byte(rng));
        }
    }
    s.resize(DATA_SIZE);
    return s;
}

// One data set: the input, its packed stream, and files of the input and of
// its stored data by method.
struct Corpus {
    std::string dir;
    std::string input;
    // The whole run-length stream, held in memory. The counting and crunching benchmarks read it,
    // and its length is the figure the block packer is checked against.
    std::string packed;
    uint16_t crc = 0;
    std::string input_path, squeezed_path, crunched_path;
    // Sizes as reported by the coders; the unpacking benchmarks put them in the entry header as
    // the stored size.
    int32_t squeezed_size = 0, crunched_size = 0;
};

void write_whole(const std::string& path, const std::string& data) {
    DosFile f;
    dos_create(f, path);
    dos_write(f, data.data(), data.size());
    dos_close(f);
}

// Squeezing takes two passes, because its codes depend on byte counts of the complete packed
// stream: the first pass packs and counts, the second reads the input file again and writes.
// Crunching needs only one pass, over the packed bytes kept from the first.
Corpus make_corpus(int which) {
    Corpus c;
    std::mt19937 rng(which == 0 ? 19900310u : 4096u);
    c.input = which == 0 ? text_like(rng) : binary(rng);
    // The name depends only on the set, so later runs use the same directory and file names again.
    c.dir = (std::filesystem::temp_directory_path() / ("yol_bench_" + std::to_string(which))).string();
    std::filesystem::create_directories(c.dir);
    c.input_path = c.dir + "/INPUT.DAT";
    c.squeezed_path = c.dir + "/INPUT.SQ";
    c.crunched_path = c.dir + "/INPUT.CR";
    write_whole(c.input_path, c.input);

    // The stored files below are written with a default Garble, so the password is turned off
    // before any coding; nothing later in these benchmarks turns it on.
    settings.has_password = false;
    DosFile in;
    dos_open_read(in, c.input_path);
    reference::RunEncoder encoder;
    SqueezeState squeeze;
    squeeze_clear(squeeze);
    // b is an int so that the negative end mark stays distinct from the byte 0xFF.
    for (int b; (b = reference::run_encode_next(encoder, in)) >= 0;) {
        c.packed += static_cast<char>(b);
        squeeze_count(squeeze, b);
    }
    // Complete only now that the encoder has read the input to its end.
    c.crc = encoder.crc;
    c.squeezed_size = squeeze_build(squeeze);
    // The first pass left the file at its end, and the squeezer reads the original input again
    // rather than c.packed.
    dos_seek(in, 0, 0);
    DosFile sq;
    dos_create(sq, c.squeezed_path);
    StoredOutput to_sq{&sq, Garble{}};
    squeeze_write_blocks(squeeze, in, to_sq);
    dos_close(sq);
    dos_close(in);

    std::vector<uint16_t> table(CRUNCH_TABLE_SLOTS);
    DosFile cr;
    dos_create(cr, c.crunched_path);
    StoredOutput to_cr{&cr, Garble{}};
    CrunchCoder coder;
    crunch_reserve(coder);
    crunch_start(coder, to_cr);
    // Taken as unsigned char because plain char may be signed, which would turn bytes from 0x80 up
    // into negative values.
    for (unsigned char b : c.packed) crunch_byte(coder, b, to_cr, table.data());
    c.crunched_size = crunch_close(coder, to_cr);
    dos_close(cr);
    return c;
}

// Both sets are built on the first call, whichever is asked for, so running only the binary
// benchmarks still makes the text. As statics they outlive the repeated calls the benchmark
// library makes while it settles on an iteration count.
const Corpus& corpus(int which) {
    static Corpus text = make_corpus(0);
    static Corpus bin = make_corpus(1);
    return which == 0 ? text : bin;
}

void name_data(benchmark::State& state) { state.SetLabel(state.range(0) == 0 ? "text" : "binary"); }

void BM_Crc(benchmark::State& state) {
    const Corpus& c = corpus(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        uint16_t crc = 0;
        for (unsigned char b : c.input) crc = crc16_update(crc, b);
        // Without a use of the result the compiler could drop the loop being timed.
        benchmark::DoNotOptimize(crc);
    }
    // Ten iterations count as 167,772,160 bytes, which the library divides by the time to give the
    // rate.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.input.size()));
    name_data(state);
}

void BM_CrcBlock(benchmark::State& state) {
    const Corpus& c = corpus(static_cast<int>(state.range(0)));
    const auto* p = reinterpret_cast<const unsigned char*>(c.input.data());
    for (auto _ : state) benchmark::DoNotOptimize(crc16_block(0, p, c.input.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.input.size()));
    name_data(state);
}

// Run-length packing as the packer's analysis pass does it, 32 KB at a time.
void BM_RunPackBlock(benchmark::State& state) {
    const Corpus& c = corpus(static_cast<int>(state.range(0)));
    const auto* p = reinterpret_cast<const unsigned char*>(c.input.data());
    constexpr std::size_t BLOCK = 32 * 1024;
    // One output block, overwritten on each call; only the byte counts are kept.
    std::vector<unsigned char> out(run_pack_room(BLOCK));
    for (auto _ : state) {
        // New for each iteration but carried through all 512 blocks of it, so that the blocks form
        // one stream.
        RunPacker r;
        std::size_t total = 0;
        for (std::size_t at = 0; at < c.input.size(); at += BLOCK)
            total += run_pack_block(r, p + at, std::min(BLOCK, c.input.size() - at), out.data());
        // Adds what the packer still held back after the last block; without it the total could
        // fall short of the reference stream. The check that follows compares lengths, not
        // contents.
        total += run_pack_end(r, out.data());
        if (total != c.packed.size()) state.SkipWithError("packed stream differs");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.input.size()));
    name_data(state);
}

// Reads through the file layer one byte at a time, so the rate includes the cost of reading,
// unlike that of the block packer.
void BM_RunLengthEncode(benchmark::State& state) {
    const Corpus& c = corpus(static_cast<int>(state.range(0)));
    DosFile in;
    dos_open_read(in, c.input_path);
    for (auto _ : state) {
        dos_seek(in, 0, 0);
        reference::RunEncoder encoder;
        int sum = 0;
        for (int b; (b = reference::run_encode_next(encoder, in)) >= 0;) sum += b;
        benchmark::DoNotOptimize(sum);
    }
    dos_close(in);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.input.size()));
    name_data(state);
}

void BM_SqueezeCount(benchmark::State& state) {
    const Corpus& c = corpus(static_cast<int>(state.range(0)));
    SqueezeState squeeze;
    for (auto _ : state) {
        // Clearing is part of the timed work; without it the counts would pile up from one
        // iteration to the next.
        squeeze_clear(squeeze);
        for (unsigned char b : c.packed) squeeze_count(squeeze, b);
        benchmark::ClobberMemory();
    }
    // Rated over the packed bytes, which are what is counted, so the figure does not compare
    // directly with those rated over the input.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.packed.size()));
    name_data(state);
}

// Once per entry: reported per tree built.
void BM_SqueezeBuild(benchmark::State& state) {
    const Corpus& c = corpus(static_cast<int>(state.range(0)));
    SqueezeState counted;
    squeeze_clear(counted);
    for (unsigned char b : c.packed) squeeze_count(counted, b);
    SqueezeState squeeze;
    for (auto _ : state) {
        // Starts each build from the same counts without counting again; the copy is inside the
        // measured time.
        squeeze = counted;
        benchmark::DoNotOptimize(squeeze_build(squeeze));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    name_data(state);
}

void BM_SqueezeWrite(benchmark::State& state) {
    const Corpus& c = corpus(static_cast<int>(state.range(0)));
    SqueezeState squeeze;
    squeeze_clear(squeeze);
    for (unsigned char b : c.packed) squeeze_count(squeeze, b);
    // Must follow the counting and come before the writing; one tree serves all iterations.
    squeeze_build(squeeze);
    DosFile in;
    dos_open_read(in, c.input_path);
    StoredOutput nowhere;
    for (auto _ : state) {
        dos_seek(in, 0, 0);
        benchmark::DoNotOptimize(squeeze_write_blocks(squeeze, in, nowhere));
    }
    dos_close(in);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.input.size()));
    name_data(state);
}

void BM_Crunch(benchmark::State& state) {
    const Corpus& c = corpus(static_cast<int>(state.range(0)));
    std::vector<uint16_t> table(CRUNCH_TABLE_SLOTS);
    CrunchCoder coder;
    crunch_reserve(coder);
    StoredOutput nowhere;
    for (auto _ : state) {
        // Starts a new entry on tables reserved once outside the loop. The code table is not
        // cleared between iterations.
        crunch_start(coder, nowhere);
        for (unsigned char b : c.packed) crunch_byte(coder, b, nowhere, table.data());
        benchmark::DoNotOptimize(crunch_close(coder, nowhere));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.packed.size()));
    name_data(state);
}

// The coder of the packer's analysis pass, with its index of the strings held.
void BM_CrunchBlock(benchmark::State& state) {
    const Corpus& c = corpus(static_cast<int>(state.range(0)));
    std::vector<uint16_t> table(CRUNCH_TABLE_SLOTS);
    const auto* p = reinterpret_cast<const unsigned char*>(c.packed.data());
    CrunchCoder coder;
    crunch_reserve(coder);
    StoredOutput nowhere;
    for (auto _ : state) {
        crunch_start(coder, nowhere);
        crunch_block(coder, p, c.packed.size(), nowhere, table.data());
        // The expected size comes from the byte-at-a-time coder in make_corpus, so this also
        // checks that the two forms agree on the size.
        if (crunch_close(coder, nowhere) != c.crunched_size) state.SkipWithError("crunched size differs");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.packed.size()));
    name_data(state);
}

void BM_RunLengthDecode(benchmark::State& state) {
    const Corpus& c = corpus(static_cast<int>(state.range(0)));
    auto sink = std::make_unique<UnpackSink>();
    const auto* p = reinterpret_cast<const unsigned char*>(c.packed.data());
    for (auto _ : state) {
        // The CRC and the run state both start over, or an iteration would continue the stream of
        // the one before.
        sink->crc = 0;
        sink->run = RunDecoder{};
        unpack_span(*sink, p, c.packed.size());
        // Has to come before the CRC is read, so that output still waiting in the sink is
        // included.
        unpack_flush(*sink);
        benchmark::DoNotOptimize(sink->crc);
    }
    // Rated over the bytes produced, not the packed bytes consumed.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.input.size()));
    name_data(state);
}

// unpack_entry of stored data to no output, as the T command runs it.
void unpack_bench(benchmark::State& state, int method, const std::string& path, int32_t size) {
    const Corpus& c = corpus(static_cast<int>(state.range(0)));
    settings.show_warnings = false;
    DosFile in;
    dos_open_read(in, path);
    EntryHeader header;
    header.stored_size = size;
    header.crc = c.crc;
    std::unique_ptr<Unpacker> unpacker = make_unpacker(work_area);
    for (auto _ : state) {
        dos_seek(in, 0, 0);
        unpacker->sink.run = RunDecoder{};
        // The decoder is chosen through this global, 4 for squeezed and 8 for crunched data.
        // Setting it in each iteration keeps one from depending on what the last left there.
        current_method = static_cast<Method>(method);
        if (unpack_entry(*unpacker, in, nullptr, header) != 0) state.SkipWithError("CRC differs");
    }
    dos_close(in);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.input.size()));
    name_data(state);
}

void BM_Unsqueeze(benchmark::State& state) {
    const Corpus& c = corpus(static_cast<int>(state.range(0)));
    unpack_bench(state, 4, c.squeezed_path, c.squeezed_size);
}

void BM_Uncrunch(benchmark::State& state) {
    const Corpus& c = corpus(static_cast<int>(state.range(0)));
    unpack_bench(state, 8, c.crunched_path, c.crunched_size);
}

// The whole packer: one analysis pass measuring every method (the crunched
// output going to its work file), then the chosen entry written to a file.
void BM_PackEntry(benchmark::State& state) {
    const Corpus& c = corpus(static_cast<int>(state.range(0)));
    settings.show_progress = false;
    settings.show_warnings = false;
    std::filesystem::path previous = std::filesystem::current_path();
    // Files opened by relative name during packing land in the corpus directory; the previous
    // directory is put back after the loop.
    std::filesystem::current_path(c.dir);
    DosFile in;
    dos_open_read(in, c.input_path);
    // Allocated once and reused, so the iterations do not pay for the allocation.
    std::unique_ptr<PackerState> coders(new PackerState);
    int32_t bytes_free = 0;
    for (auto _ : state) {
        dos_seek(in, 0, 0);
        DosFile out;
        dos_create(out, c.dir + "/OUT.HLP");
        EntryHeader header;
        std::strcpy(header.name, "INPUT.DAT");
        PackCall call;
        pack_entry(*coders, call, in, &out, header, bytes_free);
        // Takes the same call record as pack_entry, and runs before the output is closed.
        pack_entry_end(call, header);
        dos_close(out);
    }
    dos_close(in);
    std::filesystem::current_path(previous);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.input.size()));
    name_data(state);
}

} // namespace

// The arguments 0 and 1 register each benchmark twice, for text and for binary data.
BENCHMARK(BM_Crc)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrcBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunPackBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunLengthEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqueezeCount)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// In microseconds, since an iteration builds a single tree instead of going through megabytes of
// data.
BENCHMARK(BM_SqueezeBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqueezeWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crunch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrunchBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunLengthDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unsqueeze)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Uncrunch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackEntry)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
