/*
 * Fills float images, blends into them, writes bytes, text and pictures to disk, and makes
 * repeatable noise. The byte, text, PPM and PGM writers end in mkio_write_bytes, which shares its
 * open and close helpers with the RGBA PNG path; the 16-bit PNG goes through a Stream instead.
 * Noise is built in layers, from integer hash to unit float to smoothed lattice to octaves, and
 * keeps no state. MkRng does keep state, so its results depend on the order of calls.
 */
#include "tools/mkdata/mkio.h"

#include "resources/image.h"
#include "resources/stream.h"

#include <png.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <system_error>

MkImage mkio_image(int w, int h, float r, float g, float b, float a) {
    MkImage img;
    img.w = w;
    img.h = h;
    img.px.resize(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < img.px.size(); i += 4) {
        img.px[i] = r;
        img.px[i + 1] = g;
        img.px[i + 2] = b;
        img.px[i + 3] = a;
    }
    return img;
}

// Pixels outside the image are skipped, so callers may draw shapes across its edges. Opaque white
// at coverage 0.5 over opaque black gives grey 0.5 with alpha 1; over a fully transparent pixel it
// stays white with alpha 0.5.
void mkio_blend(MkImage& img, int x, int y, const float c[4], float coverage) {
    if (x < 0 || y < 0 || x >= img.w || y >= img.h || coverage <= 0) return;
    float a = mk_clampf(c[3] * coverage, 0, 1);
    float* p = img.at(x, y);
    // "over" on straight alpha
    float out_a = a + p[3] * (1 - a);
    // Both layers are fully transparent here, and the division below would be by zero.
    if (out_a <= 0) return;
    // Colours come first because they need the old alpha, which the next line overwrites.
    for (int k = 0; k < 3; k++) p[k] = (c[k] * a + p[k] * p[3] * (1 - a)) / out_a;
    p[3] = out_a;
}

int mkio_make_parent(const std::string& path) {
    std::filesystem::path p(path);
    // A bare file name has no folder to create, which counts as success.
    if (!p.has_parent_path()) return 1;
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    if (ec) {
        std::fprintf(stderr, "rutline-mkdata: can't create '%s': %s\n", p.parent_path().c_str(),
                     ec.message().c_str());
        return 0;
    }
    return 1;
}

// Prints the reason itself on failure, so callers just return 0.
static FILE* open_out(const std::string& path) {
    if (!mkio_make_parent(path)) return nullptr;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::fprintf(stderr, "rutline-mkdata: can't write '%s'\n", path.c_str());
    return f;
}

static int close_out(FILE* f, const std::string& path, bool ok) {
    // Closing flushes buffered data, so a full disk may only show up here. The file is closed even
    // when an earlier write failed.
    if (std::fclose(f) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "rutline-mkdata: error writing '%s'\n", path.c_str());
    return ok ? 1 : 0;
}

int mkio_write_bytes(const std::string& path, const void* data, size_t n) {
    FILE* f = open_out(path);
    if (!f) return 0;
    // Zero bytes makes an empty file and never reads data.
    bool ok = n == 0 || std::fwrite(data, 1, n, f) == n;
    return close_out(f, path, ok);
}

int mkio_write_text(const std::string& path, const std::string& text) {
    return mkio_write_bytes(path, text.data(), text.size());
}

static uint8_t to_byte(float v) { return uint8_t(std::lround(mk_clampf(v, 0, 1) * 255.0f)); }

int mkio_write_ppm_rgb(const std::string& path, int w, int h, const uint8_t* rgb) {
    std::string head = mkio_fmt("P6\n%d %d\n255\n", w, h);
    std::vector<uint8_t> out(head.begin(), head.end());
    out.insert(out.end(), rgb, rgb + size_t(w) * size_t(h) * 3);
    return mkio_write_bytes(path, out.data(), out.size());
}

// Alpha is dropped, not blended in.
int mkio_write_ppm(const std::string& path, const MkImage& img) {
    std::vector<uint8_t> rgb(size_t(img.w) * size_t(img.h) * 3);
    for (size_t i = 0, n = size_t(img.w) * size_t(img.h); i < n; i++)
        for (int k = 0; k < 3; k++) rgb[3 * i + k] = to_byte(img.px[4 * i + k]);
    return mkio_write_ppm_rgb(path, img.w, img.h, rgb.data());
}

int mkio_write_pgm(const std::string& path, int w, int h, const uint8_t* grey) {
    std::string head = mkio_fmt("P5\n%d %d\n255\n", w, h);
    std::vector<uint8_t> out(head.begin(), head.end());
    out.insert(out.end(), grey, grey + size_t(w) * size_t(h));
    return mkio_write_bytes(path, out.data(), out.size());
}

// Writes rows of bytes (already in PNG sample order) with libpng.
static int write_png(const std::string& path, int w, int h, int depth, int color_type,
                     const std::vector<std::vector<uint8_t>>& rows) {
    FILE* f = open_out(path);
    if (!f) return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        return close_out(f, path, false);
    }
    std::vector<png_bytep> ptrs(static_cast<size_t>(h));
    for (int y = 0; y < h; y++) ptrs[size_t(y)] = const_cast<png_bytep>(rows[size_t(y)].data());
    // libpng reports errors by jumping back to this point. The row pointers are built beforehand
    // so that the jump skips no destructor.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return close_out(f, path, false);
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), depth, color_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, ptrs.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return close_out(f, path, true);
}

int mkio_write_png_rgba(const std::string& path, const MkImage& img) {
    std::vector<std::vector<uint8_t>> rows(size_t(img.h), std::vector<uint8_t>(size_t(img.w) * 4));
    for (int y = 0; y < img.h; y++)
        for (int x = 0; x < img.w; x++)
            for (int k = 0; k < 4; k++) rows[size_t(y)][size_t(x) * 4 + size_t(k)] = to_byte(img.at(x, y)[k]);
    return write_png(path, img.w, img.h, 8, PNG_COLOR_TYPE_RGBA, rows);
}

// Heights go through the game's own 16-bit grey writer.
int mkio_write_png_gray16(const std::string& path, int w, int h, const uint16_t* samples) {
    Stream* s = mkio_make_parent(path) ? stream_open(path.c_str(), "wb") : nullptr;
    if (!s) {
        std::fprintf(stderr, "rutline-mkdata: can't write '%s'\n", path.c_str());
        return 0;
    }
    int ok = img_write_png_gray16_stream(s, samples, w, h);
    stream_close(s);
    if (!ok) std::fprintf(stderr, "rutline-mkdata: error writing '%s'\n", path.c_str());
    return ok;
}

std::string mkio_fmt(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    // The measuring pass uses up ap, so the second pass needs its own copy.
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string s(n > 0 ? size_t(n) : 0, '\0');
    // The extra byte is for the terminator, which lands on the string's own. A formatting error
    // gives n below 0 and an empty string.
    if (n > 0) std::vsnprintf(s.data(), size_t(n) + 1, fmt, ap2);
    va_end(ap2);
    return s;
}

uint32_t mkio_hash(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// Keeps the top 24 bits, which a float holds exactly, so the largest result stays just below 1.
float mkio_hash01(uint32_t a, uint32_t b, uint32_t c) { return float(mkio_hash(a, b, c) >> 8) * (1.0f / 16777216.0f); }

float mkio_noise(float x, float y, uint32_t seed, int period) {
    // Floor rather than truncation keeps cells even below zero: x = -0.25 lies in cell -1 with u =
    // 0.75.
    float fx = std::floor(x), fy = std::floor(y);
    int ix = int(fx), iy = int(fy);
    float u = x - fx, v = y - fy;
    // Flattens the slope at lattice points so that cell borders show no creases; 0.25 becomes
    // 0.15625.
    u = u * u * (3 - 2 * u);
    v = v * v * (3 - 2 * v);
    auto cell = [&](int cx, int cy) {
        if (period > 0) {
            // The remainder of a negative number is negative in C++, hence the second step: -1
            // with period 4 gives -1, then 3.
            cx = ((cx % period) + period) % period;
            cy = ((cy % period) + period) % period;
        }
        return mkio_hash01(uint32_t(cx), uint32_t(cy), seed);
    };
    float a = cell(ix, iy), b = cell(ix + 1, iy), c = cell(ix, iy + 1), d = cell(ix + 1, iy + 1);
    return mk_lerp(mk_lerp(a, b, u), mk_lerp(c, d, u), v);
}

float mkio_fbm(float x, float y, uint32_t seed, int octaves, int period) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int o = 0; o < octaves; o++) {
        // Each octave gets its own seed, so the layers don't repeat one pattern at different
        // scales.
        sum += amp * mkio_noise(x, y, seed + uint32_t(o) * 7919u, period);
        norm += amp;
        amp *= 0.5f;
        x *= 2;
        y *= 2;
        // The period grows with the frequency, so the sum still tiles over the original distance.
        if (period > 0) period *= 2;
    }
    // Dividing by the summed weights restores the 0..1 range: three octaves weigh 0.5 + 0.25 +
    // 0.125 = 0.875. Needs at least one octave.
    return sum / norm;
}

uint64_t MkRng::next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Uses up one next() per call, so an added or removed draw changes every later value from the same
// generator.
float MkRng::uniform(float lo, float hi) { return lo + (hi - lo) * float(next() >> 40) * (1.0f / 16777216.0f); }
