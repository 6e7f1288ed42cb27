#include "race/lines.h"

#include "race/race.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "race/race.h"
#include "resources/fs.h"
#include "resources/scan.h"
#include "resources/stream.h"
#include "resources/util.h"
#include "track/gates.h"

const char* const lines_file_names[LINES_SKILL_COUNT] = {"lines_novice", "lines_amateur", "lines_expert"};
int lines_loaded_skill = -1;
int lines_learn = 1;

namespace {

constexpr int FAIL_PENALTY = 640;  // 5 s in ticks
constexpr int NEVER_USED = -1000000;
static_assert(NEVER_USED >= RACE_TICK_LIMIT - INT_MAX, "the race clock holds the ticks since a line was never used");

// The last read found a file but refused it; the empty cache must not
// replace that file until something has been learned.
int lines_file_refused = 0;

// Narrows the 64-bit sums of the scoring code; an out-of-range value sticks at the int limit
// instead of wrapping to a score that would rank as excellent.
int clamp_int(int64_t v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v); }

float dist2(const LinePoint& a, const LinePoint& b) {
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

bool cache_used(void) {
    for (size_t i = 0; i < lines_segment_count * LINE_ENTRIES; i++)
        if (lines_cache[i].count > 0) return true;
    return false;
}

// Halves the statistics until they are within bounds while keeping the mean times and, roughly,
// the failure rate. The mean is taken first and multiplied back: 5 tests with sum_time2 120000
// give a mean of 24000, so 2 tests with 48000 remain. Newer results then weigh more against the
// shortened history.
void entry_age(LineCacheEntry* e) {
    while (e->sum_time2 > 100000 || e->tests > 65535 || e->failures > 65535) {
        // Nothing is left to halve here. A single test whose time alone exceeds the bound would
        // otherwise loop forever.
        if (e->tests < 2 && e->failures == 0) break;
        // With 0 or 1 tests the sums stay as they are: halving would leave no test to divide by,
        // and 0 would already be a division by zero. Failures still shrink below, so the loop
        // ends.
        if (e->tests / 2 != 0) {
            int half = e->tests / 2;
            e->sum_time = (e->sum_time / e->tests) * half;
            e->sum_time2 = (e->sum_time2 / e->tests) * half;
            e->tests = half;
        }
        e->failures /= 2;
    }
}

// Some piece of a's polyline crosses some piece of b's (both ways).
bool lines_cross(const LineCacheEntry& a, const LineCacheEntry& b) {
    for (int i = 0; i + 1 < a.count; i++) {
        const LinePoint* a0 = &a.points[i];
        const LinePoint* a1 = &a.points[i + 1];
        for (int j = 0; j + 1 < b.count; j++) {
            const LinePoint* b0 = &b.points[j];
            const LinePoint* b1 = &b.points[j + 1];
            // One call only shows that b's piece straddles the endless line through a's piece. The
            // pieces themselves meet when the test also holds with the roles swapped.
            if (lines_segments_cross(a0, a1, b0, b1) && lines_segments_cross(b0, b1, a0, a1)) return true;
        }
    }
    return false;
}

// The crossing candidate of one prune pass, -1 when no line crosses another.
int prune_candidate(LineCacheEntry* seg) {
    int best = -1, best_crosses = 0;
    for (size_t a = 0; a < LINE_ENTRIES; a++) {
        // A free slot has no points, and a single point forms no piece that could cross anything.
        if (seg[a].count < 2) continue;
        // Counts the other lines crossed, not the crossing points, so two lines that weave through
        // each other several times add just one.
        int crosses = 0;
        for (size_t b = 0; b < LINE_ENTRIES; b++)
            if (b != a && seg[b].count >= 2 && lines_cross(seg[a], seg[b])) crosses++;
        if (crosses < 1) continue;
        if (crosses > best_crosses) {
            best = int(a);
            best_crosses = crosses;
        } else if (crosses == best_crosses) {
            const LineCacheEntry& c = seg[best];
            const LineCacheEntry& e = seg[a];
            bool replace;
            if (e.tests > 0 && c.tests <= 0)
                replace = true;
            else if (e.tests > 0 && c.tests > 0)
                replace = e.sum_time2 / e.tests < c.sum_time2 / c.tests;
            else if (e.tests <= 0 && c.tests <= 0)
                replace = e.rec_time2 < c.rec_time2;
            else
                replace = false;
            if (replace) best = int(a);
        }
    }
    return best;
}

}  // namespace

// Later laps share the slots of the normal lap. With A = 5 and B = 4, segment 11 becomes 5 + (11 -
// 5) % 4 = 7. The check on b avoids a modulo by zero. A result of 0 is also a valid index, so
// callers learn about missing storage from lines_segment.
size_t lines_cache_index(int segment) {
    size_t a = gates_first_lap_real, b = gates_normal_lap_real;
    if (!lines_cache || segment < 0) return 0;
    size_t k = size_t(segment);
    if (k < a) return k;
    if (b == 0) return 0;
    return a + (k - a) % b;
}

LineCacheEntry* lines_segment(size_t cache_index) {
    if (!lines_cache || cache_index >= lines_segment_count) return nullptr;
    return &lines_cache[cache_index * LINE_ENTRIES];
}

LineCacheEntry* lines_find_id(size_t cache_index, int id) {
    LineCacheEntry* seg = lines_segment(cache_index);
    // Id 0 marks a cleared entry and, in a plan, the lack of a line, so it must not match
    // anything.
    if (!seg || id == 0) return nullptr;
    for (size_t i = 0; i < LINE_ENTRIES; i++)
        if (seg[i].count > 0 && seg[i].id == id) return &seg[i];
    return nullptr;
}

size_t lines_used_count(const LineCacheEntry* segment) {
    size_t n = 0;
    for (size_t i = 0; i < LINE_ENTRIES; i++)
        if (segment[i].count > 0) n++;
    return n;
}

// Can be repeated on the same entry, since points becomes null and freeing null does nothing. The
// entry must hold either null or an owned allocation beforehand; pointers into its points are
// invalid afterwards.
void lines_entry_clear(LineCacheEntry* e) {
    std::free(e->points);
    e->points = nullptr;
    e->count = 0;
    e->rec_time = e->rec_time2 = LINE_TIME_NONE;
    e->tests = 0;
    e->best_time = e->best_time2 = LINE_TIME_NONE;
    e->sum_time = e->sum_time2 = 0;
    e->failures = 0;
    e->id = 0;
}

void lines_clear_all(void) {
    if (!lines_cache) return;
    for (size_t i = 0; i < lines_segment_count * LINE_ENTRIES; i++) lines_entry_clear(&lines_cache[i]);
}

void lines_forget_use(void) {
    if (!lines_cache) return;
    for (size_t i = 0; i < lines_segment_count * LINE_ENTRIES; i++) lines_cache[i].last_used_tick = NEVER_USED;
}

// A tested line scores its mean time plus the penalty scaled by its failure rate: sum_time2 4000
// over 4 tests with 1 failure gives 1000 + 640 / 5 = 1128. Without tests the recorded time is
// raised by a quarter, and one failure or more adds the full penalty: 1000 becomes 1250, or 1890
// after a failure.
int lines_expected_time(const LineCacheEntry* e) {
    if (e->tests > 0) {
        int64_t t = int64_t(e->sum_time2) / e->tests;
        int64_t all = int64_t(e->tests) + e->failures;
        if (all > 0) t += int64_t(FAIL_PENALTY) * e->failures / all;
        return clamp_int(t);
    }
    int64_t t = int64_t(e->rec_time2) * 5 / 4;
    if (e->failures > 0) t += FAIL_PENALTY;
    return clamp_int(t);
}

// The used line with the highest adjusted score goes; on a tie the lower index is kept as victim.
// The scores are completed first because the protection of proven lines depends on the count over
// the whole segment.
int lines_pick_victim(LineCacheEntry segment[LINE_ENTRIES]) {
    int score[LINE_ENTRIES];
    size_t proven = 0;
    for (size_t i = 0; i < LINE_ENTRIES; i++) {
        const LineCacheEntry& e = segment[i];
        score[i] = lines_expected_time(&e);
        if (e.failures < e.tests) proven++;
        bool neighbour = false;
        if (e.count > 0)
            for (size_t j = 0; j < LINE_ENTRIES && !neighbour; j++)
                neighbour = j != i && segment[j].count > 0 && dist2(e.points[0], segment[j].points[0]) < 4;
        // A line that starts 2 feet or more from the others covers ground they don't, so its score
        // drops by a quarter and it outlasts slightly faster lines: 1000 counts as 750.
        if (!neighbour) score[i] = score[i] * 3 / 4;
    }
    int victim = -1;
    for (size_t i = 0; i < LINE_ENTRIES; i++) {
        const LineCacheEntry& e = segment[i];
        if (e.count <= 0) continue;
        // While fewer than 23 lines have more tests than failures, those lines are spared and an
        // unproven one must go. If the used lines are all proven, the result is -1.
        if (proven < 23 && e.failures < e.tests) continue;
        if (victim < 0 || score[i] > score[victim]) victim = int(i);
    }
    return victim;
}


// The numbers go into locals first, and the entry takes them over only after the whole point list
// was read and found finite. A malformed entry thus leaves e unchanged, while a point that cannot
// be parsed clears it.
int lines_read_entry(Stream* s, LineCacheEntry* e) {
    int v[9];
    if (stream_scanf(s, " %d %d %d %d %d %d %d %d %d ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                     &v[8]) != 9)
        return -1;
    int count = v[0];
    // A count beyond any real lap, or below 0, leaves nothing to skip by.
    if (count < 0 || size_t(count) > LINES_MAX_POINTS) return -1;
    bool malformed = count < 2;
    for (int i = 1; i < 9; i++)
        if (v[i] < 0) malformed = true;
    if (!e || malformed) {
        // The points are consumed even though they are not wanted; otherwise the next read would
        // take them for the following entry's numbers.
        for (int i = 0; i < count; i++) {
            float f[5];
            if (stream_scanf(s, " [ %f %f %f ] %f %f ", &f[0], &f[1], &f[2], &f[3], &f[4]) != 5) return -1;
        }
        return malformed ? 0 : 1;
    }
    LinePoint* pts = static_cast<LinePoint*>(xmalloc(size_t(count) * sizeof(LinePoint)));
    bool finite = true;
    for (int i = 0; i < count; i++) {
        LinePoint& p = pts[i];
        if (stream_scanf(s, " [ %f %f %f ] %f %f ", &p.x, &p.y, &p.z, &p.speed, &p.lean) != 5) {
            std::free(pts);
            lines_entry_clear(e);
            return -1;
        }
        // A number beyond float's range reads as infinite: no line to follow,
        // and one the writer could not give back.
        finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) &&
                 std::isfinite(p.speed) && std::isfinite(p.lean);
    }
    if (!finite) {
        std::free(pts);
        return 0;
    }
    // The old points are released only now that their replacement is complete; from here the entry
    // owns pts.
    std::free(e->points);
    e->points = pts;
    e->count = count;
    e->rec_time = v[1];
    e->rec_time2 = v[2];
    e->tests = v[3];
    e->best_time = v[4];
    e->best_time2 = v[5];
    e->sum_time = v[6];
    e->sum_time2 = v[7];
    e->failures = v[8];
    // The file holds no ids, so a line gets a new one at each load, and an id noted before the
    // load does not find it again.
    e->id = ++lines_next_id;
    entry_age(e);
    return 1;
}

int lines_read_file(void) {
    lines_file_refused = 0;
    if (!lines_cache || lines_loaded_skill < 0 || lines_loaded_skill >= LINES_SKILL_COUNT) return 0;
    const char* name = lines_file_names[lines_loaded_skill];
    TrackPath path(name);
    Stream* s = stream_open(path.text, "rb");
    if (!s) return 0;
    int segments = 0;
    // The negative test must come before the cast, which would turn -1 into a huge unsigned
    // number. A different segment count means the lines belong to another gate layout.
    if (stream_scanf(s, "ct03 %d ", &segments) != 1 || segments < 0 || size_t(segments) != lines_segment_count) {
        std::fprintf(stderr, "'%s': not a lines file of this track, ignored\n", path.text);
        lines_file_refused = 1;
        stream_close(s);
        return 0;
    }
    bool broken = false;
    for (size_t k = 0; k < lines_segment_count && !broken; k++) {
        int c = 0;
        if (stream_scanf(s, " %d ", &c) != 1 || c < 0) break;
        if (args_debug) std::fprintf(stderr, "%d: %d\n", int(k), c);
        LineCacheEntry* seg = lines_segment(k);
        for (int j = 0; j < c; j++) {
            // Entries past the last slot are read with a null target, which keeps the stream in
            // step for the next segment. A malformed entry returns 0 and just leaves its slot
            // free; only -1 stops the reading.
            if (lines_read_entry(s, size_t(j) < LINE_ENTRIES ? &seg[j] : nullptr) < 0) {
                broken = true;
                break;
            }
        }
    }
    if (broken) std::fprintf(stderr, "'%s': damaged, keeping the lines read before the damage\n", path.text);
    stream_close(s);
    return 1;
}

int lines_write_stream(Stream* s) {
    if (!lines_cache) return 0;
    bool ok = stream_printf(s, "ct03 %d\n", int(lines_segment_count)) > 0;
    for (size_t k = 0; k < lines_segment_count && ok; k++) {
        const LineCacheEntry* seg = lines_segment(k);
        // This count tells the reader how many entries follow, so it must use the same test, count
        // above 0, as the loop below that skips free slots.
        ok = stream_printf(s, "%d\n", int(lines_used_count(seg))) > 0;
        for (size_t j = 0; j < LINE_ENTRIES && ok; j++) {
            const LineCacheEntry& e = seg[j];
            if (e.count <= 0) continue;
            ok = stream_printf(s, "%d %d %d %d %d %d %d %d %d\n", e.count, e.rec_time, e.rec_time2, e.tests,
                               e.best_time, e.best_time2, e.sum_time, e.sum_time2, e.failures) > 0;
            for (int i = 0; i < e.count && ok; i++) {
                const LinePoint& p = e.points[i];
                ok = stream_printf(s, "[%f %f %f] %f %f\n", p.x, p.y, p.z, p.speed, p.lean) > 0;
            }
        }
    }
    return ok ? 1 : 0;
}

int lines_write_file(const char* name) {
    if (!lines_learn || !lines_cache || !name) return 0;
    if (lines_file_refused && !cache_used()) return 0;
    // The first data folder that takes it gets the new version, as with any
    // "@" write; it replaces the old file only once written in full.
    std::string path = std::string("@") + (track_name ? track_name : "") + "/" + name;
    Stream* s = stream_open(path.c_str(), "=wb");
    if (!s) {
        std::fprintf(stderr, "Can't open '%s'\n", name);
        return 0;
    }
    bool ok = lines_write_stream(s);
    // A partly written file must not replace the good one, so it is discarded. Otherwise the
    // result of closing still decides whether the save succeeded.
    if (!ok) stream_discard(s);
    else ok = stream_close(s);
    if (!ok) {
        std::fprintf(stderr, "Error writing '%s'\n", name);
        return 0;
    }
    // The file now holds this cache's own format and segment count, so there is no refused file
    // left to protect.
    lines_file_refused = 0;
    return 1;
}

int lines_save_loaded(void) {
    // Keeps the index into lines_file_names in range; -1, no skill loaded, ends here.
    if (lines_loaded_skill < 0 || lines_loaded_skill >= LINES_SKILL_COUNT) return 0;
    return lines_write_file(lines_file_names[lines_loaded_skill]);
}

void lines_prune(void) {
    if (!lines_cache) return;
    for (size_t k = 0; k < gates_first_lap_real && k < lines_segment_count; k++) {
        LineCacheEntry* seg = lines_segment(k);
        // A round removes up to two lines. As a segment has 45 slots, one round is the most that
        // runs: u goes from 45 to 43 or from 44 to 42, both below the limit.
        for (size_t u = lines_used_count(seg); u >= 44; u -= 2) {
            int c = prune_candidate(seg);
            if (c >= 0) lines_entry_clear(&seg[c]);
            // Chosen after the crossing line is cleared, so that the freed slot is skipped and
            // neither counts as proven nor as a neighbour.
            int v = lines_pick_victim(seg);
            if (v >= 0) lines_entry_clear(&seg[v]);
        }
    }
}
