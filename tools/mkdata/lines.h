// The robots' racing lines of the start track, one file per robot skill,
// and the default demo: a race of robots riding them.
#pragma once
#include <string>
#include <vector>

#include "tools/mkdata/course.h"

// Writes "lines_novice", "lines_amateur" and "lines_expert" into the
// folder of "brackmoor" under out, then races robots on them into
// "demos/default.rtdemo"; needs the rest of the data folder written first.
// 1 on success.
int mklines_write(const std::string& out, const Course& c);

// The planned loop of one skill (0 novice .. 2 expert) in one lane, a point
// every course sample: where, the loop arc length, the speed (ft/s).
struct MkPlanPoint {
    float x, z, s, v;
};
inline constexpr size_t MK_SKILLS = 3;
size_t mklines_lane_count();
std::vector<MkPlanPoint> mklines_plan_loop(const Course& c, size_t skill, size_t lane);
