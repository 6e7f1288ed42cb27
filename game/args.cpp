/*
 * Walks the argument vector once and turns it into global settings. args_parse owns the loop and
 * hands a cursor to parse_one, which tries its options in a fixed order through args_match; a
 * match moves the cursor, and what stays unmatched becomes the demo file or an error. Settings are
 * stored as soon as their option is met, so a later value replaces an earlier one, and those
 * stored before an error stay in place.
 */
#include "game/args.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/config.h"
#include "game/main_loop.h"
#include "race/race.h"
#include "resources/fs.h"
#include "resources/mesh.h"
#include "resources/tex.h"
#include "track/track.h"

int args_fugly = 0;
int args_learn_lines = 1;
int args_rotate_lineup = 0;
int args_editor = 0;

// Values in config_ and main_ and the track name are not touched. A second args_parse in one
// process needs this call first: a demo file kept from the first run would make a file argument of
// the next one end with "Too many files!".
void args_reset(void) {
    args_fugly = 0;
    args_learn_lines = 1;
    args_debug = 0;
    args_practice = 0;
    args_roost_frequency = 100;
    args_erode = 0;
    args_rotate_lineup = 0;
    args_editor = 0;
    args_demo_file = nullptr;
    args_lod_bias = 0;
    args_no_vertex_arrays = 0;
}

// A flag must equal the whole argument, so "--debug=1" matches nothing and ends as a bad option.
int args_match(ArgCursor* c, const char* name, const char** value) {
    if (c->left <= 0 || c->dashdash_seen) return 0;
    const char* arg = c->next[0];
    if (!value) {
        if (std::strcmp(arg, name) != 0) return 0;
        c->next++;
        c->left--;
        return 1;
    }
    // Only calls for value options get here, so parse_one takes "--" at its first value option,
    // after the flags. The result is still 0: later calls then fail on dashdash_seen, and
    // args_parse treats the next argument as a file.
    if (std::strcmp(arg, "--") == 0) {
        c->dashdash_seen = 1;
        c->next++;
        c->left--;
        return 0;
    }
    if (std::strcmp(arg, name) == 0) {
        c->next++;
        c->left--;
        *value = nullptr;
        // Whatever follows is taken as the value, even another option: "--width --debug" uses up
        // both arguments, and the debug flag stays unset.
        if (c->left > 0) {
            *value = c->next[0];
            c->next++;
            c->left--;
        }
        return 1;
    }
    // The "=" must stand right behind the name, so an option doesn't match a longer one that
    // begins the same way. For "--width=800" n is 7 and the value starts at index 8; "--width="
    // gives an empty string, not null.
    size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) == 0 && arg[n] == '=') {
        *value = arg + n + 1;
        c->next++;
        c->left--;
        return 1;
    }
    return 0;
}

namespace {

// One decimal integer as scanf's %d reads it: leading blanks, a sign, the
// leading digits ("5x" is 5).  0 when nothing converts; values beyond int
// are held at its limits.
int scan_int(const char* text, int* out) {
    if (!text) return 0;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (end == text) return 0;
    *out = (int)std::clamp<long>(v, INT_MIN, INT_MAX);
    return 1;
}

// One float as scanf's %f reads it.  A NaN is refused: every user of these
// values compares or clamps them, and a NaN would pass through unchanged.
int scan_float(const char* text, float* out) {
    if (!text) return 0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || std::isnan(v)) return 0;
    *out = (float)v;
    return 1;
}

// The 1 is the exit code: callers return 2 + 1, and args_parse takes the 2 off again.
int bad_arg(const char* option) {
    std::fprintf(stderr, "Bad arg for %s\n", option);
    return 1;
}

// A track is named by its folder or display name inside the data folders;
// a name that could reach outside them is refused.
bool track_name_ok(const char* name) {
    if (name[0] == '/' || std::strchr(name, '\\')) return false;
    // Goes through the parts between slashes and refuses one that is exactly "..", so "a/../b"
    // fails while "a..b" passes.
    for (const char* p = name; *p;) {
        const char* slash = std::strchr(p, '/');
        size_t len = slash ? (size_t)(slash - p) : std::strlen(p);
        if (len == 2 && p[0] == '.' && p[1] == '.') return false;
        if (!slash) break;
        p = slash + 1;
    }
    return true;
}

// One pass: the first option that matches acts.  Returns 1 when one
// matched, 0 when none did, or 2 + exit code when the program must end.
int parse_one(ArgCursor* c) {
    const char* v = nullptr;
    if (args_match(c, "--fugly", nullptr)) { args_fugly = 1; return 1; }
    if (args_match(c, "--nosound", nullptr)) { main_no_sound = true; return 1; }
    if (args_match(c, "--novertexarrays", nullptr)) { args_no_vertex_arrays = 1; return 1; }
    if (args_match(c, "--nolearn", nullptr)) { args_learn_lines = 0; return 1; }
    if (args_match(c, "--debug", nullptr)) { args_debug = 1; return 1; }
    if (args_match(c, "--practice", nullptr)) { args_practice = 1; return 1; }
    if (args_match(c, "--warp", nullptr)) { main_warp = true; return 1; }

    int i = 0;
    float f = 0;
    if (args_match(c, "--texture-detail", &v)) {
        if (!scan_int(v, &i)) return 2 + bad_arg("--texture-detail");
        // Sets both levels, so the order on the command line counts: "--texture-detail 1
        // --ground-texture-detail 3" ends with 1 and 3, the reverse order with 1 and 1.
        config_model_texture_level = config_ground_texture_level = std::clamp(i, 0, 4);
        return 1;
    }
    if (args_match(c, "--ground-texture-detail", &v)) {
        if (!scan_int(v, &i)) return 2 + bad_arg("--ground-texture-detail");
        config_ground_texture_level = std::clamp(i, 0, 4);
        return 1;
    }
    if (args_match(c, "--roostfrequency", &v)) {
        if (!scan_int(v, &i)) return 2 + bad_arg("--roostfrequency");
        args_roost_frequency = std::clamp(i, 0, 100);
        return 1;
    }
    if (args_match(c, "--erode", &v)) {
        if (!scan_float(v, &f)) return 2 + bad_arg("--erode");
        args_erode = std::clamp(f, 0.0f, 1.0f);
        return 1;
    }
    if (args_match(c, "--detail", &v)) {
        if (!scan_float(v, &f)) return 2 + bad_arg("--detail");
        config_ground_detail = f;
        return 1;
    }
    if (args_match(c, "--max-detail-distance", &v)) {
        if (!scan_float(v, &f)) return 2 + bad_arg("--max-detail-distance");
        config_detail_distance = f;
        config_detail_fade_end = f + 5;
        return 1;
    }
    if (args_match(c, "--lod-scale", &v)) {
        if (!scan_float(v, &f)) return 2 + bad_arg("--lod-scale");
        config_lod_scale = std::clamp(f, 0.000001f, 1000000.0f);
        return 1;
    }
    if (args_match(c, "--lod-bias", &v)) {
        if (!scan_float(v, &f)) return 2 + bad_arg("--lod-bias");
        args_lod_bias = f;
        return 1;
    }
    if (args_match(c, "--lock-fps", &v)) {
        if (!scan_float(v, &f)) return 2 + bad_arg("--lock-fps");
        main_lock_fps = f;
        return 1;
    }
    if (args_match(c, "--record-audio", &v)) {
        if (v) main_audio_file = v;
        return 1;
    }
    if (args_match(c, "--record-video", nullptr)) { main_record_video = true; return 1; }
    if (args_match(c, "--rotate-lineup", &v)) {
        // Unlike with --lock-fps, a missing or unreadable number is no error here: the setting
        // keeps its value. --width and --height do the same.
        if (scan_int(v, &i)) args_rotate_lineup = i;
        return 1;
    }
    if (args_match(c, "--editor", nullptr)) { args_editor = 1; return 1; }
    if (args_match(c, "--hidden-pause", nullptr)) { main_show_paused = false; return 1; }
    if (args_match(c, "--bikes", &v)) {
        if (v) std::fprintf(stderr, "--bikes doesn't do anything anymore\n");
        return 1;
    }
    if (args_match(c, "--width", &v)) {
        if (scan_int(v, &i)) config_xres = i;
        return 1;
    }
    if (args_match(c, "--height", &v)) {
        if (scan_int(v, &i)) config_yres = i;
        return 1;
    }
    if (args_match(c, "--depth", &v)) {
        if (v) main_color_bits = scan_int(v, &i) ? i : 0;
        return 1;
    }
    if (args_match(c, "--draw-fps", &v)) {
        if (v) config_draw_fps = scan_int(v, &i) ? i : 0;
        return 1;
    }
    if (args_match(c, "--track", &v)) {
        // Null must be caught first, since track_name_ok reads the text at once.
        if (!v) return 1;
        if (!track_name_ok(v)) return 2 + bad_arg("--track");
        track_name = v;
        return 1;
    }
    if (args_match(c, "--open-home", nullptr)) {
        fs_open_home();
        return 2 + 0;
    }
    return 0;
}

}  // namespace

int args_parse(int argc, char** argv) {
    ArgCursor c = {argc > 0 ? argc - 1 : 0, argc > 0 ? argv + 1 : argv, 0};
    while (c.left > 0) {
        int r = parse_one(&c);
        if (r >= 2) return r - 2;
        if (r == 1) continue;
        // No option matched: a file argument (a lone "--" may just have
        // been taken, and may have been the last argument).
        if (c.left <= 0) break;
        const char* arg = c.next[0];
        // A lone "-" is refused here too; after "--" a name such as "-run" is accepted as a file.
        if (arg[0] == '-' && !c.dashdash_seen) {
            std::fprintf(stderr, "bad option '%s'\n", arg);
            return 1;
        }
        if (args_demo_file) {
            std::fprintf(stderr, "Too many files!\n");
            return 1;
        }
        // Keeps a pointer into argv, not a copy, so argv must outlive its use.
        args_demo_file = arg;
        c.next++;
        c.left--;
    }
    return -1;
}
