/*
 * Merges models into shared vertex arrays, so that GL gets one draw for each texture and material.
 * mesh_batch_add picks the level of detail and passes each part to add_part, which bakes the
 * current model-view matrix into a copy appended to the matching group; it does not test the
 * distance, which callers ask of mesh_batch_far. mesh_batch_draw later sends the groups under an
 * identity matrix and empties the batch. The groups and their count are globals without a lock, so
 * adding and drawing belong on the thread that holds the GL context.
 */
#include "resources/mesh_batch.h"

#include <GL/gl.h>

#include <cstring>
#include <vector>

#include "resources/mesh.h"
#include "resources/tex.h"

namespace {

// The triangles of one texture and material, in eye space.
struct Group {
    GLuint texture;
    bool textured;
    float specular[4];
    float shininess;
    std::vector<float> positions, normals, texcoords;
    std::vector<unsigned int> indices;
};

// Kept between frames so that their storage is reused; `used` are in the
// batch now, in the order they first came.
std::vector<Group> groups;
size_t used = 0;

// The reference points into the groups vector, which emplace_back may move, so it must be used up
// before the next call.
Group& group_for(GLuint texture, bool textured, const MeshPart* part) {
    for (size_t i = 0; i < used; i++) {
        Group& g = groups[i];
        if (g.texture == texture && g.textured == textured && g.shininess == part->shininess &&
            std::memcmp(g.specular, part->specular, sizeof g.specular) == 0)
            return g;
    }
    if (used == groups.size()) groups.emplace_back();
    Group& g = groups[used++];
    g.texture = texture;
    g.textured = textured;
    std::memcpy(g.specular, part->specular, sizeof g.specular);
    g.shininess = part->shininess;
    // A reused slot still holds the geometry of an earlier batch.
    g.positions.clear();
    g.normals.clear();
    g.texcoords.clear();
    g.indices.clear();
    return g;
}

// Appends one part moved by the column-major model-view m; normals go by the
// inverse transpose of its upper 3 x 3, as GL moves them.
void add_part(Group& g, const MeshPart* part, const float m[16]) {
    const float a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], p = m[2], h = m[6], k = m[10];
    // Cofactors of the 3 x 3 (rows a b c / d e f / p h k) over its determinant.
    float cof[9] = {e * k - f * h, f * p - d * k, d * h - e * p, c * h - b * k, a * k - c * p,
                    b * p - a * h, b * f - c * e, c * d - a * f, a * e - b * d};
    // The determinant is expanded along the first row. For a uniform scale of 2 the diagonal
    // cofactors are 4 and det is 8, so normals shrink by 0.5. A flat matrix (det 0) keeps the bare
    // cofactors, which avoids a division by zero.
    const float det = a * cof[0] + b * cof[1] + c * cof[2];
    if (det != 0)
        for (float& v : cof) v /= det;
    // base must be read before the arrays grow: it is where this part's vertices start in the
    // group.
    const size_t base = g.positions.size() / 3, nv = part->vertex_count, ni = part->triangle_count * 3;
    g.positions.resize((base + nv) * 3);
    g.normals.resize((base + nv) * 3);
    float* out_p = g.positions.data() + base * 3;
    float* out_n = g.normals.data() + base * 3;
    for (size_t i = 0; i < nv; i++, out_p += 3, out_n += 3) {
        const float* v = part->positions + i * 3;
        const float* n = part->normals + i * 3;
        for (int r = 0; r < 3; r++) {
            out_p[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r];
            out_n[r] = cof[r * 3] * n[0] + cof[r * 3 + 1] * n[1] + cof[r * 3 + 2] * n[2];
        }
    }
    g.texcoords.insert(g.texcoords.end(), part->texcoords, part->texcoords + nv * 2);
    const size_t first = g.indices.size();
    g.indices.resize(first + ni);
    unsigned int* out_i = g.indices.data() + first;
    // Part indices count from the part's own first vertex; with 100 vertices already in the group,
    // index 5 becomes 105.
    for (size_t i = 0; i < ni; i++) out_i[i] = static_cast<unsigned int>(base + part->indices[i]);
}

}  // namespace

// At scale 1 and bias 0 the squared distance must reach 256 * 256 = 65536; an offset of (200, 0,
// 160) gives 65600 and is far.
bool mesh_batch_far(const float pos[3]) {
    const float dx = pos[0] - mesh_view_eye[0], dy = pos[1] - mesh_view_eye[1], dz = pos[2] - mesh_view_eye[2];
    return mesh_lod_reached(MESH_BATCH_LEVEL, dx * dx + dy * dy + dz * dz, config_lod_scale, args_lod_bias);
}

int mesh_batch_add(MeshPart* model, const float pos[3]) {
    // Without vertex arrays every mesh is drawn on its own.
    if (!model || !tex_gl_current() || args_no_vertex_arrays) return 0;
    const MeshPart* chosen = mesh_choose_lod(model, pos, mesh_view_eye, config_lod_scale, args_lod_bias);
    // The whole model is checked before any part is added, so a return of 0 never leaves half a
    // model in the batch.
    for (const MeshPart* part = chosen; part; part = part->next_part)
        if (part->shininess == -1.0f) return 0;
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    GLint texture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    const bool textured = glIsEnabled(GL_TEXTURE_2D);
    for (const MeshPart* part = chosen; part; part = part->next_part)
        add_part(group_for(static_cast<GLuint>(texture), textured, part), part, m);
    return 1;
}

void mesh_batch_draw() {
    if (!used) return;
    if (!tex_gl_current()) {
        used = 0;
        return;
    }
    glPushMatrix();
    // The kept vertices are already in eye space, so the caller's matrix would move them twice.
    // Push and load act on the current matrix mode, which must be model-view here.
    glLoadIdentity();
    mesh_lit_begin();
    const bool was_textured = glIsEnabled(GL_TEXTURE_2D);
    for (size_t i = 0; i < used; i++) {
        Group& g = groups[i];
        if (g.textured)
            glEnable(GL_TEXTURE_2D);
        else
            glDisable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, g.texture);
        glMaterialfv(GL_FRONT, GL_SPECULAR, g.specular);
        glMaterialf(GL_FRONT, GL_SHININESS, g.shininess);
        // The group's arrays seen as one part.
        MeshPart arrays{};
        arrays.vertex_count = g.positions.size() / 3;
        arrays.triangle_count = g.indices.size() / 3;
        arrays.positions = g.positions.data();
        arrays.normals = g.normals.data();
        arrays.texcoords = g.texcoords.data();
        arrays.indices = g.indices.data();
        mesh_draw_arrays(&arrays);
    }
    if (was_textured)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
    mesh_lit_end();
    glPopMatrix();
    used = 0;
}

int mesh_batch_draws() { return static_cast<int>(used); }

long mesh_batch_triangles() {
    long n = 0;
    for (size_t i = 0; i < used; i++) n += static_cast<long>(groups[i].indices.size() / 3);
    return n;
}
