#include "game/view.h"

#include <GL/gl.h>
#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "game/main_loop.h"
#include "platform/vekt_gl.h"
#include "platform/vekt_window.h"
#include "race/bike.h"
#include "resources/image.h"
#include "resources/stream.h"
#include "resources/tex.h"
#include "resources/text.h"
#include "track/terrain.h"

ViewCamera view_camera;
int view_width, view_height;
int view_cursor_x, view_cursor_y;
float view_half_extent_x, view_half_extent_y;

// The tangent of 55 degrees is about 1.428. A 4:3 window gets hx 1.428 and hy 1.071; 16:9 keeps hy
// and widens hx to 1.904; a square one gets 1.428 for both.
void view_projection_extents(float width, float height, float* hx, float* hy) {
    const float t = std::tan(55.0f * 3.14159265358979f / 180.0f);
    // A degenerate client size (a window being created) gets the 4:3 view.
    if (!(width > 0) || !(height > 0)) width = 4, height = 3;
    // Both branches give the same extents at exactly 4:3, so the picture does not jump when a
    // resize crosses that shape.
    if (width / height > 4.0f / 3.0f) {
        *hy = 0.75f * t;
        *hx = *hy * width / height;
    } else {
        *hx = t;
        *hy = *hx * height / width;
    }
}

void view_set_projection(float width, float height) {
    glViewport(0, 0, (int)width, (int)height);
    float hx, hy;
    view_projection_extents(width, height, &hx, &hy);
    view_half_extent_x = hx;
    view_half_extent_y = hy;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // At the near plane 0.25 the frustum spans a quarter of the plane z = -1.
    glFrustum(-0.25 * hx, 0.25 * hx, -0.25 * hy, 0.25 * hy, 0.25, TERRAIN_VIEW_DISTANCE);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Right is world up crossed with b, the vector from target to eye, and so has no y part; up is b
// crossed with right. This keeps the horizon level.
void view_look_at_rotation(const float eye[3], const float target[3], float rot[9]) {
    float b[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
    float bl = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    float hl = std::sqrt(b[0] * b[0] + b[2] * b[2]);
    // The limit is relative to the distance, so near and far targets are judged alike. Written as
    // a negated comparison it also catches NaN, and the 1e-30 floor covers an eye lying on its
    // target.
    if (!(hl > 1e-6f * std::max(bl, 1e-30f)) || !std::isfinite(bl)) {
        // Straight up or down (or no direction at all): right is +x.
        float s = b[1] < 0 ? -1.0f : 1.0f;
        // Read by columns, this is right (1, 0, 0), up (0, 0, -s) and back (0, s, 0). For a target
        // below, s is 1 and the top of the picture faces -z.
        const float r[9] = {1, 0, 0, 0, 0, s, 0, -s, 0};
        std::copy(r, r + 9, rot);
        return;
    }
    float right[3] = {b[2] / hl, 0, -b[0] / hl};
    float up[3] = {b[1] * right[2] - b[2] * right[1], b[2] * right[0] - b[0] * right[2],
                   b[0] * right[1] - b[1] * right[0]};
    float ul = std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
    for (int i = 0; i < 3; ++i) {
        rot[3 * i + 0] = right[i];
        rot[3 * i + 1] = up[i] / ul;
        rot[3 * i + 2] = b[i] / bl;
    }
}

// Weighted mean over the grid points near (x, z), with 0 when there is no usable terrain. Points
// outside the grid take the height of the nearest edge point, so the ground seems to go on level
// past the border.
float view_average_ground_height(const Terrain* t, float x, float z, float r) {
    if (!t || !t->heights || t->size == 0 || !(t->cell > 0)) return 0;
    const float c = t->cell;
    const long n = (long)t->size;
    auto H = [&](long i, long j) {
        i = std::clamp(i, 0L, n - 1);
        j = std::clamp(j, 0L, n - 1);
        return t->heights[i + n * j];
    };
    // Keep the loops bounded for eyes far off the grid or absurd radii.
    auto grid = [&](float v) { return (long)std::clamp(v, -2.0f * (float)n, 3.0f * (float)n); };
    // Rounding outwards takes in every grid point the one-cell fade can reach. The clamp happens
    // in float, before the cast, because converting a value too large for long is undefined.
    long i0 = grid(std::floor((x - r) / c)), i1 = grid(std::ceil((x + r) / c));
    long j0 = grid(std::floor((z - r) / c)), j1 = grid(std::ceil((z + r) / c));
    double sum = 0, weight = 0;
    for (long j = j0; j <= j1; ++j)
        for (long i = i0; i <= i1; ++i) {
            float dx = (float)i * c - x, dz = (float)j * c - z;
            float d2 = dx * dx + dz * dz;
            // Full weight inside the disc, then a linear fall to 0, so the height changes smoothly
            // as points enter or leave. With r = 10 and c = 4, a point 12 away weighs (14 - 12) /
            // 4 = 0.5.
            float w = 0;
            if (d2 < r * r)
                w = 1;
            else if (d2 < (r + c) * (r + c))
                w = (r + c - std::sqrt(d2)) / c;
            if (w > 0) {
                sum += w * H(i, j);
                weight += w;
            }
        }
    // No point had weight, for example because the clamped index range lies far from the eye; the
    // nearest edge height stands in and the division by zero is avoided.
    if (weight == 0) return H(i0, j0);
    return (float)(sum / weight);
}

void view_helmet_camera(const Bike* bike, float eye[3], float rot[9]) {
    dBodyID rider = bike->bodies[BIKE_BODY_RIDER];
    dVector3 p;
    dBodyGetRelPointPos(rider, 0, 1.5, 0, p);
    // ODE keeps a rotation as three rows of four values, hence the stride of 4 when reading and 3
    // when writing.
    const dReal* R = dBodyGetRotation(rider);
    for (int i = 0; i < 3; ++i) {
        eye[i] = (float)p[i];
        for (int k = 0; k < 3; ++k) rot[3 * i + k] = (float)R[4 * i + k];
    }
}

void view_orbit_camera(const Bike* bike, bool behind, float angle, float distance, float height, float eye[3],
                       float target[3]) {
    dBodyID rider = bike->bodies[BIKE_BODY_RIDER];
    const dReal* p = dBodyGetPosition(rider);
    const dReal* R = dBodyGetRotation(rider);
    for (int i = 0; i < 3; ++i) target[i] = (float)p[i];
    float dx = std::sin(angle), dz = std::cos(angle);
    if (behind) {
        // Elements 2 and 10 are the world x and z of the rider body's own z axis, which points
        // backwards.
        dx = (float)R[2];
        dz = (float)R[10];
    }
    float l = std::sqrt(dx * dx + dz * dz);
    // A bike lying with its z axis vertical has no behind: keep the angle.
    if (!(l > 1e-6f)) dx = std::sin(angle), dz = std::cos(angle), l = 1;
    // Dividing by l keeps the horizontal distance exact even when a pitched bike shortens the
    // flattened axis.
    eye[0] = target[0] + distance * dx / l;
    eye[2] = target[2] + distance * dz / l;
    // Needs the eye's x and z from the lines above, since the ground is averaged under the eye and
    // not under the rider.
    eye[1] = std::max(target[1] + height, view_average_ground_height(track_terrain, eye[0], eye[2], 10) + 5);
}

// The result has length 1; yaw 0 with pitch 0 looks along +z, and a positive pitch looks up.
void view_free_direction(float yaw, float pitch, float d[3]) {
    d[0] = std::sin(yaw) * std::cos(pitch);
    d[1] = std::sin(pitch);
    d[2] = std::cos(yaw) * std::cos(pitch);
}

void view_loading_screen(const char* text) {
    if (!main_window) return;
    VektSurface* s = vekt_gl_begin_frame(main_window);
    if (!s) return;
    view_draw_loading(text, s->width, s->height);
    // A failed swap here is left to the main loop's next frame.
    vekt_gl_end_frame(main_window);
}

// With the depth test off, each element covers those drawn before it, so the order is background,
// picture, text.
void view_draw_loading(const char* text, int width, int height) {
    view_set_projection((float)width, (float)height);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    const float hx = view_half_extent_x, hy = view_half_extent_y;

    // The whole view black.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor4f(0, 0, 0, 1);
    glBegin(GL_QUADS);
    glVertex3f(-hx, hy, -1);
    glVertex3f(-hx, -hy, -1);
    glVertex3f(hx, -hy, -1);
    glVertex3f(hx, hy, -1);
    glEnd();

    // The title picture, a centred square half the view's height; a missing
    // or unreadable picture is skipped.
    if (Stream* in = stream_open("@title.ppm", "rb")) {
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        int ok = img_read_rgb(in, &pixels, &w, &h);
        stream_close(in);
        if (ok) {
            int tex = tex_create(pixels, w, h, 3);
            std::free(pixels);
            glEnable(GL_TEXTURE_2D);
            // Decal mode with a three-channel texture shows the picture's own colours, whatever
            // the current colour is.
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
            glBindTexture(GL_TEXTURE_2D, (GLuint)tex);
            glColor4f(1, 1, 1, 1);
            const float e = hy / 2;
            glBegin(GL_QUADS);
            glTexCoord2f(0, 0);
            glVertex3f(-e, e, -1);
            glTexCoord2f(0, 1);
            glVertex3f(-e, -e, -1);
            glTexCoord2f(1, 1);
            glVertex3f(e, -e, -1);
            glTexCoord2f(1, 0);
            glVertex3f(e, e, -1);
            glEnd();
            glBindTexture(GL_TEXTURE_2D, 0);
            // The texture lives for this one call; each loading frame reads the picture and
            // creates it anew.
            tex_delete(tex);
        }
    }

    // The status text, 25 lines to the view's height, on the top line.
    const float d = 2 * hy * 0.04f;
    // The origin moves to one line height below the top left corner and the scale makes one text
    // unit one line, 2 * hy / 25. The push and pop keep this from later drawing.
    glPushMatrix();
    glTranslatef(-hx, hy - d, -1);
    glScalef(d, d, d);
    text_draw_color(1, 1, 1, 1, text ? text : "");
    glPopMatrix();
}
