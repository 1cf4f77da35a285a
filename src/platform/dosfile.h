// Buffered file streams with DOS semantics: bytes without any line-end
// translation, a byte read as -1 at the end of the file, one byte of push-back,
// seeks from the start, the current position or the end.
//
// A stream is a plain record with one buffer that serves reads and writes in
// turn. The per-byte operations are inline so that the codec can run over
// them without a call per byte; the slow paths (refill, flush) are not.
//
// Paths given here are DOS paths; they are resolved through dosname.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace yol {

inline constexpr std::size_t DOSFILE_BUFFER = 64 * 1024;

enum class BufMode : uint8_t { idle, reading, writing };

struct DosFile {
    int fd = -1;
    std::unique_ptr<unsigned char[]> buf;
    std::size_t rpos = 0;       // next byte to read in buf
    std::size_t rlen = 0;       // bytes valid in buf while reading
    std::size_t wlen = 0;       // bytes pending in buf while writing
    int64_t buf_offset = 0;     // file offset of buf[0]
    std::unique_ptr<std::vector<unsigned char>> memory;   // the bytes of a stream in memory
    BufMode mode = BufMode::idle;
    bool at_eof = false;        // a read met the end; cleared by a seek
    bool write_error = false;   // a write failed (sticky)
    bool can_write = false;
    bool is_stdout = false;
    bool write_behind = false;  // written bytes are sent to the disk as they come
    int64_t sent_to_disk = 0;   // where write-behind has reached
    // On a drive mapped with a size: its root, and the size it fills up at.
    std::string sized_root;
    uint64_t sized_bytes = 0;

    DosFile() = default;
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;
    ~DosFile();
};

// Slow paths; see the inline operations below.
int dos_fill(DosFile& f);
bool dos_putc_slow(DosFile& f, unsigned char c);

// Reads one byte: 0..255, or -1 at the end of the file (or on a read error).
inline int dos_getc(DosFile& f) {
    if (f.rpos < f.rlen) return f.buf[f.rpos++];
    return dos_fill(f);
}

// Writes one byte. Returns false when the write failed (now or earlier).
inline bool dos_putc(DosFile& f, int c) {
    if (f.mode == BufMode::writing && f.wlen < DOSFILE_BUFFER) {
        f.buf[f.wlen++] = static_cast<unsigned char>(c);
        return !f.write_error;
    }
    return dos_putc_slow(f, static_cast<unsigned char>(c));
}

// A data write failed: prints "\nDisk write fail (disk full?)\n" and makes
// the fatal stop. Every write of a help file or an extracted file that the
// run cannot go on without ends here.
[[noreturn]] void disk_write_failed();

// Writes one data byte; nothing when there is no output. A failed write
// makes the fatal stop.
inline void write_data_byte(int c, DosFile* output) {
    if (output == nullptr) return;
    if (!dos_putc(*output, c)) disk_write_failed();
}

// Pushes one byte back so that the next dos_getc returns it. Clears the
// end-of-file indicator, as the C library's ungetc does.
void dos_ungetc(DosFile& f, int c);

// Opens an existing file for reading. Returns a DOS error code (0 on success):
// 2 file not found, 3 path not found, 5 access denied, 15 invalid drive.
int dos_open_read(DosFile& f, std::string_view dos_path);
// Creates (or truncates) a file for reading and writing.
int dos_create(DosFile& f, std::string_view dos_path);
// A file of the program's own (the viewer's topic, the run command's
// program): created and registered in one step, so that a signal ending the
// run removes it until dos_delete does. `exclusive`: the name must be free.
enum class OwnFile : uint8_t { truncate, exclusive };
int dos_create_own(DosFile& f, std::string_view dos_path, OwnFile how);
// The packer's work file, one name shared by every run in a directory: runs
// take turns on it (the file itself is the lock: a run waits while another
// holds it, and takes the name over once that one has deleted it or ended).
// The last component is created under exactly the spelling given, whatever
// other spellings exist. Held, and removed by a signal, until
// dos_delete_work, which deletes it (its DOS error code) and gives the turn.
int dos_create_work(DosFile& f, std::string_view dos_path);
int dos_delete_work(DosFile& f, std::string_view dos_path);
// Opens an existing file for reading and writing, without truncating it.
int dos_open_update(DosFile& f, std::string_view dos_path);

bool dos_is_open(const DosFile& f);
// Opens a second stream for reading on the file of `f` (which may be read at
// the same time), at its start. Returns false when that cannot be done.
bool dos_share(DosFile& copy, const DosFile& f);
// Opens a stream on bytes held in memory, empty, for reading and writing: a
// work file that never reaches the disk.
void dos_open_memory(DosFile& f);
// Closes a stream in memory and gives its bytes, all writes done (nothing for
// another stream).
std::vector<unsigned char> dos_take_memory(DosFile& f);
// Flushes and closes. Returns false when a pending write failed.
bool dos_close(DosFile& f);
// Writes out the buffer. Returns false on a write failure.
bool dos_flush(DosFile& f);
// Flushes and forces the data to the disk (fsync).
bool dos_sync(DosFile& f);
// Writes up to `n` bytes of `in`, from its position, to `out` at its
// position, both streams then standing after what was copied; the system
// copies the bytes where it can. Returns false when a write failed.
bool dos_copy(DosFile& out, DosFile& in, int64_t n);
// Cuts the file at `length` bytes (all writes done first); the position
// stays. Returns false on a failure.
bool dos_truncate(DosFile& f, int64_t length);
// Starts sending a file's written bytes to the disk while it is still being
// written, so that a final dos_sync has less left to wait for.
void dos_write_behind(DosFile& f);

// whence: 0 from the start, 1 from the current position, 2 from the end.
// Clears the end-of-file indicator. Returns false when the position would be
// negative or the system refuses the seek.
bool dos_seek(DosFile& f, int64_t offset, int whence);
int64_t dos_tell(const DosFile& f);
int64_t dos_length(DosFile& f);
// How many more bytes the stream can write from where it stands: what its
// file system (or its drive mapped with a size) still has free, less what the
// stream holds unwritten, and no further than the process's file-size limit. INT64_MAX where nothing limits
// it (a memory stream, a file system that cannot be asked).
int64_t dos_room(const DosFile& f);
bool dos_eof(const DosFile& f);

std::size_t dos_read(DosFile& f, void* dst, std::size_t n);
bool dos_write(DosFile& f, const void* src, std::size_t n);

// A directory opened once: files are made in it by name and never through a
// symbolic link, wherever the path that named it leads later.
struct DosDirectory {
    int fd = -1;
    std::string dos;            // the directory part as given ("" the current directory)
    std::string host;           // the host path it was opened by: "" or ending in '/'
    int error = 0;              // why it could not be opened (a DOS error code)
    std::string sized_root;     // on a drive mapped with a size (see DosFile)
    uint64_t sized_bytes = 0;

    DosDirectory() = default;
    DosDirectory(DosDirectory&& other) noexcept;
    DosDirectory& operator=(DosDirectory&&) = delete;
    DosDirectory(const DosDirectory&) = delete;
    ~DosDirectory();
};
// Opens the directory a DOS directory part names ("C:\DOCS\", "A:", "" the
// current one). Returns 0 or a DOS error code, which dir.error keeps.
int dos_open_directory(DosDirectory& dir, std::string_view dos_dir);
// A name of an opened directory, looked up there once: a file of the name
// in another case is found (the exact spelling first, else the first in
// byte order), and the name is then tested and written by that spelling.
struct DosNameIn {
    const DosDirectory* dir = nullptr;
    std::string spelling;       // as on the disk; as given when nothing goes by it
    bool exists = false;        // something goes by the name
};
DosNameIn dos_name_in(const DosDirectory& dir, std::string_view dos_name);
// True when the file of `name` opens for reading.
bool dos_exists_in(const DosNameIn& name);
// True when `name` is the file open in `f`, or another name of it.
bool dos_is_file_in(const DosNameIn& name, const DosFile& f);

// A new file made in its directory and put in place of its name in one step
// once whole: until then a reader finds the old file or none under the
// name, never a part. An output whose name holds nothing is made without a
// name where the file system can (it never shows in the directory, and goes
// with the run however the run ends); any other is written under a hidden
// temporary name beside its own, which a signal ending the run removes. The
// fatal stop leaves the part written under a hidden name either way. One
// given up (destroyed before it is in place) is deleted.
enum class NewFileKind : uint8_t { output, help_copy };
struct DosNewFile {
    int dir = -1;               // a descriptor of the directory of both names
    bool own_dir = false;       // opened for this file; else its DosDirectory's, which outlives it
    std::string host_dir;       // its host path ("" or ending in '/'), for its table of names
    std::string temp;           // the name it is written under; empty while it has none
    std::string name;           // the name it takes
    NewFileKind kind = NewFileKind::output;
    int slot = -1;              // its entry in the signal cleanup table
    // The descriptor of a file made without a name: the stream's until
    // dos_close_new_file, then this record's (`holds_unnamed`) until the
    // file has its name.
    int unnamed = -1;
    bool holds_unnamed = false;

    DosNewFile() = default;
    DosNewFile(const DosNewFile&) = delete;
    DosNewFile& operator=(const DosNewFile&) = delete;
    ~DosNewFile();
};
// Begins a file to be named `dos_name` in `dir` (the spelling of a file of
// that name already there, whatever its case): made without a name where
// the name held nothing at the look-up, else created exclusively under a
// hidden name beside it that directory searches never find. A name that is
// a symbolic link, a directory or a device is not replaced (5).
int dos_begin_new_file(DosFile& f, DosNewFile& nf, const DosDirectory& dir, std::string_view dos_name);
int dos_begin_new_file(DosFile& f, DosNewFile& nf, const DosNameIn& name);
// Begins the new copy of the help file `help` under `copy` (the help path with
// the extension .$$$), private (0600) until it is put in place. It is made
// beside the file itself: where `help` is a symbolic link (or a chain of
// them) to a file, beside that file, under its name with the extension .$$$,
// so that the link stays a link. A stale copy of that name is removed first.
int dos_begin_copy(DosFile& f, DosNewFile& nf, std::string_view help, std::string_view copy);
// All data written: gives the file the owner and permission bits of the file
// it replaces (an output never the set-user-ID and set-group-ID bits); one
// that replaces none keeps what it was created with (0666 less the umask, or
// the directory's default), and a help file's copy gets that mode. Closes
// the stream (a file without a name stays open, or it would be gone). False
// when a write failed.
bool dos_close_new_file(DosFile& f, DosNewFile& nf);
// Puts the closed file in place in one step: a file without a name is given
// it (should a file of that name have been made meanwhile, it is replaced as
// one found at the look-up would have been), any other renamed over it (a
// help file's copy also reaching the disk). Returns a DOS error code; on
// failure the file is given up when its record goes.
int dos_put_in_place(DosNewFile& nf);
// The fatal stop: gives each output being written without a name a hidden
// name beside its own, so that the stop leaves every part written on the
// disk, as it leaves the rest of its temporary files.
void dos_keep_unnamed_parts();
// Gives the file up: closes and deletes it.
void dos_drop_new_file(DosFile& f, DosNewFile& nf);

// Changing commands on help files of one directory run one after the other:
// the lock is held from the open of the help file to its commit. The handle
// gives the lock up when it goes (or, earlier, through dos_unlock); a handle
// moved from holds nothing.
struct DosLock;
void dos_unlock(DosLock& lock);

struct DosLock {
    int fd = -1;

    DosLock() = default;
    DosLock(const DosLock&) = delete;
    DosLock& operator=(const DosLock&) = delete;
    DosLock(DosLock&& other) noexcept : fd(other.fd) { other.fd = -1; }
    DosLock& operator=(DosLock&& other) noexcept {
        if (this != &other) {
            dos_unlock(*this);
            fd = other.fd;
            other.fd = -1;
        }
        return *this;
    }
    ~DosLock() { dos_unlock(*this); }
};
// Waits for and takes the lock of the directory holding `dos_path` (for a
// symbolic link to a file, of the directory holding that file: the one the
// commit renames in), giving up any the handle held.
void dos_lock_directory_of(DosLock& lock, std::string_view dos_path);

// The standard output as a stream of this kind (binary, never translated).
DosFile& dos_stdout();

// Whole-file operations on DOS paths; each returns a DOS error code, 0 = done.
// A file dos_create_own made is forgotten by the cleanup once deleted.
int dos_delete(std::string_view dos_path);
int dos_rename(std::string_view from, std::string_view to);
// A directory made afresh among the system's temporary files ($TMPDIR, else
// /tmp) that only this user may enter: its path, ending in "/", or "" when
// none can be made. dos_remove_directory takes it away once it is empty.
std::string dos_make_private_directory();
int dos_remove_directory(std::string_view dos_path);
// True when the path names an existing file that opens for reading.
// True when the two paths name the same file: one file where both exist (a
// hard link too), else the same directory and names equal but for their case.
bool dos_same_place(std::string_view a, std::string_view b);
bool dos_exists(std::string_view dos_path);
// True when anything goes by the name: a file of any kind, a directory, a
// link (a dangling one too).
bool dos_name_taken(std::string_view dos_path);
// True when the path names a regular file (or does not exist); used to keep
// devices, pipes and directories from being opened as help files.
bool dos_is_regular(std::string_view dos_path);

} // namespace yol
