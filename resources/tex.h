// Texture manager: every GL texture of the program is made here from an image
// with its mip chain. tex_load gives the texture of a file name, reading the
// file once and caching it by name for the program's life; tex_create and
// tex_create_reduced upload images the caller composed; "ANIM1" textures
// switch images as the race clock runs.
//
// Without a current GL context (tests, tools, headless races) files are still
// read and checked and the cache still works, but no GL call is made: a
// texture that loads gets a non-zero handle of its own that is never handed
// to GL, so callers that test for 0 behave as with a real texture.
#pragma once
#include <cstddef>

// Repeat flags travel on this bit of the width and height handed to
// tex_create, tex_create_reduced and tex_create_label: on the width it asks
// for repeat along s, on the height along t.
inline constexpr int TEX_REPEAT = 0x10000;

// Whether a GL context is current on this thread. Every GL user of the
// program asks this before touching GL.
bool tex_gl_current();

// Number of top mip levels tex_load may drop (set from the settings and the
// command line; 0 by default). Ground textures use their own level.
extern int config_model_texture_level;

// One picture of an animated texture: RGBA with its whole mip chain.
struct AnimatedTextureImage {
    int width;
    int height;
    int channels;            // always 4
    unsigned char* pixels;
};

struct AnimatedTexture {
    int gl_name;
    int frame_count;         // F
    int image_shown;         // index into images
    int frame_duration;      // D, in the caller's clock unit (race ticks)
    int loop;
    int start_time;
    int stopped;
    AnimatedTextureImage* images;
    int* frames;             // F image indices
    int image_count;         // I
};

// The texture of a file name (a plain or "@" data path), 0 on failure. A
// leading "!" keeps every mip level; without it config_model_texture_level
// top levels may be dropped. "-hrepeat.", "-vrepeat." and "-repeat." in the
// name ask for repeat along s, t or both. Accepts Z7, Z6, PPM, ANIM1 and PNG.
int tex_load(const char* name);

// Uploads a chain of 3- or 4-channel pixels of w x h (true sizes, no flag
// bits); returns the new texture.
int tex_upload(const unsigned char* chain, int w, int h, int channels, int repeat_s, int repeat_t);
// Repeat flags from TEX_REPEAT on w and h.
int tex_create(const unsigned char* chain, int w, int h, int channels);
// Drops up to skip top levels while both sides exceed 128, then uploads.
int tex_create_reduced(const unsigned char* chain, int w, int h, int channels, int skip);
// An RGBA texture showing a short text (number plates): transparent white
// with the text painted from the digit fonts (text_draw_to_image), blank
// while those are not loaded.
int tex_create_label(const char* text, int w, int h);
// Releases a texture made by tex_create, tex_create_reduced or
// tex_create_label (the caller owns those). Handles made without a context
// are only forgotten; 0 does nothing.
void tex_delete(int gl_name);

// The cached file name of a texture made by tex_load (without its "!"), or
// NULL.
const char* tex_name_of(int gl_name);
// Bytes given to GL so far.
size_t tex_memory_used();

// Once a frame with the race clock in ticks: switches the images of the
// running animations.
void tex_anim_update(int now);
// (Re)starts the animation of a texture; nothing for other textures.
void tex_anim_start(int gl_name, int now);
// Stops it (the image shown stays) and returns the record; NULL for a texture
// that is not an animation.
AnimatedTexture* tex_anim_stop(int gl_name);

// --- pieces of the above, open for tests ---
// (Chains have the layout of resources/image.h: level k is
// max(w >> k, 1) x max(h >> k, 1), down to 1 x 1.)

// Steps *chain, *w and *h down while skip > 0 and both sides exceed 128;
// returns the number of levels dropped.
int tex_drop_levels(const unsigned char** chain, int* w, int* h, int channels, int skip);
// The border colour a 3-channel image gets: the most common colour bin of
// its edge pixels (8 levels per channel), alpha 0.
void tex_edge_color(const unsigned char* rgb, int w, int h, float out[4]);
// Repeat flags a file name asks for.
void tex_name_repeat(const char* name, int* repeat_s, int* repeat_t);
// Frame index an animation shows at time now (ignores the stopped flag).
int tex_anim_frame_at(const AnimatedTexture* a, int now);
