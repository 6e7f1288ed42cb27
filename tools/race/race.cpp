// rutline-race: runs a race without a window and prints the official results.
//
//   rutline-race [--track NAME] [--robots N] [--laps N | --minutes M]
//                [--skill novice|amateur|expert] [--seed S] [--record FILE]
//                [--replay FILE] [--max-minutes M]
//
// One line per finisher, "position slot bike laps time penalty", then
// "finished K of N in T simulated s at X ticks/s".  Exit code 0 when the
// official results are final, 2 when the simulated time ran past
// --max-minutes or SIGINT, SIGTERM or SIGHUP stopped the race (at the next
// tick, with the riders finished so far), 1 on a bad argument, a track that
// cannot be loaded, a replay that cannot be played or a recording that cannot
// be made (before any tick is raced), and 1 after the results when a write
// or the close of the recording failed.
// --help prints the usage on standard output and exits with 0.
// Standard error carries a progress line on long runs and, at the end, the
// longest time any rider stood still, whether any position went bad, the
// incidents (crashes, race/incidents.h), those with no other bike near, and
// the robots put back on their lines.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/host_sys.h"
#include "race/autopilot.h"
#include "race/bike.h"
#include "race/demo.h"
#include "race/incidents.h"
#include "race/lines.h"
#include "race/menu_values.h"
#include "race/progress.h"
#include "race/race.h"
#include "race/standings.h"
#include "race/world.h"
#include "resources/stream.h"
#include "track/track.h"

namespace {

struct Options {
    const char* track = "brackmoor";
    int robots = 39;
    int laps = 3;
    double minutes = 0;
    int skill = 1;
    unsigned seed = 0;
    const char* record = nullptr;
    const char* replay = nullptr;
    double max_minutes = 30;
};

void print_usage(FILE* out) {
    std::fprintf(out,
                 "usage: rutline-race [--track NAME] [--robots N] [--laps N | --minutes M]\n"
                 "                    [--skill novice|amateur|expert] [--seed S] [--record FILE]\n"
                 "                    [--replay FILE] [--max-minutes M]\n");
}

int usage(const char* why) {
    std::fprintf(stderr, "rutline-race: %s\n", why);
    print_usage(stderr);
    return 1;
}

bool number(const char* s, double lo, double hi, double* out) {
    if (!s || !*s) return false;
    char* end = nullptr;
    double v = std::strtod(s, &end);
    if (*end || !std::isfinite(v) || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// 0 to race, 1 on a bad argument, -1 when only the usage was asked for.
int parse(int argc, char** argv, Options* o) {
    bool robots_given = false;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        double x = 0;
        auto need = [&](double lo, double hi) {
            if (!number(v, lo, hi, &x)) return false;
            i++;
            return true;
        };
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            print_usage(stdout);
            return -1;
        } else if (!std::strcmp(a, "--track") && v) {
            o->track = v;
            i++;
        } else if (!std::strcmp(a, "--robots")) {
            if (!need(0, 39) || x != std::floor(x)) return usage("--robots takes 0 to 39");
            o->robots = int(x);
            robots_given = true;
        } else if (!std::strcmp(a, "--laps")) {
            if (!need(1, 999) || x != std::floor(x)) return usage("--laps takes 1 to 999");
            o->laps = int(x);
            o->minutes = 0;
        } else if (!std::strcmp(a, "--minutes")) {
            if (!need(0, 600)) return usage("--minutes takes 0 to 600");
            o->minutes = x;
        } else if (!std::strcmp(a, "--skill") && v) {
            const char* names[] = {"novice", "amateur", "expert"};
            o->skill = -1;
            for (int k = 0; k < 3; k++)
                if (!std::strcmp(v, names[k])) o->skill = k;
            if (o->skill < 0) return usage("--skill is novice, amateur or expert");
            i++;
        } else if (!std::strcmp(a, "--seed")) {
            if (!need(0, 2147483647) || x != std::floor(x)) return usage("--seed takes 0 to 2147483647");
            o->seed = unsigned(x);
        } else if (!std::strcmp(a, "--record") && v) {
            o->record = v;
            i++;
        } else if (!std::strcmp(a, "--replay") && v) {
            o->replay = v;
            i++;
        } else if (!std::strcmp(a, "--max-minutes")) {
            if (!need(0.01, 100000)) return usage("--max-minutes takes a positive number");
            o->max_minutes = x;
        } else {
            std::string why = std::string("unknown or incomplete option '") + a + "'";
            return usage(why.c_str());
        }
    }
    if (o->replay && !robots_given) o->robots = 0;
    if (o->robots == 0 && !o->replay) return usage("--robots 0 needs --replay");
    return 0;
}

std::string clock_text(int ticks) {
    if (ticks < 0) ticks = 0;
    long ms = long(std::lround(double(ticks) * world_tick_seconds * 1000));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld.%03ld", ms / 60000, ms / 1000 % 60, ms % 1000);
    return buf;
}

// Where each bike last was, and since when it has stood within 10 ft of it.
struct Watch {
    float x, z;
    int since;
    int longest;
    float where[2];
    int from;
};

// Whether the demo to replay has a header the race can play, on the track
// raced, with a rider to replay; says why not.  A demo without one would
// race robots in its place (the race of an empty line-up) and pass for it.
bool replay_playable(const char* track) {
    bool ok = demo_read_header();
    if (ok && !demo_track_known(demo_track_name)) {
        std::fprintf(stderr, "rutline-race: demo '%s' is of track '%s', not '%s'\n", args_demo_file, demo_track_name,
                     track);
        ok = false;
    }
    if (ok && demo_replayed_riders() == 0) {
        if (demo_rider_count > 0)
            std::fprintf(stderr, "rutline-race: demo '%s' has no rider to replay: none of its %d rides a known bike\n",
                         args_demo_file, demo_placed_riders());
        else
            std::fprintf(stderr, "rutline-race: demo '%s' has no rider to replay\n", args_demo_file);
        ok = false;
    }
    demo_close();
    return ok;
}

void shut_down() {
    race_free();
    if (track_loaded) track_unload();
    world_destroy();
    world_close_dynamics();
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (int r = parse(argc, argv, &o)) return r < 0 ? 0 : 1;
    host_catch_quit_signals();

    std::string terrain = std::string("@") + o.track + "/terrain.hf";
    Stream* probe = stream_open(terrain.c_str(), "rb");
    if (!probe) {
        terrain += ".gz";
        probe = stream_open(terrain.c_str(), "rb");
    }
    if (!probe) {
        std::fprintf(stderr, "rutline-race: no track '%s'\n", o.track);
        return 1;
    }
    stream_close(probe);

    if (!world_init_dynamics()) return 1;
    world_create();
    lines_learn = 0;  // checks and benchmarks leave the learned lines alone
    const char* folders[] = {o.track, nullptr};
    menu_values_one_track(folders);
    menu_skill.current = o.skill;
    if (o.record) demo_record_file = o.record;
    args_demo_file = o.replay;
    // A race in place of a replay that cannot be played would pass for it;
    // checked before the race reset opens the recording.
    if (o.replay && !replay_playable(o.track)) {
        shut_down();
        return 1;
    }

    int lineup[RACE_SLOTS] = {};
    for (int s = 0; s < o.robots && s < RACE_SLOTS; s++) lineup[s] = GATE_ROBOT;
    // The shuffle of the roster is seeded with the tick count of the race
    // being ended.
    world_tick_count = int(o.seed);
    int duration = o.minutes > 0 ? int(o.minutes * 60 / world_tick_seconds) : 0;
    race_reset(lineup, o.replay ? 1 : 0, o.record ? 1 : 0, duration, o.minutes > 0 ? 0 : o.laps);
    if (!track_loaded) {
        std::fprintf(stderr, "rutline-race: track '%s' could not be loaded\n", o.track);
        return 1;
    }
    // The race reset said why the recording or the replay did not start.
    if ((o.record && !demo_record_stream) || (o.replay && !demo_play_stream)) {
        shut_down();
        return 1;
    }

    int first_learned_id = lines_next_id + 1;
    int riders = 0;
    Watch watch[RACE_SLOTS] = {};
    for (int s = 0; s < RACE_SLOTS; s++)
        if (race_bikes[s]) {
            riders++;
            const dReal* p = dBodyGetPosition(race_bikes[s]->bodies[BIKE_BODY_FRAME]);
            watch[s] = {float(p[0]), float(p[2]), 0, 0, {0, 0}, 0};
        }
    bool bad = false;
    incidents_watch_begin();
    int limit = int(o.max_minutes * 60 / world_tick_seconds);
    auto wall0 = std::chrono::steady_clock::now();
    auto shown = wall0;
    bool progress_shown = false;
    while (!race_results_final && world_tick_count < limit && !host_quit_signal()) {
        world_step();
        incidents_watch_tick();
        int finished = 0;
        for (int s = 0; s < RACE_SLOTS; s++) {
            Bike* b = race_bikes[s];
            if (!b) continue;
            finished += b->finished != 0;
            const dReal* p = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]);
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
                bad = true;
                continue;
            }
            Watch& w = watch[s];
            float dx = float(p[0]) - w.x, dz = float(p[2]) - w.z;
            if (dx * dx + dz * dz > 100 || b->finished || world_tick_count < race_start_tick) {
                w.x = float(p[0]), w.z = float(p[2]);
                w.since = world_tick_count;
            } else {
                if (world_tick_count - w.since > w.longest) {
                    w.longest = world_tick_count - w.since;
                    w.where[0] = w.x, w.where[1] = w.z;
                    w.from = w.since;
                }
            }
        }
        if ((world_tick_count & 127) == 0) {
            auto now = std::chrono::steady_clock::now();
            if (now - wall0 > std::chrono::seconds(3) && now - shown > std::chrono::milliseconds(500)) {
                std::fprintf(stderr, "\r%s simulated, %d of %d finished ", clock_text(world_tick_count).c_str(),
                             finished, riders);
                shown = now;
                progress_shown = true;
            }
        }
    }
    if (progress_shown) std::fprintf(stderr, "\n");
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();

    int finished = 0;
    for (int s = 0; s < RACE_SLOTS; s++)
        if (race_bikes[s] && race_bikes[s]->finished) finished++;
    // A race that did not end shows the riders finished so far in the live
    // standings.
    if (int sig = host_quit_signal()) std::fprintf(stderr, "rutline-race: stopped by signal %d\n", sig);
    {
        const StandingsRow* rows = race_results_final ? race_results : race_standings;
        for (int r = 0; r < race_standings_count; r++) {
            const StandingsRow& row = rows[r];
            Bike* b = race_bikes[row.slot];
            if (!b || !b->finished) continue;
            int penalty = race_cutting_penalty(b);
            std::printf("%d %d %s %d %s %.3f\n", r + 1, row.slot, bike_get_model_name(b),
                        race_laps_of_gates(row.gates_passed), clock_text(row.last_gate_tick - race_start_tick).c_str(),
                        double(penalty) * world_tick_seconds);
        }
    }
    double simulated = double(world_tick_count) * world_tick_seconds;
    std::printf("finished %d of %d in %.1f simulated s at %.0f ticks/s\n", finished, riders, simulated,
                wall > 0 ? double(world_tick_count) / wall : 0.0);
    int worst = 0, worst_slot = -1;
    for (int s = 0; s < RACE_SLOTS; s++)
        if (race_bikes[s] && watch[s].longest > worst) worst = watch[s].longest, worst_slot = s;
    if (worst_slot >= 0)
        std::fprintf(stderr, "longest stop: %.1f s (slot %d at %.0f %.0f from %.1f s)\n",
                     double(worst) * world_tick_seconds, worst_slot, watch[worst_slot].where[0],
                     watch[worst_slot].where[1], double(watch[worst_slot].from) * world_tick_seconds);
    else
        std::fprintf(stderr, "longest stop: 0.0 s (slot -1)\n");
    std::fprintf(stderr, "positions: %s\n", bad ? "NOT FINITE" : "finite");
    incidents_watch_end();
    std::fprintf(stderr, "incidents: %d, with no other bike within %.0f ft: %d, put-backs: %d\n",
                 incidents_tally.incidents, double(INCIDENTS_NEAR_FEET), incidents_tally.alone, autopilot_put_backs);
    // Lines accepted from riders that are not robots during this race, and
    // robots riding them.
    int learned = 0, ridden = 0;
    for (size_t i = 0; i < lines_segment_count * LINE_ENTRIES; i++)
        if (lines_cache[i].count > 0 && lines_cache[i].id >= first_learned_id) {
            learned++;
            ridden += lines_cache[i].last_used_tick > 0;
        }
    std::fprintf(stderr, "learned lines: %d, taken by robots: %d\n", learned, ridden);
    std::fflush(stdout);

    // A recording that stopped on a failed write, or whose close failed, is
    // not the one asked for.
    shut_down();
    if (o.record && demo_recording_lost) return 1;
    if (!race_results_final || host_quit_signal()) return 2;
    return bad ? 2 : 0;
}
