#include "track/objects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "resources/mesh.h"
#include "resources/scan.h"
#include "resources/shape.h"
#include "resources/stream.h"
#include "resources/tex.h"
#include "track/terrain.h"
#include "track/track.h"

GrowArray track_billboards;
GrowArray track_draw_order;
GrowArray track_statues;
GrowArray track_yellow_flaggers;
StartFlagger track_start_flagger;
LapFlagger track_lap_flagger;
size_t track_first_saved_billboard;
size_t track_first_saved_statue;
// Indexed by z cell first, then x cell; the ints are indexes into track_statues.
GrowArray statue_grid[STATUE_GRID_SIZE][STATUE_GRID_SIZE];

namespace {

// Names are read with "%1023s".
constexpr size_t OBJECT_NAME_MAX = 1024;

float objects_ground_height(float x, float z) {
    const Terrain* t = track_terrain;
    return t->heights ? terrain_height_at(t, x, z) : 0.0f;
}

void flaggers_reset(void) {
    track_start_flagger = StartFlagger{};
    // -1 stands for no billboard, because 0 is a valid index.
    track_start_flagger.billboard = -1;
    track_start_flagger.duration = 1.0f;
    track_lap_flagger = LapFlagger{};
    track_lap_flagger.billboard = -1;
}

// A placed object's position (y above the ground) and, with a size, its
// height and aspect; a statue's yaw is a heading.  Height and aspect may take
// either sign (the quad then hangs down or mirrors); within the length limit
// its corners, p +- aspect height / 2 and y + height, stay finite.
bool objects_point_in_range(const char* file, const std::string& item, const float p[3]) {
    return terrain_check_point(track_terrain, file, item.c_str(), p[0], p[1], p[2], true);
}

bool objects_in_range(const char* file, const std::string& item, const float p[3], float height, float aspect) {
    const float L = TERRAIN_EXTENT_LIMIT;
    return objects_point_in_range(file, item, p) &&
           terrain_check_value(file, item.c_str(), "height", height, -L, L) &&
           terrain_check_value(file, item.c_str(), "aspect", aspect, -L, L);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void objects_init(void) {
    grow_init(&track_billboards, sizeof(Billboard));
    grow_init(&track_draw_order, sizeof(int));
    grow_init(&track_statues, sizeof(Statue));
    grow_init(&track_yellow_flaggers, sizeof(YellowFlagger));
    track_first_saved_billboard = 0;
    track_first_saved_statue = 0;
    flaggers_reset();
}

// A statue owns its shape instance, so the instances have to go before the array that holds their
// pointers. Indexes kept in statue_grid mean nothing after this until the grid is rebuilt.
void objects_free(void) {
    for (size_t i = 0; i < track_statues.count; i++) {
        Statue* s = statue_at(i);
        if (s->shape) shape_instance_free(s->shape);
        s->shape = nullptr;
    }
    grow_free(&track_statues);
    grow_free(&track_billboards);
    grow_free(&track_draw_order);
    grow_free(&track_yellow_flaggers);
    track_first_saved_billboard = 0;
    track_first_saved_statue = 0;
    flaggers_reset();
}

// "#ff8000#flag.png" gives 255, 128, 0 and returns a pointer to "flag.png" inside name, not a
// copy. The length test comes first so that name[7] exists. A bad digit leaves white and returns
// the whole name, its '#' included.
const char* billboard_parse_tint(const char* name, uint8_t rgb[3]) {
    rgb[0] = rgb[1] = rgb[2] = 255;
    if (std::strlen(name) <= 7 || name[0] != '#' || name[7] != '#') return name;
    unsigned v = 0;
    for (int k = 1; k <= 6; k++) {
        int d = hex_digit(name[k]);
        if (d < 0) return name;
        v = v * 16 + unsigned(d);
    }
    rgb[0] = uint8_t(v >> 16);
    rgb[1] = uint8_t(v >> 8);
    rgb[2] = uint8_t(v);
    return name + 8;
}

size_t billboard_add(float x, float y_offset, float z, float height, float aspect, const char* texture) {
    Billboard b{};
    b.x = x;
    b.z = z;
    b.y_offset = y_offset;
    b.y = objects_ground_height(x, z) + y_offset;
    b.height = height;
    b.aspect = aspect;
    b.r = b.g = b.b = b.a = 255;
    // The name is stored without its tint, which billboard_save_all puts back from r, g and b. A
    // billboard added without a texture has no name and is therefore not saved.
    if (texture) {
        uint8_t rgb[3];
        const char* file = billboard_parse_tint(texture, rgb);
        b.r = rgb[0];
        b.g = rgb[1];
        b.b = rgb[2];
        b.texture = tex_load(file);
        b.texture_name = str_intern(file);
    }
    grow_append(&track_draw_order, nullptr);
    grow_append(&track_draw_order, nullptr);
    grow_append(&track_billboards, &b);
    return track_billboards.count - 1;
}

// The new statue is not put into the grid; that takes statue_grid_insert with the returned index,
// or a rebuild.
size_t statue_add(float x, float y_offset, float z, float yaw, const char* mesh, const char* texture,
                  const char* shape) {
    Statue s{};
    s.x = x;
    s.z = z;
    s.y_offset = y_offset;
    s.yaw = yaw;
    if (texture) {
        s.texture = tex_load(texture);
        s.texture_name = str_intern(texture);
    }
    if (mesh) {
        // "NULL" is how a statue without a model is written back.
        if (std::strcmp(mesh, "NULL") != 0) s.mesh = mesh_get(mesh);
        s.mesh_name = str_intern(mesh);
    }
    // The word for no shape is lower case, unlike the one for no mesh, and both comparisons are
    // case-sensitive.
    if (shape && std::strcmp(shape, "null") != 0) {
        s.shape = shape_instance_new(shape);
        s.shape_name = str_intern(shape);
    }
    s.last_contact_tick = 0;
    statue_reseat(&s);
    grow_append(&track_statues, &s);
    return track_statues.count - 1;
}

// Works from x, z, y_offset and yaw alone, so it can be repeated whenever the ground under a
// statue changes. Without heights the frame is a plain turn about the y axis, the identity for yaw
// 0. Grid cells do not depend on y and stay valid.
void statue_reseat(Statue* s) {
    s->y = objects_ground_height(s->x, s->z) + s->y_offset;
    if (track_terrain->heights) {
        terrain_aligned_frame(s->rotation, s->x, s->z, s->yaw);
    } else {
        const float c = std::cos(s->yaw), n = std::sin(s->yaw);
        const float r[9] = {c, 0, n, 0, 1, 0, -n, 0, c};
        std::memcpy(s->rotation, r, sizeof r);
    }
}

void billboard_load_all(const char* path) {
    Stream* s = stream_open(path, "rb");
    if (!s) return;
    float x, y, z, h, aspect;
    char name[OBJECT_NAME_MAX];
    // A record out of range is left out; reading stops only at one that
    // cannot be read.
    for (size_t n = 0; stream_scanf(s, "[ %f %f %f ] %f %f %1023s ", &x, &y, &z, &h, &aspect, name) == 6; n++) {
        const float p[3] = {x, y, z};
        if (objects_in_range("Bad billboards", "billboard " + std::to_string(n), p, h, aspect))
            billboard_add(x, y, z, h, aspect, name);
    }
    stream_close(s);
}

void statue_load_all(const char* path) {
    Stream* s = stream_open(path, "rb");
    if (!s) return;
    float x, y, z, yaw;
    char mesh[OBJECT_NAME_MAX], tex[OBJECT_NAME_MAX], shape[OBJECT_NAME_MAX];
    for (size_t n = 0;
         stream_scanf(s, "[ %f %f %f ] %f %1023s %1023s %1023s ", &x, &y, &z, &yaw, mesh, tex, shape) == 7; n++) {
        const float p[3] = {x, y, z};
        const std::string item = "statue " + std::to_string(n);
        if (objects_point_in_range("Bad statues", item, p) &&
            terrain_check_heading("Bad statues", item.c_str(), "yaw", &yaw))
            statue_add(x, y, z, yaw, mesh, tex, shape);
    }
    stream_close(s);
}

void flaggers_load(const char* path, int checkpoint_count) {
    Stream* s = stream_open(path, "rb");
    if (!s) return;
    char name[OBJECT_NAME_MAX];
    auto read_name = [&]() { return stream_scanf(s, " %1023s ", name) == 1; };
    float a[3], b[3], h, aspect, duration;
    const float L = TERRAIN_EXTENT_LIMIT;
    // An item out of range is read to its end and left out; reading stops
    // only at an item that cannot be read.
    const char* bad = "Bad flaggers";
    bool ok = stream_scanf(s, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &a[0], &a[1], &a[2], &b[0], &b[1],
                           &b[2], &h, &aspect, &duration) == 9;
    // The scene walks the flagger only for a positive duration, so either sign will do.
    bool use = ok && objects_in_range(bad, "start flagger", a, h, aspect) &&
               objects_point_in_range(bad, "start flagger end", b) &&
               terrain_check_value(bad, "start flagger", "walk duration", duration, -L, L);
    // Start flagger: five names, the first one also makes its billboard.
    for (int k = 0; ok && k < 5; k++) {
        ok = read_name();
        if (!ok || !use) continue;
        if (k == 0) {
            StartFlagger& f = track_start_flagger;
            f.billboard = int(billboard_add(a[0], a[1], a[2], h, aspect, name));
            std::memcpy(f.a, a, sizeof a);
            std::memcpy(f.b, b, sizeof b);
            f.duration = duration;
        }
        track_start_flagger.texture[k] = tex_load(name);
    }
    // Lap flagger: four names.
    ok = ok && stream_scanf(s, " [ %f %f %f ] %f %f ", &a[0], &a[1], &a[2], &h, &aspect) == 5;
    use = ok && objects_in_range(bad, "lap flagger", a, h, aspect);
    for (int k = 0; ok && k < 4; k++) {
        ok = read_name();
        if (!ok || !use) continue;
        if (k == 0) track_lap_flagger.billboard = int(billboard_add(a[0], a[1], a[2], h, aspect, name));
        track_lap_flagger.texture[k] = tex_load(name);
    }
    // Yellow flaggers to the end: a normal and an alert texture each.
    int cp[4];
    for (size_t n = 0; ok && stream_scanf(s, " [ %f %f %f ] %f %f %d %d %d %d", &a[0], &a[1], &a[2], &h, &aspect,
                                          &cp[0], &cp[1], &cp[2], &cp[3]) == 9;
         n++) {
        use = objects_in_range(bad, "yellow flagger " + std::to_string(n), a, h, aspect);
        if (!(ok = read_name())) break;
        if (!use) {
            ok = read_name();
            continue;
        }
        YellowFlagger y{};
        y.billboard = int(billboard_add(a[0], a[1], a[2], h, aspect, name));
        y.normal_texture = tex_load(name);
        for (int k = 0; k < 4; k++) y.checkpoint[k] = std::clamp(cp[k], -1, std::max(checkpoint_count - 1, -1));
        ok = read_name();
        if (ok) y.alert_texture = tex_load(name);
        grow_append(&track_yellow_flaggers, &y);
    }
    stream_close(s);
}

int billboard_save_all(void) {
    Stream* s = track_open_writer("billboards");
    if (!s) return 0;
    bool ok = true;
    for (size_t i = track_first_saved_billboard; i < track_billboards.count; i++) {
        const Billboard* b = billboard_at(i);
        if (!b->texture_name) continue;
        // The offset is written, not the absolute y, because billboard_add adds the ground height
        // again on loading. A failed write clears ok but the loop goes on, and track_close_writer
        // gets the final state.
        ok &= stream_printf(s, "[%f %f %f] %f %f ", b->x, b->y_offset, b->z, b->height, b->aspect) > 0;
        if (b->r == 255 && b->g == 255 && b->b == 255)
            ok &= stream_printf(s, "%s\n", b->texture_name) > 0;
        else
            ok &= stream_printf(s, "#%02x%02x%02x#%s\n", b->r, b->g, b->b, b->texture_name) > 0;
    }
    return track_close_writer(s, ok, "billboards");
}

int statue_save_all(void) {
    Stream* s = track_open_writer("statues");
    if (!s) return 0;
    bool ok = true;
    for (size_t i = track_first_saved_statue; i < track_statues.count; i++) {
        const Statue* st = statue_at(i);
        if (!st->texture_name) continue;
        ok &= stream_printf(s, "[%f %f %f] %f %s %s %s\n", st->x, st->y_offset, st->z, st->yaw,
                            st->mesh_name ? st->mesh_name : "NULL", st->texture_name,
                            st->shape_name ? st->shape_name : "null") > 0;
    }
    return track_close_writer(s, ok, "statues");
}

// Eight cells cover 0.125 to 0.875 of the extent, each 3/32 of it wide, and the outer cells also
// take what lies beyond. With extent 1000, 550 gives 4.53 and cell 4, 100 falls below 0 and gives
// cell 0, and 900 gives 8.27 and cell 7.
int statue_grid_cell(float v, float extent) {
    float f = (v / extent - 0.125f) * (4.0f / 3.0f);
    float c = std::floor(f * 8.0f);
    if (!(c >= 0.0f)) return 0;  // below, or NaN without a terrain
    if (c >= 7.0f) return 7;
    return int(c);
}

void statue_grid_init(void) {
    for (auto& row : statue_grid)
        for (GrowArray& cell : row) grow_init(&cell, sizeof(int));
}

// A statue goes into each cell touched by the square around its bounding radius, so looking in the
// one cell of a point finds it. With extent 1000, x = 500 and radius 60 cover 440 to 560, columns
// 3 and 4. Inserting the same statue twice would list it twice.
void statue_grid_insert(size_t i) {
    const Statue* s = statue_at(i);
    if (!s || !s->shape) return;
    const float e = track_terrain->extent;
    const float r = shape_bounding_radius(s->shape);
    int x0 = statue_grid_cell(s->x - r, e), x1 = statue_grid_cell(s->x + r, e);
    int z0 = statue_grid_cell(s->z - r, e), z1 = statue_grid_cell(s->z + r, e);
    int index = int(i);
    for (int z = z0; z <= z1; z++)
        for (int x = x0; x <= x1; x++) grow_append(&statue_grid[z][x], &index);
}

// Clearing first avoids double entries. Needed after statues move sideways or change index, since
// the cells hold old positions and numbers.
void statue_grid_rebuild(void) {
    for (auto& row : statue_grid)
        for (GrowArray& cell : row) grow_clear(&cell);
    for (size_t i = 0; i < track_statues.count; i++) statue_grid_insert(i);
}

void statue_grid_free(void) {
    for (auto& row : statue_grid)
        for (GrowArray& cell : row) {
            grow_free(&cell);
            // With size 0 a cell is back to its state before statue_grid_init, which has to run
            // again before the next insert.
            cell.element_size = 0;
        }
}
