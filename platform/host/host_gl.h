// OpenGL contexts on host windows (SDL2, compatibility profile).
#pragma once

struct HostWindow;
struct HostGlContext;

struct HostGlFormat {
    int colour_bits;   // 16 asks for 5-6-5, 24 for 8-8-8
    int alpha_bits, depth_bits, stencil_bits, accum_bits;
    int double_buffer;
};

// The pixel format the next windows are made with (the window system fixes it
// when it makes the window, so it is asked for before the window opens).
void host_gl_request_format(const HostGlFormat* fmt);
// Sets the window system's attributes for try number attempt (0: as asked,
// then ever closer to what any display offers); 0 when no try is left.
int host_gl_apply_format(int attempt);

// A context for the window, current on the calling thread; nullptr on failure.
HostGlContext* host_gl_create_context(HostWindow* win);
// Makes ctx current on the calling thread (nullptr: none). 1 on success.
int host_gl_make_current(HostWindow* win, HostGlContext* ctx);
void host_gl_delete_context(HostGlContext* ctx);
// Shows the back buffer; 1 on success.
int host_gl_swap(HostWindow* win);
// The bits of the context current on this thread; 0 when none is current.
int host_gl_current_format(HostGlFormat* out);
