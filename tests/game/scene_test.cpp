// The scene renderer: billboards sorted back to front, the flaggers' states
// over the race clock and, under a real GL context, a picture of the
// generated start track — sky above the horizon, ground below, a rider where
// the bike stands — that leaves the GL state the overlays expect.
#include "game/scene.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/billboard_draw.h"
#include "game/bike_draw.h"
#include "game/view.h"
#include "race/bike.h"
#include "race/race.h"
#include "race/standings.h"
#include "race/world.h"
#include "resources/fs.h"
#include "resources/mesh.h"
#include "resources/mesh_batch.h"
#include "tests/race/bike_fixture.h"
#include "tests/support/glcontext.h"
#include "tests/support/testenv.h"
#include "track/gates.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track/terrain_lod.h"
#include "track/track.h"

namespace {

// The generated data as the program's folder and a temporary user folder
// come with the bike fixture's environment.
using bike_fixture::DataEnvironment;

// Objects of a test of their own, without a track.
struct Objects : ::testing::Test {
    void SetUp() override { objects_init(); }
    void TearDown() override {
        objects_free();
        gates_first_lap_count = gates_normal_lap_count = 0;
        race_standings_count = 0;
        world_tick_count = 0;
    }
    size_t add(float x, float y, float z, int texture) {
        size_t i = billboard_add(x, y, z, 2, 1, nullptr);
        billboard_at(i)->texture = texture;
        return i;
    }
    std::vector<int> order() const {
        std::vector<int> out;
        const int* o = static_cast<const int*>(track_draw_order.data);
        for (size_t i = 0; i < track_draw_order.count && o[i] >= 0; ++i) out.push_back(o[i]);
        return out;
    }
};

using BillboardSort = Objects;

TEST_F(BillboardSort, FarthestFirstAndOnlyInFrontOfTheEye) {
    const float back[3] = {0, 0, 1};  // looking north (-z)
    const float eye[3] = {3, 1, 10};
    size_t far = add(0, 0, -500, 1);
    size_t near = add(5, 0, 9, 1);
    add(0, 0, 10, 1);                 // in the camera's plane: not drawn
    add(0, 0, 40, 1);                 // behind the camera
    add(0, 0, -100, 0);               // no texture
    size_t mid = add(-7, 3, -20, 2);
    size_t very_far = add(0, 0, -16000, 1);  // keys still positive this far out
    size_t tie = add(9, 0, -20, 1);   // same depth as mid: kept in index order
    EXPECT_EQ(scene_sort_billboards(back, eye), 5u);
    EXPECT_EQ(order(), (std::vector<int>{(int)very_far, (int)far, (int)mid, (int)tie, (int)near}));
    EXPECT_GT(billboard_at(very_far)->depth_key, 0);
    // Seen from the other side the order turns round.
    const float south[3] = {0, 0, -1};
    const float eye2[3] = {0, 0, -17000};
    EXPECT_EQ(scene_sort_billboards(south, eye2), 7u);
    std::vector<int> o = order();
    ASSERT_EQ(o.size(), 7u);
    EXPECT_EQ(o.back(), (int)very_far);
}

TEST_F(BillboardSort, KeysQuantiseToA1024thOfAFoot) {
    const float c[3] = {1, 0, 0};
    const float a[3] = {1.0f / 1024, 0, 0}, b[3] = {-1.0f / 2048, 0, 0}, zero[3] = {0, 0, 0};
    EXPECT_EQ(scene_depth_key(zero, c), 1 << 24);
    EXPECT_EQ(scene_depth_key(a, c), (1 << 24) + 1);
    EXPECT_EQ(scene_depth_key(b, c), (1 << 24) - 1);  // floor, not toward zero
}

TEST_F(BillboardSort, NoBillboardsOrNoneInFront) {
    const float back[3] = {0, 0, 1}, eye[3] = {0, 0, 0};
    EXPECT_EQ(scene_sort_billboards(back, eye), 0u);
    add(0, 0, 5, 1);
    EXPECT_EQ(scene_sort_billboards(back, eye), 0u);
    EXPECT_TRUE(order().empty());
}

using Flaggers = Objects;

TEST_F(Flaggers, StartFlaggerWaitsSignalsWalksAndStands) {
    gates_first_lap_count = 1;
    gates_normal_lap_count = 1;
    StartFlagger& f = track_start_flagger;
    f.billboard = (int)add(0, 0, 0, 0);
    for (int k = 0; k < 5; ++k) f.texture[k] = 101 + k;
    const float a[3] = {10, 1, 20}, b[3] = {30, 3, 20};
    std::copy(a, a + 3, f.a);
    std::copy(b, b + 3, f.b);
    f.duration = 2;
    race_flagger_tick = 5 * 128;
    struct Case {
        float seconds;
        int texture;
        float x, y;
    } cases[] = {
        {0, 101, 10, 1},    {5.05f, 101, 10, 1}, {5.2f, 102, 10, 1}, {5.5f, 103, 10, 1},
        {6.5f, 104, 15, 1.5f}, {7.5f, 104, 25, 2.5f}, {8.5f, 105, 30, 3},
    };
    for (const Case& c : cases) {
        world_tick_count = (int)std::lround(c.seconds * 128);
        scene_animate_track();
        const Billboard* bb = billboard_at((size_t)f.billboard);
        EXPECT_EQ(bb->texture, c.texture) << c.seconds;
        EXPECT_NEAR(bb->x, c.x, 1e-4f) << c.seconds;
        EXPECT_NEAR(bb->y, c.y, 1e-4f) << c.seconds;
    }
}

TEST_F(Flaggers, LapBoardFollowsTheLeadersLaps) {
    gates_first_lap_count = 3;
    gates_normal_lap_count = 2;
    LapFlagger& f = track_lap_flagger;
    f.billboard = (int)add(0, 0, 0, 0);
    for (int k = 0; k < 4; ++k) f.texture[k] = 201 + k;
    race_standings_count = 1;
    race_halfway_lap = 2;
    race_final_lap = 4;
    struct Case {
        int passed, texture;
    } cases[] = {
        {0, 201},  // on the first lap
        {2, 201},  // laps 1: about to finish lap 1
        {4, 202},  // laps 2 = halfway
        {6, 203},  // laps 3: the last lap begins
        {8, 204},  // laps 4: finished
    };
    for (const Case& c : cases) {
        race_standings[0].gates_passed = c.passed;
        scene_animate_track();
        EXPECT_EQ(billboard_at((size_t)f.billboard)->texture, c.texture) << c.passed;
    }
    // A timed race before its final lap is fixed shows normal or halfway only.
    race_final_lap = RACE_UNKNOWN;
    race_halfway_lap = RACE_UNKNOWN;
    race_standings[0].gates_passed = 40;
    scene_animate_track();
    EXPECT_EQ(billboard_at((size_t)f.billboard)->texture, 201);
    race_final_lap = race_halfway_lap = RACE_UNKNOWN;
}

TEST_F(Flaggers, NothingMovesOnATrackWithoutGates) {
    StartFlagger& f = track_start_flagger;
    f.billboard = (int)add(4, 0, 4, 77);
    for (int k = 0; k < 5; ++k) f.texture[k] = 101 + k;
    world_tick_count = 100000;
    scene_animate_track();
    EXPECT_EQ(billboard_at((size_t)f.billboard)->texture, 77);
    EXPECT_EQ(billboard_at((size_t)f.billboard)->x, 4);
}

// The cameras of the main loop around a bike standing at (20, 3, -40),
// heading -z, on no terrain.
using Cameras = bike_fixture::BikeTest;

TEST_F(Cameras, HelmetOrbitAndFreeEyes) {
    Bike* b = place(0, SLOT_ROBOT, 20, 3, -40);
    ASSERT_NE(b, nullptr);
    const dReal* p = dBodyGetPosition(b->bodies[BIKE_BODY_RIDER]);
    const dReal* R = dBodyGetRotation(b->bodies[BIKE_BODY_RIDER]);
    float eye[3], rot[9], target[3];
    view_helmet_camera(b, eye, rot);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(eye[i], p[i] + 1.5 * R[4 * i + 1], 1e-4);
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(rot[3 * i + k], (float)R[4 * i + k]);
    }
    // Behind the bike for a human, at the orbit angle otherwise; never
    // below 5 ft over the ground.
    view_orbit_camera(b, true, 0, 10, 0.5f, eye, target);
    EXPECT_NEAR(eye[0], p[0], 1e-3);
    EXPECT_NEAR(eye[2], p[2] + 10, 1e-3);
    EXPECT_NEAR(eye[1], std::max((float)p[1] + 0.5f, 5.0f), 1e-4);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(target[i], (float)p[i]);
    view_orbit_camera(b, false, 3.14159265f / 2, 4, 20, eye, target);
    EXPECT_NEAR(eye[0], p[0] + 4, 1e-3);
    EXPECT_NEAR(eye[2], p[2], 1e-3);
    EXPECT_NEAR(eye[1], p[1] + 20, 1e-4);
    float d[3];
    view_free_direction(0, 0, d);
    EXPECT_NEAR(d[2], 1, 1e-6f);
    view_free_direction(3.14159265f / 2, 1.4137167f, d);
    EXPECT_NEAR(d[0], std::cos(1.4137167f), 1e-5f);
    EXPECT_NEAR(d[1], std::sin(1.4137167f), 1e-5f);
    EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1, 1e-5f);
}

// Yellow flags: a rider with an incident flags the checkpoint of its next
// course position, and the flaggers watching it show their alert texture.
struct YellowFlags : bike_fixture::BikeTest {
    Checkpoint checkpoints[3] = {};
    int sequence[5] = {0, 100001, 1, 2, 100000};  // first lap 0, 1; normal lap 1, 2, 0
    void SetUp() override {
        objects_init();
        gates_checkpoints = checkpoints;
        gates_checkpoint_count = 3;
        gates_lap_sequence = sequence;
        gates_first_lap_count = 2;
        gates_normal_lap_count = 3;
    }
    void TearDown() override {
        objects_free();
        gates_checkpoints = nullptr;
        gates_lap_sequence = nullptr;
        gates_checkpoint_count = gates_first_lap_count = gates_normal_lap_count = 0;
        race_standings_count = 0;
        BikeTest::TearDown();
    }
};

TEST_F(YellowFlags, IncidentsFlagTheNextCheckpoint) {
    size_t bb = billboard_add(0, 0, 0, 2, 1, nullptr);
    YellowFlagger y{(int)bb, 301, 302, {2, -1, -1, -1}};
    grow_append(&track_yellow_flaggers, &y);
    Bike* a = place(0, SLOT_ROBOT, 0, 0, 0);
    Bike* b = place(1, SLOT_ROBOT, 10, 0, 0);
    ASSERT_TRUE(a && b);
    race_standings_count = 2;
    race_standings[0] = {0, 0, 0};
    race_standings[1] = {1, 0, 0};
    struct Case {
        int passed_a, incident_a, passed_b, incident_b;
        int flagged[3];
        int texture;
    } cases[] = {
        {0, 0, 0, 0, {0, 0, 0}, 301},                       // nobody down
        {1, INCIDENT_NEW, 0, 0, {0, 1, 0}, 301},            // 100001 names checkpoint 1
        {3, INCIDENT_NOTED, 0, INCIDENT_NEW, {1, 0, 1}, 302},  // lap 2's third position, and gate 0
        {7, INCIDENT_NEW, 9, 0, {1, 0, 0}, 301},            // wraps round the normal lap to 100000
    };
    for (const Case& c : cases) {
        race_standings[0].gates_passed = c.passed_a;
        race_standings[1].gates_passed = c.passed_b;
        a->incident = c.incident_a;
        b->incident = c.incident_b;
        scene_animate_track();
        for (int k = 0; k < 3; ++k) EXPECT_EQ(checkpoints[k].flagged, c.flagged[k]) << c.passed_a << " " << k;
        EXPECT_EQ(billboard_at(bb)->texture, c.texture) << c.passed_a;
    }
    // A finished rider lying down flags nothing.
    a->finished = 1;
    race_standings[0].gates_passed = 1;
    b->incident = 0;
    scene_animate_track();
    EXPECT_EQ(checkpoints[1].flagged, 0);
}

// A closed box of half-size s around the origin, outward normals, as a
// headerless mesh file.
std::string box_mesh(float s) {
    std::string out = "24 12\n";
    const int axes[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
    int v = 0;
    std::string tris;
    for (const auto& ax : axes)
        for (float sign : {1.0f, -1.0f}) {
            // Face at ax[0] = sign * s, corners over ax[1], ax[2] counter-clockwise seen from outside.
            const float c[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (int k = 0; k < 4; ++k) {
                int kk = sign > 0 ? k : 3 - k;
                float p[3], n[3] = {0, 0, 0};
                p[ax[0]] = sign * s;
                p[ax[1]] = c[kk][0] * s;
                p[ax[2]] = c[kk][1] * s;
                n[ax[0]] = sign;
                out += std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + " " +
                       std::to_string(n[0]) + " " + std::to_string(n[1]) + " " + std::to_string(n[2]) + " 0 0\n";
            }
            tris += std::to_string(v) + " " + std::to_string(v + 1) + " " + std::to_string(v + 2) + " " +
                    std::to_string(v) + " " + std::to_string(v + 2) + " " + std::to_string(v + 3) + "\n";
            v += 4;
        }
    return out + tris;
}

class SceneGl : public testenv::GlTest {
protected:
    static constexpr int N = kSize;
    std::vector<unsigned char> pixels = std::vector<unsigned char>(N * N * 3);

    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped()) return;
        track_name = "brackmoor";
        track_load();
    }
    void TearDown() override {
        for (Bike*& b : race_bikes) {
            bike_destroy(b);
            b = nullptr;
        }
        if (world_contact_group) dJointGroupEmpty(world_contact_group);
        if (track_loaded) track_unload();
        GlTest::TearDown();
    }
    // zoom > 1 narrows the view by that factor.
    void draw(const float eye[3], const float target[3], int viewed_slot, float zoom = 1) {
        glClearColor(1, 0, 1, 1);  // magenta: nothing drawn
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_CULL_FACE);
        view_set_projection(N, N);
        if (zoom != 1) {
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            const double h = 0.25 / zoom;
            glFrustum(-h, h, -h, h, 0.25, 5000);
            glMatrixMode(GL_MODELVIEW);
        }
        float rot[9];
        view_look_at_rotation(eye, target, rot);
        scene_draw(eye, rot, viewed_slot);
        glFinish();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, N, N, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    }
    // How many RGB pixels of two frames differ.
    static size_t pixels_differing(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
        size_t n = 0;
        for (size_t i = 0; i < a.size(); i += 3) n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
        return n;
    }
    // Pixel (x, y) with y from the top.
    const unsigned char* at(int x, int y) const { return &pixels[((N - 1 - y) * N + x) * 3]; }
};

TEST_F(SceneGl, SkyAboveGroundBelowAndTheRiderWhereTheBikeIs) {
    ASSERT_TRUE(track_loaded);
    ASSERT_GT(gates_start_count, 0u);
    // A bike on the first start point, its parts replaced by one box on the
    // rider body so that the picture does not hang on the bike meshes.
    Bike* bike = bike_create("crf250", 0, "7");
    ASSERT_NE(bike, nullptr);
    bike_reset_pose(bike);
    float x = gates_start_points[0][0], z = gates_start_points[0][2];
    bike_translate(bike, x, terrain_height_at(track_terrain, x, z), z);
    std::string box = DataEnvironment::scratch("box.zn");
    testenv::write_file(box, box_mesh(1.0f));
    MeshPart* mesh = mesh_get(box.c_str());
    ASSERT_NE(mesh, nullptr);
    MeshPart** parts[] = {&bike->frame_mesh, &bike->fork_upper_mesh, &bike->fork_lower_mesh, &bike->swingarm_mesh,
                          &bike->front_wheel_mesh, &bike->rear_wheel_mesh, &bike->torso_mesh, &bike->head_mesh,
                          &bike->arm_upper_left_mesh, &bike->arm_upper_right_mesh, &bike->arm_lower_left_mesh,
                          &bike->arm_lower_right_mesh, &bike->leg_upper_left_mesh, &bike->leg_upper_right_mesh,
                          &bike->leg_lower_left_mesh, &bike->leg_lower_right_mesh, &bike->side_plates_mesh,
                          &bike->front_plate_mesh, &bike->back_plate_mesh};
    for (MeshPart** p : parts) *p = nullptr;
    bike->torso_mesh = mesh;

    // A level camera 10 ft from the rider, 2 ft above it.
    const dReal* r = dBodyGetPosition(bike->bodies[BIKE_BODY_RIDER]);
    const float target[3] = {(float)r[0], (float)r[1], (float)r[2]};
    float eye[3] = {target[0] - 7, target[1], target[2] + 7};
    eye[1] = std::max(target[1], terrain_height_at(track_terrain, eye[0], eye[2]) + 4);
    const float level[3] = {target[0], eye[1], target[2]};

    draw(eye, level, -1);
    std::vector<unsigned char> without = pixels;
    race_bikes[0] = bike;
    draw(eye, level, -1);

    // Every pixel drawn; the sky (blue the strongest) fills the top rows,
    // the ground (blue not the strongest) the bottom rows.
    int sky = 0, ground = 0;
    for (int x = 0; x < N; ++x) {
        for (int y = 0; y < 6; ++y) {
            const unsigned char* p = at(x, y);
            sky += p[2] >= p[0] && p[2] >= p[1];
        }
        for (int y = N - 6; y < N; ++y) {
            const unsigned char* p = at(x, y);
            ground += p[2] < std::max(p[0], p[1]);
        }
    }
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            const unsigned char* p = at(x, y);
            ASSERT_FALSE(p[0] == 255 && p[1] == 0 && p[2] == 255) << "undrawn pixel at " << x << "," << y;
        }
    if (const char* dump = std::getenv("RT_SCENE_DUMP")) {
        FILE* f = std::fopen(dump, "wb");
        std::fprintf(f, "P6\n%d %d\n255\n", N, N);
        for (int y = 0; y < N; ++y) std::fwrite(at(0, y), 1, N * 3, f);
        std::fclose(f);
    }
    EXPECT_GT(sky, 6 * N * 9 / 10);
    EXPECT_GT(ground, 6 * N * 9 / 10);

    // The rider's box covers the middle of the view, and nothing else changed.
    int changed_middle = 0, changed_edge = 0;
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            const unsigned char* a = at(x, y);
            const unsigned char* b = &without[((N - 1 - y) * N + x) * 3];
            bool diff = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 24;
            bool middle = std::abs(x - N / 2) < 4 && std::abs(y - N / 2) < 4;
            bool far_out = std::abs(x - N / 2) > 16 || std::abs(y - N / 2) > 16;
            changed_middle += diff && middle;
            changed_edge += diff && far_out;
        }
    EXPECT_GT(changed_middle, 25);
    EXPECT_EQ(changed_edge, 0);

    // The overlays find identity, no lighting and an always-passing depth test.
    float mv[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(mv[i], i % 5 == 0 ? 1.0f : 0.0f);
    GLint func = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    EXPECT_EQ(func, GL_ALWAYS);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    // The camera was recorded for the engine sound and the model detail.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(view_camera.eye[i], eye[i]);
        EXPECT_EQ(mesh_view_eye[i], eye[i]);
    }

    // Viewed from its own helmet the rider's torso is not drawn.
    std::vector<unsigned char> whole = pixels;
    draw(eye, level, 0);
    EXPECT_EQ(pixels, without);
    EXPECT_NE(whole, without);
}

// Riders all around the camera, near and far, and the track's statues: the
// frame drawn with the cull is the frame drawn without it, pixel for pixel,
// and the cull does leave riders and statues out.
TEST_F(SceneGl, CulledFrameIsTheFullFrame) {
    ASSERT_TRUE(track_loaded);
    ASSERT_GT(gates_start_count, 0u);
    const float x0 = gates_start_points[0][0], z0 = gates_start_points[0][2];
    const float ground = terrain_height_at(track_terrain, x0, z0);
    const float eye[3] = {x0, ground + 5, z0 + 12};
    const float target[3] = {x0, ground + 3, z0};
    // A ring of riders 9 ft and 60 ft about the eye, some beside the view's
    // edges so that only a part of them shows.
    int slot = 0;
    for (float ring : {9.0f, 60.0f})
        for (int k = 0; k < 12; ++k) {
            Bike* b = bike_create(k % 2 ? "kx250f" : "crf250", 0, "12");
            ASSERT_NE(b, nullptr);
            bike_reset_pose(b);
            float a = float(k) * 0.5236f + (ring > 10 ? 0.26f : 0);
            float x = eye[0] + ring * std::sin(a), z = eye[2] - ring * std::cos(a);
            bike_translate(b, x, terrain_height_at(track_terrain, x, z), z);
            race_bikes[slot++] = b;
        }
    scene_cull = 0;
    draw(eye, target, -1);
    std::vector<unsigned char> plain = pixels;
    const SceneDrawStats all = scene_draw_stats;
    scene_cull = 1;
    draw(eye, target, -1);
    EXPECT_EQ(pixels, plain);
    const SceneDrawStats culled = scene_draw_stats;
    EXPECT_EQ(all.riders, size_t(slot));
    EXPECT_EQ(all.statues, track_statues.count);

    // The same view volume as the frame's: some riders and statues outside.
    float rot[9], planes[6][4];
    view_look_at_rotation(eye, target, rot);
    const float into_camera[16] = {rot[0], rot[1], rot[2], 0, rot[3], rot[4], rot[5], 0,
                                   rot[6], rot[7], rot[8], 0, 0,      0,      0,      1};
    glLoadMatrixf(into_camera);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
    scene_frustum_from_gl(planes);
    glLoadIdentity();
    int riders_in = 0, riders_out = 0, statues_in = 0, statues_out = 0;
    for (int i = 0; i < slot; ++i) {
        float c[3], r;
        scene_bike_bound(race_bikes[i], c, &r);
        EXPECT_GT(r, 3.0f);
        EXPECT_LT(r, 12.0f);
        (scene_sphere_in_frustum(planes, c, r) ? riders_in : riders_out)++;
    }
    for (size_t i = 0; i < track_statues.count; ++i) {
        const Statue* st = statue_at(i);
        const float c[3] = {st->x, st->y, st->z};
        (scene_sphere_in_frustum(planes, c, mesh_radius(st->mesh)) ? statues_in : statues_out)++;
    }
    EXPECT_GT(riders_in, 2);
    EXPECT_GT(riders_out, 10);
    EXPECT_GT(statues_in, 0);
    EXPECT_GT(statues_out, 0);
    // Those outside were left out, the others drawn.
    EXPECT_EQ(culled.riders, size_t(riders_in));
    EXPECT_EQ(culled.statues, size_t(statues_in));
    // The riders that show change the picture.
    for (Bike*& b : race_bikes) {
        bike_destroy(b);
        b = nullptr;
    }
    draw(eye, target, -1);
    EXPECT_NE(pixels, plain);
}

// A wider frame than the other pictures', in which many billboards show,
// near and far, overlapping and side by side.
class SceneWideGl : public SceneGl {
protected:
    static constexpr int W = 320, H = 180;
    SceneWideGl() { width_ = W, height_ = H; }
    std::vector<unsigned char> frame(const float eye[3], const float target[3]) {
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_CULL_FACE);
        view_set_projection(float(width_), float(height_));
        float rot[9];
        view_look_at_rotation(eye, target, rot);
        scene_draw(eye, rot, -1);
        glFinish();
        std::vector<unsigned char> px(size_t(width_) * size_t(height_) * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width_, height_, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
};

// Views toward the track's billboards from 47 ft and from close by, where
// quads reach past the near plane and the view's edges: the batched
// billboards make the frame of the plain quads one by one, pixel for pixel,
// while they are drawn in fewer batches and those out of view are left out.
TEST_F(SceneWideGl, BatchedBillboardsAreTheQuadsOneByOne) {
    ASSERT_TRUE(track_loaded);
    const size_t count = track_billboards.count;
    ASSERT_GT(count, 100u);
    // Eye offsets from the billboard's foot, x, height over the ground, z.
    const float offsets[3][3] = {{40, 6, 25}, {1.5f, 3, 0.5f}, {0.5f, 1, -3}};
    size_t sorted = 0, drawn = 0, batches = 0, views = 0;
    for (size_t i = 0; i < count; i += count / 12) {
        const Billboard* b = billboard_at(i);
        if (!b->texture) continue;
        for (const float* o : offsets) {
            SCOPED_TRACE("toward billboard " + std::to_string(i) + " from " + std::to_string(o[0]));
            const float target[3] = {b->x, b->y + 2, b->z};
            float eye[3] = {b->x + o[0], 0, b->z + o[2]};
            eye[1] = terrain_height_at(track_terrain, eye[0], eye[2]) + o[1];
            scene_billboard_batch = 0;
            std::vector<unsigned char> plain = frame(eye, target);
            EXPECT_EQ(scene_billboard_stats.drawn, scene_billboard_stats.sorted);
            scene_billboard_batch = 1;
            std::vector<unsigned char> batched = frame(eye, target);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            size_t differ = 0;
            for (size_t k = 0; k < plain.size(); ++k) differ += plain[k] != batched[k];
            EXPECT_EQ(differ, 0u);
            sorted += scene_billboard_stats.sorted;
            drawn += scene_billboard_stats.drawn;
            batches += scene_billboard_stats.batches;
            ++views;
        }
    }
    EXPECT_GE(views, 24u);
    EXPECT_GT(drawn, 100 * views);
    EXPECT_LT(drawn, sorted);
    EXPECT_LT(batches * 3, drawn * 2) << sorted << " sorted, " << drawn << " drawn, " << batches << " batches";
}

// The frame of the game's window, where a rounding difference of the
// terrain's triangles has the most pixels to show in.
class SceneFullGl : public SceneWideGl {
protected:
    SceneFullGl() { width_ = 1280, height_ = 720; }
};

// Views from a hilltop, up from a valley, from just over the ground (the
// near plane cuts the fans about the eye), along the track's edge and from
// high above: the terrain with its fans merged into runs makes the frame of
// its fans drawn one by one, pixel for pixel, from the same fans, in far
// fewer draw calls.
TEST_F(SceneFullGl, MergedTerrainIsItsFansOneByOne) {
    ASSERT_TRUE(track_loaded);
    const Terrain* t = track_terrain;
    // The highest and the lowest ground on a coarse grid inside the edges.
    float top[3] = {0, -INFINITY, 0}, low[3] = {0, INFINITY, 0};
    for (int a = 1; a < 16; ++a)
        for (int b = 1; b < 16; ++b) {
            const float x = t->extent * float(a) / 16, z = t->extent * float(b) / 16;
            const float h = terrain_height_at(t, x, z);
            if (h > top[1]) top[0] = x, top[1] = h, top[2] = z;
            if (h < low[1]) low[0] = x, low[1] = h, low[2] = z;
        }
    ASSERT_GT(top[1] - low[1], 10.0f);
    const float mid = t->extent / 2, start_x = gates_start_points[0][0], start_z = gates_start_points[0][2];
    const float start_y = terrain_height_at(t, start_x, start_z);
    const struct {
        const char* what;
        float eye[3], target[3];
    } views[] = {
        {"from the hilltop to the valley", {top[0], top[1] + 4, top[2]}, {low[0], low[1], low[2]}},
        {"from the valley up the hill", {low[0], low[1] + 3, low[2]}, {top[0], top[1] + 20, top[2]}},
        {"just over the ground, down", {start_x, start_y + 0.4f, start_z}, {start_x + 3, start_y, start_z + 1}},
        {"just over the ground, level", {start_x, start_y + 0.3f, start_z}, {mid, start_y + 0.3f, mid}},
        {"along the edge", {5, terrain_height_at(t, 5, 5) + 6, 5}, {6, 0, t->extent}},
        {"from high above", {mid * 0.3f, top[1] + 400, mid * 0.4f}, {mid, low[1], mid}},
    };
    int plain_calls = 0, merged_calls = 0;
    for (const auto& v : views) {
        SCOPED_TRACE(v.what);
        std::vector<TerrainFan> plain_fans, merged_fans;
        terrain_draw_merge = 0;
        terrain_draw_capture = &plain_fans;
        const std::vector<unsigned char> plain = frame(v.eye, v.target);
        const int plain_vertices = t->vertices_drawn;
        EXPECT_EQ(size_t(terrain_draw_calls), plain_fans.size());
        plain_calls += terrain_draw_calls;
        terrain_draw_merge = 1;
        terrain_draw_capture = &merged_fans;
        const std::vector<unsigned char> merged = frame(v.eye, v.target);
        terrain_draw_capture = nullptr;
        merged_calls += terrain_draw_calls;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        size_t differ = 0;
        for (size_t k = 0; k < plain.size(); ++k) differ += plain[k] != merged[k];
        EXPECT_EQ(differ, 0u);
        // The merging changes how the fans go out, not which.
        EXPECT_EQ(t->vertices_drawn, plain_vertices);
        ASSERT_EQ(merged_fans.size(), plain_fans.size());
        for (size_t k = 0; k < plain_fans.size(); ++k) {
            const TerrainFan &a = plain_fans[k], &b = merged_fans[k];
            ASSERT_TRUE(a.level == b.level && a.i == b.i && a.j == b.j && a.start == b.start && a.count == b.count &&
                        a.pass == b.pass && a.texture == b.texture && a.vertex_count == b.vertex_count &&
                        std::memcmp(a.pos, b.pos, sizeof a.pos[0] * a.vertex_count) == 0)
                << "fan " << k;
        }
    }
    EXPECT_LT(merged_calls * 4, plain_calls) << merged_calls << " merged calls, " << plain_calls << " plain";
}

// Views across the track, level and from high up: the sky drawn after the
// terrain where the depth stayed clear makes the frame and the depth of the
// sky drawn first, pixel for pixel; and the brackmoor terrain allows it.
TEST_F(SceneWideGl, SkyAfterTheTerrainIsTheSkyFirst) {
    ASSERT_TRUE(track_loaded);
    const size_t count = track_billboards.count;
    const float offsets[3][3] = {{40, 6, 25}, {1.5f, 3, 0.5f}, {-90, 150, 60}};
    std::vector<float> depth(size_t(W) * H);
    auto read_depth = [&] {
        glReadPixels(0, 0, W, H, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        return depth;
    };
    for (size_t i = 0; i < count; i += count / 8) {
        const Billboard* b = billboard_at(i);
        for (const float* o : offsets) {
            SCOPED_TRACE("toward billboard " + std::to_string(i) + " from " + std::to_string(o[0]));
            // Up toward the billboard's top from close by: sky over most of the view.
            const float target[3] = {b->x, b->y + (o[1] > 100 ? 0 : 12), b->z};
            float eye[3] = {b->x + o[0], 0, b->z + o[2]};
            eye[1] = terrain_height_at(track_terrain, eye[0], eye[2]) + o[1];
            scene_sky_last = 0;
            std::vector<unsigned char> plain = frame(eye, target);
            std::vector<float> plain_depth = read_depth();
            scene_sky_last = 1;
            std::vector<unsigned char> after = frame(eye, target);
            std::vector<float> after_depth = read_depth();
            EXPECT_TRUE(scene_sky_after_terrain(eye));
            size_t differ = 0, depth_differ = 0;
            for (size_t k = 0; k < plain.size(); ++k) differ += plain[k] != after[k];
            for (size_t k = 0; k < depth.size(); ++k) depth_differ += plain_depth[k] != after_depth[k];
            EXPECT_EQ(differ, 0u);
            EXPECT_EQ(depth_differ, 0u);
        }
    }
}

// Riders beyond the batch distance and nearer ones, seen through a narrow
// view so that the far ones fill it: the frame with the far riders batched
// is the frame drawn mesh by mesh but for rounding (a pixel here and there
// on an edge; the batch moves vertices on the CPU, GL by its own matrix).
TEST_F(SceneGl, BatchedFarRidersLookAsDrawnOneByOne) {
    ASSERT_TRUE(track_loaded);
    ASSERT_GT(gates_start_count, 0u);
    const float x0 = gates_start_points[0][0], z0 = gates_start_points[0][2];
    const float ground = terrain_height_at(track_terrain, x0, z0);
    const float eye[3] = {x0, ground + 40, z0 + 300};
    const float target[3] = {x0, ground + 2, z0};
    // Nine riders about the target, 260-340 ft off, each turned its own way
    // about the vertical, and two 200 ft off, drawn one by one either way.
    int slot = 0;
    const char* models[] = {"crf250", "kx250f", "cr125"};
    for (int k = 0; k < 11; ++k) {
        Bike* b = bike_create(models[k % 3], 0, std::to_string(k + 3).c_str());
        ASSERT_NE(b, nullptr);
        bike_reset_pose(b);
        float x = x0 + float(k % 3 - 1) * 5, z = k < 9 ? z0 + float(k / 3 - 1) * 40 : z0 + 100;
        if (k == 10) x += 8;
        bike_translate(b, x, terrain_height_at(track_terrain, x, z), z);
        dMatrix3 R;
        dRFromAxisAndAngle(R, 0, 1, 0, 0.7 * k);
        const dReal* f = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]);
        const dReal fx = f[0], fz = f[2];
        for (int body = 0; body < BIKE_BODY_COUNT; ++body) {
            const dReal* q = dBodyGetPosition(b->bodies[body]);
            const dReal dx = q[0] - fx, dz = q[2] - fz;
            dBodySetPosition(b->bodies[body], fx + R[0] * dx + R[2] * dz, q[1], fz + R[8] * dx + R[10] * dz);
            dMatrix3 turned;
            dMultiply0_333(turned, R, dBodyGetRotation(b->bodies[body]));
            dBodySetRotation(b->bodies[body], turned);
        }
        race_bikes[slot++] = b;
    }
    const float zoom = 40;
    scene_batch_far = 0;
    draw(eye, target, -1, zoom);
    const std::vector<unsigned char> plain = pixels;
    scene_batch_far = 1;
    draw(eye, target, -1, zoom);
    const std::vector<unsigned char> batched = pixels;
    EXPECT_EQ(mesh_batch_draws(), 0);
    // The far ones did go into the batch, in fewer draws than meshes; the
    // nearer ones did not.
    scene_draw_bike(race_bikes[0], 0, eye);
    EXPECT_GT(mesh_batch_draws(), 0);
    EXPECT_LT(mesh_batch_draws(), 10);
    mesh_batch_draw();
    scene_draw_bike(race_bikes[9], 0, eye);
    EXPECT_EQ(mesh_batch_draws(), 0);

    for (Bike*& b : race_bikes) {
        bike_destroy(b);
        b = nullptr;
    }
    draw(eye, target, -1, zoom);
    const size_t riders = pixels_differing(pixels, plain);
    EXPECT_GT(riders, size_t(N * N / 4));
    EXPECT_LE(pixels_differing(batched, plain) * 100, riders);
}

// The view volume's planes against spheres inside, outside and across.
TEST(SceneFrustum, SpheresInsideAcrossAndOutside) {
    // A view along -z with the planes of |x|, |y| <= -z, 1 <= -z <= 100.
    const float planes[6][4] = {
        {0.7071068f, 0, -0.7071068f, 0}, {-0.7071068f, 0, -0.7071068f, 0}, {0, 0.7071068f, -0.7071068f, 0},
        {0, -0.7071068f, -0.7071068f, 0}, {0, 0, -1, -1},                   {0, 0, 1, 100},
    };
    const struct {
        float c[3], r;
        bool in;
    } cases[] = {
        {{0, 0, -10}, 1, true},     {{0, 0, 5}, 1, false},     {{0, 0, -0.5f}, 1, true},  // across the near plane
        {{20, 0, -10}, 1, false},   {{11, 0, -10}, 1, true},   {{0, -30, -10}, 5, false},
        {{0, 0, -120}, 10, false},  {{0, 0, -105}, 10, true},  {{-10.5f, 0, -10}, 0.1f, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scene_sphere_in_frustum(planes, c.c, c.r), c.in) << c.c[0] << " " << c.c[1] << " " << c.c[2];
}

}  // namespace
