// The names of each directory a run looks into, read once.
//
// DOS names are found whatever their case, which on a case-sensitive file
// system means knowing every name of the directory. Each directory is read
// once and its names kept by their upper-cased form, so that a name costs one
// look into a table instead of a read of the whole directory. Before each use
// the directory is checked with one stat: when another process has created,
// renamed or deleted a name since (its modification or change time moved), the
// directory is read again. The program's own creates, renames and deletes keep
// the table in step instead (dir_change_begin, dir_change_end).
//
// Directories are given as host paths: "" for the current directory, else
// ending in '/'. The table is shared by every thread of the run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace yol {

// One name of a directory: its spelling on disk and that spelling upper-cased
// (ASCII letters only, as DOS folds them).
struct DirName {
    std::string folded;
    std::string spelling;
};

// The spelling on disk of `name` in `dir`: the exact spelling when it
// exists, else the first in byte order of those that upper-case as it does.
// False, with `spelling` set to `name`, when there is none.
bool dir_spelling(const std::string& dir, std::string_view name, std::string& spelling);

// Every spelling in `dir` whose upper-cased form is `folded` (itself upper
// case), in byte order. Empty when there is none, or the directory cannot be
// read.
std::vector<std::string> dir_case_variants(const std::string& dir, std::string_view folded);

// Every name of `dir` but "." and "..", in no particular order. False when the
// directory cannot be read.
bool dir_all_names(const std::string& dir, std::vector<DirName>& names);

// Keeps the table in step with a change the program makes itself. Begin
// before the change of the last component of `host_path` (a create, a rename
// to or from it, a delete), end after it, telling whether the name now
// exists. A directory that was not read yet is not followed.
// A rename within one directory is one change: `gone` (a name of the same
// directory) is no more, whatever `name_exists` says of the other.
struct DirChange {
    std::string dir;
    std::string name;
    std::string gone;
    bool followed = false;   // the directory's table was up to date at the start
};
DirChange dir_change_begin(std::string_view host_path, std::string_view gone = {});
void dir_change_end(const DirChange& change, bool name_exists);

// Upper-cases the ASCII letters of `text`, as DOS folds names.
std::string fold_dos_case(std::string_view text);

} // namespace yol
