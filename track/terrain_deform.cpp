#include "track/terrain_deform.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "resources/image.h"
#include "resources/tex.h"
#include "track/ground.h"
#include "track/terrain_lod.h"

bool terrain_deform_weights(const Terrain* t, float x, float z, long* x0, long* z0, float w[4][4]) {
    const float fx = x / t->cell, fz = z / t->cell;
    // Beyond two cells off the grid no weight lands on a vertex; the bound
    // also keeps the conversions below in range.
    const float lim = float(t->size) + 2.0f;
    if (!(fx > -3.0f && fx < lim && fz > -3.0f && fz < lim)) return false;
    const long ix = long(std::floor(fx)), iz = long(std::floor(fz));
    *x0 = ix - 1;
    *z0 = iz - 1;
    float sum = 0.0f;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            const float dx = float(*x0 + c) - fx, dz = float(*z0 + r) - fz;
            const float d = std::sqrt(dx * dx + dz * dz);
            const float s = d / 2.0f;
            w[r][c] = d <= 2.0f ? 1.0f - 3.0f * s * s + 2.0f * s * s * s : 0.0f;
            sum += w[r][c];
        }
    // The nearest vertex is within 0.71 cells: sum > 0.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) w[r][c] /= sum;
    return true;
}

void terrain_deform(Terrain* t, float x, float z, float depth) {
    if (depth == 0.0f || !std::isfinite(depth) || !t->heights || !t->shading || !t->shadows) return;
    long x0 = 0, z0 = 0;
    float w[4][4];
    if (!terrain_deform_weights(t, x, z, &x0, &z0, w)) return;
    const long last = long(t->size) - 1;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            const long vx = x0 + c, vz = z0 + r;
            // A vertex off the grid has no height to change; clamping it onto
            // the edge would darken the edge vertex a second time.
            if (vx < 0 || vz < 0 || vx > last || vz > last) continue;
            // The colour offsets of the 3 x 3 vertices around it, kept over
            // their new lighting.
            int around[9][2];
            int offset[9][3];
            for (int k = 0; k < 9; k++) {
                around[k][0] = int(std::clamp(vx + k % 3 - 1, 0L, last));
                around[k][1] = int(std::clamp(vz + k / 3 - 1, 0L, last));
                uint8_t pure[3];
                terrain_shade_vertex(t, around[k][0], around[k][1], pure);
                const uint8_t* s = t->shading + 3 * (size_t(around[k][0]) + t->size * size_t(around[k][1]));
                for (int ch = 0; ch < 3; ch++) offset[k][ch] = int(s[ch]) - int(pure[ch]);
            }
            float& h = t->heights[size_t(vx) + t->size * size_t(vz)];
            h += depth * w[r][c];
            t->max_height = std::max(t->max_height, h);
            t->min_height = std::min(t->min_height, h);
            for (int k = 0; k < 9; k++) terrain_nudge_color(t, around[k][0], around[k][1], 1.0f, offset[k]);
            terrain_nudge_color(t, int(vx), int(vz), w[r][c] * 0.0625f, TERRAIN_RUT_COLOR);
        }
}

void terrain_rebuild_block(Terrain* t, size_t index) {
    int w = 0, h = 0;
    if (!t->block_textures || !ground_compose_block(t, index, &w, &h)) return;
    const GLuint name = GLuint(t->block_textures[index]);
    // A block made without a context has no GL texture to replace.
    if (!tex_gl_current() || name == 0 || !glIsTexture(name)) return;
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Every level down to 1 x 1, as the texture was made.
    const int levels = img_level_count(w, h);
    for (int lv = 0; lv < levels; lv++) {
        int lw = 0, lh = 0;
        img_level_size(w, h, lv, &lw, &lh);
        glTexSubImage2D(GL_TEXTURE_2D, lv, 0, 0, lw, lh, GL_RGB, GL_UNSIGNED_BYTE,
                        t->block_scratch + img_level_offset(w, h, 3, lv));
    }
}

void terrain_update(Terrain* t) {
    if (!t->heights || !t->refine_dist) return;
    terrain_update_refine_distances(t, TERRAIN_UPDATE_REFINE_BUDGET);
    const size_t blocks = t->blocks_per_side * t->blocks_per_side;
    if (!t->block_dirty || blocks == 0) return;
    for (size_t n = 0; n < blocks; n++) {
        const size_t b = t->block_cursor % blocks;
        t->block_cursor = (b + 1) % blocks;
        if (!(t->block_dirty[b / 8] >> (b % 8) & 1)) continue;
        t->block_dirty[b / 8] = uint8_t(t->block_dirty[b / 8] & ~(1u << (b % 8)));
        terrain_rebuild_block(t, b);
        return;
    }
}
