// What stands on and beside the course: trees, banners and fences
// (billboards), hay bales, tents and the tower (statues), the flaggers, and
// the track's text files "timing_gates", "billboards", "statues", "flaggers",
// "lighting" and "desc".
#pragma once
#include "tools/mkdata/course.h"
#include "tools/mkdata/ground.h"

#include <string>
#include <vector>

struct MkBillboard {
    float x, z, y_offset, height, aspect;
    std::string texture;  // as written, with an optional "#rrggbb#" tint
};

struct MkStatue {
    float x, z, y_offset, yaw;
    const char* const* files;  // mesh, texture, shape
};

struct MkYellowFlagger {
    float x, z;
    int checkpoints[4];
};

struct MkObjects {
    std::vector<MkBillboard> billboards;
    std::vector<MkStatue> statues;
    float start_a[2], start_b[2];  // the start flagger walks from a to b
    float lap_flagger[2];
    std::vector<MkYellowFlagger> yellow;
    std::vector<GroundBlob> shadows;  // what the objects cast on the ground
};

void mkobj_place(MkObjects& o, const Course& c);
// Writes the track's object and text files into track_dir; 1 on success.
int mkobj_write(const MkObjects& o, const Course& c, const Ground& g, const std::string& track_dir);
