#include "game/main_loop.h"

#include <GL/gl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "game/args.h"
#include "game/config.h"
#include "game/engine_sound.h"
#include "game/hud.h"
#include "game/scene.h"
#include "game/view.h"
#include "platform/host/host_sys.h"
#include "platform/vekt_audio.h"
#include "platform/vekt_gl.h"
#include "platform/vekt_input.h"
#include "platform/vekt_log.h"
#include "platform/vekt_window.h"
#include "race/bike.h"
#include "race/bike_setup.h"
#include "race/demo.h"
#include "race/lines.h"
#include "race/race.h"
#include "race/standings.h"
#include "track/gates.h"
#include "race/world.h"
#include "resources/font.h"
#include "resources/fs.h"
#include "resources/stream.h"
#include "resources/tex.h"
#include "resources/util.h"
#include "track/ground.h"
#include "track/terrain.h"
#include "track/terrain_deform.h"
#include "track/track.h"

int main_color_bits = 16;
bool main_record_video = false;
bool main_warp = false;
bool main_no_sound = false;
float main_lock_fps = 0;
const char* main_audio_file = nullptr;
bool main_show_paused = true;

ControlBinding main_bindings[CONTROL_BINDING_COUNT + 1];
float main_inputs[INPUT_VECTOR_SIZE];
int main_camera_mode = CAMERA_HELMET;
bool main_paused = false;
double main_sim_time = 0;
double main_target_time = 0;
double main_frame_clock = 0;
bool main_left_button_held = false;
VektAxis* main_cursor_axes[2];
Stream* main_audio_stream = nullptr;
const int main_audio_samples_per_tick = (int)(world_tick_seconds * 88320);
float main_orbit_angle = 0, main_orbit_distance = 10, main_orbit_height = 5;
float main_free_eye[3];
float main_free_yaw = 0, main_free_pitch = 0, main_free_speed = 0;

VektWindow* main_window = nullptr;
VektAudio* main_audio = nullptr;
int main_video_mode = 0;
int main_mode_count = 0;
const char** main_mode_choices = nullptr;
int (*main_mode_sizes)[2] = nullptr;
int main_track_count = 0;
const char** main_track_names = nullptr;


namespace {

bool main_dynamics_open = false;
// The folders behind main_track_folders, owned here.
const char** main_track_folder_list = nullptr;

bool viewed_slot_ok() { return race_viewed_slot >= 0 && race_viewed_slot < RACE_SLOTS; }
Bike* viewed_bike() { return viewed_slot_ok() ? race_bikes[race_viewed_slot] : nullptr; }
bool human_viewed() { return viewed_bike() && race_slot_kinds[race_viewed_slot] == SLOT_HUMAN; }

}  // namespace

// ---------------------------------------------------------------------------
// Start-up pieces

void main_build_mode_choices(const VektDisplayMode* modes) {
    int n = 2;
    if (modes && modes[0].width)
        for (const VektDisplayMode* m = modes; m->width; ++m)
            if (m->bits == modes[0].bits) ++n;
    // Sizes, choice pointers and texts in one block, like every main list.
    constexpr size_t TEXT = 22;
    char* block = (char*)xcalloc((size_t)n, sizeof(int[2]) + sizeof(char*) + TEXT);
    int(*sizes)[2] = (int(*)[2])block;
    const char** choices = (const char**)(block + (size_t)n * sizeof(int[2]));
    char* texts = block + (size_t)n * (sizeof(int[2]) + sizeof(char*));
    choices[0] = "Default Fullscreen";
    choices[1] = "Windowed";
    int k = 2;
    if (modes && modes[0].width)
        for (const VektDisplayMode* m = modes; m->width; ++m) {
            if (m->bits != modes[0].bits) continue;
            char* t = texts + (size_t)k * TEXT;
            std::snprintf(t, TEXT, "%dx%d", m->width, m->height);
            sizes[k][0] = m->width;
            sizes[k][1] = m->height;
            choices[k++] = t;
        }
    std::free(main_mode_sizes);
    main_mode_sizes = sizes;
    main_mode_choices = choices;
    main_mode_count = n;
}

char* main_track_display_name(const char* folder) {
    char* path = str_join("@", folder, "/desc", nullptr);
    Stream* s = stream_open(path, "rb");
    std::free(path);
    if (!s) return xstrdup(folder);
    // A first line beyond any sensible name is cut rather than read whole.
    constexpr size_t NAME_MAX_CHARS = 4096;
    std::string name;
    for (int c; name.size() < NAME_MAX_CHARS && (c = stream_getc(s)) != -1;) {
        if (c == '\r' || c == '\n' || c == 0) break;
        name.push_back((char)c);
    }
    stream_close(s);
    return xstrdup(name.c_str());
}

namespace {

void free_track_list() {
    for (int i = 0; i < main_track_count; ++i) {
        std::free((void*)main_track_names[i]);
        std::free((void*)main_track_folders[i]);
    }
    std::free(main_track_names);
    std::free(main_track_folder_list);
    main_track_names = nullptr;
    main_track_folders = main_track_folder_list = nullptr;
    main_track_count = 0;
}

bool ends_with(const char* text, const char* tail) {
    size_t n = std::strlen(text), m = std::strlen(tail);
    return n >= m && std::memcmp(text + n - m, tail, m) == 0;
}

}  // namespace

int main_build_track_list(const char* const* names) {
    free_track_list();
    int n = 0;
    for (const char* const* p = names; p && *p; ++p)
        if (ends_with(*p, "/terrain.hf") || ends_with(*p, "/terrain.hf.gz")) ++n;
    if (n == 0) return 0;
    main_track_names = (const char**)xcalloc((size_t)n, sizeof(char*));
    main_track_folder_list = (const char**)xcalloc((size_t)n, sizeof(char*));
    main_track_folders = main_track_folder_list;
    for (const char* const* p = names; *p; ++p) {
        if (!ends_with(*p, "/terrain.hf") && !ends_with(*p, "/terrain.hf.gz")) continue;
        const char* slash = std::strrchr(*p, '/');
        size_t len = (size_t)(slash - *p);
        char* folder = (char*)xmalloc(len + 1);
        std::memcpy(folder, *p, len);
        folder[len] = 0;
        main_track_folder_list[main_track_count] = folder;
        main_track_names[main_track_count] = main_track_display_name(folder);
        if (args_debug)
            std::fprintf(stderr, "%s -> %s\n", folder, main_track_names[main_track_count]);
        ++main_track_count;
    }
    return main_track_count;
}

int main_select_track(int current) {
    if (!track_name) return current;
    for (int i = 0; i < main_track_count; ++i)
        if (std::strcmp(main_track_names[i], track_name) == 0) {
            track_name = main_track_folders[i];
            return i;
        }
    for (int i = 0; i < main_track_count; ++i) {
        if (std::strcmp(main_track_folders[i], track_name) != 0) continue;
        // The choice shows the first track of that display name.
        for (int j = 0; j < main_track_count; ++j)
            if (std::strcmp(main_track_names[j], main_track_names[i]) == 0) return j;
    }
    return current;
}

// ---------------------------------------------------------------------------
// Frame pacing

namespace {

double system_now(void*) {
    int sec = 0, usec = 0;
    vekt_time(&sec, &usec);
    return sec + usec / 1e6;
}

// The coarse part of a wait sleeps; the last millisecond or two spin.
void system_wait_until(void* ctx, double t) {
    for (;;) {
        double left = t - system_now(ctx);
        if (left <= 0) return;
        if (left > 0.002)
            std::this_thread::sleep_for(std::chrono::duration<double>(left - 0.0015));
        else
            std::this_thread::yield();
    }
}

}  // namespace

const MainClock main_system_clock = {system_now, system_wait_until, nullptr};

MainPace main_pace(const MainClock* clock, double frame_clock, float lock_fps, bool warp) {
    const double tick = world_tick_seconds;
    MainPace p = {};
    if (lock_fps > 0) {
        double period = 1.0 / lock_fps;
        double now = clock->now(clock->ctx);
        if (now - frame_clock < period) {
            clock->wait_until(clock->ctx, frame_clock + period);
            now = clock->now(clock->ctx);
        }
        p.now = now;
        p.frame_time = now - frame_clock;
        p.step = period;
        return p;
    }
    for (;;) {
        double now = clock->now(clock->ctx);
        double elapsed = now - frame_clock;
        p.now = now;
        p.frame_time = elapsed;
        if (warp) {
            p.step = 100 * tick;
            return p;
        }
        if (elapsed >= tick) {
            p.step = std::min(elapsed, 16 * tick);
            return p;
        }
        clock->wait_until(clock->ctx, frame_clock + tick);
    }
}

double main_time_frame(const MainClock* clock) {
    MainPace p = main_pace(clock, main_frame_clock, main_lock_fps, main_warp);
    hud_frame_time_max = std::max(hud_frame_time_max, p.frame_time);
    main_target_time += p.step;
    main_frame_clock = p.now;
    return p.now;
}

void main_event_limit(double now, int* sec, int* usec) {
    double whole = std::floor(now);
    // Rounded, not truncated: a reading of the millisecond clock that went
    // through a double must give back its own stamp, or an event stamped at
    // the reading would wait a frame.
    long long us = std::llround((now - whole) * 1e6);
    if (us > 999999) us = 999999;
    *sec = (int)whole;
    *usec = (int)us;
}

int main_run_due_ticks(double now, void (*tick)(int sec, int usec)) {
    int sec = 0, usec = 0;
    main_event_limit(now, &sec, &usec);
    int n = 0;
    while (main_sim_time < main_target_time) {
        main_sim_time += world_tick_seconds;
        tick(sec, usec);
        ++n;
    }
    return n;
}

// ---------------------------------------------------------------------------
// One tick

namespace {

int window_event_source(int* code, int* pressed, int sec, int usec) {
    if (!main_window) return 0;
    return vekt_window_get_event(main_window, code, pressed, sec, usec);
}

}  // namespace

int (*main_event_source)(int* code, int* pressed, int sec, int usec) = window_event_source;
void (*main_editor_draw_hook)(void) = nullptr;
int (*main_editor_input_hook)(int code, int pressed) = nullptr;
void (*main_editor_tick_hook)(void) = nullptr;

void main_dispatch_event(int code, int pressed) {
    controls_key_event(main_bindings, code, pressed);
    if (code == menu_key_cursor_left) main_left_button_held = pressed != 0;
    // A running binding capture takes the pressed event and nothing else sees it.
    if (pressed && menu_capture_row) {
        menu_capture_event(code);
        return;
    }
    if (pressed && code == menu_key_esc) {
        menu_state = menu_state == MENU_CLOSED ? MENU_MAIN : MENU_CLOSED;
        menu_cursor = 0;
    }
    if (menu_state == MENU_CLOSED) {
        // In the editor view the editor's handler sees the event first.
        if (main_camera_mode == CAMERA_EDITOR && main_editor_input_hook && main_editor_input_hook(code, pressed))
            return;
        if (!pressed) return;
        if (code == menu_key_pause)
            main_paused = !main_paused;
        else
            controls_character_key(code);
    } else if (pressed) {
        // The menu may start a race: the viewed bike is looked up afresh
        // wherever it is needed.
        menu_handle_key(code);
    }
}

void main_draw_view(void) {
    Bike* bike = viewed_bike();
    float eye[3], rot[9], target[3];
    auto rider_velocity = [&]() {
        const dReal* v = dBodyGetLinearVel(bike->bodies[BIKE_BODY_RIDER]);
        for (int i = 0; i < 3; ++i) view_camera.velocity[i] = (float)v[i];
    };
    switch (main_camera_mode) {
    case CAMERA_HELMET:
        if (!bike) break;
        view_helmet_camera(bike, eye, rot);
        rider_velocity();
        scene_draw(eye, rot, race_viewed_slot);
        hud_draw(race_viewed_slot);
        break;
    case CAMERA_ORBIT:
        if (!bike) break;
        view_orbit_camera(bike, human_viewed(), main_orbit_angle, main_orbit_distance, main_orbit_height, eye, target);
        scene_draw_look_at(eye, target);
        rider_velocity();
        hud_draw(race_viewed_slot);
        break;
    case CAMERA_FREE: {
        float d[3];
        view_free_direction(main_free_yaw, main_free_pitch, d);
        for (int i = 0; i < 3; ++i) target[i] = main_free_eye[i] + d[i];
        scene_draw_look_at(main_free_eye, target);
        break;
    }
    case CAMERA_EDITOR:
        if (main_editor_draw_hook) main_editor_draw_hook();
        break;
    default:
        break;
    }
}

namespace {

int main_hover_x = 0, main_hover_y = 0;  // cursor of the last hover test
int main_drag_x = 0, main_drag_y = 0;    // cursor of the previous frame

}  // namespace

void main_menu_pointer(void) {
    bool moved = view_cursor_x != main_drag_x || view_cursor_y != main_drag_y;
    main_drag_x = view_cursor_x;
    main_drag_y = view_cursor_y;
    if (menu_state == MENU_CLOSED) return;
    if (!main_left_button_held) {
        if (menu_capture_row || (view_cursor_x == main_hover_x && view_cursor_y == main_hover_y)) return;
        main_hover_x = view_cursor_x;
        main_hover_y = view_cursor_y;
        int row = menu_hover_index(menu_state, view_cursor_x, view_cursor_y);
        if (row >= 0) menu_cursor = row;
    } else if (moved) {
        menu_handle_key(MENU_CODE_DRAG);
    }
}

void main_tick(int sec, int usec) {
    std::memset(main_inputs, 0, sizeof main_inputs);
    int code = 0, pressed = 0;
    while (main_event_source(&code, &pressed, sec, usec)) main_dispatch_event(code, pressed);
    menu_capture_axes();
    controls_fill_slots(main_bindings, main_inputs);
    // With a human viewed and a menu open the race waits behind the menu.
    if (human_viewed() && menu_state != MENU_CLOSED) return;
    if (main_camera_mode == CAMERA_EDITOR) {
        // The editor's tool tick runs in place of the simulation.
        if (main_editor_tick_hook) main_editor_tick_hook();
        return;
    }
    if (menu_state == MENU_CLOSED) {
        if (human_viewed())
            controls_drive_bike(viewed_bike(), main_inputs, menu_reverse_steering.current == 1);
        else
            controls_move_camera(main_camera_mode, main_inputs);
    }
    if (main_paused) return;
    world_step();
    // With --record-audio the recorder's 16-bit samples of this tick; the
    // offline recorder gives none, so the file stays empty.
    if (main_audio_stream && main_audio)
        if (const void* samples = vekt_audio_record_samples(main_audio))
            stream_write(main_audio_stream, samples, (size_t)main_audio_samples_per_tick * 2);
}

// ---------------------------------------------------------------------------
// Video stream

bool main_video_write(FILE* out, const uint8_t* bottom_up, int width, int height) {
    if (std::fprintf(out, "P6\n%d %d\n255\n", width, height) < 0) return false;
    size_t row = (size_t)width * 3;
    for (int y = height - 1; y >= 0; --y)
        if (std::fwrite(bottom_up + row * (size_t)y, 1, row, out) != row) return false;
    return std::fflush(out) == 0;
}

void main_video_frame(int width, int height) {
    if (width <= 0 || height <= 0) return;
    size_t bytes = (size_t)width * (size_t)height * 3;
    uint8_t* pixels = (uint8_t*)std::malloc(bytes);
    if (!pixels) return;  // this frame is skipped
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    errno = 0;
    if (!main_video_write(stdout, pixels, width, height)) {
        // A reader that went away ends the stream, not the game.
        std::fprintf(stderr, "Video stream ended: %s\n", errno ? std::strerror(errno) : "write failed");
        main_record_video = false;
    }
    std::free(pixels);
}

// ---------------------------------------------------------------------------
// The program

// An early end closes the audio device and the window, and with them their
// threads, before exit() runs.
void main_close_devices(void) {
    if (main_audio) vekt_audio_close(main_audio);
    main_audio = nullptr;
    if (main_window) vekt_gl_window_close(main_window);
    main_window = nullptr;
}

// The fatal stop closes what could hang the desktop and says why.
void main_fatal_cleanup(void) {
    main_close_devices();
    vekt_message_box("Error", "Out of virtual memory");
}

namespace {

void bind_controls() {
    main_cursor_axes[0] = vekt_axis_open(main_window, "cursor-x");
    main_cursor_axes[1] = vekt_axis_open(main_window, "cursor-y");
    controls_bind_all(main_window, main_bindings);
    vekt_key_bind(main_window, &menu_key_up, "up");
    vekt_key_bind(main_window, &menu_key_down, "down");
    vekt_key_bind(main_window, &menu_key_left, "left");
    vekt_key_bind(main_window, &menu_key_right, "right");
    vekt_key_bind(main_window, &menu_key_enter, "enter");
    vekt_key_bind(main_window, &menu_key_esc, "esc");
    vekt_key_bind(main_window, &menu_key_pause, "pause");
    vekt_key_bind(main_window, &menu_key_cursor_left, "cursor-left");
    vekt_key_bind(main_window, &menu_key_cursor_right, "cursor-right");
}

void first_frame_state() {
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.196078f, 0.6f, 0.8f, 0);
    glEnable(GL_CULL_FACE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (args_fugly) glShadeModel(GL_FLAT);
    font_load_all();
    hud_load_textures();
}

}  // namespace

void main_install_hooks(void) {
    util_set_fatal_hook(main_fatal_cleanup);
    util_set_exit_hook(main_close_devices);
    // The race reset hands the bike set-up to the viewed human's bike.
    race_apply_config_hook = config_apply_to_bike;
    // Track loading and race resets show their steps in loading frames.
    track_loading_screen_hook = view_loading_screen;
    // Every race reset gives each bike an engine voice.
    race_engine_voice_free_hook = engine_sound_voice_free;
    race_engine_voice_create_hook = engine_sound_voice_create;
    // Ruts dither their colour nudges with the race's tick.
    ground_tick_source = &world_tick_count;
}

int main_startup(int argc, char** argv) {
    // A reader of the video stream that goes away must not end the game.
    std::signal(SIGPIPE, SIG_IGN);
    // Ctrl-C, a logout or a shutdown ends the game in order at the end of a frame.
    host_catch_quit_signals();
    // Nothing before the window loads a track or resets a race, so every
    // hook can be in place from the start.
    main_install_hooks();

    // 1. The bindings and the loop's start values.
    std::memcpy(main_bindings, control_bindings, sizeof main_bindings);
    std::memset(main_inputs, 0, sizeof main_inputs);
    main_camera_mode = CAMERA_HELMET;
    main_paused = false;
    main_sim_time = main_target_time = 0;

    // 2. The Video Mode choices.
    main_build_mode_choices(vekt_display_modes());
    menu_video_mode.choices = main_mode_choices;
    menu_video_mode.count = main_mode_count;

    // 3. The built-in Stability preset, then the settings file, which may
    //    set every menu value.
    config_apply_stability((int)menu_stability.value);
    config_read();
    // 4. No track named yet, no demo rider names; the engine voices start
    //    silent in their own module.
    track_name = nullptr;
    for (const char*& name : demo_bike_names) name = nullptr;

    // 5. The derived graphics values from the graphics sliders.
    config_derive_graphics_from_rows();

    // 6. The command line overrides all of them.
    int rc = args_parse(argc, argv);
    if (rc >= 0) return rc;
    lines_learn = args_learn_lines;

    // 7.-9. The start track and the track list.
    if (!track_name) track_name = "brackmoor";
    if (main_build_track_list(fs_list_names()) == 0) {
        std::fprintf(stderr, "No tracks found\n");
        return 1;
    }
    menu_track.choices = main_track_names;
    menu_track.count = main_track_count;
    menu_track.current = main_select_track(menu_track.current);

    // 10. The window.
    // A choice the settings named that this display lacks opens windowed.
    if (menu_video_mode.current < 0 || menu_video_mode.current >= main_mode_count) menu_video_mode.current = 1;
    int choice = menu_video_mode.current;
    int w = config_xres, h = config_yres, flags = main_color_bits;
    if (choice != 1) {
        w = main_mode_sizes[choice][0];
        h = main_mode_sizes[choice][1];
        flags |= VEKT_WINDOW_FULLSCREEN;
    }
    main_window = vekt_gl_window_open("Rutline", w, h, flags, 0, 16, 0, 0);
    if (!main_window) return 1;
    main_video_mode = choice;

    // 11. Audio: a device that does not open leaves the game silent.
    if (main_audio_file) {
        main_audio_stream = stream_open(main_audio_file, "wb");
        main_audio = vekt_audio_record_open(main_window, 88320, main_audio_samples_per_tick);
    } else if (!main_no_sound) {
        main_audio = vekt_audio_open(main_window);
    }

    // 12. Wait for the window to show a first frame.
    VektSurface* surface = nullptr;
    for (int i = 0; i < 161 && !surface; ++i) {
        surface = vekt_gl_begin_frame(main_window);
        if (!surface) main_system_clock.wait_until(nullptr, system_now(nullptr) + 1.0 / 16);
    }
    if (!surface) return main_shutdown();

    // 13. The first frame: fixed GL state, fonts and HUD images.
    first_frame_state();
    if (!vekt_gl_end_frame(main_window)) return main_shutdown();

    // 14. The cursor axes, the controls and the menu keys.
    bind_controls();

    main_start_race();
    return -1;
}

void main_start_race(void) {
    // 15. The statue grid's scratch arrays are made on first use.
    // 16. The dynamics world and its contact group.
    main_dynamics_open = world_init_dynamics() != 0;
    world_create();

    // 17. A named demo's header only tells its track; the race reset reads
    //     it again.  A demo of a track that is not installed keeps the
    //     start track; the race reset then says why it plays nothing.
    if (args_demo_file) {
        if (demo_read_header() && demo_track_known(demo_track_name)) track_name = demo_track_name;
        demo_close();
    }
    // 18. The start track; a ground that cannot be loaded ends the program.
    track_options.debug = args_debug;
    track_options.editor = args_editor;
    track_options.ground_detail = config_ground_detail;
    track_options.detail_distance = config_detail_distance;
    track_options.detail_fade_end = config_detail_fade_end;
    track_options.ground_texture_level = config_ground_texture_level;
    track_load();

    // 19. Every slot empty; without a demo gate 0 is a robot.
    for (int i = 0; i < RACE_SLOTS; ++i) {
        race_bikes[i] = nullptr;
        race_slot_kinds[i] = SLOT_PLAYBACK;
        race_lineup[i] = GATE_EMPTY;
    }
    if (!args_demo_file) race_lineup[0] = GATE_ROBOT;
    demo_rider_count = 0;
    // 20. The demo plays, or one robot races behind the menu.
    race_reset(race_lineup, args_demo_file ? 1 : 0, 0, 0, 1000);

    // 21. The game opens on the main menu.
    args_demo_file = nullptr;
    race_viewed_slot = 0;
    menu_state = MENU_MAIN;
    main_free_eye[0] = main_free_eye[1] = main_free_eye[2] = 0;
    if (race_bikes[0]) {
        const dReal* p = dBodyGetPosition(race_bikes[0]->bodies[BIKE_BODY_RIDER]);
        for (int i = 0; i < 3; ++i) main_free_eye[i] = (float)p[i];
    }
    view_width = config_xres;
    view_height = config_yres;
    main_frame_clock = system_now(nullptr);
}

void main_practice_restart(void) {
    // A track without gates never finishes a lap, and a race of no laps
    // would restart in every frame: neither restarts.
    if (gates_checkpoint_count == 0) return;
    if (race_leader_laps() < std::max(race_final_lap, 1)) return;
    int rotated[RACE_SLOTS];
    for (int i = 0; i < RACE_SLOTS; ++i) rotated[(i + 1) % RACE_SLOTS] = race_lineup[i];
    std::memcpy(race_lineup, rotated, sizeof rotated);
    race_reset(race_lineup, 0, menu_record.current, (int)(60 * menu_minutes.value / world_tick_seconds),
               (int)menu_laps.value);
}

void main_loop(void) {
    for (;;) {
        if (menu_quit_requested || host_quit_signal()) return;

        // The viewed rider decides the cameras.
        if (!viewed_bike())
            main_camera_mode = CAMERA_FREE;
        else if (human_viewed() && main_camera_mode != CAMERA_HELMET && main_camera_mode != CAMERA_ORBIT &&
                 main_camera_mode != CAMERA_EDITOR)
            main_camera_mode = CAMERA_HELMET;

        if (VektSurface* s = vekt_gl_begin_frame(main_window)) {
            view_width = s->width;
            view_height = s->height;
            if (main_video_mode == 1) {
                config_xres = view_width;
                config_yres = view_height;
            }
            view_set_projection((float)view_width, (float)view_height);
            // The sky and the terrain cover the view; clearing first keeps a
            // view past the terrain's edge from showing an older frame.
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            main_draw_view();
            if (main_record_video && !main_paused) main_video_frame(view_width, view_height);
            if (main_paused && main_show_paused) hud_draw_paused();
            menu_draw();
            if (!vekt_gl_end_frame(main_window)) return;
        }

        // The engine of every rider with a voice, heard from this frame's view.
        if (main_audio) {
            engine_sound_update_all(race_bikes, engine_sound_frame_volume(main_paused, main_camera_mode == CAMERA_EDITOR,
                                                                          menu_state != MENU_CLOSED, human_viewed()));
            vekt_audio_update(main_audio);
        }

        double now = main_time_frame(&main_system_clock);

        view_cursor_x = main_cursor_axes[0] ? vekt_axis_read(main_cursor_axes[0]) : 0;
        view_cursor_y = main_cursor_axes[1] ? vekt_axis_read(main_cursor_axes[1]) : 0;
        main_menu_pointer();
        menu_select_consumed = 0;

        main_run_due_ticks(now, main_tick);

        if (args_practice) main_practice_restart();
        terrain_update(track_terrain);
    }
}

int main_shutdown(void) {
    // 1.-2. The learned lines of the skill the last race loaded, then the
    //       line cache emptied.
    lines_save_loaded();
    lines_clear_all();
    // 3. The contact group.
    if (world_contact_group) dJointGroupDestroy(world_contact_group);
    world_contact_group = nullptr;
    // 4.-5. Every engine voice and bike, then the demo streams.
    race_free();
    // 6. The track.
    if (track_loaded) track_unload();
    // 7. The world and the dynamics library.
    world_destroy();
    if (main_dynamics_open) world_close_dynamics();
    main_dynamics_open = false;
    // 8. The statue grid's scratch arrays.
    world_free_statue_scratch();
    // 9. Axes, a running capture's watched ones too.
    menu_capture_end();
    for (VektAxis*& a : main_cursor_axes) {
        if (a) vekt_axis_close(a);
        a = nullptr;
    }
    controls_close_axes(main_bindings);
    // 10. Audio.
    if (main_audio) vekt_audio_close(main_audio);
    main_audio = nullptr;
    if (main_audio_stream) stream_close(main_audio_stream);
    main_audio_stream = nullptr;
    // 11. The window.
    if (main_window) vekt_gl_window_close(main_window);
    main_window = nullptr;
    // 12. The settings file, written here and nowhere else.
    config_write();
    util_set_fatal_hook(nullptr);
    util_set_exit_hook(nullptr);
    return 0;
}

int main_run(int argc, char** argv) {
    int rc = main_startup(argc, argv);
    if (rc >= 0) return rc;
    main_loop();
    return main_shutdown();
}
