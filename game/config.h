// Settings the command line may override.  Their defaults are those of the
// default settings; the settings file that also sets them is read and
// written elsewhere.  config_model_texture_level (resources/tex.h) and
// config_lod_scale (resources/mesh.h) live with their users below.
#pragma once

extern int config_xres;                  // window width for "Windowed"
extern int config_yres;                  // window height for "Windowed"
extern int config_draw_fps;              // frame-rate display on the HUD
extern float config_ground_detail;       // height-error factor of the terrain
extern float config_detail_distance;     // tile textures begin to fade here (ft)
extern float config_detail_fade_end;     // and have faded out here
extern int config_ground_texture_level;  // top mip levels the tile textures drop

// Built-in values of the Graphics Setup sliders the derived values come from.
inline constexpr float CONFIG_GROUND_DETAIL_SLIDER = 50;
inline constexpr float CONFIG_GROUND_TEXTURE_DISTANCE_SLIDER = 50;
inline constexpr float CONFIG_GROUND_TEXTURE_DETAIL_SLIDER = 9;
inline constexpr float CONFIG_MODEL_DETAIL_SLIDER = 50;
inline constexpr float CONFIG_MODEL_TEXTURE_DETAIL_SLIDER = 9;

// The derived graphics values from the five graphics sliders (ground detail,
// ground texture distance, ground texture detail, model detail, model
// texture detail), converted to int by truncation.
void config_derive_graphics(float ground_detail, float ground_texture_distance, float ground_texture_detail,
                            float model_detail, float model_texture_detail);
