// Shared by the fuzz targets of the track, race and settings readers: the
// generated data folder as the program's data folder, a temporary user
// folder, the generated track "brackmoor" loaded once, and the input handed
// to a reader as the one file it opens.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include <unistd.h>

#include "resources/fs.h"
#include "tests/support/testenv.h"
#include "track/gates.h"
#include "track/terrain.h"
#include "track/track.h"

namespace fuzz_data {

// This process's scratch folder, removed at exit; the user folder is its
// "home".  The input is written on every run: in memory (/dev/shm) unless
// TMPDIR says otherwise, since a disk file truncated and written again is
// flushed on every close.
inline testenv::TempDir& scratch() {
    static testenv::TempDir dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        if ((!tmp || !*tmp) && access("/dev/shm", W_OK | X_OK) == 0) testenv::set_env("TMPDIR", "/dev/shm");
        return testenv::TempDir();
    }();
    return dir;
}

// The user folder ($XDG_DATA_HOME/Rutline) inside the scratch folder.
inline std::string user_file(const std::string& rel) { return scratch().file("home/Rutline/" + rel); }

// The generated data folder becomes the data folder and the user folder an
// empty one of the scratch folder.  Without generated data the target stops.
inline void use_generated_data() {
    if (!testenv::file_exists(std::string(RT_DIST_DIR) + "/brackmoor/terrain.hf")) {
        std::fprintf(stderr, "No generated data in '%s'\n", RT_DIST_DIR);
        std::exit(1);
    }
    testenv::set_env("RT_HOME", RT_DIST_DIR);
    testenv::set_env("XDG_DATA_HOME", scratch().file("home").c_str());
    fs_reset();
}

// Loads "brackmoor" as the game does; a track without valid gates stops the target.
inline void load_brackmoor() {
    track_name = "brackmoor";
    track_load();
    if (gates_checkpoint_count == 0) {
        std::fprintf(stderr, "The generated track has no valid gates\n");
        std::exit(1);
    }
}

// The data folders, and the generated track when the reader needs one.
inline void start(bool with_track) {
    use_generated_data();
    if (with_track) load_brackmoor();
}

// The input as the file at path.
inline void put_input(const std::string& path, const uint8_t* data, size_t size) {
    testenv::write_file(path, std::string(reinterpret_cast<const char*>(data), size));
}

// The input as the scratch file of that name; its path, valid until the next call.
inline const char* write_input(const char* name, const uint8_t* data, size_t size) {
    static std::string path;
    path = scratch().file(name);
    put_input(path, data, size);
    return path.c_str();
}

// Ends the run as a crash when a loaded record breaks its bounds.
inline void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// Every number finite: what a reader hands to the simulation and the scene.
inline bool finite(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// A placed object's absolute position within the margin around the space
// the terrain can fill: its extent on x and z, the height limit on y.
inline bool placed(float x, float y, float z) {
    const float m = TERRAIN_POINT_MARGIN, e = track_terrain->extent, top = TERRAIN_HEIGHT_LIMIT + m;
    return x >= -m && x <= e + m && z >= -m && z <= e + m && y >= -top && y <= top;
}

// A quad's height or aspect, or a walk's duration: either sign, within the length limit.
inline bool length(float v) { return v >= -TERRAIN_EXTENT_LIMIT && v <= TERRAIN_EXTENT_LIMIT; }

}  // namespace fuzz_data
