// Pictures of the generated track for a person to look at: a top view of the
// tile map lit by the vertex shading with height contours, the course's gates
// and objects, and one sky face. Never part of the data folder.
#pragma once
#include "tools/mkdata/course.h"
#include "tools/mkdata/ground.h"
#include "tools/mkdata/objects.h"

#include <string>

int mkpreview_write(const std::string& dir, const Course& c, const Ground& g, const MkObjects& o);
