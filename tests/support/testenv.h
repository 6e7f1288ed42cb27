// Test helpers: a temporary folder per test, files written into it, and the
// environment pointed at it so that nothing touches the real user folder.
#pragma once
#include <string>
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

// Sets (or with value nullptr unsets) an environment variable for the test.
void set_env(const char* name, const char* value);

}  // namespace testenv
