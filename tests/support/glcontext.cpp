/*
 * Builds a hidden window and a GL 2.1 context before a test and takes both down after it. A step
 * that fails skips the test, and each handle is stored as soon as it exists, because gtest calls
 * TearDown after a skipped SetUp too.
 */
#include "tests/support/glcontext.h"

#include <SDL.h>

namespace testenv {

void GlTest::SetUp() {
    // The tests draw on an X display (Xvfb in CI); without one they are skipped.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        GTEST_SKIP() << "no display: " << SDL_GetError();
    // SDL uses these attributes when it creates the window and the context, so they must be set
    // before either.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* w = SDL_CreateWindow("test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width_, height_,
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w) GTEST_SKIP() << "no GL window: " << SDL_GetError();
    window_ = w;
    SDL_GLContext c = SDL_GL_CreateContext(w);
    if (!c) GTEST_SKIP() << "no GL context: " << SDL_GetError();
    context_ = c;
    if (SDL_GL_MakeCurrent(w, c) != 0) GTEST_SKIP() << "context not current: " << SDL_GetError();
}

void GlTest::TearDown() {
    SDL_Window* w = static_cast<SDL_Window*>(window_);
    // Null when SetUp stopped before the context was made; the window may still need destroying.
    if (context_) {
        SDL_GL_MakeCurrent(w, nullptr);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    }
    if (w) SDL_DestroyWindow(w);
    window_ = context_ = nullptr;
}

}  // namespace testenv
