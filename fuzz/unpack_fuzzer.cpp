// unpack_entry over arbitrary stored data of every method, with and without a
// password, to no output as the T command runs it. The node count of squeezed
// data and the first byte of crunched data are kept valid, so that the run
// goes on past their fatal stops. After every return the input must stand
// after the stored data (for squeezed data: at most there).
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "codec_fuzz.h"
#include "packer/unpack.h"
#include "run/settings.h"

using namespace codecfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScratchFile stored("unpack");
    static const int METHODS[] = {2, 3, 4, 8, 1, 5, 6, 7};
    if (size < 3) return 0;
    int method = METHODS[data[0] & 7];
    settings = RunSettings{};
    settings.show_warnings = false;
    settings.has_password = data[0] & 8;
    settings.password = settings.has_password ? "SECRET" : "";
    EntryHeader header;
    std::snprintf(header.name, sizeof header.name, "FUZZ.DAT");
    header.crc = static_cast<uint16_t>(data[1] | data[2] << 8);
    std::string plain(reinterpret_cast<const char*>(data + 3), size - 3);
    if (method == 4) {
        if (plain.size() < 2) plain.resize(2, '\0');
        unsigned count = (static_cast<unsigned char>(plain[0]) | static_cast<unsigned char>(plain[1]) << 8) % 257;
        plain[0] = static_cast<char>(count & 0xFF);
        plain[1] = static_cast<char>(count >> 8);
    } else if (method == 8) {
        if (plain.empty()) plain.resize(1);
        plain[0] = 12;
    }
    header.stored_size = static_cast<int32_t>(plain.size());
    // A byte after the entry, as the next marker would stand there.
    DosFile& in = stored.hold(garbled(plain, password_key()) + "\x1A");
    current_method = static_cast<Method>(method);
    std::unique_ptr<Unpacker> unpacker = make_unpacker(work_area);
    int result = unpack_entry(*unpacker, in, nullptr, header);
    expect(result == 0 || result == 1, "verdict");
    int64_t end = dos_tell(in);
    if (method == 4)
        expect(end <= header.stored_size, "read beyond the stored data");
    else
        expect(end == header.stored_size, "not after the stored data");
    return 0;
}
