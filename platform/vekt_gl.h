// An OpenGL context on a library window, and the frame brackets.
#pragma once
#include "platform/host/host_gl.h"
#include "platform/vekt_window.h"

struct VektGl {
    HostGlContext* context;
    HostGlFormat request;  // the pixel format asked for
    int format_index;      // 1 once the window system chose a format
    int in_frame;          // between begin-frame and end-frame (the frame lock held)
};

// A window with a context current on the calling thread; nullptr on failure.
VektWindow* vekt_gl_window_open(const char* title, int w, int h, int flags, int alpha_bits, int depth_bits,
                                int stencil_bits, int accum_bits);
void vekt_gl_window_close(VektWindow* win);
// The surface with the client size, the frame lock held; nullptr (no lock)
// without context, when not visible or while suspended.
VektSurface* vekt_gl_begin_frame(VektWindow* win);
// Shows the frame, releases the lock; the swap's result (0 without context).
int vekt_gl_end_frame(VektWindow* win);
// The pixel format request of these open arguments.
void vekt_gl_format_request(HostGlFormat* out, int flags, int alpha_bits, int depth_bits, int stencil_bits,
                            int accum_bits);
