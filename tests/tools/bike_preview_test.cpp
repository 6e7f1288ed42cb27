// One bike at rest drawn by the scene's bike drawing from the generated
// data (its own suite: the GL textures and display lists must be made with a
// context, not first loaded headless by another test).  Set RT_BIKE_PREVIEW
// to a file name to keep the picture (PNG), and RT_BIKE_PREVIEW_MODEL,
// RT_BIKE_PREVIEW_VIEW (yaw in radians) and RT_BIKE_PREVIEW_DIST (feet) to
// choose another view, RT_BIKE_PREVIEW_HELMET for the helmet camera's.
#include "game/bike_draw.h"
#include "race/bike.h"
#include "race/world.h"
#include "resources/font.h"
#include "resources/fs.h"
#include "resources/mesh.h"
#include "tests/support/testenv.h"

#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class BikePreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        testenv::set_env("XDG_DATA_HOME", user_.path().c_str());
        testenv::set_env("RT_HOME", RT_DIST_DIR);
        fs_reset();
    }
    void TearDown() override { fs_reset(); }
    testenv::TempDir user_;
};

struct V {
    float x, y, z;
};
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V operator*(V a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V unit(V a) { return a * (1 / std::sqrt(dot(a, a))); }


void write_png(const char* path, int w, int h, const std::vector<unsigned char>& rgb) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = h - 1; y >= 0; y--)  // GL rows start at the bottom
            png_write_row(png, const_cast<png_bytep>(rgb.data() + size_t(y) * size_t(w) * 3));
        png_write_end(png, info);
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// A bike seen from its right front: the drawn parts cover a good share of
// the picture, and parts of every colour family show (skin, tyres, rider).
TEST_F(BikePreviewTest, DrawnBikeFillsThePicture) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        GTEST_SKIP() << "no display: " << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    const int W = 480, H = 360;
    SDL_Window* win = SDL_CreateWindow("bike", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!win) GTEST_SKIP() << "no GL window: " << SDL_GetError();
    SDL_GLContext ctx = SDL_GL_CreateContext(win);
    if (!ctx || SDL_GL_MakeCurrent(win, ctx) != 0) {
        SDL_DestroyWindow(win);
        GTEST_SKIP() << "no GL context: " << SDL_GetError();
    }
    ASSERT_EQ(world_init_dynamics(), 1);
    world_create();
    const char* model = std::getenv("RT_BIKE_PREVIEW_MODEL");
    font_load_all();  // the number plates' digits
    Bike* b = bike_create(model ? model : "kx250f", 0, "12");
    ASSERT_NE(b, nullptr);
    bike_reset_pose(b);

    glViewport(0, 0, W, H);
    glClearColor(0.55f, 0.7f, 0.9f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.4 * W / H, 0.4 * W / H, -0.4, 0.4, 1, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const char* view = std::getenv("RT_BIKE_PREVIEW_VIEW");
    float yaw = view ? float(std::atof(view)) : 1.1f;  // radians about y from the right side
    const char* zoom = std::getenv("RT_BIKE_PREVIEW_DIST");
    float dist = zoom ? float(std::atof(zoom)) : 11;
    V target{0, 2.6f, 3.8f};
    V eye = target + V{std::cos(yaw - 0.7f) * dist, 2.5f * dist / 11, -std::sin(yaw - 0.7f) * dist};
    // the helmet camera's eye on the rider body, looking ahead and down
    bool helmet = std::getenv("RT_BIKE_PREVIEW_HELMET") != nullptr;
    if (helmet) {
        const float* rider = b->model.rider_pos;
        eye = V{rider[0], rider[1] + 1.5f, rider[2]};
        target = eye + V{0, -0.5f, -1};
    }
    V fwd = unit(target - eye), right = unit(cross(fwd, V{0, 1, 0})), up = cross(right, fwd);
    const float look[16] = {right.x, up.x, -fwd.x, 0, right.y, up.y, -fwd.y, 0, right.z, up.z, -fwd.z, 0,
                            -dot(right, eye), -dot(up, eye), dot(fwd, eye), 1};
    glLoadMatrixf(look);
    const float sun[4] = {0.4f, 0.8f, -0.3f, 0}, amb[4] = {0.35f, 0.35f, 0.35f, 1}, dif[4] = {0.8f, 0.8f, 0.8f, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    glLightfv(GL_LIGHT0, GL_AMBIENT, amb);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, dif);
    glLightfv(GL_LIGHT0, GL_SPECULAR, dif);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    const float e[3] = {eye.x, eye.y, eye.z};
    std::copy(e, e + 3, mesh_view_eye);
    scene_draw_bike(b, helmet, e);
    glFinish();

    std::vector<unsigned char> rgb(size_t(W) * H * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    size_t covered = 0, dark = 0;
    for (size_t i = 0; i < size_t(W) * H; i++) {
        const unsigned char* p = &rgb[3 * i];
        bool sky = std::abs(p[0] - 140) < 4 && std::abs(p[1] - 178) < 4 && std::abs(p[2] - 229) < 4;
        covered += !sky;
        dark += p[0] < 40 && p[1] < 40 && p[2] < 40;
    }
    EXPECT_GT(covered, size_t(W) * H / 8);
    EXPECT_GT(dark, size_t(W) * H / 200);  // tyres
    if (const char* out = std::getenv("RT_BIKE_PREVIEW")) write_png(out, W, H, rgb);

    bike_destroy(b);
    world_destroy();
    world_close_dynamics();
    SDL_GL_MakeCurrent(win, nullptr);
    SDL_GL_DeleteContext(ctx);
    SDL_DestroyWindow(win);
}

}  // namespace
