// A data root and a user folder in temporary folders, and writers of the
// files a small track (L = 5, N = 65, T = 32) is made of.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "resources/fs.h"
#include "resources/image.h"
#include "tests/support/testenv.h"
#include "track/track.h"

namespace trackfix {

constexpr int L = 5;
constexpr int N = 65;
constexpr int T = 32;

inline std::string ppm(int w, int h, const std::function<void(int, int, uint8_t*)>& px) {
    std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t c[3];
            px(x, y, c);
            s.append(reinterpret_cast<const char*>(c), 3);
        }
    return s;
}

inline std::string ppm_solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    return ppm(w, h, [&](int, int, uint8_t* c) { c[0] = r, c[1] = g, c[2] = b; });
}

inline std::string pgm(int w, int h, const std::function<uint8_t(int, int)>& px) {
    std::string s = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) s.push_back(char(px(x, y)));
    return s;
}

// The raw sample of vertex (x, z) used by the ground writers below.
inline uint16_t sample(int x, int z) { return uint16_t((x * 997 + z * 301 + x * z * 13) % 65536); }

// Shading colour of vertex (x, z).
inline void shade(int x, int z, uint8_t* c) {
    c[0] = uint8_t(x * 3);
    c[1] = uint8_t(z * 3);
    c[2] = uint8_t(100 + (x + z) % 50);
}

// The four mandatory ground files of a small track into track_dir (heights
// inline or in terrain.png) and the tile images its texturelist names into
// the data folder data_dir.
inline void write_ground_files(const std::string& track_dir, const std::string& data_dir, bool inline_heights = true,
                               float cell = 2.0f, float lo = -10.0f, float hi = 30.0f) {
    auto put = [&](const std::string& rel, const std::string& bytes) { testenv::write_file(track_dir + "/" + rel, bytes); };
    auto put_data = [&](const std::string& rel, const std::string& bytes) {
        testenv::write_file(data_dir + "/" + rel, bytes);
    };
    char header[128];
    std::snprintf(header, sizeof header, "%d %f %f %f\n", L, cell, lo, hi);
    std::string hf = header;
    if (inline_heights) {
        hf += ":";
        for (int z = 0; z < N; z++)
            for (int x = 0; x < N; x++) {
                uint16_t v = sample(x, z);
                hf.push_back(char(v & 0xFF));
                hf.push_back(char(v >> 8));
            }
    } else {
        std::vector<uint16_t> s(N * N);
        for (int z = 0; z < N; z++)
            for (int x = 0; x < N; x++) s[x + N * z] = sample(x, z);
        img_write_png_gray16((track_dir + "/terrain.png").c_str(), s.data(), N, N);
    }
    put("terrain.hf", hf);
    put("shading.ppm", ppm(N, N, [](int x, int z, uint8_t* c) { shade(x, z, c); }));
    std::string tiles(T * T, '\0');
    for (int i = 0; i < T * T; i++) tiles[i] = char(i % 3);
    put("tilemap", tiles);
    put("texturelist", "0.8 3 9 tiles/grass.ppm\n  tiles/dirt.ppm\n\n1.2 4 12 tiles/grass-dirt-0011.ppm");
    put_data("tiles/grass.ppm", ppm_solid(8, 8, 0, 200, 0));
    put_data("tiles/dirt.ppm", ppm_solid(4, 4, 120, 80, 40));
    put_data("tiles/grass-dirt-0011.ppm", ppm(4, 2, [](int x, int y, uint8_t* c) {
                 c[0] = uint8_t(x * 60), c[1] = uint8_t(y * 200), c[2] = 7;
             }));
}

struct Env {
    testenv::TempDir root;  // data root (RT_HOME)
    testenv::TempDir user;  // user folder parent (XDG_DATA_HOME)
    std::string track = "testtrack";

    Env() {
        testenv::set_env("RT_HOME", root.path().c_str());
        testenv::set_env("XDG_DATA_HOME", user.path().c_str());
        fs_reset();
        track_name = track.c_str();
    }
    ~Env() { fs_reset(); }

    std::string data(const std::string& rel) const { return root.file(rel); }
    std::string file(const std::string& rel) const { return root.file(track + "/" + rel); }
    // Where the writers put the files of the current track.
    std::string written(const std::string& rel) const { return user.file("Rutline/" + track + "/" + rel); }
    void put(const std::string& rel, const std::string& bytes) const { testenv::write_file(file(rel), bytes); }
    void put_data(const std::string& rel, const std::string& bytes) const { testenv::write_file(data(rel), bytes); }

    // The ground files of the current track, its tiles in the data root.
    void write_ground(bool inline_heights = true, float cell = 2.0f, float lo = -10.0f, float hi = 30.0f) const {
        write_ground_files(root.file(track), root.path(), inline_heights, cell, lo, hi);
    }

    // The starting-gate bar files in the data root.
    void write_startgate() const {
        put_data("startgate.zn", "3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 1 0 0 1 0 0 1\n0 1 2\n");
        put_data("startgate.ppm", ppm_solid(2, 2, 200, 200, 200));
        put_data("startgate.shp", "1\n0 0 0\n1.5 0.5 1000 100\n");
    }
};

}  // namespace trackfix
