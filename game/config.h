// The settings file "@config" (read once at start-up, written once at the
// orderly shutdown), the Stability presets of the ten handling sliders, the
// hand-over of the bike set-up to a human's bike, and the settings the
// command line may override.  config_model_texture_level (resources/tex.h)
// and config_lod_scale (resources/mesh.h) live with their users below.
#pragma once

#include <cstddef>

#include "game/controls.h"
#include "race/menu_values.h"

struct Bike;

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

inline constexpr int CONFIG_HANDLING_SLIDERS = 10;
// The ten handling sliders of game/menu.h in the order of the preset table: leveling,
// roll damping, roll limit angle, roll limit factor, steering damping,
// steering strength, direct steering, max steering force, slow damping
// speed, slow damping factor.
extern SliderRow* const config_handling_sliders[CONFIG_HANDLING_SLIDERS];

inline constexpr int CONFIG_KEY_COUNT = 74;
inline constexpr size_t CONFIG_LINE_MAX = 1024;  // a longer line is read in pieces

// The derived graphics values from the five graphics sliders (ground detail,
// ground texture distance, ground texture detail, model detail, model
// texture detail), converted to int by truncation.
void config_derive_graphics(float ground_detail, float ground_texture_distance, float ground_texture_detail,
                            float model_detail, float model_texture_detail);
// The same from the Graphics Setup rows (game/menu.h).
void config_derive_graphics_from_rows(void);

// Reads "@config" when it exists (a missing file keeps every value
// silently).  Unknown keys, lines without "=" and values that do not parse
// keep the setting as it was and print one line on standard error.
void config_read(void);
// Writes the 74 keys to the user folder's "config".  The text goes to a
// temporary file that replaces the old one only once it is complete, so a
// failed write leaves the old file as it was.  1 when written.
int config_write(void);
// One control value: "(k)" + key name, "(min,max)" + axis name, or a bare
// key name; leading blanks are skipped.  Key code and axis handle are
// cleared (main binds the names).  0 when the text names nothing: the row
// is then left as it was.
int config_parse_control(ControlRow* row, const char* text);
// Sets the ten handling sliders from a Stability value 0..100.
void config_apply_stability(int s);
// Hands the handling sliders and the bike options to one bike.
void config_apply_to_bike(Bike* bike);
