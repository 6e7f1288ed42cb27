/*
 * Checks the batch that gathers models and draws them together, from its distance rule to the
 * pixels it leaves. The tests load one box model, which box_file writes as text and mesh_get reads
 * from a temporary file. A caller sets the modelview matrix and binds the texture, offers the part
 * to mesh_batch_add, calls mesh_draw itself when the answer is 0, and ends with mesh_batch_draw.
 * The eye, scale, bias and vertex array switch are globals, so a test that changes one puts it
 * back before it ends.
 */
#include "resources/mesh_batch.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "resources/mesh.h"
#include "tests/support/glcontext.h"
#include "tests/support/testenv.h"

namespace {

// A unit box about the origin, faces out, as a headerless model with
// texture coordinates across each face.
std::string box_file(float shininess) {
    std::string out = "ZN1\n" + std::to_string(shininess) + " 1 0.5 0.5 0.5 24 12\n";
    // Indices are gathered apart from the vertices because the file lists all vertices of a part
    // before its triangles.
    std::string tris;
    int v = 0;
    for (int axis = 0; axis < 3; ++axis)
        for (int sign : {-1, 1}) {
            // The other two axes follow in cyclic order, so a1 cross a2 points along +axis and the
            // corners in c run counterclockwise seen from that side.
            const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
            const float c[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (int k = 0; k < 4; ++k) {
                // On the negative side the corners are taken backwards, 3 2 1 0, which keeps them
                // counterclockwise seen from outside. Without this, face culling in render would
                // drop three of the six faces.
                const int kk = sign > 0 ? k : 3 - k;
                float p[3], n[3] = {0, 0, 0};
                p[axis] = float(sign) * 0.5f;
                p[a1] = c[kk][0] * 0.5f;
                p[a2] = c[kk][1] * 0.5f;
                n[axis] = float(sign);
                for (float f : p) out += std::to_string(f) + " ";
                for (float f : n) out += std::to_string(f) + " ";
                out += std::to_string(c[kk][0] * 0.5f + 0.5f) + " " + std::to_string(c[kk][1] * 0.5f + 0.5f) + "\n";
            }
            // Each face is split along the diagonal from its first to its third corner: the first
            // face gives 0 1 2 and 0 2 3, the second starts at 4. Six faces make the 24 vertices
            // and 12 triangles promised in the header.
            tris += std::to_string(v) + " " + std::to_string(v + 1) + " " + std::to_string(v + 2) + " " +
                    std::to_string(v) + " " + std::to_string(v + 2) + " " + std::to_string(v + 3) + "\n";
            v += 4;
        }
    return out + tris;
}

// A place is far once distance times scale, with the bias added, reaches 256, the limit itself
// included: 512 at scale 0.5 is far and 511.9 is not, and a bias of 56 brings the limit down to
// 200.
TEST(MeshBatch, FarFromTheRuleOfTheChain) {
    const float saved_eye[3] = {mesh_view_eye[0], mesh_view_eye[1], mesh_view_eye[2]};
    const float saved_scale = config_lod_scale, saved_bias = args_lod_bias;
    // The eye stands off the origin, level in x with the tested places, so that only z makes the
    // distance. Measured from the origin, the first case would come to about 256.1 and wrongly
    // count as far.
    mesh_view_eye[0] = 10;
    mesh_view_eye[1] = 0;
    mesh_view_eye[2] = 0;
    struct Case {
        float distance, scale, bias;
        bool far;
    } cases[] = {
        {255.9f, 1, 0, false}, {256, 1, 0, true},   {600, 1, 0, true},  {511.9f, 0.5f, 0, false},
        {512, 0.5f, 0, true},  {199.9f, 1, 56, false}, {200, 1, 56, true}, {0, 1, 256, true},
    };
    for (const Case& c : cases) {
        config_lod_scale = c.scale;
        args_lod_bias = c.bias;
        const float pos[3] = {10, 0, c.distance};
        EXPECT_EQ(mesh_batch_far(pos), c.far) << c.distance << " " << c.scale << " " << c.bias;
    }
    // The checks above are EXPECT, not ASSERT, so a failed case still reaches these lines and
    // later tests see the old values.
    config_lod_scale = saved_scale;
    args_lod_bias = saved_bias;
    for (int i = 0; i < 3; ++i) mesh_view_eye[i] = saved_eye[i];
}

// With no GL context set up, the model still loads but the batch refuses it. The closing
// mesh_batch_draw has nothing to draw and only has to return.
TEST(MeshBatch, NothingKeptWithoutContext) {
    testenv::TempDir dir;
    const std::string path = dir.file("nobatch.zn");
    testenv::write_file(path, box_file(16));
    MeshPart* m = mesh_get(path.c_str());
    ASSERT_NE(m, nullptr);
    const float pos[3] = {0, 0, 0};
    EXPECT_EQ(mesh_batch_add(m, pos), 0);
    EXPECT_EQ(mesh_batch_draws(), 0);
    mesh_batch_draw();
}

class MeshBatchGl : public testenv::GlTest {
protected:
    static constexpr int N = kSize;
    testenv::TempDir dir_;
    GLuint textures_[2] = {0, 0};

    void SetUp() override {
        GlTest::SetUp();
        // A skip in the base SetUp does not leave this function by itself, so the GL calls below
        // need this return. The texture names then stay 0, which TearDown tests, since it runs
        // after a skip too.
        if (IsSkipped()) return;
        glGenTextures(2, textures_);
        // Two small images of their own colours, so that each box shows
        // which texture it was drawn with.
        const unsigned char red[4 * 3] = {200, 40, 40, 180, 60, 60, 220, 30, 30, 190, 50, 40};
        const unsigned char green[4 * 3] = {40, 200, 40, 60, 180, 60, 30, 220, 30, 50, 190, 40};
        for (int i = 0; i < 2; ++i) {
            glBindTexture(GL_TEXTURE_2D, textures_[i]);
            // The default minifying filter wants mipmaps. With level 0 alone the texture would be
            // incomplete and the boxes would be drawn untextured.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            // A row is 2 pixels of 3 bytes, 6 in all. The default alignment of 4 would step 8
            // bytes per row and read past the 12-byte arrays.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, i ? green : red);
        }
    }
    void TearDown() override {
        if (textures_[0]) glDeleteTextures(2, textures_);
        GlTest::TearDown();
    }

    // Boxes turned about different axes in a row, alternately with the two
    // textures, each at its place, drawn by mesh_draw or through the batch.
    std::vector<unsigned char> render(MeshPart* box, bool batched) {
        glViewport(0, 0, N, N);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // The view is very narrow: at 300 units its half-width is 300 * 0.0045 / 0.25 = 5.4, so
        // the row of boxes from x = -4 to 4 nearly fills the window.
        glFrustum(-0.0045, 0.0045, -0.0045, 0.0045, 0.25, 5000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_CULL_FACE);
        const float sun[4] = {0.3f, 0.8f, 0.5f, 0}, light[4] = {1, 1, 1, 1}, dim[4] = {0.2f, 0.2f, 0.2f, 1};
        // The position is transformed by the modelview matrix of this moment, still the identity,
        // so the sun keeps one direction in eye space for all boxes.
        glLightfv(GL_LIGHT0, GL_POSITION, sun);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, light);
        glLightfv(GL_LIGHT0, GL_SPECULAR, light);
        glLightfv(GL_LIGHT0, GL_AMBIENT, dim);
        glEnable(GL_LIGHT0);
        glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        const float eye[3] = {0, 0, 0}, identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (int i = 0; i < 6; ++i) {
            const float pos[3] = {-4.0f + 1.6f * float(i), 0.0f, -300.0f - 2.0f * float(i)};
            glPushMatrix();
            glTranslatef(pos[0], pos[1], pos[2]);
            glRotatef(25.0f + 20.0f * float(i), i % 3 == 0, i % 3 == 1, 1);
            glScalef(1.4f, 1.4f, 1.4f);
            // mesh_batch_add is given only the part and its place, so the turn, the scale and the
            // texture must already be set in GL when it is called.
            glBindTexture(GL_TEXTURE_2D, textures_[i % 2]);
            if (!(batched && mesh_batch_add(box, pos))) mesh_draw(box, eye, pos, identity);
            glPopMatrix();
        }
        if (batched) {
            // These counts also show that the batch took the boxes: if it had refused them,
            // mesh_draw would have drawn them and the pictures would agree without testing
            // anything.
            EXPECT_EQ(mesh_batch_draws(), 2);  // one for each texture
            EXPECT_EQ(mesh_batch_triangles(), 6 * 12);
        }
        // The matrix is the identity again here, so each kept box must have brought its own
        // transform. In the plain run nothing was added and this draws nothing.
        mesh_batch_draw();
        glFinish();
        std::vector<unsigned char> px(N * N * 3);
        // The buffer has no room for row padding, which the default alignment of 4 would add
        // whenever 3 * N is not a multiple of 4.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, N, N, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
};

// The batch draws what mesh_draw draws: the same places, faces, textures
// and lighting, each box with its own turn and scale.
TEST_F(MeshBatchGl, BatchedBoxesLookAsDrawnOneByOne) {
    const std::string path = dir_.file("box.zn");
    testenv::write_file(path, box_file(16));
    MeshPart* box = mesh_get(path.c_str());
    ASSERT_NE(box, nullptr);
    const std::vector<unsigned char> plain = render(box, false);
    const std::vector<unsigned char> batched = render(box, true);
    EXPECT_EQ(mesh_batch_draws(), 0);  // drawing empties it
    size_t covered = 0, differ = 0, red = 0, green = 0;
    for (size_t i = 0; i < plain.size(); i += 3) {
        const int r = plain[i], g = plain[i + 1], b = plain[i + 2];
        covered += r + g + b > 0;
        red += r > 2 * g;
        green += g > 2 * r;
        const int d = std::abs(r - batched[i]) + std::abs(g - batched[i + 1]) + std::abs(b - batched[i + 2]);
        differ += d > 0;
    }
    // Each colour must cover over a twentieth of the window, or two black pictures would pass as
    // equal.
    EXPECT_GT(red, size_t(N * N / 20));
    EXPECT_GT(green, size_t(N * N / 20));
    // Only rounding apart: a pixel on an edge may fall to the other side.
    EXPECT_LE(differ, covered / 50) << differ << " of " << covered;
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A model with a reflective part is not taken: its coordinates follow the
// eye every frame, and mesh_draw draws it.  Nor is any model when meshes are
// to be drawn without vertex arrays, which the batch draws with.
TEST_F(MeshBatchGl, ReflectivePartsAreNotTaken) {
    const std::string path = dir_.file("shiny.zn");
    testenv::write_file(path, box_file(-1));
    MeshPart* shiny = mesh_get(path.c_str());
    ASSERT_NE(shiny, nullptr);
    const float pos[3] = {0, 0, -300};
    EXPECT_EQ(mesh_batch_add(shiny, pos), 0);
    EXPECT_EQ(mesh_batch_draws(), 0);

    const std::string plain_path = dir_.file("box.zn");
    testenv::write_file(plain_path, box_file(16));
    MeshPart* box = mesh_get(plain_path.c_str());
    ASSERT_NE(box, nullptr);
    // The same kind of box is taken in the test above, so the refusal here comes from this switch.
    // It is cleared right after the call because it is global.
    args_no_vertex_arrays = 1;
    EXPECT_EQ(mesh_batch_add(box, pos), 0);
    args_no_vertex_arrays = 0;
    EXPECT_EQ(mesh_batch_draws(), 0);
}

}  // namespace
