// The view: the perspective projection of every drawn 3D view and the
// overlay plane z = -1 on which all 2D elements are drawn, the camera of the
// last drawn view, the client size and cursor, the cameras' eyes, and the
// loading frame.
#pragma once

struct Terrain;
struct Bike;

// Eye, rotation and eye velocity of the last drawn view.  The rotation is
// row-major 3 x 3 with the columns right, up and back in world coordinates;
// the view looks along -back.  The scene writes eye and rotation, the main
// loop the velocity (the engine sound's listener).
struct ViewCamera {
    float eye[3];
    float rotation[9];
    float velocity[3];
};
extern ViewCamera view_camera;

// The window's client size and the cursor's position (client pixels).
extern int view_width, view_height;
extern int view_cursor_x, view_cursor_y;

// Visible half-width and half-height of the overlay plane z = -1.
extern float view_half_extent_x, view_half_extent_y;

// The half-extents for a client size: a window wider than 4:3 keeps the
// vertical angle of a 4:3 view, any other keeps the 55 degree horizontal
// half-angle.
void view_projection_extents(float width, float height, float* hx, float* hy);
// Viewport, projection and half-extents for a client size; leaves the
// model-view matrix selected and at identity.
void view_set_projection(float width, float height);

// The camera rotation that looks from eye at target (columns right, up,
// back).  A target straight above or below the eye looks along -z with the
// back axis vertical.
void view_look_at_rotation(const float eye[3], const float target[3], float rot[9]);

// The terrain's height averaged over a disc of radius r around (x, z),
// fading out over one cell beyond the disc; keeps the cameras above ground.
float view_average_ground_height(const Terrain* t, float x, float z, float r);

// The helmet camera of a bike: the rider body's point (0, 1.5, 0) and the
// rider body's rotation.
void view_helmet_camera(const Bike* bike, float eye[3], float rot[9]);
// The orbit camera around a bike's rider: the target is the rider body; the
// eye is distance away horizontally behind the bike (a human viewed) or at
// the orbit angle, and height above the target but at least 5 ft above the
// averaged ground.
void view_orbit_camera(const Bike* bike, bool behind, float angle, float distance, float height, float eye[3],
                       float target[3]);
// The free camera's view direction for a yaw and a pitch.
void view_free_direction(float yaw, float pitch, float d[3]);

// A whole frame of its own with the title picture and a status text, for
// the loading steps between the main loop's frames; nothing while the
// window is hidden.
void view_loading_screen(const char* text);
// What that frame shows, drawn into the current context for a client size.
void view_draw_loading(const char* text, int width, int height);
