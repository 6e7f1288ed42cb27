/*
 * Moves the settings between the menu rows and the settings file and works out the values that
 * depend on them. One table pairs each file key with a variable or row, and config_read and
 * config_write both use it, so the two stay in step. Reading applies each line as it comes. The
 * handling sliders have no keys of their own: they follow the Stability value through a preset
 * table, and config_apply_to_bike passes them on. Reading does not refresh the derived graphics
 * values, so config_derive_graphics_from_rows has to run after the graphics sliders change.
 */
#include "game/config.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/menu.h"
#include "platform/host/host_sys.h"
#include "race/bike_setup.h"
#include "resources/fs.h"
#include "resources/mesh.h"
#include "resources/stream.h"
#include "resources/tex.h"
#include "resources/util.h"

int config_xres = 640;
int config_yres = 480;
int config_draw_fps = 0;
// These start values equal what config_derive_graphics gives for the built-in sliders: 0.125 / 50
// = 0.0025 here, a fade from 50 to 55 ft, and 10 - 9 = 1 for the texture level.
float config_ground_detail = 0.125f / CONFIG_GROUND_DETAIL_SLIDER;
float config_detail_distance = CONFIG_GROUND_TEXTURE_DISTANCE_SLIDER;
float config_detail_fade_end = CONFIG_GROUND_TEXTURE_DISTANCE_SLIDER + 5;
int config_ground_texture_level = 1;

// The order must match the rows of stability_table, since config_apply_stability uses one index
// for both; a swapped entry would put, say, a damping value into the angle slider.
SliderRow* const config_handling_sliders[CONFIG_HANDLING_SLIDERS] = {
    &menu_leveling,          &menu_roll_damping,       &menu_roll_limit_angle,
    &menu_roll_limit_factor, &menu_steering_damping,   &menu_steering_strength,
    &menu_direct_steering,   &menu_max_steering_force, &menu_slow_damping_speed,
    &menu_slow_damping_factor,
};

void config_derive_graphics(float ground_detail, float ground_texture_distance, float ground_texture_detail,
                            float model_detail, float model_texture_detail) {
    // A slider at 0 gives an infinite factor: the terrain never refines.
    config_ground_detail = 0.125f / ground_detail;
    config_detail_distance = std::clamp(ground_texture_distance, 0.0f, 1000.0f);
    config_detail_fade_end = config_detail_distance + 5;
    config_ground_texture_level = (int)std::clamp(10 - ground_texture_detail, 0.0f, 10.0f);
    // Detail 50 gives 1 and 100 gives 0. Below 50 the cube makes the scale climb quickly: 25 gives
    // 1.5 and then 3.375, 0 gives 2 and then 8. The cube of 1 is 1, so the curve has no jump at
    // the switch.
    float lod = std::clamp(100 - model_detail, 0.0f, 100.0f) * 0.02f;
    if (lod > 1) lod = lod * lod * lod;
    config_lod_scale = lod;
    config_model_texture_level = (int)std::clamp(10 - model_texture_detail, 0.0f, 10.0f);
}

void config_derive_graphics_from_rows(void) {
    config_derive_graphics((float)menu_ground_detail.value, (float)menu_ground_texture_distance.value,
                           (float)menu_ground_texture_detail.value, (float)menu_model_detail.value,
                           (float)menu_model_texture_detail.value);
}

// ---------------------------------------------------------------------------
// Stability presets

namespace {

// Columns for Stability 0, 20, 40, 60, 80, 100; rows in the order of
// config_handling_sliders.
const float stability_table[CONFIG_HANDLING_SLIDERS][6] = {
    {20, 20, 20, 20, 20, 20},        // leveling
    {40, 50, 60, 70, 80, 80},        // roll damping
    {90, 45, 45, 40, 35, 35},        // roll limit angle, degrees
    {0, 5, 10, 32, 32, 32},          // roll limit factor
    {45, 45, 45, 45, 45, 45},        // steering damping
    {75, 75, 75, 75, 75, 75},        // steering strength
    {1, 1, 1, 1, 1, 0},              // direct steering
    {400, 400, 400, 400, 400, 400},  // max steering force
    {40, 40, 40, 40, 40, 40},        // slow damping speed
    {1, 1, 1, 1.5f, 2, 2},           // slow damping factor
};

}  // namespace

// Blends linearly between the two preset columns around s. For 50, c is 2.5, so i is 2 and f is
// 0.5, and roll damping lands halfway between 60 and 70, at 65. Values outside 0 to 100 act like
// the nearer end.
void config_apply_stability(int s) {
    float c = std::clamp((float)(s * 5 * 0.01), 0.0f, 5.0f);
    // Stops at 4 because v[i + 1] is read below. At 100, c is 5, i stays 4 and f becomes 1, which
    // gives the last column.
    int i = std::clamp((int)std::floor(c), 0, 4);
    float f = c - (float)i;
    for (int k = 0; k < CONFIG_HANDLING_SLIDERS; ++k) {
        const float* v = stability_table[k];
        config_handling_sliders[k]->value = v[i] + (v[i + 1] - v[i]) * f;
    }
}

void config_apply_to_bike(Bike* bike) {
    if (!bike) return;
    bike_set_leveling(bike, (float)menu_leveling.value);
    bike_set_roll_damping(bike, (float)menu_roll_damping.value);
    // The row is in degrees and the setter gets radians, hence the factor pi / 180: 45 becomes
    // about 0.785.
    bike_set_roll_limit_angle(bike, (float)(menu_roll_limit_angle.value * 0.0174533));
    bike_set_roll_limit_factor(bike, (float)menu_roll_limit_factor.value);
    bike_set_steering_damping(bike, (float)menu_steering_damping.value);
    bike_set_steering_strength(bike, (float)menu_steering_strength.value);
    bike_set_max_steering_force(bike, (float)menu_max_steering_force.value);
    bike_set_arcade(bike, menu_arcade.current);
    bike_set_front_antilock(bike, menu_front_brake.current);
    bike_set_rear_antilock(bike, menu_rear_brake.current);
    bike_set_stop_wheelies(bike, menu_stop_wheelies.current);
    bike_set_auto_shift(bike, menu_auto_shift.current);
    bike_set_auto_dab(bike, menu_auto_dab.current);
    bike_set_direct_steering(bike, (float)menu_direct_steering.value);
    bike_set_slow_damping_speed(bike, (float)menu_slow_damping_speed.value);
    bike_set_slow_damping_factor(bike, (float)menu_slow_damping_factor.value);
}

// ---------------------------------------------------------------------------
// Control values

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// Works everything out in locals and writes the row only at the end, so a return of 0 leaves the
// old binding whole. For example, "(-1,1)name" gives the range -1 to 1 and the axis "name", while
// "(k)x" and "x" both give the key "x".
int config_parse_control(ControlRow* row, const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    const char* key_name = nullptr;
    const char* axis_name = nullptr;
    float lo = 0, hi = 1;
    // A text in brackets is tried as a range first. "(k)left" also has a ')', but sscanf finds no
    // number at the 'k', so it goes on to the key branch.
    const char* close = text[0] == '(' ? std::strchr(text, ')') : nullptr;
    float a, b;
    if (close && std::sscanf(text, "(%f,%f)", &a, &b) == 2) {
        // A range that is not two numbers would feed NaN into the inputs.
        if (!std::isfinite(a) || !std::isfinite(b) || close[1] == 0) return 0;
        lo = a;
        hi = b;
        // The text lies in config_read's line buffer, which the next line overwrites, so the row
        // takes the interned string and not a pointer into the buffer.
        axis_name = str_intern(close + 1);
    } else {
        if (std::strncmp(text, "(k)", 3) == 0) text += 3;
        // An empty name would bind the character code 0.
        if (*text == 0) return 0;
        key_name = str_intern(text);
    }
    // One name is set and the other null, so a binding of the other kind is gone. Code and handle
    // belonged to the old name and stay empty until controls_bind_all looks up the new one. An
    // open axis is not closed here, so parsing belongs before binding.
    row->key_name = key_name;
    row->key_code = 0;
    row->axis_name = axis_name;
    row->axis = nullptr;
    row->axis_min = lo;
    row->axis_max = hi;
    return 1;
}

// ---------------------------------------------------------------------------
// The key table

namespace {

// Tells the type behind ConfigKey::value. read_value and write_key cast by it unchecked, so a
// wrong form in the table would read or overwrite unrelated memory.
enum { FORM_INT, FORM_CHOICE, FORM_SLIDER, FORM_TEXT, FORM_CONTROL };

struct ConfigKey {
    const char* key;
    int form;
    void* value;  // int, ChoiceRow, SliderRow, TextRow or ControlRow
};

char slot_keys[MENU_GATE_COUNT][8];
ConfigKey keys[CONFIG_KEY_COUNT];

// The keys in the order they are written.
const ConfigKey* key_table() {
    static bool built = false;
    if (built) return keys;
    int n = 0;
    // There is no check for room. Besides the slots there are 34 keys, so CONFIG_KEY_COUNT must be
    // 34 + MENU_GATE_COUNT; 74 fits 40 gates. A new key needs the count raised too: a count too
    // small writes past the array, one too large leaves null keys for the strcmp in config_read.
    auto add = [&](const char* key, int form, void* value) { keys[n++] = {key, form, value}; };
    add("xres", FORM_INT, &config_xres);
    add("yres", FORM_INT, &config_yres);
    add("draw_fps", FORM_INT, &config_draw_fps);
    add("record", FORM_CHOICE, &menu_record);
    add("skill", FORM_CHOICE, &menu_skill);
    add("minutes", FORM_SLIDER, &menu_minutes);
    add("laps", FORM_SLIDER, &menu_laps);
    for (int i = 0; i < MENU_GATE_COUNT; ++i) {
        std::snprintf(slot_keys[i], sizeof slot_keys[i], "slot%02d", i);
        add(slot_keys[i], FORM_CHOICE, &menu_gates[i]);
    }
    add("bike", FORM_CHOICE, &menu_bike);
    add("number", FORM_TEXT, &menu_number);
    add("stability", FORM_SLIDER, &menu_stability);
    add("arcade", FORM_CHOICE, &menu_arcade);
    add("front_brake", FORM_CHOICE, &menu_front_brake);
    add("rear_brake", FORM_CHOICE, &menu_rear_brake);
    add("stop_wheelies", FORM_CHOICE, &menu_stop_wheelies);
    add("auto_shift", FORM_CHOICE, &menu_auto_shift);
    add("auto_dab", FORM_CHOICE, &menu_auto_dab);
    add("reverse_steering", FORM_CHOICE, &menu_reverse_steering);
    add("lean_indicator", FORM_CHOICE, &menu_lean_indicator);
    add("video_mode", FORM_CHOICE, &menu_video_mode);
    add("ground_detail", FORM_SLIDER, &menu_ground_detail);
    add("ground_texture_distance", FORM_SLIDER, &menu_ground_texture_distance);
    add("ground_texture_detail", FORM_SLIDER, &menu_ground_texture_detail);
    add("model_detail", FORM_SLIDER, &menu_model_detail);
    add("model_texture_detail", FORM_SLIDER, &menu_model_texture_detail);
    add("throttle_key", FORM_CONTROL, &control_throttle);
    add("front_brake_key", FORM_CONTROL, &control_front_brake);
    add("rear_brake_key", FORM_CONTROL, &control_rear_brake);
    add("left_key", FORM_CONTROL, &control_left);
    add("right_key", FORM_CONTROL, &control_right);
    add("clutch_key", FORM_CONTROL, &control_clutch);
    add("upshift_key", FORM_CONTROL, &control_upshift);
    add("downshift_key", FORM_CONTROL, &control_downshift);
    add("dab_key", FORM_CONTROL, &control_dab);
    add("back_up_key", FORM_CONTROL, &control_back_up);
    built = true;
    return keys;
}

// A window size outside this range could not be opened, and the file that
// asked for it would then never be rewritten.
constexpr long WINDOW_SIZE_MAX = 32767;

// "%d": leading blanks, a sign, digits; what follows the number is ignored.
bool parse_int(const char* text, const char* key, int* out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    // end == text means that no digits were found. ERANGE catches what a long cannot hold, and the
    // INT limits catch the rest where long is wider than int.
    if (end == text || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    bool window_size = std::strcmp(key, "xres") == 0 || std::strcmp(key, "yres") == 0;
    if (window_size && (v < 1 || v > WINDOW_SIZE_MAX)) return false;
    *out = (int)v;
    return true;
}

// The file holds the name rather than the index, so a reordered list still reads back correctly.
// The match is exact, case included, and without one current stays as it was.
bool parse_choice(ChoiceRow* row, const char* text) {
    for (int i = 0; i < row->count; ++i)
        if (row->choices && row->choices[i] && std::strcmp(row->choices[i], text) == 0) {
            row->current = i;
            return true;
        }
    return false;
}

// A number outside the row's range is pulled to the nearer end, infinity included, and still
// counts as read. NaN has to be refused first because std::clamp would hand it through.
bool parse_slider(SliderRow* row, const char* text) {
    double v;
    if (std::sscanf(text, "%lf", &v) != 1 || std::isnan(v)) return false;
    row->value = std::clamp(v, row->min, row->max);
    return true;
}

// An overlong text is cut, not refused, and a negative max_length counts as 0. The caret is pulled
// back so that it does not stand behind the new, perhaps shorter end.
void parse_text(TextRow* row, const char* text) {
    // The buffer holds 32 bytes; the row shows at most max_length of them.
    size_t n = std::min({std::strlen(text), (size_t)std::max(row->max_length, 0), (size_t)31});
    std::memcpy(row->text, text, n);
    row->text[n] = 0;
    row->caret = std::clamp(row->caret, 0, (int)n);
}

// Handles one value; false when it does not parse.
bool read_value(const ConfigKey& k, const char* value) {
    switch (k.form) {
    case FORM_INT:
        return parse_int(value, k.key, (int*)k.value);
    case FORM_CHOICE:
        return parse_choice((ChoiceRow*)k.value, value);
    case FORM_SLIDER: {
        SliderRow* row = (SliderRow*)k.value;
        bool ok = parse_slider(row, value);
        // The handling sliders always follow the Stability row, also when
        // its value did not convert.
        if (row == &menu_stability) config_apply_stability((int)row->value);
        return ok;
    }
    case FORM_TEXT:
        parse_text((TextRow*)k.value, value);
        return true;
    case FORM_CONTROL:
        return config_parse_control((ControlRow*)k.value, value) != 0;
    }
    return false;
}

}  // namespace

void config_read(void) {
    Stream* s = stream_open("@config", "rb");
    if (!s) return;
    const ConfigKey* table = key_table();
    char buf[CONFIG_LINE_MAX];
    int line = 0;
    bool line_start = true;
    while (stream_gets(s, buf, sizeof buf)) {
        // Only a piece that follows a line ending raises the count, so the messages keep the
        // file's real line numbers even after a line that was read in several pieces.
        if (line_start) ++line;
        size_t len = std::strlen(buf);
        line_start = len > 0 && buf[len - 1] == '\n';
        while (len > 0 && is_blank(buf[len - 1])) buf[--len] = 0;
        // The first '=' splits the line, so a value may contain more of them. Blanks before it
        // stay part of the key: "xres =800" is reported as an unknown key.
        char* eq = std::strchr(buf, '=');
        if (!eq) {
            if (len > 0) std::fprintf(stderr, "config line %d: no '=', line ignored\n", line);
            continue;
        }
        *eq = 0;
        const char* key = buf;
        const char* value = eq + 1;
        const ConfigKey* k = nullptr;
        for (int i = 0; i < CONFIG_KEY_COUNT && !k; ++i)
            if (std::strcmp(table[i].key, key) == 0) k = &table[i];
        if (!k) {
            std::fprintf(stderr, "config line %d: unknown key '%s' ignored\n", line, key);
            continue;
        }
        if (!read_value(*k, value))
            std::fprintf(stderr, "config line %d: bad value '%s' for '%s', setting kept\n", line, value, key);
    }
    stream_close(s);
}

namespace {

bool write_key(Stream* s, const ConfigKey& k) {
    switch (k.form) {
    case FORM_INT:
        return stream_printf(s, "%s=%d\n", k.key, *(const int*)k.value) >= 0;
    case FORM_CHOICE: {
        const ChoiceRow* row = (const ChoiceRow*)k.value;
        // A list that was never given (no display modes yet) writes an empty
        // value, which reads back as no change.
        const char* text = row->choices && row->current >= 0 && row->current < row->count &&
                                   row->choices[row->current]
                               ? row->choices[row->current]
                               : "";
        return stream_printf(s, "%s=%s\n", k.key, text) >= 0;
    }
    case FORM_SLIDER:
        return stream_printf(s, "%s=%f\n", k.key, ((const SliderRow*)k.value)->value) >= 0;
    case FORM_TEXT:
        return stream_printf(s, "%s=%s\n", k.key, ((const TextRow*)k.value)->text) >= 0;
    case FORM_CONTROL: {
        const ControlRow* row = (const ControlRow*)k.value;
        // The key name goes before the axis name, the same preference controls_bind_all has. A row
        // with neither gets no line, which counts as success, and the next read then keeps its
        // start binding.
        if (row->key_name) return stream_printf(s, "%s=(k)%s\n", k.key, row->key_name) >= 0;
        if (row->axis_name)
            return stream_printf(s, "%s=(%f,%f)%s\n", k.key, row->axis_min, row->axis_max, row->axis_name) >= 0;
        return true;
    }
    }
    return false;
}

}  // namespace

int config_write(void) {
    // The settings always land in the user folder, never in a data folder
    // that only stands in for it.
    char user[4096];
    if (!host_user_dir(user, sizeof user)) return 0;
    char* joined = fs_path_join(user, "/config");
    std::string path = joined;
    std::free(joined);
    // A new version replaces the old settings only once written in full.
    Stream* s = stream_open(path.c_str(), "=wb");
    if (!s) return 0;  // an unwritable folder writes nothing
    const ConfigKey* table = key_table();
    bool ok = true;
    for (int i = 0; i < CONFIG_KEY_COUNT && ok; ++i) ok = write_key(s, table[i]);
    // Discarding drops the unfinished text. Closing completes the write, so a failed close ends in
    // the message below just like a failed key.
    if (!ok) stream_discard(s);
    else if (stream_close(s)) return 1;
    // The old settings stay as they were.
    std::fprintf(stderr, "Can't write '%s'\n", path.c_str());
    return 0;
}
