// Font sheets made in the tests: bands of cells with delimiter pixels at
// their corners, every cell filled with a colour of its own, written as an
// RGBA PNG.
#pragma once
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/testenv.h"

namespace fontsheet {

struct Rgba {
    unsigned char r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

inline constexpr Rgba kDelim{255, 0, 255, 255};
inline constexpr Rgba kClear{255, 255, 255, 0};

struct Sheet {
    int w = 0, h = 0;
    std::vector<Rgba> px;
    Rgba& at(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
};

// Cells of the given widths in bands of the given heights, left to right
// from column 0, each band closed by one more delimiter; pixel (i, j) of
// cell k is fill(k, i, j) below the cell's top row. The rest is background.
template <typename Fill>
Sheet make_sheet(int w, const std::vector<int>& band_heights, const std::vector<std::vector<int>>& cells,
                 Fill fill, Rgba background = {0, 0, 0, 0}) {
    Sheet s;
    s.w = w;
    for (int bh : band_heights) s.h += bh;
    s.px.assign(static_cast<size_t>(s.w) * s.h, background);
    int top = 0, k = 0;
    for (size_t b = 0; b < band_heights.size(); b++) {
        int x = 0;
        s.at(0, top) = kDelim;
        if (b < cells.size()) {
            for (int cw : cells[b]) {
                for (int y = top + 1; y < top + band_heights[b]; y++)
                    for (int i = 0; i < cw; i++) s.at(x + i, y) = fill(k, i, y - top);
                s.at(x, top) = kDelim;
                x += cw;
                k++;
            }
            if (x < w) s.at(x, top) = kDelim;
        }
        top += band_heights[b];
    }
    return s;
}

inline void png_to_string(png_structp png, png_bytep data, size_t n) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), n);
}

// The PNG bytes of a sheet; colour_type PNG_COLOR_TYPE_RGB drops the alpha.
inline std::string png_bytes(const Sheet& s, int colour_type = PNG_COLOR_TYPE_RGBA) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, png_to_string, nullptr);
    png_set_IHDR(png, info, s.w, s.h, 8, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    int c = colour_type == PNG_COLOR_TYPE_RGBA ? 4 : 3;
    std::vector<unsigned char> row(static_cast<size_t>(s.w) * c);
    for (int y = 0; y < s.h; y++) {
        for (int x = 0; x < s.w; x++) {
            const Rgba& p = s.px[static_cast<size_t>(y) * s.w + x];
            const unsigned char v[4] = {p.r, p.g, p.b, p.a};
            for (int k = 0; k < c; k++) row[static_cast<size_t>(x) * c + k] = v[k];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

inline std::string write_sheet(const testenv::TempDir& dir, const std::string& name, const Sheet& s) {
    std::string path = dir.file(name);
    testenv::write_file(path, png_bytes(s));
    return path;
}

// Everything written on standard error while f runs.
template <typename F>
std::string stderr_of(F f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

}  // namespace fontsheet
