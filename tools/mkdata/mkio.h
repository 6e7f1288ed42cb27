// Small pieces shared by the generator: images in memory, the file writers the
// game has no writer for, deterministic noise and text output.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// An RGBA image in floats 0..1, row 0 at the top.
struct MkImage {
    int w = 0, h = 0;
    std::vector<float> px;  // 4 per pixel
    float* at(int x, int y) { return &px[4 * (size_t(y) * size_t(w) + size_t(x))]; }
    const float* at(int x, int y) const { return &px[4 * (size_t(y) * size_t(w) + size_t(x))]; }
};

MkImage mkio_image(int w, int h, float r = 0, float g = 0, float b = 0, float a = 0);
// Lays colour c (premultiplied by coverage) over pixel (x, y).
void mkio_blend(MkImage& img, int x, int y, const float c[4], float coverage);

// Creates the folders above path. 1 on success.
int mkio_make_parent(const std::string& path);
// Each writer replaces the file and returns 1 on success, 0 after printing why.
int mkio_write_text(const std::string& path, const std::string& text);
int mkio_write_bytes(const std::string& path, const void* data, size_t n);
int mkio_write_ppm(const std::string& path, const MkImage& img);
int mkio_write_ppm_rgb(const std::string& path, int w, int h, const uint8_t* rgb);
int mkio_write_pgm(const std::string& path, int w, int h, const uint8_t* grey);
int mkio_write_png_rgba(const std::string& path, const MkImage& img);
int mkio_write_png_gray16(const std::string& path, int w, int h, const uint16_t* samples);

// printf into a std::string (C locale: the generator never sets a locale).
std::string mkio_fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Deterministic noise: a 32-bit hash of integers and value noise over it.
uint32_t mkio_hash(uint32_t a, uint32_t b = 0, uint32_t c = 0);
float mkio_hash01(uint32_t a, uint32_t b = 0, uint32_t c = 0);
// Smooth value noise in 0..1 with lattice period px (tiles when period > 0).
float mkio_noise(float x, float y, uint32_t seed, int period = 0);
// Sum of octaves of mkio_noise, in 0..1; each octave doubles the frequency.
float mkio_fbm(float x, float y, uint32_t seed, int octaves, int period = 0);

// A small seeded generator for placements (splitmix64).
struct MkRng {
    uint64_t s;
    explicit MkRng(uint64_t seed) : s(seed) {}
    uint64_t next();
    float uniform(float lo, float hi);  // [lo, hi)
};

inline float mk_clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float mk_lerp(float a, float b, float t) { return a + (b - a) * t; }
inline float mk_smooth(float e0, float e1, float v) {
    float t = mk_clampf((v - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}
