#include "game/scene.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "game/args.h"
#include "game/billboard_draw.h"
#include "game/bike_draw.h"
#include "game/view.h"
#include "race/bike.h"
#include "race/race.h"
#include "race/standings.h"
#include "race/world.h"
#include "resources/clip.h"
#include "resources/mesh.h"
#include "resources/mesh_batch.h"
#include "resources/tex.h"
#include "track/gates.h"
#include "track/lighting.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track/terrain_lod.h"
#include "track/track.h"

int scene_cull = 1;
int scene_sky_last = 1;
int scene_flush_early = 1;
SceneDrawStats scene_draw_stats;

namespace {

// The view volume of the frame being drawn, for the cull, and its
// projection times model-view.
float view_planes[6][4];
float view_clip[16];

void frustum_from_clip(const float clip[16], float planes[6][4]) {
    // w + x, w - x, w + y, w - y, w + z, w - z, each >= 0 inside.
    for (int i = 0; i < 6; ++i) {
        const int axis = i / 2;
        const float sign = (i % 2) ? -1.0f : 1.0f;
        for (int k = 0; k < 4; ++k) planes[i][k] = clip[k * 4 + 3] + sign * clip[k * 4 + axis];
        float l = std::sqrt(planes[i][0] * planes[i][0] + planes[i][1] * planes[i][1] + planes[i][2] * planes[i][2]);
        if (l > 0)
            for (float& v : planes[i]) v /= l;
    }
}

// The sky box: half its side, and the faces north, east, south, west and up
// on the cube +-1.
constexpr float SKY_SIZE = 2886;
const float sky_faces[5][4][3] = {
    {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},
    {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},
    {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},
    {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},
    {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},
};
// Half a texel in from the edges of the 64-texel sky images, so that the
// faces meet without seams.
const float sky_uv[4][2] = {{1.0f / 128, 1.0f / 128}, {1.0f / 128, 127.0f / 128}, {127.0f / 128, 127.0f / 128},
                            {127.0f / 128, 1.0f / 128}};

// Gives a flagger's billboard a new texture, restarting its animation so
// that it shows its first frame as the state begins.
void flagger_set_texture(Billboard* b, int texture) {
    if (b->texture == texture) return;
    tex_anim_stop(b->texture);
    tex_anim_start(texture, world_tick_count);
    b->texture = texture;
}

void animate_start_flagger() {
    const StartFlagger& f = track_start_flagger;
    Billboard* b = f.billboard >= 0 ? billboard_at((size_t)f.billboard) : nullptr;
    if (!b) return;
    const float now = (float)world_tick_count * world_tick_seconds;
    const float start = std::floor((float)race_flagger_tick * world_tick_seconds);
    float t;
    if (f.duration > 0)
        t = std::clamp((now - (start + 1)) / f.duration, 0.0f, 1.0f);
    else
        t = now >= start + 1 ? 1.0f : 0.0f;
    b->x = f.a[0] + t * (f.b[0] - f.a[0]);
    b->z = f.a[2] + t * (f.b[2] - f.a[2]);
    float ground = track_terrain->heights ? terrain_height_at(track_terrain, b->x, b->z) : 0.0f;
    b->y = ground + (f.a[1] + t * (f.b[1] - f.a[1]));
    int k = now < start + 0.1f ? 0 : now < start + 0.4f ? 1 : now < start + 1 ? 2 : now < start + 1 + f.duration ? 3 : 4;
    flagger_set_texture(b, f.texture[k]);
}

void animate_lap_flagger() {
    const LapFlagger& f = track_lap_flagger;
    Billboard* b = f.billboard >= 0 ? billboard_at((size_t)f.billboard) : nullptr;
    if (!b) return;
    int laps = 0;
    if (race_standings_count > 0 && gates_normal_lap_count > 0) {
        long p = race_standings[0].gates_passed;
        if (p + 1 >= (long)gates_first_lap_count)
            laps = (int)((p + 1 - (long)gates_first_lap_count) / (long)gates_normal_lap_count) + 1;
    }
    int k = laps >= race_final_lap ? 3 : laps + 1 == race_final_lap ? 2 : laps == race_halfway_lap ? 1 : 0;
    flagger_set_texture(b, f.texture[k]);
}

void animate_yellow_flags() {
    for (size_t i = 0; i < gates_checkpoint_count; ++i) gates_checkpoints[i].flagged = 0;
    const size_t first = gates_first_lap_count, normal = gates_normal_lap_count;
    for (int r = 0; r < race_standings_count; ++r) {
        int slot = race_standings[r].slot;
        if (slot < 0 || slot >= RACE_SLOTS || !race_bikes[slot] || !bike_has_incident(race_bikes[slot])) continue;
        if (race_standings[r].gates_passed < 0) continue;
        size_t n = (size_t)race_standings[r].gates_passed;
        if (n >= first) {
            if (normal == 0) continue;
            n = first + (n - first) % normal;
        }
        if (n >= first + normal) continue;
        int e = gates_lap_sequence[n];
        if (e >= 100000) e -= 100000;
        if (e >= 0 && (size_t)e < gates_checkpoint_count) gates_checkpoints[e].flagged = 1;
    }
    for (size_t i = 0; i < track_yellow_flaggers.count; ++i) {
        const YellowFlagger* y = grow_at<YellowFlagger>(&track_yellow_flaggers, i);
        Billboard* b = billboard_at((size_t)y->billboard);
        if (!b) continue;
        bool alert = false;
        for (int c : y->checkpoint)
            if (c >= 0 && (size_t)c < gates_checkpoint_count && gates_checkpoints[c].flagged) alert = true;
        b->texture = alert ? y->alert_texture : y->normal_texture;
    }
}

void draw_sky() {
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glPushMatrix();
    glScalef(SKY_SIZE, SKY_SIZE, SKY_SIZE);
    glColor4f(1, 1, 1, 1);
    for (int f = 0; f < 5; ++f) {
        glBindTexture(GL_TEXTURE_2D, (GLuint)lighting_sky_textures[f]);
        glBegin(GL_QUADS);
        for (int k = 0; k < 4; ++k) {
            glTexCoord2fv(sky_uv[k]);
            glVertex3fv(sky_faces[f][k]);
        }
        glEnd();
    }
    glPopMatrix();
}

void set_sun() {
    const float pos[4] = {lighting_sun_vector[0], lighting_sun_vector[1], lighting_sun_vector[2], 0};
    const float ambient[4] = {lighting_ambient[0], lighting_ambient[1], lighting_ambient[2], 1};
    const float sun[4] = {lighting_sun_color[0], lighting_sun_color[1], lighting_sun_color[2], 1};
    glLightfv(GL_LIGHT0, GL_POSITION, pos);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
    glLightfv(GL_LIGHT0, GL_SPECULAR, sun);
    glEnable(GL_LIGHT0);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
}

void draw_billboards(const float rot[9], const float eye[3]) {
    const float c[3] = {rot[2], rot[5], rot[8]};
    size_t n = scene_sort_billboards(c, eye);
    // Looking straight up or down the billboards have no facing.
    if (c[0] == 0 && c[2] == 0) return;
    float rl = std::sqrt(c[2] * c[2] + c[0] * c[0]);
    const float r[3] = {c[2] / rl, 0, -c[0] / rl};
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDepthMask(GL_FALSE);
    int viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    scene_draw_billboards(n, r, view_clip, viewport);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
}

void draw_racing_lines(const float eye[3]) {
    if (!lines_cache) return;
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    size_t segments = std::min(gates_first_lap_real, lines_segment_count);
    for (size_t s = 0; s < segments; ++s)
        for (size_t k = 0; k < LINE_ENTRIES; ++k) {
            const LineCacheEntry& e = lines_cache[s * LINE_ENTRIES + k];
            if (!e.points || e.count <= 0) continue;
            glBegin(GL_LINE_STRIP);
            for (int i = 0; i < e.count; ++i) {
                const LinePoint& p = e.points[i];
                float dx = p.x - eye[0], dy = p.y - eye[1], dz = p.z - eye[2];
                float a = std::clamp(1 - (dx * dx + dy * dy + dz * dz) * 0.001f, 0.0625f, 1.0f);
                glColor4f(1, 1, 1, a);
                glVertex3f(p.x, p.y, p.z);
            }
            glEnd();
        }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

bool statue_visible(const Statue* s) {
    const float c[3] = {s->x, s->y, s->z};
    return scene_sphere_in_frustum(view_planes, c, mesh_radius(s->mesh));
}

bool bike_visible(const Bike* b) {
    float c[3], r;
    scene_bike_bound(b, c, &r);
    return scene_sphere_in_frustum(view_planes, c, r);
}

}  // namespace

void scene_frustum_from_gl(float planes[6][4]) {
    float clip[16];
    clip_matrix_from_gl(clip);
    frustum_from_clip(clip, planes);
}

// Whether the sky can be drawn after the terrain, only where the terrain
// left the cleared depth: when every point of the terrain's box lies nearer
// than the sky box by more than the depth buffer's rounding, the terrain
// hides the sky wherever it is drawn, as drawn over it.
bool scene_sky_after_terrain(const float eye[3]) {
    const Terrain* t = track_terrain;
    if (!t || !(t->extent > 0)) return false;
    float p[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    // A perspective projection's near and far planes.
    if (p[11] != -1 || p[15] != 0 || p[10] == 1 || p[10] == -1) return false;
    const double n = p[14] / (p[10] - 1.0), f = p[14] / (p[10] + 1.0);
    if (!(n > 0 && f > n)) return false;
    double far2 = 0;
    for (int c = 0; c < 8; ++c) {
        const double dx = (c & 1 ? t->extent : 0.0) - eye[0];
        const double dy = (c & 2 ? t->max_height : t->min_height) - eye[1];
        const double dz = (c & 4 ? t->extent : 0.0) - eye[2];
        far2 = std::max(far2, dx * dx + dy * dy + dz * dz);
    }
    // Along any ray the sky box is at least its half side away, and the
    // window depth f / (f - n) (1 - n / d) grows with the distance d.
    const double terrain_far = std::sqrt(far2), sky_near = SKY_SIZE;
    if (!(terrain_far < sky_near)) return false;
    GLint bits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &bits);
    if (bits <= 0 || bits > 32) return false;
    const double step = std::max(1.0 / (std::ldexp(1.0, bits) - 1), 1.0 / (1 << 23));
    const double gap = f / (f - n) * n * (1 / terrain_far - 1 / sky_near);
    return gap > 16 * step;
}

bool scene_sphere_in_frustum(const float planes[6][4], const float centre[3], float radius) {
    for (int i = 0; i < 6; ++i)
        if (planes[i][0] * centre[0] + planes[i][1] * centre[1] + planes[i][2] * centre[2] + planes[i][3] < -radius)
            return false;
    return true;
}

void scene_animate_track(void) {
    if (gates_first_lap_count + gates_normal_lap_count == 0) return;
    animate_start_flagger();
    animate_lap_flagger();
    animate_yellow_flags();
}

int scene_depth_key(const float p[3], const float c[3]) {
    double d = (double)p[0] * c[0] + (double)p[1] * c[1] + (double)p[2] * c[2];
    return (int)std::floor(d * 1024 + 16777216.0);
}

size_t scene_sort_billboards(const float c[3], const float eye[3]) {
    const size_t count = track_billboards.count;
    if (count == 0 || track_draw_order.count < 2 * count) return 0;
    int* order = static_cast<int*>(track_draw_order.data);
    int* other = order + count;
    const int eye_key = scene_depth_key(eye, c);
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        Billboard* b = billboard_at(i);
        if (!b->texture) continue;
        const float p[3] = {b->x, b->y, b->z};
        b->depth_key = scene_depth_key(p, c);
        if (b->depth_key < eye_key) order[n++] = (int)i;
    }
    // Least significant byte first: four stable counting passes, back and
    // forth between the two halves of the order array.  The keys are
    // compared as unsigned so that any int sorts without overrunning.
    int* from = order;
    int* to = other;
    for (int shift = 0; shift < 32; shift += 8) {
        size_t bucket[257] = {};
        for (size_t i = 0; i < n; ++i) ++bucket[(((uint32_t)billboard_at((size_t)from[i])->depth_key >> shift) & 255) + 1];
        for (int k = 0; k < 256; ++k) bucket[k + 1] += bucket[k];
        for (size_t i = 0; i < n; ++i) to[bucket[((uint32_t)billboard_at((size_t)from[i])->depth_key >> shift) & 255]++] = from[i];
        std::swap(from, to);
    }
    // After four passes the sorted list is back in the first half; n is at
    // most the count, so the end mark always fits.
    order[n] = -1;
    return n;
}

void scene_draw(const float eye[3], const float rot[9], int viewed_slot) {
    // 1.-2. The flaggers and yellow flags, then the animated textures.
    scene_animate_track();
    tex_anim_update(world_tick_count);

    // 3. The camera.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    std::memcpy(view_camera.eye, eye, sizeof view_camera.eye);
    std::memcpy(view_camera.rotation, rot, sizeof view_camera.rotation);
    std::memcpy(mesh_view_eye, eye, sizeof mesh_view_eye);
    std::memcpy(track_terrain->eye, eye, sizeof track_terrain->eye);
    track_terrain->view_dir[0] = -rot[2];
    track_terrain->view_dir[1] = -rot[5];
    track_terrain->view_dir[2] = -rot[8];
    // Row-major rot read as a GL (column-major) matrix is its transpose:
    // the rotation into camera space.
    const float into_camera[16] = {rot[0], rot[1], rot[2], 0, rot[3], rot[4], rot[5], 0,
                                   rot[6], rot[7], rot[8], 0, 0,      0,      0,      1};
    glMultMatrixf(into_camera);

    // 4.-5. The sky under an always-passing depth test.  When the terrain
    // hides it wherever the terrain is drawn, the sky comes after it, only
    // where the depth stayed clear: the same picture with less to fill.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    const bool sky_last = !args_fugly && scene_sky_last && scene_sky_after_terrain(eye);
    if (args_fugly)
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    else if (sky_last)
        glClear(GL_DEPTH_BUFFER_BIT);
    else
        draw_sky();

    // 6. The terrain orders its own drawing, back to front.
    glTranslatef(-eye[0], -eye[1], -eye[2]);
    terrain_draw_fugly = args_fugly;
    terrain_draw(track_terrain);
    if (scene_flush_early) glFlush();
    if (sky_last) {
        // The same transforms again, made the same way.
        glLoadIdentity();
        glMultMatrixf(into_camera);
        glDepthFunc(GL_LEQUAL);
        draw_sky();
        glDepthFunc(GL_ALWAYS);
        glTranslatef(-eye[0], -eye[1], -eye[2]);
    }
    clip_matrix_from_gl(view_clip);
    frustum_from_clip(view_clip, view_planes);

    // 7.-8. The sun, then the depth-tested geometry.
    set_sun();
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GEQUAL, 0.75f);

    // 9. Riders, those out of sight left out.
    scene_draw_stats = SceneDrawStats{};
    for (int slot = 0; slot < RACE_SLOTS; ++slot)
        if (race_bikes[slot] && (!scene_cull || bike_visible(race_bikes[slot]))) {
            scene_draw_bike(race_bikes[slot], slot == viewed_slot, eye);
            ++scene_draw_stats.riders;
        }
    mesh_batch_draw();

    // 10. Statues, likewise.
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (size_t i = 0; i < track_statues.count; ++i) {
        const Statue* s = statue_at(i);
        if (!scene_cull || statue_visible(s)) {
            scene_draw_statue(s, eye);
            ++scene_draw_stats.statues;
        }
    }
    glDisable(GL_LIGHTING);
    glDisable(GL_ALPHA_TEST);
    if (scene_flush_early) glFlush();

    // 11. Billboards, farthest first.
    if (track_billboards.count) draw_billboards(rot, eye);

    // 12. The learned racing lines.
    if (args_debug) draw_racing_lines(eye);

    // 13. Overlays come next.
    glLoadIdentity();
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_LIGHTING);
}

void scene_draw_look_at(const float eye[3], const float target[3]) {
    view_camera.velocity[0] = view_camera.velocity[1] = view_camera.velocity[2] = 0;
    float rot[9];
    view_look_at_rotation(eye, target, rot);
    scene_draw(eye, rot, -1);
}

void scene_draw_statue(const Statue* s, const float eye[3]) {
    if (!s->mesh) return;
    glPushMatrix();
    glBindTexture(GL_TEXTURE_2D, (GLuint)s->texture);
    glTranslatef(s->x, s->y, s->z);
    const float* r = s->rotation;
    const float m[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0, 0, 0, 0, 1};
    glMultMatrixf(m);
    glColor4f(1, 1, 1, 1);
    const float pos[3] = {s->x, s->y, s->z};
    mesh_draw(s->mesh, eye, pos, s->rotation);
    glPopMatrix();
}

void scene_draw_statues(const float eye[3]) {
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (size_t i = 0; i < track_statues.count; ++i) scene_draw_statue(statue_at(i), eye);
    glDisable(GL_LIGHTING);
}
