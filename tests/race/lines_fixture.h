// A line cache of A first-lap and B normal-lap segments without a loaded
// track, a data root and user folder in temporary folders, and builders of
// lines along circular arcs.
#pragma once
#include <cmath>
#include <cstdlib>
#include <string>

#include "race/lines.h"
#include "resources/fs.h"
#include "tests/support/testenv.h"
#include "track/gates.h"
#include "track/track.h"

namespace linesfix {

struct Cache {
    testenv::TempDir root;
    testenv::TempDir user;
    Cache(size_t a, size_t b) {
        testenv::set_env("RT_HOME", root.path().c_str());
        testenv::set_env("XDG_DATA_HOME", user.path().c_str());
        fs_reset();
        track_name = "testtrack";
        gates_first_lap_real = a;
        gates_normal_lap_real = b;
        track_lines_create(a + b);
        lines_loaded_skill = 1;
        lines_learn = 1;
    }
    ~Cache() {
        track_lines_free();
        gates_first_lap_real = gates_normal_lap_real = 0;
        lines_loaded_skill = -1;
        fs_reset();
    }
    // Where "@testtrack/<name>" is written, and where the data root keeps it.
    std::string written(const std::string& name) const { return user.file("Rutline/testtrack/" + name); }
    std::string shipped(const std::string& name) const { return root.file("testtrack/" + name); }
};

inline LineCacheEntry& entry(size_t seg, size_t i) { return lines_segment(seg)[i]; }

// n points on the circle of radius r about (cx, cz) from angle a0 in steps of
// da, at speed v; statistics as given.
inline void arc(LineCacheEntry& e, float cx, float cz, float r, float a0, float da, int n, float v = 40) {
    std::free(e.points);
    e.points = static_cast<LinePoint*>(std::malloc(sizeof(LinePoint) * size_t(n)));
    e.count = n;
    for (int k = 0; k < n; k++) {
        float a = a0 + da * float(k);
        e.points[k] = {cx + r * std::cos(a), 1.5f, cz + r * std::sin(a), v, 0.1f};
    }
    e.rec_time = 500;
    e.rec_time2 = 1000;
    e.id = ++lines_next_id;
}

inline void stats(LineCacheEntry& e, int tests, int sum, int failures = 0) {
    e.tests = tests;
    e.sum_time = sum;
    e.sum_time2 = 2 * sum;
    e.failures = failures;
    e.best_time = tests > 0 ? sum / tests : LINE_TIME_NONE;
    e.best_time2 = tests > 0 ? 2 * sum / tests : LINE_TIME_NONE;
}

}  // namespace linesfix
