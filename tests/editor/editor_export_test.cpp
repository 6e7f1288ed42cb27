/*
 * Checks the scene text that the editor writes to track.pov, from the names of its texture macros
 * to the order of its blocks: statues, billboards, then ground. The fixture tests load the small
 * track, export by key or by direct call, and read the file back from the user folder. They
 * rebuild the expected text from the live track lists, so those must not change between an export
 * and its comparison.
 */
#include "editor/editor_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "editor/editor_keys.h"
#include "resources/tex.h"
#include "tests/editor/editor_fixture.h"
#include "track/objects.h"
#include "track/terrain.h"

namespace {

TEST(EditorPov, IdentifiersOfTextureNames) {
    struct Case {
        const char* name;
        const char* id;
    } cases[] = {
        {"@roost.png", "roost"},     {"@trees/oak-2.png", "_oak_2"}, {"3d.png", "_3d"},
        {"a.b.c", "a_b"},            {"noext", "noext"},             {"@@x.png", "_x"},
        {"dir.d/file", "_file"},     {"", ""},
    };
    // One leading @ and the last extension go, and a folder is dropped up to its slash, which
    // turns into an underscore like the other signs here: @trees/oak-2.png leaves /oak-2 and so
    // _oak_2. A leading digit gets an underscore in front.
    for (const Case& c : cases) EXPECT_EQ(editor_pov_identifier(c.name), c.id) << c.name;
}

struct Export : editorfix::Loaded {};

TEST_F(Export, WritesStatuesBillboardsAndGroundWithABackup) {
    EXPECT_EQ(editor_handle_input('p', 1), 1);
    EXPECT_STREQ(e.status, "Pov!");
    std::string pov = testenv::read_file(fx.env.written("track.pov"));
    ASSERT_FALSE(pov.empty());
    EXPECT_EQ(pov.rfind("#declare statues = union {\nmesh2 {\n", 0), 0u);
    const Statue* s = grow_at<Statue>(&track_statues, track_statues.count - 1);
    char line[256];
    std::snprintf(line, sizeof line, "\ttranslate <%f,%f,%f>\n}\n}\n#declare billboards = union {\n", double(s->x),
                  double(s->y), double(s->z));
    // The end of the last statue runs straight into the opening of the billboards, which pins the
    // order of the two blocks.
    EXPECT_NE(pov.find(line), std::string::npos);
    char ground[512];
    const Terrain* t = track_terrain;
    std::snprintf(ground, sizeof ground,
                  "}\n#declare ground = height_field {\n\tpng \"terrain.png\"\n\tscale <1, 1, -1>\n\ttranslate <0, 0, "
                  "1>\n\tscale <%f,%f,%f>\n\ttranslate <0,%f,0>\n}\n",
                  double(t->extent), double(t->max_height - t->min_height), double(t->extent), double(t->min_height));
    ASSERT_GE(pov.size(), std::string(ground).size());
    EXPECT_EQ(pov.substr(pov.size() - std::string(ground).size()), ground);
    // Every billboard with a named texture, each a call of its macro.
    size_t named = 0;
    for (size_t i = 0; i < track_billboards.count; ++i)
        named += tex_name_of(grow_at<Billboard>(&track_billboards, i)->texture) != nullptr;
    size_t objects = 0;
    for (size_t at = pov.find("object {\n\t"); at != std::string::npos; at = pov.find("object {\n\t", at + 1)) ++objects;
    EXPECT_GE(named, 1u);
    EXPECT_EQ(objects, named);
    EXPECT_NE(pov.find("object {\n\ttree()\n"), std::string::npos);
    editor_export_pov();
    // The second export finds the first file in place and moves it to the backup name with its
    // bytes unchanged.
    EXPECT_EQ(testenv::read_file(fx.env.written("track.pov.~1~")), pov);
}

TEST_F(Export, WithoutStatuesTheUnionIsEmpty) {
    // A statue without a mesh stays in the list but adds nothing to the union.
    for (size_t i = 0; i < track_statues.count; ++i) grow_at<Statue>(&track_statues, i)->mesh = nullptr;
    editor_export_pov();
    std::string pov = testenv::read_file(fx.env.written("track.pov"));
    EXPECT_EQ(pov.rfind("#declare statues = union {\n}\n#declare billboards = union {\n", 0), 0u);
}

}  // namespace
