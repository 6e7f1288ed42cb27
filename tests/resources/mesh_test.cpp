/*
 * Checks the mesh module from file text to pixels: parsing, the cache, detail levels, reflection
 * coordinates, export and drawing. Small models are written as text into a temporary directory and
 * loaded with mesh_get, which links the parts of a file through next_part and the coarser versions
 * through next_lod. Tests of pure calculation build a MeshPart on the stack instead. MeshTest runs
 * without a GL context and MeshGlTest with one, which matters at load time, since display lists
 * are made while a model is loaded.
 */
#include "resources/mesh.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "resources/fs.h"
#include "resources/stream.h"
#include "tests/support/glcontext.h"
#include "tests/support/testenv.h"

namespace {

// Three vertices in the plane z = 0 facing +z, with texture v 0.25 in the file.
const char* kTriangle =
    "0 0 0  0 0 1  0 0.25\n"
    "1 0 0  0 0 1  1 0.25\n"
    "0 1 0  0 0 1  0 0.25\n";

// The headerless form: the vertex and triangle counts, the vertices, then the indices, with no
// material numbers.
std::string plain_triangle() { return std::string("3 1\n") + kTriangle + "0 1 2\n"; }

// One part without the "ZN1" line, so that several can be strung together after a single one. The
// indices run 2 1 0, unlike those of plain_triangle, so a test can see that they were read from
// this form.
std::string zn1_part(float shininess, float alpha, float r, float g, float b) {
    char head[128];
    snprintf(head, sizeof head, "%g %g %g %g %g 3 1\n", shininess, alpha, r, g, b);
    return head + std::string(kTriangle) + "2 1 0\n";
}

// Shared by the fixtures with and without GL. Each test gets a new fixture object and so its own
// directory, which matters because mesh_get remembers models by path.
class MeshFiles {
protected:
    std::string write(const std::string& name, const std::string& text) {
        std::string path = dir_.file(name);
        testenv::write_file(path, text);
        return path;
    }
    testenv::TempDir dir_;
};

class MeshTest : public ::testing::Test, public MeshFiles {};

TEST_F(MeshTest, HeaderlessTriangle) {
    std::string path = write("tri.zn", plain_triangle());
    MeshPart* m = mesh_get(path.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->vertex_count, 3u);
    EXPECT_EQ(m->triangle_count, 1u);
    EXPECT_EQ(m->next_part, nullptr);
    EXPECT_EQ(m->next_lod, nullptr);
    EXPECT_EQ(m->lod_level, 0);
    EXPECT_EQ(m->display_list, 0u);  // no context
    // A headerless file carries no material, so white specular and a shininess of 32 are the
    // defaults filled in by the loader.
    for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(m->specular[i], 1.0f);
    EXPECT_FLOAT_EQ(m->shininess, 32.0f);
    // The arrays are packed, 3 floats to a position or normal and 2 to a texture coordinate, so
    // these lines all look at the second vertex: its x, its normal's z, and its u and v.
    EXPECT_FLOAT_EQ(m->positions[3], 1.0f);
    EXPECT_FLOAT_EQ(m->normals[5], 1.0f);
    EXPECT_FLOAT_EQ(m->texcoords[2], 1.0f);
    EXPECT_FLOAT_EQ(m->texcoords[3], 0.75f);  // 1 - v
    EXPECT_EQ((std::vector<unsigned>(m->indices, m->indices + 3)), (std::vector<unsigned>{0, 1, 2}));
    EXPECT_STREQ(mesh_name_of(m), path.c_str());
}

TEST_F(MeshTest, VersionOneParts) {
    std::string path = write("two.zn", "ZN1\n" + zn1_part(20, 0.5f, 0.1f, 0.2f, 0.3f) + zn1_part(-1, 1, 1, 1, 1));
    MeshPart* m = mesh_get(path.c_str());
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->next_part, nullptr);
    EXPECT_EQ(m->next_part->next_part, nullptr);
    EXPECT_FLOAT_EQ(m->shininess, 20);
    // The file puts alpha before the colour, while specular keeps it last: 0.5 0.1 0.2 0.3 becomes
    // 0.1 0.2 0.3 0.5.
    EXPECT_EQ((std::vector<float>(m->specular, m->specular + 4)), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.5f}));
    EXPECT_FLOAT_EQ(m->next_part->shininess, -1);
    EXPECT_EQ(m->indices[0], 2u);
    EXPECT_STREQ(m->next_part->name, path.c_str());
}

// One broken file. The name serves both as file name and as trace label, so it must be unique, or
// the cache could answer with an earlier case's model.
struct BadMesh {
    const char* name;
    std::string text;
    int parts;  // parts of the model that loads, 0 for none
};

// A part counts only when it was read whole. A fault in the first part gives no model, while a
// fault after it keeps the parts already read, as the last two cases show.
TEST_F(MeshTest, MalformedFiles) {
    const BadMesh cases[] = {
        {"empty", "", 0},
        {"only-count", "3", 0},
        {"index-equal-to-count", std::string("3 1\n") + kTriangle + "0 1 3\n", 0},
        {"negative-index", std::string("3 1\n") + kTriangle + "0 -1 2\n", 0},
        {"missing-index", std::string("3 1\n") + kTriangle + "0 1\n", 0},
        {"missing-vertex-number", "3 1\n0 0 0 0 0 1 0\n", 0},
        {"negative-count", "-3 1\n", 0},
        {"huge-vertex-count", "2000000000 1\n0 0 0\n", 0},
        {"huge-triangle-count", "3 2000000000\n", 0},
        {"version-two", "ZN2\n" + zn1_part(1, 1, 1, 1, 1), 0},
        {"zn1-first-part-bad", "ZN1\n5 1 1 1 1 3 1\n" + std::string(kTriangle) + "0 1 9\n", 0},
        {"zn1-second-part-bad", "ZN1\n" + zn1_part(5, 1, 1, 1, 1) + "5 1 1 1 1 3 1\n" + kTriangle + "7 1 2\n", 1},
        {"zn1-trailing-garbage", "ZN1\n" + zn1_part(5, 1, 1, 1, 1) + "junk", 1},
    };
    for (const BadMesh& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = write(std::string(c.name) + ".zn", c.text);
        MeshPart* m = mesh_get(path.c_str());
        int parts = 0;
        for (MeshPart* p = m; p; p = p->next_part) parts++;
        EXPECT_EQ(parts, c.parts);
    }
}

// A loaded model is found by its path without touching the file again, so it survives the file's
// removal. A failure is not remembered: the path that gave null twice loads once the file exists.
TEST_F(MeshTest, CacheAndRetry) {
    std::string path = write("same.zn", plain_triangle());
    MeshPart* a = mesh_get(path.c_str());
    ASSERT_NE(a, nullptr);
    std::remove(path.c_str());
    EXPECT_EQ(mesh_get(path.c_str()), a);

    std::string later = dir_.file("later.zn");
    EXPECT_EQ(mesh_get(later.c_str()), nullptr);
    EXPECT_EQ(mesh_get(later.c_str()), nullptr);
    write("later.zn", plain_triangle());
    EXPECT_NE(mesh_get(later.c_str()), nullptr);
}

// Levels come from the digit in the file name, and a gap does not end the search: levels 2 and 4
// are absent, yet 3 is found. A member may use the other file form than its base.
TEST_F(MeshTest, LodChainFromFileNames) {
    std::string base = write("statue.zn", plain_triangle());
    write("statue_lod1.zn", plain_triangle());
    write("statue_lod3.zn", "ZN1\n" + zn1_part(8, 1, 1, 1, 1));
    write("statue_lod5.zn", "3 1\n");  // broken members are skipped
    MeshPart* m = mesh_get(base.c_str());
    ASSERT_NE(m, nullptr);
    std::vector<int> levels;
    for (MeshPart* p = m; p; p = p->next_lod) levels.push_back(p->lod_level);
    EXPECT_EQ(levels, (std::vector<int>{0, 1, 3}));
    EXPECT_STREQ(m->next_lod->next_lod->name, dir_.file("statue_lod3.zn").c_str());
    // Chain members are not cached models of their own.
    write("statue_lod1.zn", "garbage");
    // The file was readable when the chain was built. Had it been cached under its own path then,
    // this call would return that model instead of failing on the new text.
    EXPECT_EQ(mesh_get(dir_.file("statue_lod1.zn").c_str()), nullptr);
}

// "_lod" and the digit go before the last dot of the file part. A dot in a directory name does not
// count, so "@bikes/v1.2/frame" has no place for them and gives an empty string.
TEST(MeshLod, NameFormedInTheFilePart) {
    const struct {
        const char* path;
        int digit;
        const char* want;
    } cases[] = {
        {"@torso.zn", 0, "@torso_lod0.zn"},
        {"@torso.zn", 9, "@torso_lod9.zn"},
        {"@bikes/v1.2/frame.zn", 3, "@bikes/v1.2/frame_lod3.zn"},
        {"@bikes/v1.2/frame", 3, ""},
        {"frame", 0, ""},
        {"a/b.c.d", 1, "a/b.c_lod1.d"},
    };
    for (const auto& c : cases) EXPECT_EQ(mesh_lod_name(c.path, c.digit), c.want) << c.path;
}

// A member of level n is taken once distance times scale, with the bias added, reaches 2 to the
// power n, and the furthest such member wins. Level 1 thus starts at 2 and level 3 at 8. A scale
// of 0.5 moves the first step out to 4, and a bias of 1 brings it in to 1.
TEST(MeshLod, ChoiceByDistanceScaleAndBias) {
    MeshPart base{}, lod1{}, lod3{}, lod0{};
    base.next_lod = &lod1;
    lod1.lod_level = 1;
    lod1.next_lod = &lod3;
    lod3.lod_level = 3;
    lod0.lod_level = 0;
    const float eye[3] = {0, 0, 0};
    const struct {
        float dist, scale, bias;
        const MeshPart* want;
    } cases[] = {
        {0, 1, 0, &base},    {1.99f, 1, 0, &base}, {2, 1, 0, &lod1},   {7.99f, 1, 0, &lod1},
        {8, 1, 0, &lod3},    {100, 1, 0, &lod3},   {3.9f, 0.5f, 0, &base}, {4, 0.5f, 0, &lod1},
        {1, 1, 1, &lod1},    {6.9f, 1, 1, &lod1},  {7, 1, 1, &lod3},   {0, 1, 8, &lod3},
        {0, 1, 2.5f, &lod1},
    };
    for (const auto& c : cases) {
        const float pos[3] = {0, 0, c.dist};
        EXPECT_EQ(mesh_choose_lod(&base, pos, eye, c.scale, c.bias), c.want)
            << "distance " << c.dist << " scale " << c.scale << " bias " << c.bias;
    }
    // A "_lod0" member is taken at any distance once the bias reaches 1.
    base.next_lod = &lod0;
    const float here[3] = {0, 0, 0};
    // Level 0 starts at 1, so the bias alone reaches it at distance 0. Without a bias the sum is 0
    // and the base stays.
    EXPECT_EQ(mesh_choose_lod(&base, here, eye, 1, 1), &lod0);
    EXPECT_EQ(mesh_choose_lod(&base, here, eye, 1, 0), &base);
}

TEST(MeshReflect, SphereMapInWorldAxes) {
    // One vertex at the model origin with its normal along the model's +z,
    // seen from 5 ft in front of it: the reflection points back at the eye.
    float pos0[3] = {0, 0, 0}, nrm[3] = {0, 0, 1}, tc[2] = {9, 9};
    unsigned int idx[3] = {0, 0, 0};
    MeshPart part{};
    part.vertex_count = 1;
    part.positions = pos0;
    part.normals = nrm;
    part.texcoords = tc;
    part.indices = idx;
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float at[3] = {0, 0, 0}, eye[3] = {0, 0, 5};
    mesh_reflect_texcoords(&part, eye, at, identity);
    // The values fit a sphere map whose axis is world +y. For the reflection (0, 0, 1) the divisor
    // is 2 * sqrt(0 + 1 + 1), about 2.83, so the second coordinate is 0.5 + 1 / 2.83, about 0.854.
    // The starting 9s would show a coordinate left unwritten.
    EXPECT_NEAR(tc[0], 0.5f, 1e-6);
    EXPECT_NEAR(tc[1], 0.5f + 1 / (2 * std::sqrt(2.0f)), 1e-6);

    // The same world situation with the model turned a quarter about y: its
    // +x axis now points along world +z, so the normal is model +x.
    const float turn[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};  // columns: model axes in world
    // The matrix takes (1, 0, 0) to its first column, (0, 0, 1), so the world normal and the
    // expected coordinates are those of the first case.
    nrm[0] = 1;
    nrm[2] = 0;
    mesh_reflect_texcoords(&part, eye, at, turn);
    EXPECT_NEAR(tc[0], 0.5f, 1e-6);
    EXPECT_NEAR(tc[1], 0.5f + 1 / (2 * std::sqrt(2.0f)), 1e-6);

    // Seen from above, the reflection goes straight up: the sphere map's centre.
    nrm[0] = 0;
    nrm[1] = 1;
    const float above[3] = {0, 5, 0};
    mesh_reflect_texcoords(&part, above, at, identity);
    EXPECT_NEAR(tc[0], 0.5f, 1e-6);
    EXPECT_NEAR(tc[1], 0.5f, 1e-6);
}

// Compares the export with the exact text wanted: each list starts with its count, and its entries
// are parted by commas with none after the last.
TEST_F(MeshTest, WritesPovBody) {
    std::string path = write("pov.zn", plain_triangle());
    MeshPart* m = mesh_get(path.c_str());
    ASSERT_NE(m, nullptr);
    std::string out = dir_.file("out.pov");
    Stream* s = stream_open(out.c_str(), "wb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(mesh_write_pov(m, s), 1);
    // The stream is closed before the file is read back, so that no output is still held in a
    // buffer.
    stream_close(s);
    EXPECT_EQ(testenv::read_file(out),
              "\tvertex_vectors {\n\t\t3\n"
              "\t\t<0.000000,0.000000,0.000000>,\n\t\t<1.000000,0.000000,0.000000>,\n"
              "\t\t<0.000000,1.000000,0.000000>\n\t}\n"
              "\tnormal_vectors {\n\t\t3\n"
              "\t\t<0.000000,0.000000,1.000000>,\n\t\t<0.000000,0.000000,1.000000>,\n"
              "\t\t<0.000000,0.000000,1.000000>\n\t}\n"
              "\tface_indices {\n\t\t1\n\t\t<0,1,2>\n\t}\n");

    // One vertex and no triangles is a valid model. It covers the ends of the lists: a single
    // entry is also the last and takes no comma, and an empty face list closes right after its 0.
    std::string one = write("one.zn", "1 0\n1.5 2 3 0 1 0 0 0\n");
    MeshPart* single = mesh_get(one.c_str());
    ASSERT_NE(single, nullptr);
    s = stream_open(out.c_str(), "wb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(mesh_write_pov(single, s), 1);
    stream_close(s);
    std::string text = testenv::read_file(out);
    EXPECT_NE(text.find("\t\t<1.500000,2.000000,3.000000>\n"), std::string::npos);
    EXPECT_NE(text.find("face_indices {\n\t\t0\n\t}\n"), std::string::npos);
}

TEST_F(MeshTest, DrawingWithoutContextDoesNothing) {
    std::string path = write("nodraw.zn", "ZN1\n" + zn1_part(-1, 1, 1, 1, 1));
    MeshPart* m = mesh_get(path.c_str());
    ASSERT_NE(m, nullptr);
    const float eye[3] = {0, 0, 5}, pos[3] = {0, 0, 0}, rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    mesh_draw(m, eye, pos, rot);
    mesh_draw_wire(m);
    mesh_draw_part(m);
    // The part is reflective, and a draw would have set this first coordinate to 0.5, as the
    // vertex lies straight in front of the eye. The 0 from the file shows that it was left alone.
    EXPECT_FLOAT_EQ(m->texcoords[0], 0.0f);  // not drawn, so not reflected
}

// --- with a GL context (Xvfb) ---

class MeshGlTest : public testenv::GlTest, public MeshFiles {
protected:
    // Renders a part white on black into the window's back buffer and returns
    // the pixels.
    std::vector<unsigned char> render(MeshPart* part) {
        glViewport(0, 0, kSize, kSize);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // With identity matrices the window spans -1 to 1. This shift puts the triangle's corners
        // at -0.5 and 0.5, wholly inside.
        glTranslatef(-0.5f, -0.5f, 0);
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor4f(1, 1, 1, 1);
        mesh_draw_part(part);
        glFinish();
        std::vector<unsigned char> px(kSize * kSize * 4);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    // Counts the bright pixels. The picture is white on black, so the red byte alone decides.
    static size_t lit(const std::vector<unsigned char>& px) {
        size_t n = 0;
        for (size_t i = 0; i < px.size(); i += 4) n += px[i] > 128;
        return n;
    }
};

// Loading with a context compiles a list for an ordinary part. A reflective part keeps 0, because
// its texture coordinates change with the eye and a list would freeze them.
TEST_F(MeshGlTest, DisplayListsForNonReflectiveParts) {
    std::string plain = write("gl-tri.zn", plain_triangle());
    MeshPart* m = mesh_get(plain.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m->display_list, 0u);
    EXPECT_TRUE(glIsList(m->display_list));

    std::string two = write("gl-two.zn", "ZN1\n" + zn1_part(16, 1, 1, 1, 1) + zn1_part(-1, 1, 1, 1, 1));
    MeshPart* v1 = mesh_get(two.c_str());
    ASSERT_NE(v1, nullptr);
    ASSERT_NE(v1->next_part, nullptr);
    EXPECT_NE(v1->display_list, 0u);
    EXPECT_EQ(v1->next_part->display_list, 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MeshGlTest, EveryDrawingPathGivesTheSamePicture) {
    std::string path = write("gl-paths.zn", plain_triangle());
    MeshPart* m = mesh_get(path.c_str());
    ASSERT_NE(m, nullptr);
    std::vector<unsigned char> by_list = render(m);
    // Clearing display_list makes mesh_draw_part take another path. The number is kept and put
    // back because the part belongs to the cache and would otherwise lose its list.
    unsigned int list = m->display_list;
    m->display_list = 0;
    std::vector<unsigned char> by_arrays = render(m);
    args_no_vertex_arrays = 1;
    std::vector<unsigned char> by_immediate = render(m);
    args_no_vertex_arrays = 0;
    m->display_list = list;
    // The triangle covers about an eighth of the window.
    EXPECT_GT(lit(by_list), size_t(kSize * kSize / 10));
    // The triangle's area is 0.5 of the window's 4, an eighth, which lies between the two bounds.
    // Without the lower bound, three blank pictures would pass as equal.
    EXPECT_LT(lit(by_list), size_t(kSize * kSize / 6));
    EXPECT_EQ(by_list, by_arrays);
    EXPECT_EQ(by_list, by_immediate);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The reflective part comes second, so the state left at the end is the one set for it: the
// environment texture bound and additive blending chosen, though blending itself is switched off
// again.
TEST_F(MeshGlTest, DrawLeavesLightingAndBlendingOffAndBindsTheEnvironment) {
    std::string path = write("gl-shiny.zn", "ZN1\n" + zn1_part(16, 1, 1, 1, 1) + zn1_part(-1, 0.5f, 1, 1, 1));
    MeshPart* m = mesh_get(path.c_str());
    ASSERT_NE(m, nullptr);
    GLuint env = 0;
    glGenTextures(1, &env);
    mesh_env_texture = static_cast<int>(env);
    const float eye[3] = {0, 0, 5}, pos[3] = {0, 0, 0}, rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    mesh_draw(m, eye, pos, rot);
    // Cleared at once because the variable is global and the texture is deleted at the end of the
    // test.
    mesh_env_texture = 0;
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), env);
    GLint dst = 0;
    glGetIntegerv(GL_BLEND_DST, &dst);
    EXPECT_EQ(dst, GL_ONE);  // additive for a part whose alpha is not 1
    float spec[4];
    glGetMaterialfv(GL_FRONT, GL_SPECULAR, spec);
    EXPECT_FLOAT_EQ(spec[0], 1.0f);
    // The reflective part's coordinates were recomputed: its normal (0, 0, 1)
    // seen from straight in front reflects back to the eye.
    EXPECT_NEAR(m->next_part->texcoords[1], 0.5f + 1 / (2 * std::sqrt(2.0f)), 0.05f);
    mesh_draw_wire(m);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glDeleteTextures(1, &env);
}

}  // namespace
