// rutline-mkdata: writes the data folder the game reads.
//   rutline-mkdata OUTDIR          the whole data folder
//   rutline-mkdata --preview DIR   pictures of the start track (top view, a sky face)
//
// The start track "brackmoor" is laid out in course.cpp; ground.cpp derives
// its heights, tiles, shadows and shading, objects.cpp what stands beside it,
// textures.cpp and meshes.cpp every image, model and shape its files name.
#include "tools/mkdata/bike_meshes.h"
#include "tools/mkdata/bike_shapes.h"
#include "tools/mkdata/course.h"
#include "tools/mkdata/fonts.h"
#include "tools/mkdata/ground.h"
#include "tools/mkdata/hud_images.h"
#include "tools/mkdata/lines.h"
#include "tools/mkdata/meshes.h"
#include "tools/mkdata/mkio.h"
#include "tools/mkdata/objects.h"
#include "tools/mkdata/preview.h"
#include "tools/mkdata/textures.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

int make_dir(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "rutline-mkdata: can't create '%s': %s\n", dir.c_str(), ec.message().c_str());
        return 0;
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool preview = argc == 3 && std::strcmp(argv[1], "--preview") == 0;
    if (argc != 2 && !preview) {
        std::fprintf(stderr, "usage: rutline-mkdata OUTDIR\n       rutline-mkdata --preview DIR\n");
        return 1;
    }
    std::string out = argv[argc - 1];
    if (!make_dir(out)) return 1;

    Course course;
    if (!mkcourse_build(course)) return 1;
    MkObjects objects;
    mkobj_place(objects, course);
    Ground ground;
    mkground_build(ground, course, objects.shadows);
    if (preview) return mkpreview_write(out, course, ground, objects) ? 0 : 1;

    std::string track = out + "/brackmoor";
    if (!make_dir(track)) return 1;
    int ok = mkground_write(ground, track);
    ok &= mkobj_write(objects, course, ground, track);
    ok &= mktex_tiles(out);
    ok &= mktex_sky(out);
    ok &= mktex_billboards(out);
    ok &= mktex_flaggers(out);
    ok &= mktex_statues(out);
    ok &= mktex_roost(out);
    ok &= mktex_map(out, course);
    ok &= mkmesh_write_all(out);
    ok &= mkfont_write_all(out);
    ok &= mkhud_write_all(out);
    mkdata_bike_shapes(out);
    ok &= mkbike_write_all(out);
    ok &= mklines_write(out, course);
    return ok ? 0 : 1;
}
