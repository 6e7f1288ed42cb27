/*
 * Opens a window with an OpenGL context and brackets each frame with the window's frame lock. The
 * pixel format is requested before the window exists, and the context is then created and made
 * current on the calling thread. A begin that returns a surface holds the lock until
 * vekt_gl_end_frame swaps and releases it, so each needs exactly one end. Closing also releases a
 * lock still held by an unfinished frame.
 */
#include "platform/vekt_gl.h"

#include <new>

#include "platform/host/host_window.h"
#include "platform/vekt_log.h"

void vekt_gl_format_request(HostGlFormat* out, int flags, int alpha_bits, int depth_bits, int stencil_bits,
                            int accum_bits) {
    // The low byte of flags is the colour depth. A depth of 32 becomes 24 because alpha is asked
    // for separately; 16 stays 16.
    int colour = flags & 0xFF;
    out->colour_bits = colour == 32 ? 24 : colour;
    out->alpha_bits = alpha_bits;
    out->depth_bits = depth_bits;
    out->stencil_bits = stencil_bits;
    out->accum_bits = accum_bits;
    out->double_buffer = 1;
}

VektWindow* vekt_gl_window_open(const char* title, int w, int h, int flags, int alpha_bits, int depth_bits,
                                int stencil_bits, int accum_bits) {
    // The window system fixes the pixel format when it makes the window, so the
    // request goes ahead of the open.
    HostGlFormat request;
    vekt_gl_format_request(&request, flags, alpha_bits, depth_bits, stencil_bits, accum_bits);
    host_gl_request_format(&request);
    VektWindow* win = vekt_window_open(title, w, h, flags);
    if (!win) return nullptr;
    VektGl* gl = new (std::nothrow) VektGl{};
    if (!gl) {
        vekt_window_close(win);
        return nullptr;
    }
    gl->request = request;
    gl->format_index = 1;
    // The record is attached before the context is made, so the failure paths below can leave the
    // cleanup to vekt_gl_window_close.
    win->gl = gl;
    vekt_log("Creating OpenGL context\n");
    gl->context = host_gl_create_context(win->handle);
    if (!gl->context) {
        vekt_log("Couldn't create OpenGL context\n");
        vekt_gl_window_close(win);
        return nullptr;
    }
    if (!host_gl_make_current(win->handle, gl->context)) {
        vekt_gl_window_close(win);
        return nullptr;
    }
    return win;
}

void vekt_gl_window_close(VektWindow* win) {
    if (!win) return;
    VektGl* gl = win->gl;
    // An early end in the middle of a frame: the window thread needs the
    // frame lock to take its messages down to the close.
    if (gl && gl->in_frame) {
        gl->in_frame = 0;
        vekt_mutex_unlock(win->frame_lock);
    }
    if (gl && gl->context) {
        vekt_log("Deleting OpenGL context\n");
        // The context is released from the thread before it is deleted, and both happen while the
        // window handle still exists.
        host_gl_make_current(win->handle, nullptr);
        host_gl_delete_context(gl->context);
    }
    win->gl = nullptr;
    delete gl;
    vekt_window_close(win);
}

VektSurface* vekt_gl_begin_frame(VektWindow* win) {
    if (!win->gl || !host_window_visible(win->handle)) return nullptr;
    vekt_mutex_lock(win->frame_lock);
    // This is tested under the lock, so the answer belongs to the frame about to start. The early
    // return gives the lock back, since no end will follow a null surface.
    if (win->suspended) {
        vekt_mutex_unlock(win->frame_lock);
        return nullptr;
    }
    VektSurface* s = &win->surface;
    s->pixels = nullptr;
    s->pitch = 0;
    s->reserved = 0;
    // The stored client size serves when the host cannot give the current one.
    s->width = win->client_width;
    s->height = win->client_height;
    int w, h;
    if (host_window_client_size(win->handle, &w, &h)) {
        s->width = w;
        s->height = h;
    }
    static_cast<VektGl*>(win->gl)->in_frame = 1;
    return s;
}

int vekt_gl_end_frame(VektWindow* win) {
    if (!win->gl) return 0;
    // The swap runs with the lock still held. The lock is released whatever its result, so this
    // must follow only a begin that returned a surface.
    int r = host_gl_swap(win->handle);
    static_cast<VektGl*>(win->gl)->in_frame = 0;
    vekt_mutex_unlock(win->frame_lock);
    return r;
}
