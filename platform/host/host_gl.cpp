#include "platform/host/host_gl.h"

#include <SDL.h>

#include <mutex>

#include "platform/host/host_window.h"

static std::mutex host_gl_lock;
static HostGlFormat host_gl_request = {24, 0, 16, 0, 0, 1};

void host_gl_request_format(const HostGlFormat* fmt) {
    std::lock_guard<std::mutex> g(host_gl_lock);
    host_gl_request = *fmt;
}

int host_gl_apply_format(int attempt) {
    if (attempt > 2) return 0;
    HostGlFormat f;
    {
        std::lock_guard<std::mutex> g(host_gl_lock);
        f = host_gl_request;
    }
    // Later tries leave more to the display: any colour format, then any
    // depth, stencil and alpha as well.
    if (attempt >= 1) {
        f.colour_bits = 0;
        f.accum_bits = 0;
    }
    if (attempt >= 2) {
        f.alpha_bits = 0;
        f.stencil_bits = 0;
        f.depth_bits = f.depth_bits ? 1 : 0;
    }
    int r, g, b;
    if (f.colour_bits == 0) r = g = b = 0;
    else if (f.colour_bits <= 16) { r = 5; g = 6; b = 5; }
    else { r = g = b = 8; }
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, r);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, g);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, b);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, f.alpha_bits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, f.depth_bits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, f.stencil_bits);
    int acc = f.accum_bits / 4;
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, acc);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, acc);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, acc);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, f.accum_bits - 3 * acc);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, f.double_buffer ? 1 : 0);
    return 1;
}

// SDL makes GL contexts under an X error handler of its own that keeps every
// error to itself, and reads the window's visual without checking that it
// got one: a window another program destroyed is looked for first, and a
// failure is checked for that cause afterwards, so that the window's loss
// is reported as such.
HostGlContext* host_gl_create_context(HostWindow* win) {
    if (!win || !host_window_exists(win)) return nullptr;
    SDL_GLContext c = SDL_GL_CreateContext(static_cast<SDL_Window*>(host_window_native(win)));
    if (!c) host_window_exists(win);
    return static_cast<HostGlContext*>(c);
}

int host_gl_make_current(HostWindow* win, HostGlContext* ctx) {
    SDL_Window* w = win ? static_cast<SDL_Window*>(host_window_native(win)) : nullptr;
    int ok = SDL_GL_MakeCurrent(ctx ? w : nullptr, static_cast<SDL_GLContext>(ctx)) == 0;
    if (!ok && ctx && win) host_window_exists(win);
    return ok;
}

void host_gl_delete_context(HostGlContext* ctx) {
    if (ctx) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(ctx));
}

int host_gl_swap(HostWindow* win) {
    if (!win || !SDL_GL_GetCurrentContext()) return 0;
    SDL_GL_SwapWindow(static_cast<SDL_Window*>(host_window_native(win)));
    return 1;
}

int host_gl_current_format(HostGlFormat* out) {
    if (!SDL_GL_GetCurrentContext()) return 0;
    int r = 0, g = 0, b = 0, a = 0, d = 0, s = 0, db = 0;
    SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &r);
    SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &g);
    SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &b);
    SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &a);
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &d);
    SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &s);
    SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &db);
    out->colour_bits = r + g + b;
    out->alpha_bits = a;
    out->depth_bits = d;
    out->stencil_bits = s;
    out->accum_bits = 0;
    out->double_buffer = db;
    return 1;
}
