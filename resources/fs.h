// Data file system: the data search folders, the index of loose files and
// ".saf" archive members, and the rules by which a plain or "@" data path
// becomes an open Stream (write modes create missing parent folders; a mode
// beginning with '~' keeps a numbered backup "%s.~%d~" first, and '~' and
// '=' write the new version to a temporary file that replaces the old one
// only when the stream closes cleanly).  Only regular files are opened:
// anything else at a name fails as a file that cannot be opened.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "resources/stream.h"
#include "resources/util.h"

inline constexpr size_t FS_PATH_MAX = 512;   // "@" paths joined with a folder

struct FileIndexEntry {
    char* path;       // the file to open: the loose file or its archive
    char* name;       // relative name with '/' separators, as asked after "@"
    uint64_t offset;  // first byte of the data inside the file at path
    uint64_t size;    // bytes of the data
    int source;       // search folder number, or folders + archive ordinal
};

// The index (GrowArray of FileIndexEntry), sorted by fs_index_compare, and
// the sorted distinct names ending with NULL.  Built once.
extern GrowArray fs_index;
extern int fs_index_built;

// a + b as a new heap string, backslashes made '/', runs of '/' made one;
// NULL when a part is missing.  Free with free().
char* fs_path_join(const char* a, const char* b);

// The i-th search folder (ends in '/'), or NULL.  Builds the list on first use:
// the user folder, then $RT_HOME or the program's folder.
const char* fs_search_dir(int i);
int fs_search_dir_count(void);

int fs_index_build(void);
const char** fs_list_names(void);
int fs_index_compare(const FileIndexEntry* a, const FileIndexEntry* b);
int fs_scan_dir(const char* folder, size_t root_length, int source);

// fopen (modes "r", "w", "a", with '+', 'b', 'x') of a regular file only:
// a folder, FIFO, device or socket at path (or a link to one) is refused
// with NULL, and the open never waits for a FIFO's other end.  A regular
// file that another program holds a lease on is waited for while the kernel
// breaks the lease.  Every file the program reads or writes by name is
// opened through here.
FILE* fs_fopen(const char* path, const char* mode);
// Something other than a regular file stands at path (a folder, a FIFO, a
// device or a socket, or a link to one).
bool fs_special(const char* path);

// Opens path into s: 1, or 0 leaving nothing open.
int fs_open(Stream* s, const char* path, const char* mode);
// A plain path (no "@"): parent folders for writes, '~' backups and
// temporary files for new versions, ".gz" retry.
int stream_open_plain(Stream* s, const char* path, const char* mode);
// --open-home: creates the user folder and shows it in the desktop.
void fs_open_home(void);

// One member line of a ".saf" header.
struct SafMember {
    std::string name;
    uint64_t offset;
    uint64_t size;
};
// Reads a ".saf" header from s (positioned at the archive's start) for an
// archive of archive_size bytes.  Returns 1 with the members and their
// offsets, or 0 with a reason (the archive is then dropped as a whole).
int fs_saf_parse(Stream* s, uint64_t archive_size, std::vector<SafMember>* members, std::string* reason);

// Forgets the search folders and the index so that the next use builds them
// again (tests change the folders between cases).
void fs_reset(void);
