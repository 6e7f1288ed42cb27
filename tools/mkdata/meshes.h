// The statues' models and collision shapes, made in code: the starting-gate
// bar, the hay bale, the tent, the tower and the fence panel ("ZN" meshes
// and ".shp" shapes).
#pragma once
#include <string>
#include <vector>

inline constexpr const char* MK_HAYBALE[3] = {"brackmoor/haybale.zn", "brackmoor/haybale.ppm", "brackmoor/haybale.shp"};
inline constexpr const char* MK_TENT[3] = {"brackmoor/tent.zn", "brackmoor/tent.ppm", "brackmoor/tent.shp"};
inline constexpr const char* MK_TOWER[3] = {"brackmoor/tower.zn", "brackmoor/tower.ppm", "brackmoor/tower.shp"};
// A post-and-rail fence panel MK_FENCE_PANEL_LENGTH feet long along its x axis,
// its one post at x = -length / 2: panels laid end to end make a closed fence.
inline constexpr const char* MK_FENCE_PANEL[3] = {"brackmoor/fence-panel.zn", "brackmoor/fence-panel.ppm",
                                                  "brackmoor/fence-panel.shp"};
inline constexpr float MK_FENCE_PANEL_LENGTH = 12;
// Its collision spheres: two rows, this far apart along the panel, this big.
inline constexpr float MK_FENCE_SPHERE_SPACING = 1.0f;
inline constexpr float MK_FENCE_SPHERE_RADIUS = 0.75f;

// A collision sphere of a statue in its own frame, with the colour it is
// mostly made of (for previews).
struct MkSphereView {
    float x, y, z, r;
    float color[3];
};
std::vector<MkSphereView> mkmesh_statue_spheres(const char* const* files);

// Writes every mesh and shape under out_dir; 1 on success.
int mkmesh_write_all(const std::string& out_dir);
