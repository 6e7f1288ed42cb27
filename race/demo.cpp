#include "race/demo.h"

#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "race/bike.h"
#include "race/bike_models.h"
#include "race/bike_setup.h"
#include "race/menu_values.h"
#include "race/race.h"
#include "race/world.h"
#include "resources/fs.h"
#include "resources/stream.h"
#include "resources/util.h"
#include "track/terrain.h"
#include "track/track.h"

Stream* demo_record_stream = nullptr;
Stream* demo_play_stream = nullptr;
int demo_rider_count = 0;
const char* demo_track_name = nullptr;
const char* demo_bike_names[DEMO_MAX_RIDERS];
char demo_numbers[DEMO_MAX_RIDERS][4];
uint64_t demo_header_size = 0;
int demo_rider_slots[DEMO_MAX_RIDERS] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
};
const char* demo_record_file = DEMO_DEFAULT_FILE;
int demo_recording_lost = 0;

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr size_t DEMO_LINE_BYTES = 1024;  // 1023 bytes and the terminator
constexpr int DEFAULT_START_TICK = int(14 / world_tick_seconds);

const char* play_path() { return args_demo_file ? args_demo_file : DEMO_DEFAULT_FILE; }

// Run before each header read and after a failed one, so that names from an earlier demo never
// remain beside a new rider count.
void clear_names() {
    demo_track_name = nullptr;
    for (int i = 0; i < DEMO_MAX_RIDERS; i++) {
        demo_bike_names[i] = nullptr;
        demo_numbers[i][0] = '\0';
    }
}

// A whole line ending in a line feed, stripped of it; false otherwise.
bool read_line(Stream* s, char* buf) {
    // A line that fills the buffer without its line feed is refused rather than split, as its rest
    // would otherwise be taken for the next line. The longest accepted line has 1022 characters
    // before the line feed.
    if (!stream_gets(s, buf, DEMO_LINE_BYTES)) return false;
    size_t n = std::strlen(buf);
    if (n == 0 || buf[n - 1] != '\n') return false;
    buf[n - 1] = '\0';
    return true;
}

// The numbers of the first line, read as "RT04 %d %d %d %d" reads them but
// wide, so that a number past an int is seen as it is written.  Returns how
// many were read; each keeps its text for the messages.
struct HeaderNumber {
    long long value;
    std::string text;
};

int scan_header(const char* line, HeaderNumber out[4]) {
    if (std::strncmp(line, "RT04", 4) != 0) return 0;
    const char* p = line + 4;
    int n = 0;
    for (; n < 4; n++) {
        while (std::isspace((unsigned char)*p)) p++;
        char* end = nullptr;
        long long v = std::strtoll(p, &end, 10);
        if (end == p) break;
        out[n] = {v, std::string(p, size_t(end - p))};
        p = end;
    }
    return n;
}

// What the race can take of each number.  Ticks must be ones the race clock
// reaches; the laps stay below RACE_UNKNOWN, which marks a final lap not yet
// known (a timed race also adds them to the leader's laps).  A negative
// rider count is a race of replayed riders only.
struct HeaderField {
    const char* name;
    long long lo, hi;
};
constexpr HeaderField HEADER_FIELDS[4] = {
    {"rider count", INT_MIN, DEMO_RIDER_LIMIT},
    {"race duration", 0, RACE_TICK_LIMIT},
    {"laps", 0, RACE_UNKNOWN - 1},
    {"start tick", 0, RACE_TICK_LIMIT},
};

// Puts playback back to the state of no demo, and returns 0 so that the header reader can return
// its result directly.
int fail_header(const char* path, const char* why) {
    std::fprintf(stderr, "Can't play demo '%s': %s\n", path, why);
    clear_names();
    stream_close(demo_play_stream);
    demo_play_stream = nullptr;
    demo_rider_count = 0;
    return 0;
}

// floor(f * top) of a fraction clamped to 0..1; a value that is not finite
// packs as 0.
unsigned quantize(double f, unsigned top) {
    // Catches the NaN that fraction passes on, since converting NaN to unsigned is undefined.
    if (!std::isfinite(f)) return 0;
    if (f <= 0) return 0;
    if (f >= 1) return top;
    // Rounding is downward, so only a fraction of 1 gives top: 0.5 with top 255 is floor(127.5) =
    // 127.
    double v = std::floor(f * top);
    return v >= top ? top : unsigned(v);
}

double clampd(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// Fraction of [lo, hi] at v.
double fraction(double v, double lo, double hi) {
    if (!std::isfinite(v)) return NAN;
    return (clampd(v, lo, hi) - lo) / (hi - lo);
}

// Low byte first whatever the machine's byte order, so 0x012345 in three bytes is stored as 45 23
// 01. get reads the same order.
void put(unsigned char* p, unsigned v, int bytes) {
    for (int i = 0; i < bytes; i++) p[i] = (unsigned char)(v >> (8 * i));
}

unsigned get(const unsigned char* p, int bytes) {
    unsigned v = 0;
    for (int i = 0; i < bytes; i++) v |= unsigned(p[i]) << (8 * i);
    return v;
}

// Origin and size of the cube that positions are packed in. Pack and unpack must see the same
// terrain, or the replayed bikes shift and scale. An extent that is not positive becomes 1 to keep
// the division in fraction defined.
void terrain_scale(double* S, double* Y0) {
    *S = track_terrain->extent > 0 ? track_terrain->extent : 1;
    *Y0 = track_terrain->min_height;
}

// Unit vector of a model direction.
void unit(double out[3], const float a[3]) {
    double l = std::sqrt(double(a[0]) * a[0] + double(a[1]) * a[1] + double(a[2]) * a[2]);
    for (int i = 0; i < 3; i++) out[i] = l > 0 ? a[i] / l : 0;
}

void diff(float out[3], const float a[3], const float b[3]) {
    for (int i = 0; i < 3; i++) out[i] = a[i] - b[i];
}

// Body posed at parent's body point rel, rotated by parent's rotation times
// the rotation about axis by angle (axis NULL: parent's rotation).
void pose_from(dBodyID body, dBodyID parent, const double rel[3], const double* axis, double angle) {
    // The parent must already have its new pose, because both the point and the rotation are taken
    // from it.
    dVector3 p;
    dBodyGetRelPointPos(parent, rel[0], rel[1], rel[2], p);
    dBodySetPosition(body, p[0], p[1], p[2]);
    if (!axis) {
        dBodySetRotation(body, dBodyGetRotation(parent));
        return;
    }
    dMatrix3 turn, r;
    dRFromAxisAndAngle(turn, axis[0], axis[1], axis[2], angle);
    // With the turn as the right factor, the axis is read in the parent's own coordinates, not in
    // world ones.
    dMultiply0_333(r, dBodyGetRotation(parent), turn);
    dBodySetRotation(body, r);
}

// The demo file's identity against the places a writer of path may land.
bool same_file_as_play(const char* path) {
    if (!demo_play_stream || !demo_play_stream->file) return false;
    struct stat play;
    if (fstat(fileno(demo_play_stream->file), &play) != 0) return false;
    // Compares device and inode instead of names, so another spelling of the path or a link to the
    // demo is recognised too. A path that does not exist yet cannot match.
    auto same = [&](const std::string& p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0 && st.st_dev == play.st_dev && st.st_ino == play.st_ino;
    };
    // A leading @ stands for the search directories, so each of them is tried with the rest of the
    // path.
    if (path[0] != '@') return same(path);
    for (int i = 0; i < fs_search_dir_count(); i++)
        if (const char* dir = fs_search_dir(i))
            if (same(std::string(dir) + (path + 1))) return true;
    return false;
}

void stop_recording(const char* why) {
    std::fprintf(stderr, "Demo recording '%s' stopped: %s\n", demo_record_file, why);
    stream_close(demo_record_stream);
    demo_record_stream = nullptr;
    demo_recording_lost = 1;
}

}  // namespace

int demo_placed_riders(void) { return demo_rider_count < DEMO_MAX_RIDERS ? demo_rider_count : DEMO_MAX_RIDERS; }

int demo_replayed_riders(void) {
    int known = 0;
    for (int i = 0; i < demo_placed_riders(); i++) known += bike_models_find(demo_bike_names[i]) != nullptr;
    return known;
}

int demo_read_header(void) {
    clear_names();
    stream_close(demo_play_stream);
    const char* path = play_path();
    demo_play_stream = stream_open(path, "rb");
    demo_rider_count = 0;
    if (!demo_play_stream) {
        std::fprintf(stderr, "Can't open '%s'\n", path);
        return 0;
    }
    char line[DEMO_LINE_BYTES];
    if (!stream_gets(demo_play_stream, line, sizeof line)) return fail_header(path, "no header");
    HeaderNumber number[4];
    int got = scan_header(line, number);
    if (got < 3) return fail_header(path, "not an RT04 header");
    if (got < 4) number[3] = {DEFAULT_START_TICK, ""};
    for (int i = 0; i < got; i++) {
        const HeaderField& f = HEADER_FIELDS[i];
        if (number[i].value >= f.lo && number[i].value <= f.hi) continue;
        std::string why = std::string(f.name) + " " + number[i].text + " is outside " + std::to_string(f.lo) +
                          " to " + std::to_string(f.hi);
        return fail_header(path, why.c_str());
    }
    int riders = int(number[0].value), duration = int(number[1].value), laps = int(number[2].value);
    int start_tick = int(number[3].value);
    // A race of replayed riders only is recorded with no riders of its own.
    if (riders < 0) riders = 0;
    if (!read_line(demo_play_stream, line)) return fail_header(path, "no track line");
    demo_track_name = str_intern(line);
    for (int i = 0; i < riders; i++) {
        char bike[DEMO_LINE_BYTES], number[DEMO_LINE_BYTES];
        if (!read_line(demo_play_stream, bike) || !read_line(demo_play_stream, number))
            return fail_header(path, "rider lines missing");
        if (i >= DEMO_MAX_RIDERS) continue;  // their records are read and dropped
        demo_bike_names[i] = str_intern(bike);
        std::snprintf(demo_numbers[i], sizeof demo_numbers[i], "%.3s", number);
    }
    demo_header_size = stream_tell(demo_play_stream);
    demo_rider_count = riders;
    race_duration_ticks = duration;
    race_laps = laps;
    race_start_tick = start_tick;
    return 1;
}

int demo_track_known(const char* name) {
    if (!name || !name[0]) return 0;
    // When the list of main track folders is loaded it alone decides; otherwise a track counts as
    // known if its terrain file opens.
    if (main_track_folders && menu_track.count > 0) {
        for (int i = 0; i < menu_track.count; i++)
            if (main_track_folders[i] && std::strcmp(main_track_folders[i], name) == 0) return 1;
        return 0;
    }
    char* path = str_join("@", name, "/terrain.hf", nullptr);
    Stream* s = stream_open(path, "rb");
    std::free(path);
    stream_close(s);
    return s != nullptr;
}

int demo_start_recording(void) {
    demo_recording_lost = 0;
    if (same_file_as_play(demo_record_file)) {
        std::fprintf(stderr, "Can't record into '%s': it is the demo being played\n", demo_record_file);
        return 0;
    }
    demo_record_stream = stream_open(demo_record_file, "wb");
    if (!demo_record_stream) {
        std::fprintf(stderr, "Can't open '%s'\n", demo_record_file);
        return 0;
    }
    int riders = 0;
    for (int s = 0; s < RACE_SLOTS; s++)
        if (race_bikes[s] && race_slot_kinds[s] != SLOT_PLAYBACK) riders++;
    bool ok = stream_printf(demo_record_stream, "RT04 %d %d %d %d\n", riders, race_duration_ticks, race_laps,
                            race_start_tick) > 0;
    ok = ok && stream_printf(demo_record_stream, "%s\n", track_name ? track_name : "") > 0;
    for (int s = 0; ok && s < RACE_SLOTS; s++)
        if (race_bikes[s] && race_slot_kinds[s] != SLOT_PLAYBACK)
            ok = stream_printf(demo_record_stream, "%s\n%s\n", bike_get_model_name(race_bikes[s]),
                               bike_get_number_text(race_bikes[s])) > 0;
    if (!ok) {
        stop_recording("the header could not be written");
        return 0;
    }
    return 1;
}

void demo_write_records(void) {
    if (!demo_record_stream) return;
    for (int s = 0; s < RACE_SLOTS; s++) {
        if (!race_bikes[s] || race_slot_kinds[s] == SLOT_PLAYBACK) continue;
        unsigned char rec[DEMO_RECORD_SIZE];
        bike_pack_state(race_bikes[s], rec);
        if (stream_write(demo_record_stream, rec, sizeof rec) != sizeof rec) {
            stop_recording("write failed");
            return;
        }
    }
    if (stream_flush(demo_record_stream) != 0) stop_recording("write failed");
}

void demo_read_records(void) {
    if (!demo_play_stream) return;
    for (int i = 0; i < demo_rider_count; i++) {
        unsigned char rec[DEMO_RECORD_SIZE];
        if (stream_read(demo_play_stream, rec, sizeof rec) != sizeof rec) return;
        if (i >= DEMO_MAX_RIDERS) continue;
        int slot = demo_rider_slots[i];
        if (slot < 0 || slot >= RACE_SLOTS || !race_bikes[slot] || race_slot_kinds[slot] != SLOT_PLAYBACK)
            continue;
        bike_unpack_state(race_bikes[slot], rec);
    }
}

int demo_seek(int tick) {
    if (!demo_play_stream || tick < 0) return 0;
    // Every tick holds one record for each rider in the file, including those beyond
    // DEMO_MAX_RIDERS. With 3 riders, tick 10 starts 30 records after the header. The casts keep
    // the product in 64 bits.
    uint64_t offset = demo_header_size + uint64_t(tick) * uint64_t(demo_rider_count) * DEMO_RECORD_SIZE;
    return stream_seek(demo_play_stream, offset);
}

void demo_close(void) {
    stream_close(demo_play_stream);
    if (demo_record_stream && !stream_close(demo_record_stream)) {
        std::fprintf(stderr, "Demo recording '%s' is incomplete: closing it failed\n", demo_record_file);
        demo_recording_lost = 1;
    }
    demo_play_stream = demo_record_stream = nullptr;
    demo_rider_count = 0;
}

void bike_pack_state(const Bike* bike, unsigned char out[DEMO_RECORD_SIZE]) {
    double S, Y0;
    terrain_scale(&S, &Y0);
    const BikeModel& m = bike->model;
    const dReal* p = dBodyGetPosition(bike->bodies[BIKE_BODY_FRAME]);
    const dReal* q = dBodyGetQuaternion(bike->bodies[BIKE_BODY_FRAME]);
    // Three bytes give steps of S / 16777215, about 0.00006 for an extent of 1000. Positions
    // outside the cube are clamped to its faces.
    put(out + 0, quantize(fraction(p[0], 0, S), 0xFFFFFF), 3);
    put(out + 3, quantize(fraction(p[1], Y0, Y0 + S), 0xFFFFFF), 3);
    put(out + 6, quantize(fraction(p[2], 0, S), 0xFFFFFF), 3);
    for (int i = 0; i < 4; i++) put(out + 9 + 2 * i, quantize(fraction(q[i], -1, 1), 0xFFFF), 2);
    double steer = dJointGetHingeAngle(bike->joints[BIKE_JOINT_STEERING]);
    double swing = dJointGetHingeAngle(bike->joints[BIKE_JOINT_SWINGARM]);
    double fork = dJointGetSliderPosition(bike->joints[BIKE_JOINT_FORK]);
    double rider = dJointGetSliderPosition(bike->joints[BIKE_JOINT_RIDER]);
    double front = dJointGetHingeAngle(bike->joints[BIKE_JOINT_FRONT_AXLE]);
    double rear = dJointGetHingeAngle(bike->joints[BIKE_JOINT_REAR_AXLE]);
    // One byte over a quarter turn either way. Straight ahead packs as 127 and reads back as
    // -PI/1020, about -0.003 radians.
    out[17] = (unsigned char)quantize(fraction(steer, -PI / 4, PI / 4), 255);
    out[18] = (unsigned char)quantize(fraction(swing, -m.swingarm_travel, 0), 255);
    out[19] = (unsigned char)quantize(fraction(fork, -m.fork_travel, 0), 255);
    out[20] = (unsigned char)quantize(fraction(rider, m.rider_low, m.rider_high), 255);
    out[21] = (unsigned char)quantize(fraction(front, -PI, PI), 255);
    out[22] = (unsigned char)quantize(fraction(rear, -PI, PI), 255);
    int gear = bike->gear < 0 ? 0 : bike->gear > 7 ? 7 : bike->gear;
    double t = std::isfinite(bike->throttle) ? std::floor(double(bike->throttle) * 15) : 0;
    int throttle = t < 0 ? 0 : t > 15 ? 15 : int(t);
    // Gear in bits 0 to 2, the dab flag in bit 3, throttle in the upper four bits. Gear 2 with a
    // dab and throttle 0.5 gives 2 + 8 + 7 * 16 = 122, and the throttle reads back as 7/15.
    out[23] = (unsigned char)(gear | (bike->dab_amount > 0 ? 8 : 0) | (throttle << 4));
    double rpm = double(bike->engine_speed) * 60 / (2 * PI);
    put(out + 24, quantize(fraction(rpm, 0, 32768), 0xFFFF), 2);
}

void bike_unpack_state(Bike* bike, const unsigned char in[DEMO_RECORD_SIZE]) {
    const float h = world_tick_seconds;
    double S, Y0;
    terrain_scale(&S, &Y0);
    const BikeModel& m = bike->model;
    dVector3 old_pos[BIKE_BODY_COUNT];
    double old_quat[BIKE_BODY_COUNT][4];
    bool moving = world_tick_count > 0;
    // The old poses are copied by value before any body moves, since ODE returns pointers into the
    // body itself. On tick 0 there is no earlier pose to take velocities from.
    if (moving)
        for (int b = 0; b < BIKE_BODY_COUNT; b++) {
            const dReal* p = dBodyGetPosition(bike->bodies[b]);
            const dReal* q = dBodyGetQuaternion(bike->bodies[b]);
            for (int i = 0; i < 3; i++) old_pos[b][i] = p[i];
            for (int i = 0; i < 4; i++) old_quat[b][i] = q[i];
        }

    auto frac3 = [&](int at) { return get(in + at, 3) / 16777215.0; };
    auto frac1 = [&](int at) { return in[at] / 255.0; };
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    dBodySetPosition(frame, S * frac3(0), Y0 + S * frac3(3), S * frac3(6));
    dQuaternion fq;
    for (int i = 0; i < 4; i++) fq[i] = 2 * (get(in + 9 + 2 * i, 2) / 65535.0) - 1;
    // The four rounded components are no longer exactly of unit length; ODE normalises them here.
    dBodySetQuaternion(frame, fq);

    // Fork upper: about the steering axis.
    float v[3];
    double rel[3], axis[3];
    diff(v, m.steer_top, m.frame_pos);
    for (int i = 0; i < 3; i++) rel[i] = v[i];
    diff(v, m.steer_top, m.steer_bottom);
    unit(axis, v);
    // Parents are posed before children: frame, fork upper, fork lower, front wheel on one branch,
    // and swingarm, rear wheel on the other.
    pose_from(bike->bodies[BIKE_BODY_FORK_UPPER], frame, rel, axis, frac1(17) * PI / 2 - PI / 4);

    // Swingarm: about x through its pivot.
    double a = m.swingarm_travel * frac1(18) - m.swingarm_travel;
    float arm[3];
    diff(arm, m.swingarm_pos, m.swingarm_pivot);
    double ca = std::cos(a), sa = std::sin(a);
    // The swingarm body does not sit at its pivot, so its offset from the pivot is turned by the
    // same angle as the body, which keeps the pivot point fixed on the frame.
    double turned[3] = {arm[0], ca * arm[1] - sa * arm[2], sa * arm[1] + ca * arm[2]};
    for (int i = 0; i < 3; i++) rel[i] = m.swingarm_pivot[i] + turned[i] - m.frame_pos[i];
    const double x_axis[3] = {1, 0, 0};
    pose_from(bike->bodies[BIKE_BODY_SWINGARM], frame, rel, x_axis, a);

    // Fork lower: along the fork from the upper.
    double d = m.fork_travel * frac1(19) - m.fork_travel;
    float down[3];
    diff(down, m.steer_bottom, m.steer_top);
    double u[3];
    unit(u, down);
    // d runs from -fork_travel to 0, so the lower part only moves up towards the upper one from
    // its full length. With a travel of 0.2, byte 0 gives -0.2 and byte 255 gives 0.
    for (int i = 0; i < 3; i++) rel[i] = down[i] + d * u[i];
    pose_from(bike->bodies[BIKE_BODY_FORK_LOWER], bike->bodies[BIKE_BODY_FORK_UPPER], rel, nullptr, 0);

    // Rider: along its slider.
    double rq = m.rider_low + (m.rider_high - m.rider_low) * frac1(20);
    unit(u, m.rider_axis);
    for (int i = 0; i < 3; i++) rel[i] = m.rider_pos[i] + rq * u[i] - m.frame_pos[i];
    pose_from(bike->bodies[BIKE_BODY_RIDER], frame, rel, nullptr, 0);

    // Wheels: turned by -a about their axles.
    const double axle[3] = {-1, 0, 0};
    diff(v, m.front_wheel.axle_pos, m.steer_bottom);
    for (int i = 0; i < 3; i++) rel[i] = v[i];
    pose_from(bike->bodies[BIKE_BODY_FRONT_WHEEL], bike->bodies[BIKE_BODY_FORK_LOWER], rel, axle,
              frac1(21) * 2 * PI - PI);
    diff(v, m.rear_wheel.axle_pos, m.swingarm_pos);
    for (int i = 0; i < 3; i++) rel[i] = v[i];
    pose_from(bike->bodies[BIKE_BODY_REAR_WHEEL], bike->bodies[BIKE_BODY_SWINGARM], rel, axle,
              frac1(22) * 2 * PI - PI);

    unsigned bits = in[23];
    float throttle = float(bits >> 4) / 15.0f;
    bike->throttle = throttle < 0 ? 0 : throttle > 1 ? 1 : throttle;
    // The record holds only a flag, so the amount is eased: it falls by 4h per record and gains 8h
    // when the flag is set, a net rise of 4h away from the limits 0 and 1.
    bike->dab_amount = std::fmax(bike->dab_amount - 4 * h, 0.0f);
    if (bits & 8) bike->dab_amount = std::fmin(bike->dab_amount + 8 * h, 1.0f);
    bike->gear = bike_valid_gear(bike, int(bits & 7) < 5 ? int(bits & 7) : 5);
    bike->engine_speed = float(get(in + 24, 2) / 65535.0 * 32768 * PI / 30);

    if (!moving) return;
    for (int b = 0; b < BIKE_BODY_COUNT; b++) {
        dBodyID body = bike->bodies[b];
        const dReal* p = dBodyGetPosition(body);
        // Playback sets poses directly, so velocities are derived from the move over one tick.
        // After a seek they reflect the whole jump until the next record is applied.
        dBodySetLinearVel(body, (p[0] - old_pos[b][0]) / h, (p[1] - old_pos[b][1]) / h, (p[2] - old_pos[b][2]) / h);
        const dReal* q = dBodyGetQuaternion(body);
        double nq[4] = {q[0], q[1], q[2], q[3]};
        float w[3];
        bike_quat_angular_velocity(w, old_quat[b], nq);
        dBodySetAngularVel(body, w[0], w[1], w[2]);
    }
}
