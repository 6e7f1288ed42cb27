// Image files: PPM, PGM, the predictive Z6/Z7, "INDEXED-IMAGE" and PNG.
//
// Pixel buffers hold 8-bit pixels row by row from the top, c bytes a pixel
// (1 grey, 3 RGB, 4 RGBA).  Readers that give a mip chain put every level
// directly behind the one before it in one allocation of img_chain_size
// bytes: level k is max(w >> k, 1) x max(h >> k, 1), down to 1 x 1, so a
// non-square image keeps halving its longer side after the shorter one
// reached 1.  16-bit grey height maps carry no chain.
//
// Every reader returns 1 on success, handing the caller a buffer to free()
// (and its sizes), or 0 on failure with nothing to free.  Readers taking a
// path open and close the stream themselves; readers taking a stream leave
// it open.  PPM, PGM, Z6/Z7 and INDEXED-IMAGE failures leave a short reason
// in img_error_text.  Pixel data that ends early reads as zero.
#pragma once
#include <cstddef>
#include <cstdint>

#include "resources/stream.h"

// Sizes beyond these are refused before anything is allocated: at most
// 16384 pixels a side, and no more pixels in all than the grid of the
// largest terrain (8193 x 8193 vertices, whose shading and heights are
// images); an RGBA chain of that size is about 358 MB.
inline constexpr int IMG_MAX_SIDE = 16384;
inline constexpr size_t IMG_MAX_PIXELS = size_t(8193) * 8193;

extern char img_error_text[1024];

// Number of levels of the chain of a w x h image (1 for 1 x 1).
int img_level_count(int w, int h);
// Byte offset of level k inside the chain, and the size of level k.
size_t img_level_offset(int w, int h, int c, int level);
void img_level_size(int w, int h, int level, int* lw, int* lh);
// Bytes of a chain buffer: at least w * h * c * 4 / 3 and at least the sum
// of all levels.
size_t img_chain_size(int w, int h, int c);
// 1 when a w x h image is within the limits above.
int img_size_ok(int w, int h);

// Reads the first token ("%15s") and dispatches: "INDEXED-IMAGE", "P3" or
// "P6", "Z6" or "Z7" (as 3 channels).  RGB with chain.
int img_read_rgb(Stream* s, unsigned char** pixels, int* w, int* h);
// The stream is behind the magic ("P3" text or "P6" binary).  RGB with chain.
int img_read_ppm(const char* magic, Stream* s, unsigned char** pixels, int* w, int* h);
// Reads its own magic ("P2" text or "P5" binary).  Grey, w * h bytes, no chain.
int img_read_pgm(Stream* s, unsigned char** pixels, int* w, int* h);
// The stream is behind the magic "Z6" (RGB) or "Z7" (RGBA); channels 3 or 4.
int img_read_predictive(const char* magic, Stream* s, unsigned char** pixels, int* w, int* h,
                        int channels);
// The stream is behind the token "INDEXED-IMAGE".  RGB with chain.
int img_read_indexed(Stream* s, unsigned char** pixels, int* w, int* h);
// Unpacks the bpp-bit palette indices of one level (w, h of level 0) into
// the level's place in an RGB chain (indices packed least significant bit
// first, no fill bits at row ends); pixels whose data is missing are zero.
// Returns the bytes it took from the stream.
size_t img_read_indexed_pixels(Stream* s, unsigned char* chain, int w, int h,
                               const unsigned char* palette, int bpp, int level);

// PNG of any kind as RGB or RGBA with chain; *channels is 3 or 4.
int img_read_png_rgb(const char* path, unsigned char** pixels, int* w, int* h, int* channels);
int img_read_png_rgb_stream(Stream* s, unsigned char** pixels, int* w, int* h, int* channels);
// PNG of any kind as w * h 16-bit grey samples in host order, no chain.
int img_read_png_gray16(const char* path, uint16_t** samples, int* w, int* h);
int img_read_png_gray16_stream(Stream* s, uint16_t** samples, int* w, int* h);
// Writes host-order samples as a 16-bit grey PNG with mode "~wb" (a numbered
// backup of the old file is kept).  0 when anything did not reach the file;
// the old file then stays as it was.
int img_write_png_gray16(const char* path, const uint16_t* samples, int w, int h);
int img_write_png_gray16_stream(Stream* s, const uint16_t* samples, int w, int h);

// RGBA with chain: a PNG that decodes with 4 channels, else a Z6 or Z7 file
// read as 4 channels.
int img_load_rgba(const char* path, unsigned char** pixels, int* w, int* h);

// Writes the level after the w x h level at `level` directly behind it:
// each pixel the truncated mean of a 2 x 2 box (edge pixels repeat where a
// side is 1).  Nothing for a 1 x 1 level.
void img_mip_reduce(unsigned char* level, int w, int h, int c);
// Fills every level after level 0.
void img_build_mip_chain(unsigned char* pixels, int w, int h, int c);
void img_build_mip_chain_rgb(unsigned char* pixels, int w, int h);
