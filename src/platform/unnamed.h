// Files made without a name in a directory, for outputs that take their name
// only once whole (see DosNewFile in dosfile.h); the port layer's own.
//
// Making such a file and closing it are a good part of what writing a small
// file costs, and neither can be seen by anyone: a thread of its own makes
// a few ahead in the directory an extraction writes into, and closes those
// that have their names, so that the command's thread only writes, dates and
// names each file. A file without a name goes with its last descriptor,
// however the run ends.
#pragma once

namespace yol {

// A new file without a name in the directory of `dir` (0666 less the umask),
// for reading and writing: one made ahead where there is one, else made now.
// -1 where the file system cannot make such a file (errno set).
int take_unnamed(int dir);

// Gives the file of `fd` (made by take_unnamed) the name `name` in `dir`.
// Returns 0 or errno (EEXIST where the name is taken).
int link_unnamed(int fd, int dir, const char* name);

// Closes the descriptor of a file that has its name, or of one given up;
// later, on the thread of this file, where it runs.
void close_unnamed(int fd);

// The directory `dir` is being closed: the files made ahead in it go.
void forget_unnamed_in(int dir);

} // namespace yol
