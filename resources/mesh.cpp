/*
 * Loads triangle meshes from text files, caches them by path and draws them with fixed-function
 * OpenGL. mesh_get is the way in: on a cache miss it reads the base file, then the "_lod0" to
 * "_lod9" files beside it, and links these behind the base in ascending order. A model is a list
 * of parts joined by next_part; the first part also carries next_lod, lod_level and radius for the
 * whole model. mesh_draw picks one model of the next_lod list by distance and draws its parts from
 * display lists or, where there is none, from the arrays. Cached models are shared between
 * callers, so a caller must not free them.
 */
#include "resources/mesh.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "resources/scan.h"
#include "resources/stream.h"
#include "resources/tex.h"
#include "resources/util.h"

// Multiplies the viewing distance in mesh_lod_reached: at 2, each level change comes at half the
// distance.
float config_lod_scale = 1.0f;
// Subtracted from the switching distance of each level, so a positive value brings in the later
// levels nearer to the eye.
float args_lod_bias = 0.0f;
// Matters just for parts without a display list; mesh_draw_part tries the list first.
int args_no_vertex_arrays = 0;
// The eye that mesh_draw measures level-of-detail distance from, separate from the eye it is
// passed for reflections.
float mesh_view_eye[3] = {0, 0, 0};
int mesh_env_texture = 0;

// Base models loaded so far, searched by path; never freed, nor their chains.
static GrowArray mesh_cache;
static bool mesh_cache_ready = false;

// Without a current GL context, or when glGenLists gives 0, display_list stays 0 and
// mesh_draw_part falls back to the arrays. The list keeps the vertex values as they are at compile
// time, so later changes to the arrays do not show in it.
static void mesh_compile(MeshPart* part) {
    if (!tex_gl_current()) return;
    part->display_list = glGenLists(1);
    if (!part->display_list) return;
    glNewList(part->display_list, GL_COMPILE);
    mesh_draw_arrays(part);
    glEndList();
}

// Reads the vertices and triangles of a part whose counts are known into one
// block; NULL (with a message) on a missing number or a bad index.
static MeshPart* mesh_read_body(Stream* in, const char* path, int v, int t) {
    // The sign is tested before the casts, since a negative int would turn into a huge size_t. The
    // limits also come before the size sum below.
    if (v < 0 || t < 0 || static_cast<size_t>(v) > MESH_MAX_VERTICES ||
        static_cast<size_t>(t) > MESH_MAX_TRIANGLES) {
        fprintf(stderr, "Bad vertex or triangle count in mesh '%s'\n", path);
        return nullptr;
    }
    size_t nv = static_cast<size_t>(v), nt = static_cast<size_t>(t);
    size_t name_len = strlen(path) + 1;
    size_t floats = nv * 8;
    // One block holds the struct, 3 position, 3 normal and 2 texture floats per vertex, the
    // indices and last the path, which needs no alignment. With 4 vertices and 2 triangles that is
    // 128 bytes of floats and 24 of indices. A single free of the part releases it all.
    size_t size = sizeof(MeshPart) + floats * sizeof(float) + nt * 3 * sizeof(unsigned int) + name_len;
    unsigned char* block = static_cast<unsigned char*>(xmalloc(size));
    MeshPart* part = reinterpret_cast<MeshPart*>(block);
    // Clears just the struct: no display list, no next part or level, radius 0. The arrays behind
    // it are filled by the loops below.
    memset(part, 0, sizeof *part);
    part->vertex_count = nv;
    part->triangle_count = nt;
    part->positions = reinterpret_cast<float*>(block + sizeof(MeshPart));
    part->normals = part->positions + nv * 3;
    part->texcoords = part->normals + nv * 3;
    part->indices = reinterpret_cast<unsigned int*>(part->texcoords + nv * 2);
    char* name = reinterpret_cast<char*>(part->indices + nt * 3);
    memcpy(name, path, name_len);
    part->name = name;

    for (size_t i = 0; i < nv; i++) {
        float f[8];
        for (int k = 0; k < 8; k++) {
            if (stream_scanf(in, "%f", &f[k]) != 1) {
                fprintf(stderr, "Missing vertex data in mesh '%s'\n", path);
                free(block);
                return nullptr;
            }
        }
        memcpy(part->positions + i * 3, f, 3 * sizeof(float));
        memcpy(part->normals + i * 3, f + 3, 3 * sizeof(float));
        part->texcoords[i * 2] = f[6];
        // The second texture coordinate is flipped: 0.25 in the file is stored as 0.75.
        part->texcoords[i * 2 + 1] = 1.0f - f[7];
    }
    for (size_t i = 0; i < nt * 3; i++) {
        int index = 0;
        if (stream_scanf(in, "%d", &index) != 1) {
            fprintf(stderr, "Missing triangle data in mesh '%s'\n", path);
            free(block);
            return nullptr;
        }
        // The drawing and export code uses indices unchecked, so this test is what keeps them
        // inside the arrays. A part with no vertices can therefore have no triangles.
        if (index < 0 || static_cast<size_t>(index) >= nv) {
            fprintf(stderr, "Vertex index %d out of range in mesh '%s'\n", index, path);
            free(block);
            return nullptr;
        }
        part->indices[i] = static_cast<unsigned int>(index);
    }
    return part;
}

// A plain file has just the two counts ahead of its data, so the material is fixed here: white
// specular and shininess 32.
MeshPart* mesh_read_plain(Stream* in, const char* path) {
    int v = 0, t = 0;
    if (stream_scanf(in, "%d %d", &v, &t) != 2) return nullptr;
    MeshPart* part = mesh_read_body(in, path, v, t);
    if (!part) return nullptr;
    part->specular[0] = part->specular[1] = part->specular[2] = part->specular[3] = 1.0f;
    part->shininess = 32.0f;
    mesh_compile(part);
    return part;
}

MeshPart* mesh_read_part(Stream* in, const char* path) {
    // The file gives alpha before the colour, while specular keeps it last, as RGBA.
    float shininess, alpha, red, green, blue;
    int v = 0, t = 0;
    if (stream_scanf(in, "%f %f %f %f %f %d %d", &shininess, &alpha, &red, &green, &blue, &v, &t) != 7)
        return nullptr;
    MeshPart* part = mesh_read_body(in, path, v, t);
    if (!part) return nullptr;
    part->specular[0] = red;
    part->specular[1] = green;
    part->specular[2] = blue;
    part->specular[3] = alpha;
    part->shininess = shininess;
    // A reflective part's texture coordinates change every frame.
    if (shininess >= 0) mesh_compile(part);
    return part;
}

static MeshPart* mesh_load_file(const char* path) {
    Stream* in = stream_open(path, "rb");
    if (!in) return nullptr;
    MeshPart* model = nullptr;
    int version = 0;
    // There is no rewind before the plain reader runs, so it depends on the failed match leaving
    // the leading count unread.
    if (stream_scanf(in, "ZN%d", &version) != 1) {
        model = mesh_read_plain(in, path);
    } else if (version == 1) {
        // tail points at the link to fill next, which keeps the parts in file order. The loop ends
        // at the first part that cannot be read, whether at the end of the file or at bad data;
        // parts read before it are kept.
        MeshPart** tail = &model;
        while (MeshPart* part = mesh_read_part(in, path)) {
            *tail = part;
            tail = &part->next_part;
        }
    } else {
        fprintf(stderr, "Unknown mesh version %d in '%s'\n", version, path);
    }
    stream_close(in);
    return model;
}

// "a/b.x" with digit 2 gives "a/b_lod2.x". A dot before the last slash belongs to a directory, so
// "a.d/b" counts as having no extension and gives an empty string. The digit must be 0 to 9, as it
// becomes a single character.
std::string mesh_lod_name(const char* path, int digit) {
    std::string p(path);
    size_t slash = p.rfind('/');
    size_t dot = p.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return p.substr(0, dot) + "_lod" + char('0' + digit) + p.substr(dot);
}

// The farthest vertex from the origin in any part of one model.
static float mesh_model_radius(const MeshPart* model) {
    float r2 = 0;
    for (const MeshPart* part = model; part; part = part->next_part)
        for (size_t i = 0; i < part->vertex_count; i++) {
            const float* p = part->positions + i * 3;
            r2 = std::max(r2, p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        }
    return std::sqrt(r2);
}

MeshPart* mesh_get(const char* path) {
    if (!path) return nullptr;
    if (!mesh_cache_ready) {
        grow_init(&mesh_cache, sizeof(MeshPart*));
        mesh_cache_ready = true;
    }
    // Just base models are entered here, so asking for a "_lod" path directly loads a separate
    // copy. A path that failed to load is not remembered and is tried again on the next call.
    for (size_t i = 0; i < mesh_cache.count; i++) {
        MeshPart* m = *grow_at<MeshPart*>(&mesh_cache, i);
        if (strcmp(m->name, path) == 0) return m;
    }
    MeshPart* model = mesh_load_file(path);
    if (!model) return nullptr;
    model->lod_level = 0;
    model->next_lod = nullptr;
    grow_append(&mesh_cache, &model);

    MeshPart* last = model;
    // Missing digits are skipped, so files for 1 and 3 give the chain base, 1, 3. mesh_choose_lod
    // relies on this rising order.
    for (int digit = 0; digit <= 9; digit++) {
        std::string name = mesh_lod_name(path, digit);
        if (name.empty()) break;
        MeshPart* lod = mesh_load_file(name.c_str());
        if (!lod) continue;
        lod->lod_level = digit;
        lod->next_lod = nullptr;
        last->next_lod = lod;
        last = lod;
    }
    // The radius covers the base and all its levels, so it holds whichever one is drawn. It is
    // stored on the base alone.
    for (const MeshPart* m = model; m; m = m->next_lod) model->radius = std::max(model->radius, mesh_model_radius(m));
    return model;
}

const char* mesh_name_of(const MeshPart* model) { return model ? model->name : nullptr; }

float mesh_radius(const MeshPart* model) { return model ? model->radius : 0.0f; }

const MeshPart* mesh_choose_lod(const MeshPart* model, const float pos[3], const float eye[3], float scale,
                                float bias) {
    if (!model) return nullptr;
    float dx = pos[0] - eye[0], dy = pos[1] - eye[1], dz = pos[2] - eye[2];
    float d2 = dx * dx + dy * dy + dz * dz;
    const MeshPart* chosen = model;
    for (const MeshPart* m = model->next_lod; m; m = m->next_lod) {
        // Switching distances grow with the level, so once one is not reached no later one can be.
        if (!mesh_lod_reached(m->lod_level, d2, scale, bias)) break;
        chosen = m;
    }
    return chosen;
}

bool mesh_lod_reached(int level, float d2, float scale, float bias) {
    // The switching distance is 2^level less the bias, compared in squares to save a root. Level 3
    // with scale 1 and bias 0 starts at distance 8, so d2 = 64 reaches it; bias 2 lowers that to
    // 6. A distance of zero or less is tested on its own because squaring would lose its sign.
    float a = std::ldexp(1.0f, level) - bias;
    return a <= 0 || scale * scale * d2 >= a * a;
}

void mesh_reflect_texcoords(MeshPart* part, const float eye[3], const float pos[3], const float rot[9]) {
    float r0w[3] = {pos[0] - eye[0], pos[1] - eye[1], pos[2] - eye[2]};
    float r0[3];
    // Multiplies by the transpose of rot, which for a pure rotation is its inverse. This takes the
    // eye-to-object offset into model space once, instead of turning each vertex and normal into
    // world space.
    for (int j = 0; j < 3; j++) r0[j] = rot[j] * r0w[0] + rot[3 + j] * r0w[1] + rot[6 + j] * r0w[2];
    for (size_t i = 0; i < part->vertex_count; i++) {
        const float* p = part->positions + i * 3;
        const float* n = part->normals + i * 3;
        float e[3] = {p[0] + r0[0], p[1] + r0[1], p[2] + r0[2]};
        // The mirror formula e - 2(e.n)n is exact for normals of unit length; the file's normals
        // are not normalised on reading.
        float en = e[0] * n[0] + e[1] * n[1] + e[2] * n[2];
        float q[3] = {e[0] - 2 * en * n[0], e[1] - 2 * en * n[1], e[2] - 2 * en * n[2]};
        float w[3];
        // Turns the reflected ray back to world space, so the reflection stays fixed to the
        // surroundings while the object rotates.
        for (int k = 0; k < 3; k++) w[k] = rot[k * 3] * q[0] + rot[k * 3 + 1] * q[1] + rot[k * 3 + 2] * q[2];
        float len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        float u = 0.5f, v = 0.5f;
        if (len > 0) {
            float x = w[0] / len, y = w[1] / len, z = w[2] / len;
            // Sphere mapping with y as its axis: straight up gives m = 4 and the centre (0.5,
            // 0.5), while a ray along +x gives m = 2.83 and u = 0.85.
            float m = 2 * std::sqrt(x * x + (y + 1) * (y + 1) + z * z);
            // A reflection straight down has no place on the sphere map.
            if (m > 0) {
                u = x / m + 0.5f;
                v = z / m + 0.5f;
            }
        }
        part->texcoords[i * 2] = u;
        part->texcoords[i * 2 + 1] = v;
    }
}

// Also runs inside mesh_compile, where the client-state calls take effect at once and the
// glDrawElements data goes into the list. The arrays are switched off again so that later draws do
// not read them.
void mesh_draw_arrays(MeshPart* part) {
    if (!part || !tex_gl_current()) return;
    glVertexPointer(3, GL_FLOAT, 0, part->positions);
    glTexCoordPointer(2, GL_FLOAT, 0, part->texcoords);
    glNormalPointer(GL_FLOAT, 0, part->normals);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(part->triangle_count * 3), GL_UNSIGNED_INT, part->indices);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}

void mesh_draw_part(MeshPart* part) {
    if (!part || !tex_gl_current()) return;
    if (part->display_list) {
        glCallList(part->display_list);
    } else if (args_no_vertex_arrays) {
        glBegin(GL_TRIANGLES);
        for (size_t i = 0; i < part->triangle_count * 3; i++) {
            unsigned int k = part->indices[i];
            glNormal3fv(part->normals + k * 3);
            glTexCoord2fv(part->texcoords + k * 2);
            glVertex3fv(part->positions + k * 3);
        }
        glEnd();
    } else {
        mesh_draw_arrays(part);
    }
}

void mesh_lit_begin() {
    static const float white[4] = {1, 1, 1, 1};
    glEnable(GL_LIGHTING);
    glMaterialfv(GL_FRONT, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, white);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// Switches lighting and blending off outright; whatever the caller had enabled before
// mesh_lit_begin is not restored.
void mesh_lit_end() {
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
}

// Sets no matrix: pos and rot serve just the level choice and the reflection, so the caller must
// have the matching transform in place.
void mesh_draw(MeshPart* model, const float eye[3], const float pos[3], const float rot[9]) {
    if (!model || !tex_gl_current()) return;
    MeshPart* chosen = const_cast<MeshPart*>(mesh_choose_lod(model, pos, mesh_view_eye, config_lod_scale, args_lod_bias));
    mesh_lit_begin();
    for (MeshPart* part = chosen; part; part = part->next_part) {
        if (part->shininess != -1.0f) {
            glMaterialfv(GL_FRONT, GL_SPECULAR, part->specular);
            glMaterialf(GL_FRONT, GL_SHININESS, part->shininess);
        } else {
            mesh_reflect_texcoords(part, eye, pos, rot);
            float alpha = part->specular[3];
            // Any alpha other than 1 adds the reflection to what is already drawn; alpha 1
            // replaces it.
            if (alpha != 1.0f) {
                glEnable(GL_BLEND);
                glBlendFunc(GL_ONE, GL_ONE);
            } else {
                glDisable(GL_BLEND);
            }
            glDisable(GL_LIGHTING);
            // The additive blend ignores alpha, so the colour is scaled by it here: red 0.8 with
            // alpha 0.5 adds 0.4 times the texture.
            glColor4f(part->specular[0] * alpha, part->specular[1] * alpha, part->specular[2] * alpha, 1.0f);
            glEnable(GL_TEXTURE_2D);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(mesh_env_texture));
        }
        mesh_draw_part(part);
    }
    mesh_lit_end();
}

// Outlines the triangles of the one part it is given; next_part and next_lod are not followed.
void mesh_draw_wire(MeshPart* model) {
    if (!model || !tex_gl_current()) return;
    for (size_t i = 0; i < model->triangle_count; i++) {
        glBegin(GL_LINE_LOOP);
        for (int k = 0; k < 3; k++) glVertex3fv(model->positions + model->indices[i * 3 + k] * 3);
        glEnd();
    }
}

// One "vertex_vectors"/"normal_vectors" block.
static bool mesh_pov_vectors(Stream* out, const char* title, const float* v, size_t n) {
    bool ok = stream_printf(out, "\t%s {\n\t\t%zu\n", title, n) >= 0;
    for (size_t i = 0; i < n; i++)
        ok &= stream_printf(out, "\t\t<%f,%f,%f>%s\n", v[i * 3], v[i * 3 + 1], v[i * 3 + 2], i + 1 < n ? "," : "") >= 0;
    // The single & still writes the closing brace after an earlier failure, where && would skip
    // it.
    return ok & (stream_printf(out, "\t}\n") >= 0);
}

// Writes the vertex, normal and face blocks of the first part, with no enclosing object and no
// texture coordinates. Printing goes on after a failure, but the result is then 0.
int mesh_write_pov(const MeshPart* model, Stream* out) {
    if (!model || !out) return 0;
    bool ok = mesh_pov_vectors(out, "vertex_vectors", model->positions, model->vertex_count);
    ok &= mesh_pov_vectors(out, "normal_vectors", model->normals, model->vertex_count);
    ok &= stream_printf(out, "\tface_indices {\n\t\t%zu\n", model->triangle_count) >= 0;
    for (size_t i = 0; i < model->triangle_count; i++) {
        const unsigned int* t = model->indices + i * 3;
        ok &= stream_printf(out, "\t\t<%u,%u,%u>%s\n", t[0], t[1], t[2], i + 1 < model->triangle_count ? "," : "") >= 0;
    }
    ok &= stream_printf(out, "\t}\n") >= 0;
    return ok ? 1 : 0;
}
