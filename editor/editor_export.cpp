/*
 * Writes the track's scene as POV-Ray declarations: statues as inline meshes, billboards as calls
 * to macros named after their textures, and the ground as a height field. The stream is written
 * front to back in one pass, so each opening brace must be closed before the next object. The
 * including scene has to define the billboard macros, and the ground refers to a "terrain.png"
 * that is not written here.
 */
#include "editor/editor_export.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "editor/editor.h"
#include "resources/mesh.h"
#include "resources/stream.h"
#include "resources/tex.h"
#include "resources/util.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track/track.h"

// A null name gives an empty string. Different names can meet in one identifier: "a-b.png" and
// "a_b.png" both become "a_b".
std::string editor_pov_identifier(const char* name) {
    std::string out;
    if (!name) return out;
    if (*name == '@') ++name;
    // start keeps the slash, which later turns into the leading underscore. Looking for the dot
    // only from here on keeps a dot in a folder name from cutting the result: "@a.b/oak" gives
    // "_oak".
    const char* start = std::strrchr(name, '/');
    if (!start) start = name;
    const char* dot = std::strrchr(start, '.');
    const char* end = dot ? dot : start + std::strlen(start);
    if (start < end && std::isdigit(static_cast<unsigned char>(*start))) out.push_back('_');
    for (const char* p = start; p < end; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        // Spelled-out ranges do not depend on the locale as isalnum would. Bytes outside them,
        // including each byte of a UTF-8 letter, become one underscore.
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        out.push_back(plain ? char(c) : '_');
    }
    return out;
}

void editor_export_pov(void) {
    char* path = str_join("@", track_name, "/track.pov", (const char*)nullptr);
    Stream* s = stream_open(path, "~wb");
    std::free(path);
    if (!s) return;
    stream_printf(s, "#declare statues = union {\n");
    for (size_t i = 0; i < track_statues.count; ++i) {
        const Statue* st = grow_at<Statue>(&track_statues, i);
        if (!st->mesh) continue;
        const float* m = st->rotation;
        stream_printf(s, "mesh2 {\n");
        mesh_write_pov(st->mesh, s);
        stream_printf(s, "\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n", double(m[0]), double(m[3]), double(m[6]),
                      double(m[1]), double(m[4]), double(m[7]), double(m[2]), double(m[5]), double(m[8]));
        stream_printf(s, "\ttranslate <%f,%f,%f>\n", double(st->x), double(st->y), double(st->z));
        stream_printf(s, "}\n");
    }
    stream_printf(s, "}\n");
    stream_printf(s, "#declare billboards = union {\n");
    // Starts at 0, so it also covers the entries that draw_billboard_symbols passes over.
    // Billboards whose texture has no name are left out, as there is no macro to call.
    for (size_t i = 0; i < track_billboards.count; ++i) {
        const Billboard* b = grow_at<Billboard>(&track_billboards, i);
        const char* name = tex_name_of(b->texture);
        if (!name) continue;
        stream_printf(s, "object {\n\t");
        for (char c : editor_pov_identifier(name)) stream_putc(s, c);
        stream_printf(s, "()\n\ttranslate <%f,%f,%f>\n", double(b->x), double(b->y), double(b->z));
        stream_printf(s, "}\n");
    }
    stream_printf(s, "}\n");
    // Falls back to the loaded track when the editor holds no terrain; one of the two must be set.
    const Terrain* t = editor_state.terrain ? editor_state.terrain : track_terrain;
    stream_printf(s, "#declare ground = ");
    stream_printf(s, "height_field {\n\tpng \"terrain.png\"\n");
    // A height field fills the unit cube. Negating z and adding 1 mirrors it in place, so 0.25
    // becomes 0.75, before it is stretched to feet and raised to the lowest height.
    stream_printf(s, "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <%f,%f,%f>\n", double(t->extent),
                  double(t->max_height - t->min_height), double(t->extent));
    stream_printf(s, "\ttranslate <0,%f,0>\n}\n", double(t->min_height));
    stream_close(s);
}
