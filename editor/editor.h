// The track editor's state, its set-up and release, the commit into the undo
// ring, the mapping between window pixels and world points, the drawing of
// the editor screen and the side panel with its click rules.
#pragma once
#include <cstddef>
#include <cstdint>

struct VektWindow;
struct Terrain;

enum EditorTool {
    EDITOR_TOOL_RAISE = 0,
    EDITOR_TOOL_LOWER,
    EDITOR_TOOL_SMOOTH,
    EDITOR_TOOL_SMUDGE,
    EDITOR_TOOL_SNAP,
    EDITOR_TOOL_GRADIENT_LINEAR_PAINT,
    EDITOR_TOOL_GRADIENT_LINEAR_ADD,
    EDITOR_TOOL_GRADIENT_RADIAL_PAINT,
    EDITOR_TOOL_GRADIENT_RADIAL_ADD,
    EDITOR_TOOL_GRADIENT_PLACEMENT,
    EDITOR_TOOL_GRADIENT_EDIT,
    EDITOR_TOOL_TIMING_GATE,
    EDITOR_TOOL_BILLBOARDS,
    EDITOR_TOOL_STATUES,
    EDITOR_TOOL_TILEMAP_EDIT,
    EDITOR_TOOL_COUNT
};

// The 15 panel names in tool order, then a none entry.
extern const char* const editor_tool_names[EDITOR_TOOL_COUNT + 1];

constexpr int EDITOR_PROFILE_POINTS = 4096;
constexpr int EDITOR_UNDO_LEVELS = 8;

struct ProfilePoint {
    float distance;  // feet from the gradient start along the line
    float height;    // feet
};

struct GradientProfile {
    ProfilePoint points[EDITOR_PROFILE_POINTS];
    int count;     // 0..4096
    int selected;  // >= 0 a point, -1 none, -2 follows the terrain (captured on placement)
};

struct UndoLevel {
    uint8_t* colours;  // N*N*3, a copy of the shading
    float* heights;    // N*N
};

struct EditorState {
    VektWindow* window;
    Terrain* terrain;
    float* snapshot;      // heights at the last commit; the terrain tools compute from it
    int dirty;            // heights changed since the last commit
    float view_x, view_z; // world point at the centre of the view
    float zoom;           // the window height shows extent / zoom feet
    int left_down;        // a tool stroke is under way
    int right_down;       // panning
    int left_ticks;       // ticks since the left press
    float pan_x, pan_y;   // cursor at the last panning step
    int tool;             // EditorTool
    float brush_pixels;   // brush radius in window pixels
    float focus;          // part of the radius with full weight, 0..1
    float strength;
    int gate;             // selected checkpoint, -1 none
    int drag;             // 0 nothing, 1 a point, 2 a handle
    float trail_x, trail_z;
    float gradient_start[2];
    float gradient_end[2];
    GradientProfile profile;
    int billboard;
    int billboard_placed;
    float spacing;
    int statue;
    int tile_type;
    UndoLevel undo[EDITOR_UNDO_LEVELS];
    int undo_next;
    int undo_count;
    const char* status;
};

extern EditorState editor_state;

// Set-up: the ring and the snapshot allocated, the loaded terrain committed
// as the ring's first level.
void editor_init(VektWindow* window, Terrain* terrain);
// Frees the snapshot and the ring.
void editor_free(void);
// Makes the current heights the new base and pushes heights and colours into
// the ring; nothing while nothing changed.
void editor_commit(void);

// Feet per pixel of the view.
float editor_feet_per_pixel(void);
// The world point under the cursor.
void editor_mouse_world(float* x, float* z);
// Brush radius in feet, and the radius of full weight.
float editor_brush_radius(void);
float editor_focus_radius(void);

// The panel cell under a cursor position (pixels, y down) in a window of
// width w and height h with the overlay plane's half-extents hx, hy: false
// when the cursor is not over the panel.
bool editor_panel_cell(float cx, float cy, float w, float h, float hx, float hy, int* column, int* row);
// A left press on the panel: 1 when it fell on the panel (consumed).
int editor_panel_click(void);

// The whole editor screen and its pieces.
void editor_draw(void);
void editor_draw_gradient_guides(void);
void editor_draw_snap_cell(void);
void editor_draw_statues(void);
// The snap block side for the current strength.
float editor_snap_block_size(void);

// Sets the track loader's and the main loop's editor hooks so that the
// editor runs in editor mode.
void editor_install(void);
