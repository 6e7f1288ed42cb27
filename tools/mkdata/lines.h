// The robots' racing lines of the start track, one file per robot skill.
#pragma once
#include <string>

#include "tools/mkdata/course.h"

// Writes "lines_novice", "lines_amateur" and "lines_expert" into the track
// folder.  1 on success.
int mklines_write(const std::string& track_dir, const Course& c);
