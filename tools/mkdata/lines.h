// The robots' racing lines of the start track, one file per robot skill,
// and the default demo: a race of robots riding them.
#pragma once
#include <string>

#include "tools/mkdata/course.h"

// Writes "lines_novice", "lines_amateur" and "lines_expert" into the
// folder of "brackmoor" under out, then races robots on them into
// "demos/default.rtdemo"; needs the rest of the data folder written first.
// 1 on success.
int mklines_write(const std::string& out, const Course& c);
