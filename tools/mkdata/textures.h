// Every image of "brackmoor", made in code: ground tiles, sky, billboards,
// flaggers, the statues' textures, the roost clod and the minimap.
#pragma once
#include "tools/mkdata/course.h"
#include "tools/mkdata/ground.h"
#include "tools/mkdata/mkio.h"

#include <string>

// Names of the images (data paths without the "@"), shared with the object files.
inline constexpr const char* MK_SKY_FACES[6] = {"brackmoor/sky-n.ppm", "brackmoor/sky-e.ppm", "brackmoor/sky-s.ppm",
                                                "brackmoor/sky-w.ppm", "brackmoor/sky-u.ppm", "brackmoor/sky-env.ppm"};
inline constexpr const char* MK_TREE_IMAGES[3] = {"brackmoor/tree-pine.png", "brackmoor/tree-oak.png",
                                                  "brackmoor/tree-birch.png"};
inline constexpr const char* MK_BANNER_IMAGES[2] = {"brackmoor/banner-red.png", "brackmoor/banner-blue.png"};
inline constexpr const char* MK_MARKER_IMAGE = "brackmoor/marker.png";  // a stake with its tape
inline constexpr int MK_SPECTATOR_KINDS = 6;
inline constexpr const char* MK_SPECTATOR_IMAGES[MK_SPECTATOR_KINDS] = {
    "brackmoor/fan-1.png", "brackmoor/fan-2.png", "brackmoor/fan-3.png",
    "brackmoor/fan-4.png", "brackmoor/fan-5.png", "brackmoor/fan-6.png"};
inline constexpr const char* MK_START_FLAGGER[5] = {"brackmoor/flagger-start-30.png", "brackmoor/flagger-start-turn.png",
                                                    "brackmoor/flagger-start-5.png", "brackmoor/flagger-start-walk.png",
                                                    "brackmoor/flagger-start-off.png"};
inline constexpr const char* MK_LAP_FLAGGER[4] = {"brackmoor/flagger-lap-green.png", "brackmoor/flagger-lap-half.png",
                                                  "brackmoor/flagger-lap-white.png", "brackmoor/flagger-lap-checkered.png"};
inline constexpr const char* MK_YELLOW_FLAGGER[2] = {"brackmoor/flagger-yellow-down.png",
                                                     "brackmoor/flagger-yellow-waving.png"};

// Colour of the sky (and the far hills below the horizon) in direction d.
void mktex_sky_color(const float d[3], float out[3]);
MkImage mktex_sky_face(int face, int size);

// Each writes its images under out_dir; 1 on success.
int mktex_tiles(const std::string& out_dir);
int mktex_sky(const std::string& out_dir);
int mktex_billboards(const std::string& out_dir);
int mktex_flaggers(const std::string& out_dir);
int mktex_statues(const std::string& out_dir);
int mktex_roost(const std::string& out_dir);
int mktex_map(const std::string& out_dir, const Course& c);
// The image of a ground tile type.
MkImage mktex_tile_image(int type);
// The image of a billboard of the track by its data name ("@" and an
// optional "#rrggbb#" tint in front), tinted; an empty image for names the
// track's own billboards do not use (for previews).
MkImage mktex_billboard_image(const std::string& name);
// Every kind of image side by side (for previews).
MkImage mktex_contact_sheet();
// Colour of a tile type's image, averaged (for previews).
void mktex_tile_mean(int type, float out[3]);
