// The statues' models and collision shapes, made in code: the starting-gate
// bar, the hay bale, the tent and the tower ("ZN" meshes and ".shp" shapes).
#pragma once
#include <string>

inline constexpr const char* MK_HAYBALE[3] = {"brackmoor/haybale.zn", "brackmoor/haybale.ppm", "brackmoor/haybale.shp"};
inline constexpr const char* MK_TENT[3] = {"brackmoor/tent.zn", "brackmoor/tent.ppm", "brackmoor/tent.shp"};
inline constexpr const char* MK_TOWER[3] = {"brackmoor/tower.zn", "brackmoor/tower.ppm", "brackmoor/tower.shp"};

// Writes every mesh and shape under out_dir; 1 on success.
int mkmesh_write_all(const std::string& out_dir);
