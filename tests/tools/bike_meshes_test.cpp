// The generated bikes and riders: every asset a bike model row names loads
// through the game's own loaders, bike_create finds every mesh, and each
// mesh sits where the body it rides on and the rider's skeleton put it.
#include "race/bike.h"
#include "race/bike_models.h"
#include "race/world.h"
#include "resources/fs.h"
#include "resources/mesh.h"
#include "resources/shape.h"
#include "resources/tex.h"
#include "tests/race/flat_terrain.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string DIST = RT_DIST_DIR;

class BikeMeshesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        user_ = new testenv::TempDir();
        testenv::set_env("XDG_DATA_HOME", user_->path().c_str());
        testenv::set_env("RT_HOME", DIST.c_str());
        fs_reset();
    }
    static void TearDownTestSuite() {
        fs_reset();
        delete user_;
        user_ = nullptr;
    }
    static testenv::TempDir* user_;
};
testenv::TempDir* BikeMeshesTest::user_ = nullptr;

bool ends_with(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

TEST_F(BikeMeshesTest, EveryAssetOfEveryRowLoads) {
    for (int r = 0; bike_models[r]; r++) {
        const BikeModel& m = *bike_models[r];
        for (int i = 0; i < BIKE_ASSET_COUNT; i++) {
            std::string name = m.asset_names[i];
            SCOPED_TRACE(std::string(m.name) + " " + name);
            testing::internal::CaptureStderr();
            if (ends_with(name, ".zn")) {
                MeshPart* mesh = mesh_get(name.c_str());
                ASSERT_NE(mesh, nullptr);
                for (const MeshPart* p = mesh; p; p = p->next_part) {
                    EXPECT_GT(p->triangle_count, 0u);
                    EXPECT_GE(p->shininess, 0.0f);  // no reflective part: the track may have no environment
                }
            } else if (ends_with(name, ".ppm")) {
                EXPECT_NE(tex_load(name.c_str()), 0);
            } else if (ends_with(name, ".shp")) {
                EXPECT_NE(shape_load(name.c_str()), nullptr);
            } else {
                ADD_FAILURE() << "an asset of a kind nobody writes";
            }
            std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(err.find("Can't"), std::string::npos) << err;
        }
    }
}

TEST_F(BikeMeshesTest, BikeCreateFindsEveryMesh) {
    ASSERT_EQ(world_init_dynamics(), 1);
    world_create();
    {
        TestTerrain flat(3, 4.0f, 0.0f);
        for (int r = 0; bike_models[r]; r++) {
            SCOPED_TRACE(bike_models[r]->name);
            testing::internal::CaptureStderr();
            Bike* b = bike_create(bike_models[r]->name, 0, "12");
            std::string err = testing::internal::GetCapturedStderr();
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(err.find("Can't load"), std::string::npos) << err;
            const MeshPart* all[] = {b->frame_mesh,          b->fork_upper_mesh,      b->fork_lower_mesh,
                                     b->swingarm_mesh,       b->front_wheel_mesh,     b->rear_wheel_mesh,
                                     b->torso_mesh,          b->head_mesh,            b->arm_upper_left_mesh,
                                     b->arm_upper_right_mesh, b->arm_lower_left_mesh, b->arm_lower_right_mesh,
                                     b->leg_upper_left_mesh, b->leg_upper_right_mesh, b->leg_lower_left_mesh,
                                     b->leg_lower_right_mesh, b->side_plates_mesh,    b->front_plate_mesh,
                                     b->back_plate_mesh};
            for (const MeshPart* p : all) EXPECT_NE(p, nullptr);
            EXPECT_NE(b->bike_texture, 0);
            EXPECT_NE(b->wheel_texture, 0);
            EXPECT_NE(b->rider_texture, 0);
            bike_destroy(b);
        }
    }
    world_destroy();
    world_close_dynamics();
}

struct Box {
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    float max_radius_x = 0;  // largest distance from the x axis
};

size_t triangles(const MeshPart* m) {
    size_t n = 0;
    for (; m; m = m->next_part) n += m->triangle_count;
    return n;
}

Box extent_of(const MeshPart* m) {
    Box b;
    for (; m; m = m->next_part)
        for (size_t i = 0; i < m->vertex_count; i++) {
            const float* p = m->positions + 3 * i;
            for (int k = 0; k < 3; k++) {
                b.lo[k] = std::min(b.lo[k], p[k]);
                b.hi[k] = std::max(b.hi[k], p[k]);
            }
            b.max_radius_x = std::max(b.max_radius_x, std::hypot(p[1], p[2]));
        }
    return b;
}

Box extent(const char* name) {
    const MeshPart* m = mesh_get(name);
    EXPECT_NE(m, nullptr) << name;
    return extent_of(m);
}

TEST_F(BikeMeshesTest, WheelsFillTheirTyreAndNoMore) {
    const BikeModel& m = *bike_models[0];
    const struct {
        const char* mesh;
        const BikeModelWheel* wheel;
    } wheels[] = {{"@front_wheel.zn", &m.front_wheel}, {"@rear_wheel.zn", &m.rear_wheel}};
    for (const auto& w : wheels) {
        SCOPED_TRACE(w.mesh);
        // the coarse model for the distance is in the same model's chain
        const MeshPart* base = mesh_get(w.mesh);
        ASSERT_NE(base, nullptr);
        ASSERT_NE(base->next_lod, nullptr);
        EXPECT_LT(triangles(base->next_lod) * 2, triangles(base));
        for (const MeshPart* model = base; model; model = model->next_lod) {
            Box b = extent_of(model);
            float outer = w.wheel->ring_radius + w.wheel->tube_radius;
            // the knobs touch the ground where the torus does
            EXPECT_LE(b.max_radius_x, outer + 1e-3f);
            EXPECT_GE(b.max_radius_x, outer - 0.02f);
            EXPECT_LE(std::max(-b.lo[0], b.hi[0]), w.wheel->tube_radius);
            EXPECT_NEAR(b.lo[1] + b.hi[1], 0, 0.02f);  // centred on the axle
            EXPECT_NEAR(b.lo[2] + b.hi[2], 0, 0.02f);
        }
    }
}

// Every mesh of a bike and its rider carries a chain of ever coarser models
// with no vertex that no triangle uses (the driver would shade it all the
// same), and from 40 ft on (scale 1, bias 0, as the settings leave them) the
// whole rider costs a tenth of the near model's triangles or less.
TEST_F(BikeMeshesTest, FromAfarARiderCostsATenthOfItsTriangles) {
    const float eye[3] = {0, 0, 0}, at_40ft[3] = {0, 0, 40};
    for (int r = 0; bike_models[r]; r++) {
        const BikeModel& m = *bike_models[r];
        SCOPED_TRACE(m.name);
        size_t near = 0, far = 0;
        for (int i = 0; i < BIKE_ASSET_COUNT; i++) {
            if (!ends_with(m.asset_names[i], ".zn")) continue;
            const MeshPart* base = mesh_get(m.asset_names[i]);
            ASSERT_NE(base, nullptr);
            // the single-quad number plates have nothing coarser
            if (triangles(base) > 4) {
                SCOPED_TRACE(m.asset_names[i]);
                ASSERT_NE(base->next_lod, nullptr);
                EXPECT_LE(triangles(base->next_lod) * 2, triangles(base));
                for (const MeshPart* l = base; l->next_lod; l = l->next_lod) {
                    EXPECT_LE(triangles(l->next_lod), triangles(l));
                    EXPECT_GT(l->next_lod->lod_level, l->lod_level);
                }
            }
            for (const MeshPart* l = base; l; l = l->next_lod)
                for (const MeshPart* p = l; p; p = p->next_part) {
                    std::vector<bool> used(p->vertex_count);
                    for (size_t k = 0; k < p->triangle_count * 3; k++) used[p->indices[k]] = true;
                    EXPECT_EQ(std::count(used.begin(), used.end(), false), 0) << l->name;
                }
            near += triangles(base);
            far += triangles(mesh_choose_lod(base, at_40ft, eye, 1, 0));
        }
        EXPECT_LE(far * 10, near) << far << " of " << near;
    }
}

// The chain of a generated bike part under the model-detail scale and the
// command line's bias, as the choice reads: member m is taken from the
// distance (2^level - bias) / scale on, at any distance once that is <= 0.
TEST_F(BikeMeshesTest, LodChoiceFollowsScaleAndBias) {
    const MeshPart* frame = mesh_get(bike_models[0]->asset_names[BIKE_ASSET_FRAME_MESH]);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->next_lod, nullptr);
    ASSERT_NE(frame->next_lod->next_lod, nullptr);
    const int medium = frame->next_lod->lod_level, far = frame->next_lod->next_lod->lod_level;
    EXPECT_EQ(medium, 3);
    EXPECT_EQ(far, 5);
    ASSERT_NE(frame->next_lod->next_lod->next_lod, nullptr);
    EXPECT_EQ(frame->next_lod->next_lod->next_lod->lod_level, 7);
    ASSERT_NE(frame->next_lod->next_lod->next_lod->next_lod, nullptr);
    EXPECT_EQ(frame->next_lod->next_lod->next_lod->next_lod->lod_level, 8);
    const struct {
        float distance, scale, bias;
        int level;
    } cases[] = {
        {7.9f, 1, 0, 0},   {8, 1, 0, 3},      {31.9f, 1, 0, 3},  {32, 1, 0, 5},    {127, 1, 0, 5},
        {128, 1, 0, 7},    {255.9f, 1, 0, 7}, {256, 1, 0, 8},   {5000, 1, 0, 8},
        {3.9f, 2, 0, 0},   {4, 2, 0, 3},      {16, 2, 0, 5},     // a lower model detail: scale 2
        {63, 0.5f, 0, 3},  {64, 0.5f, 0, 5},                      // a higher one: scale 0.5
        {0, 1, 8, 3},      {23.9f, 1, 8, 3},  {24, 1, 8, 5},     // bias 8: 8 - 8 = 0 takes level 3 anywhere
        {0, 1, 40, 5},     {0, 1, 128, 7},    {127.9f, 1, 128, 7}, {128, 1, 128, 8}, {0, 1, 256, 8}, {1, 1, -8, 0},     {15.9f, 1, -8, 0}, {16, 1, -8, 3}, {40, 1, -8, 5},
    };
    const float eye[3] = {10, 2, -3};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.distance << " ft, scale " << c.scale << ", bias " << c.bias);
        const float pos[3] = {eye[0], eye[1], eye[2] - c.distance};
        const MeshPart* chosen = mesh_choose_lod(frame, pos, eye, c.scale, c.bias);
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->lod_level, c.level);
    }
}

// Every bike part placed on its body's rest position stays above the ground,
// between the ends of the wheels and within the handlebar's width.
TEST_F(BikeMeshesTest, BikePartsSitOnTheirBodies) {
    for (int r = 0; bike_models[r]; r++) {
        const BikeModel& m = *bike_models[r];
        SCOPED_TRACE(m.name);
        const struct {
            int asset;
            const float* origin;
        } parts[] = {{BIKE_ASSET_FRAME_MESH, m.frame_pos},          {BIKE_ASSET_SIDE_PLATES_MESH, m.frame_pos},
                     {BIKE_ASSET_FORK_UPPER_MESH, m.steer_top},     {BIKE_ASSET_FRONT_PLATE_MESH, m.steer_top},
                     {BIKE_ASSET_FORK_LOWER_MESH, m.steer_bottom},  {BIKE_ASSET_SWINGARM_MESH, m.swingarm_pos},
                     {BIKE_ASSET_FRONT_WHEEL_MESH, m.front_wheel.axle_pos},
                     {BIKE_ASSET_REAR_WHEEL_MESH, m.rear_wheel.axle_pos}};
        float front = m.front_wheel.axle_pos[2] - m.front_wheel.ring_radius - m.front_wheel.tube_radius;
        float rear = m.rear_wheel.axle_pos[2] + m.rear_wheel.ring_radius + m.rear_wheel.tube_radius;
        float half_width = m.grip_right[0] + 0.2f;
        for (const auto& p : parts) {
            SCOPED_TRACE(m.asset_names[p.asset]);
            Box b = extent(m.asset_names[p.asset]);
            EXPECT_GE(b.lo[1] + p.origin[1], -0.1f);
            EXPECT_GE(b.lo[2] + p.origin[2], front - 0.3f);
            EXPECT_LE(b.hi[2] + p.origin[2], rear + 0.3f);
            EXPECT_LE(std::max(-b.lo[0], b.hi[0]), half_width);
        }
        // the fork legs reach down to the front axle, the swingarm back to the rear one
        Box fork = extent(m.asset_names[BIKE_ASSET_FORK_LOWER_MESH]);
        for (int k = 1; k < 3; k++) {
            float axle = m.front_wheel.axle_pos[k] - m.steer_bottom[k];
            EXPECT_LE(fork.lo[k], axle);
            EXPECT_GE(fork.hi[k], axle);
        }
        Box arm = extent(m.asset_names[BIKE_ASSET_SWINGARM_MESH]);
        EXPECT_GE(arm.hi[2] + m.swingarm_pos[2], m.rear_wheel.axle_pos[2]);
        EXPECT_LE(arm.lo[2] + m.swingarm_pos[2], m.swingarm_pivot[2]);
        // the handlebar spans the grips
        Box bar = extent(m.asset_names[BIKE_ASSET_FORK_UPPER_MESH]);
        EXPECT_LE(bar.lo[0], m.grip_left[0]);
        EXPECT_GE(bar.hi[0], m.grip_right[0]);
        EXPECT_GE(bar.hi[1], m.grip_right[1]);
    }
}

// Bodywork over the tyres (anything within the tyre meshes' width) stays
// clear of them with the fork sunk by 0.4 ft and the swingarm at the end of
// its travel.
TEST_F(BikeMeshesTest, TyresClearTheBodyworkOnTheSuspension) {
    for (int r = 0; bike_models[r]; r++) {
        const BikeModel& m = *bike_models[r];
        SCOPED_TRACE(m.name);
        float ax[3];
        for (int k = 0; k < 3; k++) ax[k] = m.steer_top[k] - m.steer_bottom[k];
        float l = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
        float front[3], rear[3];
        for (int k = 0; k < 3; k++) front[k] = m.front_wheel.axle_pos[k] + 0.4f * ax[k] / l;
        // the rear axle swung up about the pivot
        float dy = m.rear_wheel.axle_pos[1] - m.swingarm_pivot[1], dz = m.rear_wheel.axle_pos[2] - m.swingarm_pivot[2];
        float c = std::cos(m.swingarm_travel), s = std::sin(m.swingarm_travel);
        rear[0] = 0;
        rear[1] = m.swingarm_pivot[1] + c * dy + s * dz;
        rear[2] = m.swingarm_pivot[2] - s * dy + c * dz;
        ASSERT_GT(rear[1], m.rear_wheel.axle_pos[1]);  // that is the way up
        const struct {
            int asset;
            const float* origin;
        } parts[] = {{BIKE_ASSET_FRAME_MESH, m.frame_pos}, {BIKE_ASSET_FORK_UPPER_MESH, m.steer_top}};
        Box fw = extent(m.asset_names[BIKE_ASSET_FRONT_WHEEL_MESH]), rw = extent(m.asset_names[BIKE_ASSET_REAR_WHEEL_MESH]);
        for (const auto& p : parts) {
            SCOPED_TRACE(m.asset_names[p.asset]);
            for (const MeshPart* part = mesh_get(m.asset_names[p.asset]); part; part = part->next_part)
                for (size_t i = 0; i < part->vertex_count; i++) {
                    const float* v = part->positions + 3 * i;
                    float y = v[1] + p.origin[1], z = v[2] + p.origin[2];
                    if (std::fabs(v[0]) < fw.hi[0]) {
                        EXPECT_GT(std::hypot(y - front[1], z - front[2]), fw.max_radius_x) << y << " " << z;
                    }
                    if (p.asset == BIKE_ASSET_FRAME_MESH && std::fabs(v[0]) < rw.hi[0]) {
                        EXPECT_GT(std::hypot(y - rear[1], z - rear[2]), rw.max_radius_x) << y << " " << z;
                    }
                }
        }
    }
}

// Limbs hang from their joint down -y for the skeleton's bone length; the
// left ones mirror the right ones.
TEST_F(BikeMeshesTest, LimbsMatchTheSkeleton) {
    const BikeModel& m = *bike_models[0];
    const struct {
        const char* right;
        const char* left;
        float length;
    } limbs[] = {{"@arm_upper_right.zn", "@arm_upper_left.zn", m.upper_arm},
                 {"@arm_lower_right.zn", "@arm_lower_left.zn", m.forearm},
                 {"@leg_upper_right.zn", "@leg_upper_left.zn", m.thigh},
                 {"@leg_lower_right.zn", "@leg_lower_left.zn", m.shin}};
    for (const auto& l : limbs) {
        SCOPED_TRACE(l.right);
        Box r = extent(l.right), lf = extent(l.left);
        EXPECT_LE(r.lo[1], -l.length + 0.02f);        // reaches the next joint
        EXPECT_GE(r.lo[1], -l.length - 0.25f);        // and not far past it
        EXPECT_GT(r.hi[1], 0.0f);                     // covers its own joint
        EXPECT_LE(r.hi[1], 0.3f);
        EXPECT_LE(std::max(-r.lo[0], r.hi[0]), 0.4f);  // a limb, not a slab
        EXPECT_NEAR(r.lo[0], -lf.hi[0], 1e-3f);
        EXPECT_NEAR(r.hi[0], -lf.lo[0], 1e-3f);
        EXPECT_NEAR(r.lo[1], lf.lo[1], 1e-3f);
    }
    // the helmet stands on the head pivot; the torso spans hips to shoulders
    Box head = extent("@head.zn");
    EXPECT_GT(head.hi[1], 0.6f);
    EXPECT_LT(head.lo[1], 0.1f);
    EXPECT_LT(head.hi[1], 1.2f);
    Box torso = extent("@torso.zn");
    EXPECT_LE(torso.lo[1], m.hip_left[1]);
    EXPECT_GE(torso.hi[1], m.shoulder_left[1]);
    EXPECT_GE(torso.hi[0], m.shoulder_right[0]);
    EXPECT_LE(torso.lo[0], m.shoulder_left[0]);
    // the back plate lies on the upper back, facing back and up
    Box plate = extent("@back_plate.zn");
    EXPECT_GT(plate.lo[1], m.hip_left[1]);
    EXPECT_LT(plate.hi[1], m.shoulder_left[1] + 0.2f);
    EXPECT_GT(plate.lo[2], m.shoulder_left[2]);
    const MeshPart* p = mesh_get("@back_plate.zn");
    for (size_t i = 0; i < p->vertex_count; i++) {
        EXPECT_GT(p->normals[3 * i + 1], 0.0f);
        EXPECT_GT(p->normals[3 * i + 2], 0.0f);
    }
}

}  // namespace
