// The placed objects of the current track: billboards (camera-facing quads),
// statues (meshes with an optional collision shape), the flaggers, and the
// 8 x 8 grid through which contacts find the statues near a bike.
#pragma once
#include <cstddef>
#include <cstdint>

#include "resources/util.h"

struct MeshPart;
struct Shape;

struct Billboard {
    float x;
    float y;              // ground height at (x, z) + y_offset
    float z;
    float height;
    float y_offset;       // as stored in the file
    float aspect;         // width / height
    int depth_key;        // written by the scene each frame
    int texture;          // 0 = none
    uint8_t r, g, b, a;   // tint
    const char* texture_name;  // interned name as read (without the tint); NULL = none
};

struct Statue {
    MeshPart* mesh;       // NULL when it could not be loaded
    Shape* shape;         // own instance, or NULL
    int texture;
    float x, y, z;        // y = ground height + y_offset
    float y_offset;
    float yaw;
    float rotation[9];    // row-major, up axis = terrain normal
    int last_contact_tick;
    // Names as read (interned), written back by the saver even when loading failed.
    const char* mesh_name;     // NULL = none
    const char* texture_name;  // NULL = none
    const char* shape_name;    // NULL = none ("null" in the file)
};

struct YellowFlagger {
    int billboard;
    int normal_texture;
    int alert_texture;
    int checkpoint[4];    // -1 = none
};

struct StartFlagger {
    int billboard;        // -1 = none
    int texture[5];
    float a[3];           // walk start: x, y offset, z
    float b[3];           // walk end
    float duration;       // seconds
};

struct LapFlagger {
    int billboard;        // -1 = none
    int texture[4];       // normal lap, halfway, last lap, finished
};

extern GrowArray track_billboards;       // Billboard
extern GrowArray track_draw_order;       // int, two per billboard
extern GrowArray track_statues;          // Statue
extern GrowArray track_yellow_flaggers;  // YellowFlagger
extern StartFlagger track_start_flagger;
extern LapFlagger track_lap_flagger;
// Objects below these indexes were made by the program (flaggers, clods,
// starting-gate bars): never written back, not deletable.
extern size_t track_first_saved_billboard;
extern size_t track_first_saved_statue;

inline Billboard* billboard_at(size_t i) { return grow_at<Billboard>(&track_billboards, i); }
inline Statue* statue_at(size_t i) { return grow_at<Statue>(&track_statues, i); }

// Creates the four containers empty and resets the flaggers.
void objects_init(void);
// Frees the containers and the statues' shape instances.
void objects_free(void);

// Splits an optional "#rrggbb#" tint off a texture name: returns the file
// name part and stores the tint (white when the name carries none).
const char* billboard_parse_tint(const char* name, uint8_t rgb[3]);
// Adds a billboard standing y_offset above the ground; texture may be NULL.
// Returns its index.
size_t billboard_add(float x, float y_offset, float z, float height, float aspect, const char* texture);
// Adds a statue seated on the ground; shape NULL (or "null") means none.
// Returns its index.
size_t statue_add(float x, float y_offset, float z, float yaw, const char* mesh, const char* texture,
                  const char* shape);
// Recomputes y and the rotation after x, z or yaw changed.
void statue_reseat(Statue* s);

// Readers of the track files; a missing file is skipped silently.
void billboard_load_all(const char* path);
void statue_load_all(const char* path);
// checkpoint_count bounds the yellow flaggers' checkpoint indexes.
void flaggers_load(const char* path, int checkpoint_count);

// Writers of "billboards" and "statues" of the current track (numbered
// backups); only objects from the first-saved indexes on.  1 on success.
int billboard_save_all(void);
int statue_save_all(void);

// --- statue grid ---

inline constexpr int STATUE_GRID_SIZE = 8;
// Rows by z, columns by x; each cell an ascending GrowArray of int statue indexes.
extern GrowArray statue_grid[STATUE_GRID_SIZE][STATUE_GRID_SIZE];

// The cell of a coordinate for a terrain of that extent, 0..7.
int statue_grid_cell(float v, float extent);
// Creates the 64 cells empty.
void statue_grid_init(void);
// Enters statue i into every cell its bounding square reaches (statues
// without a shape are not entered).
void statue_grid_insert(size_t i);
// Empties every cell (keeping storage) and inserts every statue in order.
void statue_grid_rebuild(void);
void statue_grid_free(void);
