/*
 * Fills the global sun, ambient, sky and environment settings of a track from a file with one
 * keyword and value per line. Loading puts the defaults back, reads until the end or the first bad
 * line, then scales the sun vector to unit length and gives textures still at 0 their default
 * images. Terrain shading reads the sun and ambient values, so vertices lit before a load keep the
 * old light until they are shaded again.
 */
#include "track/lighting.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "resources/mesh.h"
#include "resources/scan.h"
#include "resources/stream.h"
#include "resources/tex.h"
#include "track/terrain.h"

float lighting_sun_vector[3] = {1.0f, 1.0f, 1.0f};
float lighting_sun_color[3] = {1.0f, 1.0f, 1.0f};
float lighting_ambient[3] = {0.5f, 0.5f, 0.5f};
int lighting_sky_textures[5];
int lighting_env_texture;

namespace {

const char* const lighting_sky_keys[5] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u"};
const char* const lighting_sky_defaults[5] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm",
                                              "@sky-u.ppm"};

// Colours and the sun vector, whose length is taken: far beyond any light
// and far inside float (and inside int once scaled to 0..255).
constexpr float LIGHTING_LIMIT = 1000.0f;

// " [ %f %f %f ] " over the value; the numbers not read keep their value.
// False (after the message, nothing changed) when a number is out of range.
bool lighting_read_vector(const std::string& key, const std::string& value, float v[3]) {
    Stream* s = stream_open_memory(value.data(), value.size(), 0);
    if (!s) return true;
    float r[3];
    int n = stream_scanf(s, " [ %f %f %f ] ", &r[0], &r[1], &r[2]);
    stream_close(s);
    // Checking all numbers before copying any keeps the old vector whole on failure. A short value
    // such as "[ 0.2 0.4" gives n = 2 and leaves v[2] alone; with no number at all neither loop
    // runs.
    for (int k = 0; k < n && k < 3; k++)
        if (!terrain_check_value("Error reading lighting", key.c_str(), "value", r[k], -LIGHTING_LIMIT,
                                 LIGHTING_LIMIT))
            return false;
    for (int k = 0; k < n && k < 3; k++) v[k] = r[k];
    return true;
}

bool lighting_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void lighting_load(const char* path) {
    const float defaults[3][3] = {{1, 1, 1}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}};
    // Resetting first keeps settings of the previous track from showing through where this file
    // has no line for them.
    for (int k = 0; k < 3; k++) {
        lighting_sun_vector[k] = defaults[0][k];
        lighting_sun_color[k] = defaults[1][k];
        lighting_ambient[k] = defaults[2][k];
    }
    for (int& t : lighting_sky_textures) t = 0;
    lighting_env_texture = 0;
    mesh_env_texture = 0;

    Stream* s = stream_open(path, "rb");
    if (!s) return;
    char line[1024];
    while (stream_gets(s, line, sizeof line)) {
        const char* p = line;
        while (lighting_blank(*p)) p++;
        if (*p == '\0' || *p == '\n' || (p[0] == '\r' && p[1] == '\n') || (p[0] == '\r' && p[1] == '\0'))
            continue;
        // Only a space or tab ends the keyword, so one followed directly by the line end keeps
        // that line end and counts as unknown.
        const char* key_end = p;
        while (*key_end && !lighting_blank(*key_end)) key_end++;
        std::string key(p, key_end);
        const char* v = key_end;
        while (lighting_blank(*v)) v++;
        // The value is the rest of the line, so a texture name may contain blanks.
        std::string value(v);
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();

        float* vector = key == "sun_vector" ? lighting_sun_vector
                        : key == "sun_color"  ? lighting_sun_color
                        : key == "ambient"    ? lighting_ambient
                                              : nullptr;
        if (vector) {
            // A number out of range ends the reading like an unknown keyword.
            if (!lighting_read_vector(key, value, vector)) break;
        } else if (key == "sky_env") {
            lighting_env_texture = tex_load(value.c_str());
        } else {
            int face = -1;
            for (int k = 0; k < 5; k++)
                if (key == lighting_sky_keys[k]) face = k;
            if (face < 0) {
                std::fprintf(stderr, "Error reading lighting: Unknown identifier '%s'\n",
                             std::string(static_cast<const char*>(line), key_end).c_str());
                // Lines already read keep their effect and the rest of the file is ignored; the
                // steps after the loop still run.
                break;
            }
            lighting_sky_textures[face] = tex_load(value.c_str());
        }
    }
    // A zero (or unusable) sun vector keeps the default direction.
    float* sv = lighting_sun_vector;
    float len = std::sqrt(sv[0] * sv[0] + sv[1] * sv[1] + sv[2] * sv[2]);
    if (!(len > 0.0f) || !std::isfinite(len)) {
        sv[0] = sv[1] = sv[2] = 1.0f;
        len = std::sqrt(3.0f);
    }
    // A vector of (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). Shading uses its dot product
    // with a unit normal as the light's strength, so the length must not count.
    for (int k = 0; k < 3; k++) sv[k] *= 1.0f / len;
    stream_close(s);

    for (int k = 0; k < 5; k++)
        if (lighting_sky_textures[k] == 0) lighting_sky_textures[k] = tex_load(lighting_sky_defaults[k]);
    if (lighting_env_texture == 0) lighting_env_texture = tex_load("@sky-env.ppm");
    mesh_env_texture = lighting_env_texture;
}
