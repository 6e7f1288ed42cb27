/*
 * Turns image files, ready-made mip chains and text labels into GL textures, or into placeholder
 * handles when no context is current. tex_load picks a reader by the file's first token, passes
 * the pixels through tex_upload and records the handle under the file name, so a second request
 * costs only a list search. Animated files also keep their decoded images in memory, and
 * tex_anim_update overwrites the texels of the same GL texture as time passes. A handle of 0 means
 * failure throughout. The cache, the animation list and the counters are plain globals without
 * locking.
 */
#include "resources/tex.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "resources/image.h"
#include "resources/scan.h"
#include "resources/stream.h"
#include "resources/text.h"
#include "resources/util.h"

int config_model_texture_level = 0;

namespace {

// The GL name followed by the file name, in one allocation.
struct TextureCacheEntry {
    int gl_name;
    // The one declared byte is the room for the terminator; the rest of the text runs on past the
    // struct.
    char name[1];
};

// Handles given out without a context start here, far above the small
// numbers GL hands out, so tex_delete can tell them apart.
constexpr int TEX_HEADLESS_BASE = 0x40000000;

// Both live for the program's life (GrowArrays are never destroyed, so what
// they point at stays reachable).
GrowArray tex_cache;       // TextureCacheEntry*
GrowArray tex_animations;  // AnimatedTexture*
bool tex_arrays_ready = false;
size_t tex_bytes_uploaded = 0;
int tex_next_headless = TEX_HEADLESS_BASE;
const float tex_border_color[4] = {0, 0, 0, 0};

// Limits of an "ANIM1" header; files beyond them are malformed.
constexpr int TEX_ANIM_MAX_FRAMES = 1 << 20;
constexpr int TEX_ANIM_MAX_IMAGES = 4096;

bool tex_is_headless(int gl_name) { return gl_name >= TEX_HEADLESS_BASE; }

int tex_headless_handle() {
    // Starting over before the largest int avoids signed overflow; after a wrap, old placeholder
    // values are given out again.
    if (tex_next_headless == 0x7fffffff) tex_next_headless = TEX_HEADLESS_BASE;
    return tex_next_headless++;
}

// Calls f(x, y) for every pixel of the top and bottom rows and the left and
// right columns (corners come twice, as each belongs to a row and a column).
template <typename F>
void tex_for_each_edge_pixel(int w, int h, F f) {
    for (int x = 0; x < w; x++) {
        f(x, 0);
        f(x, h - 1);
    }
    for (int y = 0; y < h; y++) {
        f(0, y);
        f(w - 1, y);
    }
}

}  // namespace

// SDL makes its contexts through GLX on X11 but through EGL on Wayland (and on
// X11 when asked to), and glXGetCurrentContext knows only the first kind.  EGL
// is asked only when the program has it loaded already; the reference taken
// here keeps it loaded, so the entry point stays valid.
bool tex_gl_current() {
    if (glXGetCurrentContext()) return true;
    using EglGetCurrentContext = void* (*)();
    // Only a successful lookup is remembered, so EGL loaded later in the run is still found by a
    // later call.
    static EglGetCurrentContext egl_current = nullptr;
    if (!egl_current) {
        void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_NOLOAD);
        if (!egl) return false;
        egl_current = reinterpret_cast<EglGetCurrentContext>(dlsym(egl, "eglGetCurrentContext"));
        if (!egl_current) {
            // Gives back the reference that dlopen took, as nothing from the library will be kept.
            dlclose(egl);
            return false;
        }
    }
    return egl_current() != nullptr;
}

// Finds the most frequent coarse colour along the image border, so the sampler's border colour
// blends with the picture. The size must be at least 1 by 1.
void tex_edge_color(const unsigned char* rgb, int w, int h, float out[4]) {
    int bins[512] = {};
    auto count = [&](int x, int y) {
        const unsigned char* p = rgb + (static_cast<size_t>(y) * w + x) * 3;
        // Each channel is reduced to 0..7, where only 255 reaches 7, and the three are packed into
        // one index. For (255, 128, 0) that is 7 + 8 * 3 + 64 * 0 = 31, which unpacks below to 1,
        // 3/7 and 0.
        int q = (p[0] * 7) / 255 + 8 * ((p[1] * 7) / 255) + 64 * ((p[2] * 7) / 255);
        bins[q]++;
    };
    tex_for_each_edge_pixel(w, h, count);
    // The strict comparison lets the lowest index win a tie.
    int best = 0;
    for (int i = 1; i < 512; i++)
        if (bins[i] > bins[best]) best = i;
    out[0] = (best & 7) / 7.0f;
    out[1] = ((best >> 3) & 7) / 7.0f;
    out[2] = ((best >> 6) & 7) / 7.0f;
    out[3] = 0.0f;
}

// Expects every mip level back to back, largest first and without row padding, and doesn't take
// ownership of the bytes. Without a context the pixels are not read at all.
int tex_upload(const unsigned char* chain, int w, int h, int channels, int repeat_s, int repeat_t) {
    if (!chain || w <= 0 || h <= 0 || (channels != 3 && channels != 4)) return 0;
    if (!tex_gl_current()) return tex_headless_handle();

    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Plain clamp is set first as a fallback: if clamp-to-edge is refused below, this setting
    // stays in force.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeat_s ? GL_REPEAT : GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeat_t ? GL_REPEAT : GL_CLAMP);
    // Drains errors left by earlier calls, so that the check below reports only on the
    // clamp-to-edge requests.
    while (glGetError() != GL_NO_ERROR) {
    }
    if (!repeat_s) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    if (!repeat_t) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // An implementation that refuses clamp-to-edge gets unfiltered levels.
    bool refused = glGetError() != GL_NO_ERROR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    refused ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    float border[4];
    // Images with alpha get a fully transparent border; opaque ones take their dominant edge
    // colour.
    if (channels == 4) memcpy(border, tex_border_color, sizeof border);
    else tex_edge_color(chain, w, h, border);
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);

    // Rows of 3-channel levels are not 4-byte aligned.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLenum format = channels == 4 ? GL_RGBA : GL_RGB;
    int levels = img_level_count(w, h);
    const unsigned char* p = chain;
    for (int i = 0; i < levels; i++) {
        int lw, lh;
        img_level_size(w, h, i, &lw, &lh);
        // The channel count doubles as the internal format, since legacy GL accepts 3 and 4 there
        // as component counts.
        glTexImage2D(GL_TEXTURE_2D, i, channels, lw, lh, 0, format, GL_UNSIGNED_BYTE, p);
        size_t bytes = static_cast<size_t>(lw) * lh * channels;
        tex_bytes_uploaded += bytes;
        p += bytes;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return static_cast<int>(name);
}

// Skips up to the given number of the largest levels by moving the chain pointer past them, and
// returns how many went. The caller must keep the original pointer if it has to free the buffer.
int tex_drop_levels(const unsigned char** chain, int* w, int* h, int channels, int skip) {
    int dropped = 0;
    // Both sides must exceed 128 for a level to go. A 512x256 image with skip 3 loses one level,
    // becomes 256x128 and stops there, returning 1.
    while (skip > 0 && *w > 128 && *h > 128) {
        *chain += static_cast<size_t>(*w) * *h * channels;
        *w /= 2;
        *h /= 2;
        skip--;
        dropped++;
    }
    return dropped;
}

int tex_create_reduced(const unsigned char* chain, int w, int h, int channels, int skip) {
    // The repeat request travels as a flag inside each dimension, so it has to be read and then
    // masked off before the sizes are used in any arithmetic.
    int repeat_s = (w & TEX_REPEAT) != 0, repeat_t = (h & TEX_REPEAT) != 0;
    w &= ~TEX_REPEAT;
    h &= ~TEX_REPEAT;
    tex_drop_levels(&chain, &w, &h, channels, skip);
    return tex_upload(chain, w, h, channels, repeat_s, repeat_t);
}

int tex_create(const unsigned char* chain, int w, int h, int channels) {
    return tex_create_reduced(chain, w, h, channels, 0);
}

int tex_create_label(const char* text, int w, int h) {
    int repeat_s = (w & TEX_REPEAT) != 0, repeat_t = (h & TEX_REPEAT) != 0;
    w &= ~TEX_REPEAT;
    h &= ~TEX_REPEAT;
    if (!img_size_ok(w, h)) return 0;
    unsigned char* chain = static_cast<unsigned char*>(xmalloc(img_chain_size(w, h, 4)));
    for (size_t i = 0; i < static_cast<size_t>(w) * h; i++) {
        unsigned char* p = chain + i * 4;
        // The background is white with zero alpha rather than black, so linear filtering between
        // it and white text changes only the alpha and leaves no dark fringe.
        p[0] = p[1] = p[2] = 255;
        p[3] = 0;
    }
    text_draw_to_image(chain, w, h, 1, 1, 1, 1, text);
    img_build_mip_chain(chain, w, h, 4);
    // A clear frame on every level keeps the clamped edge transparent.
    int levels = img_level_count(w, h);
    // This must come after the mip chain is built, because reducing a larger level can carry text
    // into the outer pixels of a smaller one. A level with a side of 1 or 2 pixels ends up
    // entirely clear.
    for (int i = 0; i < levels; i++) {
        int lw, lh;
        img_level_size(w, h, i, &lw, &lh);
        unsigned char* level = chain + img_level_offset(w, h, 4, i);
        auto clear = [&](int x, int y) {
            unsigned char* p = level + (static_cast<size_t>(y) * lw + x) * 4;
            p[0] = p[1] = p[2] = 255;
            p[3] = 0;
        };
        tex_for_each_edge_pixel(lw, lh, clear);
    }
    int name = tex_upload(chain, w, h, 4, repeat_s, repeat_t);
    free(chain);
    return name;
}

void tex_delete(int gl_name) {
    // Placeholder handles have no GL object behind them, so there is nothing to delete for them.
    if (gl_name <= 0 || tex_is_headless(gl_name) || !tex_gl_current()) return;
    GLuint name = static_cast<GLuint>(gl_name);
    glDeleteTextures(1, &name);
}

void tex_name_repeat(const char* name, int* repeat_s, int* repeat_t) {
    *repeat_s = *repeat_t = 0;
    // The leading dash keeps the patterns apart: "wall-hrepeat.png" sets only the horizontal flag,
    // since "-repeat." does not occur in it.
    if (strstr(name, "-hrepeat.")) *repeat_s = 1;
    if (strstr(name, "-vrepeat.")) *repeat_t = 1;
    if (strstr(name, "-repeat.")) *repeat_s = *repeat_t = 1;
}

// Also serves half-read records: image_count covers just the images whose pixels have arrived.
// Pixels go back through free, the arrays and the record through delete.
static void tex_anim_free(AnimatedTexture* a) {
    for (int i = 0; i < a->image_count; i++) free(a->images[i].pixels);
    delete[] a->images;
    delete[] a->frames;
    delete a;
}

// The rest of an "ANIM1" file after its token; the record, or NULL when any
// part is missing or malformed.
static AnimatedTexture* tex_anim_read(Stream* in, const char* name) {
    int f = 0, n = 0, d = 0, loop = 0;
    // The numbers are frame count, image count, frame duration and loop flag. A positive duration
    // matters later, as tex_anim_frame_at divides by it, and the upper limits apply before
    // anything is allocated.
    if (stream_scanf(in, "%d %d %d %d", &f, &n, &d, &loop) != 4 || f <= 0 || n <= 0 || d <= 0 ||
        f > TEX_ANIM_MAX_FRAMES || n > TEX_ANIM_MAX_IMAGES) {
        fprintf(stderr, "Bad animation header in '%s'\n", name);
        return nullptr;
    }
    AnimatedTexture* a = new AnimatedTexture{};
    a->frame_count = f;
    a->frame_duration = d;
    a->loop = loop;
    a->frames = new int[f];
    a->images = new AnimatedTextureImage[n]{};
    for (int i = 0; i < f; i++) {
        // Each frame entry is an index into the images, checked here so that later lookups need no
        // test. Several frames may name the same image.
        if (stream_scanf(in, "%d ", &a->frames[i]) != 1 || a->frames[i] < 0 || a->frames[i] >= n) {
            fprintf(stderr, "Bad animation frame %d in '%s'\n", i, name);
            tex_anim_free(a);
            return nullptr;
        }
    }
    for (int i = 0; i < n; i++) {
        char token[16] = {};
        AnimatedTextureImage* img = &a->images[i];
        if (stream_scanf(in, "%15s", token) != 1 || strcmp(token, "Z7") != 0 ||
            !img_read_predictive("Z7", in, &img->pixels, &img->width, &img->height, 4)) {
            fprintf(stderr, "Bad animation image %d in '%s'\n", i, name);
            tex_anim_free(a);
            return nullptr;
        }
        img->channels = 4;
        // Counted before the size check, so that tex_anim_free releases this image too when the
        // sizes differ.
        a->image_count = i + 1;
        // tex_anim_update replaces texels inside storage sized for the first image shown, which
        // requires equal dimensions.
        if (img->width != a->images[0].width || img->height != a->images[0].height) {
            fprintf(stderr, "Animation image %d in '%s' differs in size\n", i, name);
            tex_anim_free(a);
            return nullptr;
        }
    }
    // The opening image is whatever the first frame names, not necessarily image 0.
    a->image_shown = a->frames[0];
    const AnimatedTextureImage& first = a->images[a->image_shown];
    // Animations are uploaded at full size whatever the texture level setting is, so level numbers
    // match when tex_anim_update writes a whole chain.
    a->gl_name = tex_upload(first.pixels, first.width, first.height, 4, 0, 0);
    if (!a->gl_name) {
        tex_anim_free(a);
        return nullptr;
    }
    // From here the list refers to the record, so it must not be freed.
    grow_append(&tex_animations, &a);
    return a;
}

// Uploads an image read by one of the chain readers, dropping levels.
static int tex_upload_read(unsigned char* pixels, int w, int h, int channels, int skip, int repeat_s,
                           int repeat_t) {
    const unsigned char* chain = pixels;
    // Only the local chain pointer moves; pixels still holds the start of the allocation for the
    // free below.
    tex_drop_levels(&chain, &w, &h, channels, skip);
    int name = tex_upload(chain, w, h, channels, repeat_s, repeat_t);
    free(pixels);
    return name;
}

// Returns the cached handle or loads the file, with failures left out of the cache so that a later
// call tries again. A leading '!' asks for full resolution.
int tex_load(const char* name) {
    if (!name) return 0;
    if (!tex_arrays_ready) {
        grow_init(&tex_cache, sizeof(TextureCacheEntry*));
        grow_init(&tex_animations, sizeof(AnimatedTexture*));
        tex_arrays_ready = true;
    }
    int skip = config_model_texture_level;
    if (name[0] == '!') {
        skip = 0;
        // The mark is removed before the lookup, so "!a" and "a" share one entry and whichever is
        // loaded first decides the resolution.
        name++;
    }
    for (size_t i = 0; i < tex_cache.count; i++) {
        const TextureCacheEntry* e = *grow_at<TextureCacheEntry*>(&tex_cache, i);
        if (e->gl_name && strcmp(e->name, name) == 0) return e->gl_name;
    }

    Stream* in = stream_open(name, "rb");
    if (!in) return 0;
    // One byte more than the 15 that the format allows, for the terminator.
    char token[16] = {};
    if (stream_scanf(in, "%15s", token) != 1) {
        stream_close(in);
        return 0;
    }
    int repeat_s, repeat_t;
    tex_name_repeat(name, &repeat_s, &repeat_t);
    int result = 0;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    if (strcmp(token, "Z7") == 0 || strcmp(token, "Z6") == 0) {
        int channels = token[1] == '7' ? 4 : 3;
        if (img_read_predictive(token, in, &pixels, &w, &h, channels))
            result = tex_upload_read(pixels, w, h, channels, skip, repeat_s, repeat_t);
    } else if (strcmp(token, "P3") == 0 || strcmp(token, "P6") == 0) {
        if (img_read_ppm(token, in, &pixels, &w, &h)) result = tex_upload_read(pixels, w, h, 3, skip, repeat_s, repeat_t);
    } else if (strcmp(token, "ANIM1") == 0) {
        AnimatedTexture* a = tex_anim_read(in, name);
        if (a) result = a->gl_name;
    }
    stream_close(in);
    // Reached for an unknown token, as with a PNG, and also when the chosen reader or upload
    // failed. The PNG reader opens the file again by name and reports the channel count itself.
    if (!result) {
        int channels = 0;
        if (!img_read_png_rgb(name, &pixels, &w, &h, &channels)) {
            // An animation has said what was wrong with it already.
            if (strcmp(token, "ANIM1") != 0) fprintf(stderr, "Can't read texture '%s'\n", name);
            return 0;
        }
        result = tex_upload_read(pixels, w, h, channels, skip, repeat_s, repeat_t);
        if (!result) return 0;
    }
    size_t len = strlen(name);
    // The struct already includes one character, so adding the length alone leaves room for the
    // terminator.
    TextureCacheEntry* e = static_cast<TextureCacheEntry*>(xmalloc(sizeof(TextureCacheEntry) + len));
    e->gl_name = result;
    memcpy(e->name, name, len + 1);
    grow_append(&tex_cache, &e);
    return result;
}

// Reverse search of the cache, so it knows only textures that came through tex_load; labels and
// directly created ones give NULL. The text belongs to the cache entry and has no '!' in front.
const char* tex_name_of(int gl_name) {
    if (!gl_name) return nullptr;
    for (size_t i = 0; i < tex_cache.count; i++) {
        const TextureCacheEntry* e = *grow_at<TextureCacheEntry*>(&tex_cache, i);
        if (e->gl_name == gl_name) return e->name;
    }
    return nullptr;
}

// A running total of bytes sent by tex_upload, mip levels included. Deleting a texture does not
// lower it, and placeholder handles and animation updates add nothing.
size_t tex_memory_used() { return tex_bytes_uploaded; }

// Maps a time to an index into the frame list. With 4 frames of 100 units started at 1000, time
// 1950 gives 950 / 100 = 9, which is frame 1 when looping and the last frame, 3, otherwise.
int tex_anim_frame_at(const AnimatedTexture* a, int now) {
    // The subtraction is done in 64 bits so that distant int times cannot overflow, and times
    // before the start count as the start.
    long long t = std::max(0LL, static_cast<long long>(now) - a->start_time);
    long long f = t / a->frame_duration;
    if (a->loop) f %= a->frame_count;
    else f = std::min<long long>(f, a->frame_count - 1);
    return static_cast<int>(f);
}

static AnimatedTexture* tex_anim_find(int gl_name) {
    if (!gl_name) return nullptr;
    for (size_t i = 0; i < tex_animations.count; i++) {
        AnimatedTexture* a = *grow_at<AnimatedTexture*>(&tex_animations, i);
        if (a->gl_name == gl_name) return a;
    }
    return nullptr;
}

void tex_anim_update(int now) {
    if (now < 0) return;
    bool gl = tex_gl_current();
    for (size_t k = 0; k < tex_animations.count; k++) {
        AnimatedTexture* a = *grow_at<AnimatedTexture*>(&tex_animations, k);
        // A stopped animation keeps the image it last showed.
        if (a->stopped) continue;
        int image = a->frames[tex_anim_frame_at(a, now)];
        // Compares images rather than frames, so consecutive frames that share an image cost no
        // upload.
        if (image == a->image_shown) continue;
        if (gl && !tex_is_headless(a->gl_name)) {
            const AnimatedTextureImage& img = a->images[image];
            // The storage made by tex_upload is rewritten in place, so the handle held by callers
            // stays valid. The texture remains bound afterwards.
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(a->gl_name));
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            int levels = img_level_count(img.width, img.height);
            for (int i = 0; i < levels; i++) {
                int lw, lh;
                img_level_size(img.width, img.height, i, &lw, &lh);
                glTexSubImage2D(GL_TEXTURE_2D, i, 0, 0, lw, lh, GL_RGBA, GL_UNSIGNED_BYTE,
                                img.pixels + img_level_offset(img.width, img.height, 4, i));
            }
        }
        // Placeholder textures advance as well, which keeps the record in step with the clock
        // without a context.
        a->image_shown = image;
    }
}

void tex_anim_start(int gl_name, int now) {
    AnimatedTexture* a = tex_anim_find(gl_name);
    if (!a) return;
    // Restarts from the first frame, also when the animation is already running; the picture
    // itself changes at the next tex_anim_update.
    a->start_time = now;
    a->stopped = 0;
}

// Freezes the current image and returns the record, or NULL if the handle is not an animation. A
// later tex_anim_start begins again instead of resuming.
AnimatedTexture* tex_anim_stop(int gl_name) {
    AnimatedTexture* a = tex_anim_find(gl_name);
    if (a) a->stopped = 1;
    return a;
}
