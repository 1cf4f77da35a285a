#include "packer/pack_ahead.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "codec/crunch.h"
#include "packer/pack.h"
#include "run/settings.h"

namespace yol {

namespace {


// Helpers: one fewer than the cores, and no more than gain from it. Each
// holds its own coders (about half a megabyte) and at most a few entries
// wait in memory for each helper.
constexpr unsigned MAX_HELPERS = 6;
// The most helpers YOL_THREADS can ask for.
constexpr long long MAX_THREADS_ASKED = 64;
constexpr std::size_t AHEAD_PER_HELPER = 4;
// Fewer files than this are packed by the command alone.
constexpr std::size_t FEWEST_FILES = 4;

enum class SlotState : uint8_t { waiting, prepared, not_prepared };

struct Slot {
    SlotState state = SlotState::waiting;
    PreparedEntry entry;
};

} // namespace

struct AheadRun {
    std::vector<std::string> paths;
    std::vector<std::string> names;
    std::unique_ptr<Slot[]> slots;
    std::size_t count = 0;
    std::size_t next = 0;       // the next file a helper takes
    std::size_t taken = 0;      // the files before it are the command's or given up
    std::size_t dropped = 0;    // the entries before it are freed
    std::size_t window = 0;     // how far ahead of `taken` helpers may go
    bool stopping = false;
    std::size_t awaited = SIZE_MAX;   // the file the command waits for
    unsigned idle = 0;                // helpers waiting for room ahead
    std::mutex lock;
    std::condition_variable room;     // for the helpers
    std::condition_variable ready;    // for the command
    std::vector<std::thread> helpers;
};

namespace {

// Packs one file into its slot's entry; false when it is left to the command.
bool prepare(AheadRun& run, std::size_t index, PackerState& coders, uint16_t* code_table) {
    PreparedEntry& entry = run.slots[index].entry;
    const std::string& name = run.names[index];
    if (name.size() >= NAME_SIZE) return false;
    DosFile file;
    if (dos_open_read(file, run.paths[index]) != 0) return false;
    int64_t length = dos_length(file);
    if (length > PACK_AHEAD_MAX) return false;
    entry.file_length = length;
    entry.stamp_error = dos_get_file_time(file, entry.stamp);

    EntryHeader header;
    std::memcpy(header.name, name.data(), name.size());

    DosFile temp;
    dos_open_memory(temp);
    PackJob job;
    job.coders = &coders;
    job.file = &file;
    job.temp = &temp;
    job.code_table = code_table;
    analyse(job, header);

    entry.method = choose_method(forced_method(), job.length, job.packed, job.squeezed, job.crunched);
    // A file no method fits is refused by the command, as it packs it.
    if (entry.method == Method::end) return false;
    std::memcpy(entry.description, header.description, DESCRIPTION_SIZE);
    if (entry.method == Method::crunched) {
        // The crunched data of the analysis are the stored data.
        keep_crunched_data(job, header);
        entry.data = dos_take_memory(temp);
        entry.data.resize(static_cast<std::size_t>(job.crunched));
    } else {
        DosFile data;
        dos_open_memory(data);
        write_entry_data(job, entry.method, &data);
        entry.data = dos_take_memory(data);
    }
    entry.length = header.length;
    entry.crc = header.crc;
    return true;
}

void helper(AheadRun& run) {
    // Where memory runs short a helper takes no file, or gives up the one it
    // packs: the command packs those itself.
    // Each helper packs with coders of its own.
    std::unique_ptr<PackerState> coders(new (std::nothrow) PackerState);
    CodeTable code_table = make_code_table();
    if (!coders || !code_table || !crunch_reserve(coders->crunch)) return;
    for (;;) {
        std::size_t index;
        {
            std::unique_lock<std::mutex> hold(run.lock);
            ++run.idle;
            run.room.wait(hold, [&] { return run.stopping || run.next >= run.count || run.next < run.taken + run.window; });
            --run.idle;
            if (run.stopping || run.next >= run.count) return;
            index = std::max(run.next, run.taken);
            run.next = index + 1;
        }
        bool done;
        try {
            done = prepare(run, index, *coders, code_table.get());
        } catch (const std::bad_alloc&) {
            done = false;
        }
        bool awaited;
        {
            std::lock_guard<std::mutex> hold(run.lock);
            run.slots[index].state = done ? SlotState::prepared : SlotState::not_prepared;
            awaited = run.awaited == index;
        }
        if (awaited) run.ready.notify_one();
    }
}

} // namespace

unsigned pack_helpers() {
    unsigned cores = std::thread::hardware_concurrency();
    unsigned helpers = cores < 2 ? 0 : std::min(cores - 1, MAX_HELPERS);
    // YOL_THREADS sets the number of helper threads, from 0 (none) to
    // MAX_THREADS_ASKED; a number beyond either end stands at that end, and
    // anything else leaves the default.
    if (const char* given = std::getenv("YOL_THREADS"); given != nullptr && *given != '\0') {
        char* end = nullptr;
        long long n = std::strtoll(given, &end, 10);
        if (*end == '\0') helpers = static_cast<unsigned>(std::clamp<long long>(n, 0, MAX_THREADS_ASKED));
    }
    return helpers;
}

PackAhead::PackAhead() = default;

PackAhead::~PackAhead() { pack_ahead_stop(*this); }

void pack_ahead_start(PackAhead& ahead, const std::vector<std::string>& paths, const std::vector<std::string>& names) {
    pack_ahead_stop(ahead);
    ahead.temp_made = false;
    unsigned helpers = pack_helpers();
    if (helpers == 0 || paths.size() < FEWEST_FILES) return;

    ahead.run = std::make_unique<AheadRun>();
    AheadRun& run = *ahead.run;
    run.paths = paths;
    run.names = names;
    run.count = paths.size();
    run.slots = std::make_unique<Slot[]>(run.count);
    run.window = AHEAD_PER_HELPER * helpers;
    // As many helpers as the system gives, none at all being fine: every file
    // a helper does not take is packed by the command.
    try {
        for (unsigned i = 0; i < helpers; ++i) run.helpers.emplace_back(helper, std::ref(run));
    } catch (const std::system_error&) {
    }
}

PreparedEntry* pack_ahead_take(PackAhead& ahead, std::size_t index) {
    if (!ahead.run || index >= ahead.run->count) return nullptr;
    AheadRun& run = *ahead.run;
    std::unique_lock<std::mutex> hold(run.lock);
    // What was prepared for the files before this one is freed now.
    for (; run.dropped < index; ++run.dropped) std::vector<unsigned char>().swap(run.slots[run.dropped].entry.data);
    run.taken = index + 1;
    if (run.idle > 0) run.room.notify_all();
    if (index >= run.next) {
        // No helper has taken it: the command packs it itself.
        run.next = index + 1;
        return nullptr;
    }
    run.awaited = index;
    run.ready.wait(hold, [&] { return run.slots[index].state != SlotState::waiting; });
    run.awaited = SIZE_MAX;
    return run.slots[index].state == SlotState::prepared ? &run.slots[index].entry : nullptr;
}

void pack_ahead_stop(PackAhead& ahead) {
    if (!ahead.run) return;
    AheadRun& run = *ahead.run;
    {
        std::lock_guard<std::mutex> hold(run.lock);
        run.stopping = true;
    }
    run.room.notify_all();
    for (std::thread& t : run.helpers) t.join();
    ahead.run.reset();
}

} // namespace yol
