// ZN mesh models: triangles with per-vertex position, normal and texture
// coordinate, as one headerless part or as "ZN1" parts each with its own
// specular colour and shininess (-1: a reflective, sphere-mapped part).
// Models are cached by path for the program's life, and each carries a chain
// of coarser level-of-detail models found by file name ("_lod0" .. "_lod9").
//
// Without a current GL context models load and are checked as usual but get
// no display list, and the drawing functions do nothing.
#pragma once
#include <cstddef>
#include <string>

struct Stream;

// Bounds on the counts of one part; a part beyond them fails to load.
inline constexpr size_t MESH_MAX_VERTICES = 1u << 20;
inline constexpr size_t MESH_MAX_TRIANGLES = 1u << 21;

struct MeshPart {
    const char* name;          // the path the model was loaded from
    MeshPart* next_part;       // next part of the same model, NULL for the last
    unsigned int display_list; // 0 when the part has none
    size_t vertex_count;       // V
    size_t triangle_count;     // T
    float specular[4];         // red, green, blue, alpha
    float shininess;           // -1: reflective
    float* positions;          // 3 x V
    float* normals;            // 3 x V
    float* texcoords;          // 2 x V: u and 1 - v of the file
    unsigned int* indices;     // 3 x T, each below V
    int lod_level;             // first part only: 0, or the digit of a "_lodN" model
    MeshPart* next_lod;        // first part only: next coarser model, NULL at the end
    float radius;              // first part of a model from mesh_get: the farthest vertex
                               // from the origin in any part of the model or its chain
};

// Drawing inputs that come from the layers above: the settings and the
// command line set the first three, the scene renderer copies the eye of the
// view it draws into mesh_view_eye (the level of detail follows it), and the
// lighting loader puts the track's environment texture into mesh_env_texture
// (reflective parts are drawn with it).
extern float config_lod_scale;      // 1 by default
extern float args_lod_bias;         // 0 by default
extern int args_no_vertex_arrays;   // draw parts without lists in immediate mode
extern float mesh_view_eye[3];
extern int mesh_env_texture;

// The cached model of that exact path, or the newly loaded one, or NULL (a
// failure is not cached: a later call reads the file again).
MeshPart* mesh_get(const char* path);
// The radius about the model's origin that holds every vertex of the model
// and of its level-of-detail chain, whichever member is drawn; 0 for none.
float mesh_radius(const MeshPart* model);
// The path a model was loaded from.
const char* mesh_name_of(const MeshPart* model);

// Draws the model with the current GL transform, which the caller has set to
// pos and rot (row-major, model to world); pos chooses the level of detail
// and, with eye and rot, the reflections.
void mesh_draw(MeshPart* model, const float eye[3], const float pos[3], const float rot[9]);
// One part's triangles: its display list, else immediate mode with
// args_no_vertex_arrays, else mesh_draw_arrays.
void mesh_draw_part(MeshPart* part);
void mesh_draw_arrays(MeshPart* part);
// The lighting, white ambient and diffuse material and alpha blending every
// mesh is drawn in, and their end.
void mesh_lit_begin();
void mesh_lit_end();
// Every triangle of the first part as a closed line loop (editor view).
void mesh_draw_wire(MeshPart* model);

// Writes the first part as the body of a ray-tracer "mesh2" block. Returns 1
// when every write succeeded.
int mesh_write_pov(const MeshPart* model, Stream* out);

// One headerless model or one "ZN1" part from an open stream; NULL when a
// count is missing or out of bounds, a number is missing, or an index is not
// below the vertex count.
MeshPart* mesh_read_plain(Stream* in, const char* path);
MeshPart* mesh_read_part(Stream* in, const char* path);

// --- pieces of the above, open for tests ---

// The level-of-detail model drawn at pos for a view from eye with the given
// scale and bias (a pure function of the chain).
const MeshPart* mesh_choose_lod(const MeshPart* model, const float pos[3], const float eye[3],
                                float scale, float bias);
// Whether a chain member of that level is drawn at squared distance d2:
// 2^level - bias <= 0, or scale^2 d2 >= (2^level - bias)^2.
bool mesh_lod_reached(int level, float d2, float scale, float bias);
// The name of level-of-detail file digit of path: "_lod" and the digit before
// the last '.' after the last '/'; empty when that part has no '.'.
std::string mesh_lod_name(const char* path, int digit);
// Overwrites a reflective part's texture coordinates with the sphere map of
// the reflections seen from eye for a model at pos turned by rot.
void mesh_reflect_texcoords(MeshPart* part, const float eye[3], const float pos[3], const float rot[9]);
