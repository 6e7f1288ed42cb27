#include "game/config.h"

#include <algorithm>

#include "resources/mesh.h"
#include "resources/tex.h"

int config_xres = 640;
int config_yres = 480;
int config_draw_fps = 0;
float config_ground_detail = 0.125f / CONFIG_GROUND_DETAIL_SLIDER;
float config_detail_distance = CONFIG_GROUND_TEXTURE_DISTANCE_SLIDER;
float config_detail_fade_end = CONFIG_GROUND_TEXTURE_DISTANCE_SLIDER + 5;
int config_ground_texture_level = 1;

void config_derive_graphics(float ground_detail, float ground_texture_distance, float ground_texture_detail,
                            float model_detail, float model_texture_detail) {
    // A slider at 0 gives an infinite factor: the terrain never refines.
    config_ground_detail = 0.125f / ground_detail;
    config_detail_distance = std::clamp(ground_texture_distance, 0.0f, 1000.0f);
    config_detail_fade_end = config_detail_distance + 5;
    config_ground_texture_level = (int)std::clamp(10 - ground_texture_detail, 0.0f, 10.0f);
    float lod = std::clamp(100 - model_detail, 0.0f, 100.0f) * 0.02f;
    if (lod > 1) lod = lod * lod * lod;
    config_lod_scale = lod;
    config_model_texture_level = (int)std::clamp(10 - model_texture_detail, 0.0f, 10.0f);
}
