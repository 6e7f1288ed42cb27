// Test helpers: a temporary folder per test, files written into it, and the
// environment pointed at it so that nothing touches the real user folder.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace testenv {

// A fresh folder under $TMPDIR, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path() + "/" + rel
    std::string file(const std::string& rel) const;
private:
    std::string path_;
};

// Writes bytes to a file, creating its parent folders.
void write_file(const std::string& path, const std::string& bytes);
// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// Runs the data folder's rutline-race with args (shell words), its
// standard output into *out and its standard error into the file err_file:
// its exit code, or -1 when it did not end by itself.  A wrapper (shell
// words) runs the tool under another program.
int run_race_tool(const std::string& args, const std::string& err_file, std::string* out,
                  const std::string& wrapper = "");

// Sets (or with value nullptr unsets) an environment variable for the test.
void set_env(const char* name, const char* value);

// The names in a folder (not below it), sorted; empty when it cannot be read.
std::vector<std::string> list_dir(const std::string& folder);

// Things that are not regular files, for the tables of names where a file
// is looked for: a FIFO with nobody at its other end, a folder, and a link
// to the character device /dev/null.
enum class NotAFile { Fifo, Folder, Device };
inline constexpr NotAFile NOT_A_FILE[] = {NotAFile::Fifo, NotAFile::Folder, NotAFile::Device};
const char* not_a_file_name(NotAFile kind);
// Puts one at path in place of whatever stands there (parents created).
void make_not_a_file(const std::string& path, NotAFile kind);
// Whether that kind still stands at path, untouched (read_file would wait
// on a FIFO).
bool is_not_a_file(const std::string& path, NotAFile kind);

// While it lives, a write that would take any file of this process past
// `bytes` fails (EFBIG), as on a disk that fills up there.
class FileSizeLimit {
public:
    explicit FileSizeLimit(uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
private:
    struct rlimit saved_;
    void (*saved_handler_)(int);
};

// A lease (F_SETLEASE, as a file server's oplock or delegation) on the file
// at path, held by a helper process that lets it go when the kernel tells
// it (SIGIO) that someone opens the file.  write = true takes a write lease,
// which any open breaks; else a read lease, which an open for writing
// breaks.  held() is false when this file system or process may take none.
class Lease {
public:
    Lease(const std::string& path, bool write);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    bool held() const { return held_; }
    // Waits for the helper to end: whether its lease was broken.
    bool broken();
private:
    int pid_ = -1;
    int done_ = -1;
    bool held_ = false;
};

// A tmpfs of `bytes` mounted over folder (created) while it lives: a real
// small disk.  mounted() is false when the process may not mount one.
class SmallDisk {
public:
    SmallDisk(const std::string& folder, uint64_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
private:
    std::string folder_;
    bool mounted_ = false;
};

// While it lives, the renames that put new versions in place
// (stream_rename_hook) fail with EIO onto a file named fail_onto (the last
// part of the path), and with swap false the file system cannot swap two
// names (RENAME_EXCHANGE fails with EINVAL); before, when given, runs
// before each rename with its target.  One at a time.
class RenameFault {
public:
    explicit RenameFault(std::string fail_onto, bool swap = true,
                         std::function<void(const std::string& to)> before = {});
    ~RenameFault();
    RenameFault(const RenameFault&) = delete;
    RenameFault& operator=(const RenameFault&) = delete;
};

// Runs body in a child process that stops inside the write that would take
// a file past `bytes` and is SIGKILLed there, in the middle of its work.
// True when it was killed so; false when body ended without reaching the
// limit.
bool kill_in_write_past(uint64_t bytes, const std::function<void()>& body);

}  // namespace testenv
