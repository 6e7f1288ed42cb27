/*
 * Turns a track's timing-gate text into the global start places, checkpoints and lap lists, and
 * writes those globals back as the same text. Loading reads the sections in a fixed order, keeping
 * checkpoints and lap entries in local vectors until everything has passed its checks. Start
 * places go straight into the globals as they are read, each with a bar statue. Saving relies on
 * the same section order, so its output can be loaded again.
 */
#include "track/gates.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "resources/scan.h"
#include "resources/stream.h"
#include "resources/util.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track/track.h"

size_t gates_start_count;
float gates_start_points[GATES_MAX_START][3];
float gates_start_headings[GATES_MAX_START];
// Index returned by statue_add for each start place's bar; gates_free resets every slot to -1.
int gates_start_bar_statues[GATES_MAX_START];
Checkpoint* gates_checkpoints;
size_t gates_checkpoint_count;
// Both laps share this array: the first lap's entries, then the normal lap's from index
// gates_first_lap_count on.
int* gates_lap_sequence;
size_t gates_first_lap_count;
size_t gates_normal_lap_count;
// The real counts leave out entries of GATES_PASS_ONLY or more, so they can be smaller than the
// list lengths above.
size_t gates_first_lap_real;
size_t gates_normal_lap_real;

namespace {

bool gates_read_token(Stream* s, char token[81]) {
    // A failed read leaves an empty token, which matches no section name. The 81 bytes hold 80
    // characters and the terminator.
    token[0] = '\0';
    return stream_scanf(s, " %80s ", token) == 1;
}

// Up to GATES_MAX_LAP_ENTRIES integers; returns how many of them are real gates.
size_t gates_read_lap_list(Stream* s, std::vector<int>& out) {
    size_t real = 0;
    for (size_t n = 0; n < GATES_MAX_LAP_ENTRIES; n++) {
        int v;
        // The first word that is not an integer ends the list, as "normallap:" does after the
        // first lap; the caller then reads it as the next token.
        if (stream_scanf(s, "%d", &v) != 1) break;
        out.push_back(v);
        if (v < GATES_PASS_ONLY) real++;
    }
    return real;
}

// Every lap entry must name an existing checkpoint.
bool gates_lap_entries_valid(const std::vector<int>& seq, size_t checkpoints) {
    for (int v : seq) {
        // A pass-only entry carries its checkpoint as an offset: GATES_PASS_ONLY + 4 names
        // checkpoint 4. With 5 checkpoints, only 0 to 4 are accepted in either form.
        long k = v >= GATES_PASS_ONLY ? long(v) - GATES_PASS_ONLY : long(v);
        if (k < 0 || size_t(k) >= checkpoints) {
            std::fprintf(stderr, "Bad timing gates: lap entry %d names no checkpoint\n", v);
            return false;
        }
    }
    return true;
}

constexpr const char* GATES_BAD = "Bad timing gates";

bool gates_start_in_range(size_t n, float x, float y, float z, float* a) {
    const std::string item = "start place " + std::to_string(n);
    return terrain_check_point(track_terrain, GATES_BAD, item.c_str(), x, y, z, true) &&
           terrain_check_heading(GATES_BAD, item.c_str(), "heading", a);
}

bool gates_checkpoint_in_range(size_t n, const Checkpoint& c) {
    const std::string item = "checkpoint " + std::to_string(n);
    const float L = TERRAIN_EXTENT_LIMIT;
    return terrain_check_value(GATES_BAD, item.c_str(), "radius", c.radius, 0.0f, L) &&
           terrain_check_point(track_terrain, GATES_BAD, item.c_str(), c.x, c.y, c.z, false) &&
           terrain_check_value(GATES_BAD, item.c_str(), "direction x", c.dx, -L, L) &&
           terrain_check_value(GATES_BAD, item.c_str(), "direction y", c.dy, -L, L) &&
           terrain_check_value(GATES_BAD, item.c_str(), "direction z", c.dz, -L, L);
}

}  // namespace

// Also works before any load, since the globals start out zero and free accepts null. Old start
// points and headings stay in their arrays, hidden by the zero count.
void gates_free(void) {
    std::free(gates_checkpoints);
    std::free(gates_lap_sequence);
    gates_checkpoints = nullptr;
    gates_lap_sequence = nullptr;
    gates_checkpoint_count = 0;
    gates_first_lap_count = gates_normal_lap_count = 0;
    gates_first_lap_real = gates_normal_lap_real = 0;
    gates_start_count = 0;
    for (int& s : gates_start_bar_statues) s = -1;
}

int gates_load(const char* path) {
    // Old gates go before the file is opened, so a failed open leaves none behind.
    gates_free();
    Stream* s = stream_open(path, "rb");
    if (!s) return 0;
    char token[81];
    gates_read_token(s, token);
    // This section is optional: without it, the same token is tested against "checkpoints:" below.
    if (std::strcmp(token, "startinggate:") == 0) {
        size_t n = 0;
        float x, y, z, a;
        while (n < GATES_MAX_START && stream_scanf(s, " [ %f %f %f ] %f ", &x, &y, &z, &a) == 4) {
            // A start out of range ends the section like an unreadable one,
            // and the rest of the file is not trusted: no gates.
            if (!gates_start_in_range(n, x, y, z, &a)) {
                // Places before the bad one stay counted: if the third fails, n is 2.
                gates_start_count = n;
                stream_close(s);
                return 0;
            }
            gates_start_points[n][0] = x;
            gates_start_points[n][1] = y;
            gates_start_points[n][2] = z;
            gates_start_headings[n] = a;
            // The bar is shifted 3 units against (sin a, cos a): heading 0 puts it at z - 3.
            size_t bar = statue_add(x - 3.0f * std::sin(a), y, z - 3.0f * std::cos(a), a, "@startgate.zn",
                                    "@startgate.ppm", "@startgate.shp");
            gates_start_bar_statues[n] = int(bar);
            n++;
        }
        gates_start_count = n;
        gates_read_token(s, token);
    }
    if (std::strcmp(token, "checkpoints:") != 0) {
        stream_close(s);
        return 0;
    }
    std::vector<Checkpoint> cps;
    Checkpoint c{};
    while (cps.size() < GATES_MAX_CHECKPOINTS &&
           stream_scanf(s, "%f [ %f %f %f ] [ %f %f %f ] ", &c.radius, &c.x, &c.y, &c.z, &c.dx, &c.dy, &c.dz) == 7) {
        // Not part of the file, so it is set here for each checkpoint.
        c.flagged = 0;
        if (!gates_checkpoint_in_range(cps.size(), c)) {
            stream_close(s);
            return 0;
        }
        cps.push_back(c);
    }
    std::vector<int> seq;
    size_t first_real = 0, normal_real = 0, first_count = 0;
    gates_read_token(s, token);
    if (std::strcmp(token, "firstlap:") == 0) {
        first_real = gates_read_lap_list(s, seq);
        // Must be taken before the normal lap is appended to the same vector. With 6 first-lap
        // entries and 15 in total, normal_count below becomes 9.
        first_count = seq.size();
        gates_read_token(s, token);
    }
    if (std::strcmp(token, "normallap:") == 0) normal_real = gates_read_lap_list(s, seq);
    stream_close(s);
    size_t normal_count = seq.size() - first_count;

    // Both laps need at least one real gate, so a lap of pass-only entries is refused. Nothing has
    // been allocated yet, so returning here leaves checkpoints and laps empty.
    if (cps.empty() || first_count == 0 || normal_count == 0 || first_real == 0 || normal_real == 0 ||
        !gates_lap_entries_valid(seq, cps.size()))
        return 0;
    gates_checkpoints = static_cast<Checkpoint*>(xmalloc(cps.size() * sizeof(Checkpoint)));
    std::memcpy(gates_checkpoints, cps.data(), cps.size() * sizeof(Checkpoint));
    gates_checkpoint_count = cps.size();
    gates_lap_sequence = static_cast<int*>(xmalloc(seq.size() * sizeof(int)));
    std::memcpy(gates_lap_sequence, seq.data(), seq.size() * sizeof(int));
    gates_first_lap_count = first_count;
    gates_normal_lap_count = normal_count;
    gates_first_lap_real = first_real;
    gates_normal_lap_real = normal_real;
    // Sized by the real gates of both laps together; pass-only entries get no share.
    track_lines_create(first_real + normal_real);
    if (track_options.debug)
        std::fprintf(stderr, "Found %zu timing gates, first lap has %zu gates, normal lap has %zu\n",
                     gates_checkpoint_count, gates_first_lap_count, gates_normal_lap_count);
    return 1;
}

int gates_save(void) {
    Stream* s = track_open_writer("timing_gates");
    if (!s) return 0;
    bool ok = true;
    // One failed write clears ok for good; later writes still run, and the writer is closed with
    // the result.
    auto put = [&](int r) { ok &= r > 0; };
    if (gates_start_count > 0) {
        put(stream_printf(s, "startinggate:\n"));
        for (size_t i = 0; i < gates_start_count; i++) {
            const float* p = gates_start_points[i];
            put(stream_printf(s, "[%f %f %f]", p[0], p[1], p[2]));
            put(stream_printf(s, " %f\n", gates_start_headings[i]));
        }
    }
    if (gates_checkpoint_count > 0) {
        put(stream_printf(s, "checkpoints:\n"));
        for (size_t i = 0; i < gates_checkpoint_count; i++) {
            const Checkpoint& c = gates_checkpoints[i];
            put(stream_printf(s, "%f ", c.radius));
            put(stream_printf(s, "[%f %f %f]", c.x, c.y, c.z));
            put(stream_printf(s, " "));
            put(stream_printf(s, "[%f %f %f]", c.dx, c.dy, c.dz));
            put(stream_printf(s, "\n"));
        }
    }
    const char* names[2] = {"firstlap:\n", "normallap:\n"};
    const size_t counts[2] = {gates_first_lap_count, gates_normal_lap_count};
    const size_t offsets[2] = {0, gates_first_lap_count};
    for (int k = 0; k < 2; k++) {
        // An empty lap gets no heading at all.
        if (counts[k] == 0 || !gates_lap_sequence) continue;
        const int* list = gates_lap_sequence + offsets[k];
        put(stream_printf(s, "%s", names[k]));
        for (size_t i = 0; i < counts[k]; i++) put(stream_printf(s, "%d ", list[i]));
        put(stream_printf(s, "\n"));
    }
    return track_close_writer(s, ok, "timing_gates");
}
