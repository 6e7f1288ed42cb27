#include "resources/image.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "resources/fs.h"
#include "resources/scan.h"
#include "tests/support/testenv.h"

namespace {

using Bytes = std::vector<unsigned char>;

// ------------------------------------------------------------ fixtures

// A PNG in memory, written by libpng itself.  rows holds the packed sample
// bytes of every row back to back (big-endian for 16-bit).
struct PngSpec {
    // The cases fill these fields by position, so their order is part of how the table is written.
    // The row length is not stored: png_bytes takes it as rows.size() / h, so rows must hold h
    // equally long rows.
    int w, h, color, depth;
    Bytes rows;
    std::vector<png_color> palette;
    Bytes trns;
    bool interlaced = false;
};

// libpng hands the file over in pieces, in file order, so each piece is appended to the string set
// as the io pointer.
void png_mem_write(png_structp png, png_bytep data, size_t n) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), n);
}
// Nothing is buffered here, but the callback has to exist: given a null one, libpng falls back on
// flushing the io pointer as a FILE, and here that pointer is a string.
void png_mem_flush(png_structp) {}

// Returns an empty string when libpng reports an error, for instance for an invalid mix of colour
// type and depth.
std::string png_bytes(const PngSpec& p) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // No error handler was passed in, so libpng's default one jumps back here from any failing
    // call below.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, png_mem_write, png_mem_flush);
    png_set_IHDR(png, info, p.w, p.h, p.depth, p.color,
                 p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!p.palette.empty()) png_set_PLTE(png, info, p.palette.data(), int(p.palette.size()));
    if (!p.trns.empty()) png_set_tRNS(png, info, p.trns.data(), int(p.trns.size()), nullptr);
    // One 4-pixel row at 2 bits is 1 byte; the 8 x 8 RGB image has 192 bytes, so 24 for each row.
    const size_t stride = p.rows.size() / p.h;
    std::vector<png_bytep> rows(p.h);
    // png_set_rows wants non-const row pointers and p is const. It keeps the pointers without
    // copying the pixels, so copy and rows must both live until png_write_png has run.
    Bytes copy = p.rows;
    for (int y = 0; y < p.h; y++) rows[y] = copy.data() + y * stride;
    png_set_rows(png, info, rows.data());
    // The identity transform writes the sample bytes as they stand, which is why 16-bit rows must
    // already be big-endian.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The raw rows of a PNG file as libpng reads them without transformations.
struct RawPng {
    // The default colour is -1 because 0 is PNG_COLOR_TYPE_GRAY: a failed read would otherwise
    // look like a grey image.
    int w = 0, h = 0, depth = 0, color = -1;
    Bytes rows;
};

// A read position in a string that it points to but does not own; the string must outlive the
// png_struct that uses it.
struct MemReader {
    const std::string* data;
    size_t at;
};
// libpng expects exactly n bytes and has no short-read result, so running out must be raised as an
// error. png_error does not return; it jumps to the setjmp in png_raw.
void png_mem_read(png_structp png, png_bytep dst, size_t n) {
    auto* r = static_cast<MemReader*>(png_get_io_ptr(png));
    if (r->at + n > r->data->size()) png_error(png, "short");
    memcpy(dst, r->data->data() + r->at, n);
    r->at += n;
}

// Any libpng error gives a default RawPng with no rows, so callers should check rows.size() before
// they index into it.
RawPng png_raw(const std::string& file) {
    RawPng out;
    MemReader reader{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return RawPng{};
    }
    png_set_read_fn(png, &reader, png_mem_read);
    png_read_info(png, info);
    out.w = int(png_get_image_width(png, info));
    out.h = int(png_get_image_height(png, info));
    out.depth = png_get_bit_depth(png, info);
    out.color = png_get_color_type(png, info);
    // With no transformations set, this is the row size as stored in the file: 5 grey pixels of 16
    // bits take 10 bytes, and 3 such rows take 30.
    const size_t stride = png_get_rowbytes(png, info);
    out.rows.resize(stride * out.h);
    std::vector<png_bytep> rows(out.h);
    for (int y = 0; y < out.h; y++) rows[y] = out.rows.data() + y * stride;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
}

// A chunk with its length and CRC, for hand-made PNG headers.
std::string png_chunk(const char* type, const std::string& data) {
    // PNG stores its integers with the most significant byte first, whatever the host order. Each
    // conversion to char keeps the low 8 bits of the shifted value.
    auto be32 = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    // The CRC covers the type and the data but not the length, so these two are joined first and
    // the length is put in front afterwards.
    std::string body = std::string(type, 4) + data;
    uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    return be32(uint32_t(data.size())) + body + be32(crc);
}

// Builds a PNG whose signature and checksums are right whatever size it declares, so a refusal
// must come from the size or the image data and not from a bad CRC. Passing false for idat leaves
// the image data chunk out altogether.
std::string png_with_ihdr(uint32_t w, uint32_t h, bool idat = true) {
    std::string ihdr{char(w >> 24), char(w >> 16), char(w >> 8), char(w),
                     char(h >> 24), char(h >> 16), char(h >> 8), char(h),
                     8, 2, 0, 0, 0};
    // The signature needs its explicit length of 8 as it is not plain text. The IDAT chunk holds
    // two bytes, too few for a complete zlib stream, so even a sensible size such as 4 x 4 cannot
    // be decoded.
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) +
           (idat ? png_chunk("IDAT", "\x78\x9c") : std::string()) + png_chunk("IEND", "");
}

// Z6/Z7 residuals of an image (stored channels c), by the predictor rule.
std::string z_encode(const char* magic, int w, int h, int c, const Bytes& px) {
    std::string out = std::string(magic) + "\n# made by the test\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    // Samples are widened to int because left + above - diagonal can leave 0..255. In the 3 x 3
    // round trip case the middle pixel's first channel gives 0 + 10 - 250 = -240, which clamps to
    // 0, and its second gives 255 + 200 - 0 = 455, which clamps to 255.
    auto at = [&](int x, int y, int ch) { return int(px[(size_t(y) * w + x) * c + ch]); };
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            for (int ch = 0; ch < c; ch++) {
                int pred;
                if (x == 0 && y == 0) pred = 0;
                else if (y == 0) pred = at(x - 1, y, ch);
                else if (x == 0) pred = at(x, y - 1, ch);
                else pred = std::clamp(at(x - 1, y, ch) + at(x, y - 1, ch) - at(x - 1, y - 1, ch), 0, 255);
                // Differences wrap modulo 256: going from 250 to 10 is -240, stored as 16, and the
                // decoder gets 250 + 16 = 266, which is 10 again in 8 bits.
                out += char((at(x, y, ch) - pred) & 255);
            }
        }
    }
    return out;
}

// The level after a w x h level, by the box rule (sides halve to at least 1).
Bytes reference_reduce(const unsigned char* p, int w, int h, int c) {
    // Odd sides round down: 5 x 3 becomes 2 x 1, and the last column and row of the larger level
    // do not contribute.
    int nw = std::max(w / 2, 1), nh = std::max(h / 2, 1);
    Bytes out;
    for (int y = 0; y < nh; y++) {
        for (int x = 0; x < nw; x++) {
            // The clamp matters when a side is 1: there 2 * 0 + 1 would lie outside the level, so
            // the single row or column is counted twice.
            int x1 = std::min(2 * x + 1, w - 1), y1 = std::min(2 * y + 1, h - 1);
            for (int ch = 0; ch < c; ch++) {
                int s = p[(2 * y * w + 2 * x) * c + ch] + p[(2 * y * w + x1) * c + ch] +
                        p[(y1 * w + 2 * x) * c + ch] + p[(y1 * w + x1) * c + ch];
                out.push_back(static_cast<unsigned char>(s >> 2));
            }
        }
    }
    return out;
}

// Every level below the given ones matches the box rule.
void expect_chain(const unsigned char* px, int w, int h, int c, int first_computed = 1) {
    const int levels = img_level_count(w, h);
    for (int k = std::max(first_computed, 1); k < levels; k++) {
        int pw, ph;
        img_level_size(w, h, k - 1, &pw, &ph);
        Bytes want = reference_reduce(px + img_level_offset(w, h, c, k - 1), pw, ph, c);
        Bytes got(px + img_level_offset(w, h, c, k), px + img_level_offset(w, h, c, k) + want.size());
        EXPECT_EQ(got, want) << "level " << k;
    }
}

std::string indexed_4x4_bpp4() {
    // Palette entry i = (16 i, 255 - 16 i, i); level 0 indices 0..15, level 1
    // given as indices 15, 14, 13, 12.
    std::string pal;
    for (int i = 0; i < 16; i++) pal += {char(16 * i), char(255 - 16 * i), char(i)};
    std::string l0;
    // The first pixel of each pair sits in the low four bits: indices 0 and 1 become the byte
    // 0x10. Sixteen pixels fill 8 bytes, the count given in the pixels line.
    for (int i = 0; i < 16; i += 2) l0 += char(i | ((i + 1) << 4));
    std::string l1 = {char(15 | (14 << 4)), char(13 | (12 << 4))};
    return "INDEXED-IMAGE\nwidth 4\nheight 4\nbpp 4\ncomment line ignored\npalette (48)\n" + pal +
           "\npixels (8)\n" + l0 + "\nmip1 (2)\n" + l1 + "\n";
}

// The same image with its mip section declared 6 bytes longer than its pixels,
// the excess looking like a header line: it is skipped, not read as a line.
std::string indexed_4x4_bpp4_padded_mip() {
    std::string s = indexed_4x4_bpp4();
    // The search text is exactly 10 characters long. Only the declared size changes here; the next
    // step adds the 6 bytes that make it true, 2 + 6 = 8.
    s.replace(s.find("\nmip1 (2)\n"), 10, "\nmip1 (8)\n");
    // Inserted ahead of the final newline, so it lands inside the section. Taken as a header line,
    // bpp 9 would make the decode fail, as the hostile case of that name shows.
    s.insert(s.size() - 1, "bpp 9\n");
    return s;
}

Bytes pal_rgb(int i) { return {Bytes::value_type(16 * i), Bytes::value_type(255 - 16 * i), Bytes::value_type(i)}; }

// Level 0 and the given level 1 of indexed_4x4_bpp4.
Bytes indexed_4x4_levels() {
    // Gives 16 + 4 pixels, 60 bytes. The given level 1 is deliberately unlike a computed one: its
    // first red value is 240, while averaging indices 0, 1, 4 and 5 would give 40, so a decoder
    // that recomputes the level is caught.
    Bytes b;
    for (int i = 0; i < 16; i++) { Bytes p = pal_rgb(i); b.insert(b.end(), p.begin(), p.end()); }
    for (int i = 15; i >= 12; i--) { Bytes p = pal_rgb(i); b.insert(b.end(), p.begin(), p.end()); }
    return b;
}

// ------------------------------------------------------------ the suite

enum Reader { RGB, PGM, PNG_RGB, PNG_GRAY16, LOAD_RGBA, PREDICTIVE4 };

// Gives each test its own temporary directory and a clean error text, and offers decode as the
// common way into the readers.
class ImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        testenv::set_env("XDG_DATA_HOME", (tmp.path() + "/xdg").c_str());
        testenv::set_env("RT_HOME", (tmp.path() + "/home").c_str());
        fs_reset();
        // A message left by an earlier test must not satisfy a check on the error text.
        img_error_text[0] = 0;
    }
    void TearDown() override { fs_reset(); }

    // Decodes bytes with one reader; returns 1/0, the image and its layout.
    int decode(Reader r, const std::string& bytes, Bytes* px, int* w, int* h, int* c) {
        // A new name for each call keeps the inputs of one test from overwriting each other.
        std::string path = tmp.file("img" + std::to_string(serial++));
        testenv::write_file(path, bytes);
        unsigned char* p = nullptr;
        uint16_t* s16 = nullptr;
        int ok = 0;
        *c = 0;
        size_t n = 0;
        if (r == PNG_RGB) {
            ok = img_read_png_rgb(path.c_str(), &p, w, h, c);
        } else if (r == PNG_GRAY16) {
            ok = img_read_png_gray16(path.c_str(), &s16, w, h);
            // The samples are viewed as raw bytes in host order. Two channels here means two bytes
            // per pixel, which makes the size computed below come out in bytes.
            p = reinterpret_cast<unsigned char*>(s16);
            *c = 2;
        } else if (r == LOAD_RGBA) {
            ok = img_load_rgba(path.c_str(), &p, w, h);
            *c = 4;
        } else {
            Stream* s = stream_open(path.c_str(), "rb");
            // Neither 0 nor 1, so a file that cannot be opened fails the tests that expect a
            // refusal as well as those that expect success.
            if (!s) return -1;
            if (r == RGB) {
                ok = img_read_rgb(s, &p, w, h);
                *c = 3;
            } else if (r == PGM) {
                ok = img_read_pgm(s, &p, w, h);
                *c = 1;
            } else {
                char magic[16];
                // The predictive reader is given the magic as an argument, so it has to be read
                // off the stream first.
                ok = stream_scanf(s, "%15s", magic) == 1 && img_read_predictive(magic, s, &p, w, h, 4);
                *c = 4;
            }
            stream_close(s);
        }
        // On success the reader's buffer belongs to the caller and is released with free. On
        // failure px stays as it was and p is not touched.
        if (ok) {
            // The PGM and 16-bit grey readers give a single level; for the others the buffer holds
            // the whole mip chain and is copied with it.
            bool chain = r != PGM && r != PNG_GRAY16;
            n = chain ? img_chain_size(*w, *h, *c) : size_t(*w) * *h * *c;
            px->assign(p, p + n);
            free(p);
        }
        return ok;
    }

    testenv::TempDir tmp;
    int serial = 0;
};

// ------------------------------------------------------------ mip chains

TEST_F(ImageTest, ChainLayout) {
    // The last offset is the byte size of all levels before the 1 x 1 one, at 3 channels: 5 x 3
    // goes to 2 x 1 and then 1 x 1, so (15 + 2) * 3 = 51.
    struct { int w, h, levels; size_t last_offset; } cases[] = {
        {1, 1, 1, 0},
        {2, 2, 2, 4 * 3},
        {4, 1, 3, (4 + 2) * 3},     // non-square: continues to 1 x 1
        {8, 2, 4, (16 + 4 + 2) * 3},
        {5, 3, 3, (15 + 2) * 3},
        {512, 512, 10, 349524 * 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(img_level_count(c.w, c.h), c.levels);
        EXPECT_EQ(img_level_offset(c.w, c.h, 3, c.levels - 1), c.last_offset);
        int lw, lh;
        img_level_size(c.w, c.h, c.levels - 1, &lw, &lh);
        EXPECT_EQ(lw, 1);
        EXPECT_EQ(lh, 1);
        // Room for every level, and never less than the classic 4/3 rule.
        EXPECT_GE(img_chain_size(c.w, c.h, 3), c.last_offset + 3);
        // Neither bound covers the other: 4 x 1 needs 21 bytes where the 4/3 rule gives 16, while
        // 512 x 512 needs 1048575 and the rule gives one more.
        EXPECT_GE(img_chain_size(c.w, c.h, 3), size_t(c.w) * c.h * 3 * 4 / 3);
    }
    EXPECT_EQ(img_chain_size(512, 512, 3), 1048576u);  // the terrain's block scratch
    // The limits: the largest terrain grid fits, a side past 16384 does not.
    EXPECT_TRUE(img_size_ok(8193, 8193));
    // Both sides are well under the side limit, so this is refused for its pixel count.
    EXPECT_FALSE(img_size_ok(8194, 8193));
    EXPECT_TRUE(img_size_ok(16384, 1));
    EXPECT_FALSE(img_size_ok(16385, 1));
    EXPECT_FALSE(img_size_ok(0, 1));
    EXPECT_FALSE(img_size_ok(1, -1));
}

TEST_F(ImageTest, MipReduceTruncatesAndRepeatsEdges) {
    // 2 x 2 -> 1 x 1: truncated mean per channel.
    unsigned char a[] = {0, 10, 255, 1, 11, 255, 2, 12, 255, 4, 14, 254, 0, 0, 0};
    // The result goes straight after the source level, at 2 * 2 * 3 = 12, which is why the array
    // has three spare bytes.
    img_mip_reduce(a, 2, 2, 3);
    EXPECT_EQ(a[12], 1);   // 7 >> 2
    EXPECT_EQ(a[13], 11);  // 47 >> 2
    EXPECT_EQ(a[14], 254); // 1019 >> 2
    // 4 x 1 grey: each pixel pairs with itself vertically.
    unsigned char b[4 + 2 + 1] = {10, 20, 31, 40};
    img_build_mip_chain(b, 4, 1, 1);
    // (10 + 20) * 2 >> 2 is 15 and (31 + 40) * 2 >> 2 is 35; the last level comes from these two,
    // (15 + 35) * 2 >> 2 = 25.
    EXPECT_EQ(b[4], 15);
    EXPECT_EQ(b[5], 35);
    EXPECT_EQ(b[6], 25);
}

// ------------------------------------------------------------ decoders

struct DecodeCase {
    const char* what;
    Reader reader;
    // A function and not a string, so an input is built when its case runs. Lambdas without
    // captures and plain functions both fit.
    std::string (*bytes)();
    int w, h, channels;
    // May run on past level 0: the INDEXED cases with a given mip 1 list that level too, since
    // DecoderTable compares as many bytes as are listed.
    Bytes level0;       // expected level 0 (for 16-bit: host-order bytes)
    int first_computed; // first level that must follow the box rule
};

// Copies the samples in host order, matching how decode exposes them, so the expectations hold on
// either endianness.
Bytes u16(std::initializer_list<uint16_t> v) {
    Bytes b;
    for (uint16_t s : v) {
        unsigned char two[2];
        memcpy(two, &s, 2);
        b.insert(b.end(), two, two + 2);
    }
    return b;
}

// Scaling to 255 truncates: 7 of 15 gives 119, 500 of 1000 gives 127. Strings holding zero bytes
// need an explicit length, or they would end at the first one. In the bpp 1 case bits run from the
// lowest up with no padding between rows, so 9 pixels fit in 2 bytes. Palette entries beyond the
// tRNS list are opaque, hence alpha 255 for the last two. Widening 8-bit grey to 16 bits
// multiplies by 257, so 0x80 becomes 0x8080.
const DecodeCase kDecodeCases[] = {
    {"P6 with comments before every number", RGB,
     [] { return std::string("P6\n# one\n2 # two\n#three\n 2\n# four\n255\n") + std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12); },
     2, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 1},
    {"P6 maxval 15 scales", RGB, [] { return std::string("P6 1 1 15\n\x00\x0f\x07", 13); },
     1, 1, 3, {0, 255, 119}, 1},
    {"P3 text with comments", RGB, [] { return std::string("P3 2 1 255\n255 0 # red\n 0\n0 0 255\n"); },
     2, 1, 3, {255, 0, 0, 0, 0, 255}, 1},
    {"P3 maxval 1000, values above maxval clamp", RGB, [] { return std::string("P3 1 1 1000 0 500 2000 "); },
     1, 1, 3, {0, 127, 255}, 1},
    {"P5 binary grey", PGM, [] { return std::string("P5\n3 1\n255\n\x00\x80\xff", 14); },
     3, 1, 1, {0, 128, 255}, 1},
    {"P2 text grey scaled", PGM, [] { return std::string("P2\n# c\n2 1 100\n50 100\n"); },
     2, 1, 1, {127, 255}, 1},
    {"Z6 all residuals 0 is black", RGB, [] { return std::string("Z6 2 2\n") + std::string(12, '\0'); },
     2, 2, 3, Bytes(12, 0), 1},
    {"Z6 residual 255 first spreads", RGB, [] { return std::string("Z6 2 2\n\xff\xff\xff", 10) + std::string(9, '\0'); },
     2, 2, 3, Bytes(12, 255), 1},
    {"Z6 round trip with clamped predictions", RGB,
     [] { return z_encode("Z6", 3, 3, 3, {250, 0, 9,  10, 200, 9,  255, 1, 9,
                                           0, 255, 9,  250, 250, 9,  3, 4, 9,
                                           128, 7, 9,  0, 0, 0,  255, 255, 255}); },
     3, 3, 3, {250, 0, 9, 10, 200, 9, 255, 1, 9, 0, 255, 9, 250, 250, 9, 3, 4, 9, 128, 7, 9, 0, 0, 0, 255, 255, 255}, 1},
    {"Z7 read as RGB drops alpha", RGB,
     [] { return z_encode("Z7", 2, 1, 4, {1, 2, 3, 40, 5, 6, 7, 80}); },
     2, 1, 3, {1, 2, 3, 5, 6, 7}, 1},
    {"Z7 as RGBA", LOAD_RGBA, [] { return z_encode("Z7", 2, 1, 4, {1, 2, 3, 40, 5, 6, 7, 80}); },
     2, 1, 4, {1, 2, 3, 40, 5, 6, 7, 80}, 1},
    {"Z6 as RGBA has alpha 0", PREDICTIVE4, [] { return z_encode("Z6", 1, 2, 3, {9, 8, 7, 6, 5, 4}); },
     1, 2, 4, {9, 8, 7, 0, 6, 5, 4, 0}, 1},
    {"INDEXED bpp 4 keeps the given mip 1", RGB, indexed_4x4_bpp4, 4, 4, 3, indexed_4x4_levels(), 2},
    {"INDEXED padded mip section skipped whole", RGB, indexed_4x4_bpp4_padded_mip, 4, 4, 3, indexed_4x4_levels(), 2},
    {"INDEXED bpp 1 packs across rows", RGB,
     [] { return "INDEXED-IMAGE\nwidth 3\nheight 3\nbpp 1\npalette (6)\n" + std::string(3, '\0') + std::string(3, '\xff') +
                 "\npixels (2)\n" + std::string("\x55\x01", 2) + "\n"; },
     3, 3, 3, {255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255}, 1},
    {"PNG 8-bit RGB", PNG_RGB, [] { return png_bytes({2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}}); },
     2, 1, 3, {1, 2, 3, 4, 5, 6}, 1},
    {"PNG 8-bit RGBA", PNG_RGB, [] { return png_bytes({1, 2, PNG_COLOR_TYPE_RGBA, 8, {1, 2, 3, 4, 5, 6, 7, 8}}); },
     1, 2, 4, {1, 2, 3, 4, 5, 6, 7, 8}, 1},
    {"PNG palette with tRNS gives alpha", PNG_RGB,
     [] { return png_bytes({4, 1, PNG_COLOR_TYPE_PALETTE, 2, {0x1b}, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}}, {0, 128}}); },
     4, 1, 4, {255, 0, 0, 0, 0, 255, 0, 128, 0, 0, 255, 255, 9, 9, 9, 255}, 1},
    {"PNG 1-bit grey expands to RGB", PNG_RGB, [] { return png_bytes({3, 1, PNG_COLOR_TYPE_GRAY, 1, {0xa0}}); },
     3, 1, 3, {255, 255, 255, 0, 0, 0, 255, 255, 255}, 1},
    {"PNG 16-bit RGB strips to the high byte", PNG_RGB,
     [] { return png_bytes({1, 1, PNG_COLOR_TYPE_RGB, 16, {0x12, 0x34, 0xab, 0xcd, 0xff, 0x00}}); },
     1, 1, 3, {0x12, 0xab, 0xff}, 1},
    {"PNG interlaced", PNG_RGB,
     [] { PngSpec p{3, 3, PNG_COLOR_TYPE_GRAY, 8, {0, 10, 20, 30, 40, 50, 60, 70, 80}}; p.interlaced = true; return png_bytes(p); },
     3, 3, 3, {0, 0, 0, 10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40, 50, 50, 50, 60, 60, 60, 70, 70, 70, 80, 80, 80}, 1},
    {"PNG RGBA via img_load_rgba", LOAD_RGBA, [] { return png_bytes({1, 1, PNG_COLOR_TYPE_RGBA, 8, {1, 2, 3, 4}}); },
     1, 1, 4, {1, 2, 3, 4}, 1},
    {"gray16: 8-bit black and white widen", PNG_GRAY16, [] { return png_bytes({2, 1, PNG_COLOR_TYPE_GRAY, 8, {0, 255}}); },
     2, 1, 2, u16({0x0000, 0xffff}), 1},
    {"gray16: big-endian file samples to host order", PNG_GRAY16,
     [] { return png_bytes({2, 1, PNG_COLOR_TYPE_GRAY, 16, {0x12, 0x34, 0xfe, 0x01}}); },
     2, 1, 2, u16({0x1234, 0xfe01}), 1},
    {"gray16: grey-alpha drops alpha", PNG_GRAY16, [] { return png_bytes({1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {0x80, 0x11}}); },
     1, 1, 2, u16({0x8080}), 1},
    {"gray16: palette of greys", PNG_GRAY16,
     [] { return png_bytes({2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {{7, 7, 7}, {200, 200, 200}}}); },
     2, 1, 2, u16({200 * 257, 7 * 257}), 1},
};

TEST_F(ImageTest, DecoderTable) {
    for (const DecodeCase& c : kDecodeCases) {
        SCOPED_TRACE(c.what);
        Bytes px;
        int w = 0, h = 0, ch = 0;
        // Stops the whole test on failure, so cases after a failed decode do not run.
        ASSERT_EQ(decode(c.reader, c.bytes(), &px, &w, &h, &ch), 1) << img_error_text;
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(ch, c.channels);
        // Must hold before the next line forms an iterator that far into px.
        ASSERT_GE(px.size(), c.level0.size());
        EXPECT_EQ(Bytes(px.begin(), px.begin() + c.level0.size()), c.level0);
        if (c.reader != PGM && c.reader != PNG_GRAY16) expect_chain(px.data(), w, h, ch, c.first_computed);
    }
}

// ------------------------------------------------------------ truncated data

struct TruncCase {
    const char* what;
    Reader reader;
    std::string bytes;
    int w, h, channels;
    Bytes level0;
};

// Missing samples become 0, not missing residuals: in the Z6 case the second pixel gets 5 + 1 = 6
// and then 0, 0, where zero residuals would have repeated 6, 7. In the INDEXED case the missing
// pixels are black, which is also palette entry 0.
const TruncCase kTruncCases[] = {
    {"P6 body ends after 5 bytes", RGB, std::string("P6 2 1 255\n\x01\x02\x03\x04\x05", 16), 2, 1, 3, {1, 2, 3, 4, 5, 0}},
    {"P3 numbers run out", RGB, "P3 2 1 255 9 8 7 6 ", 2, 1, 3, {9, 8, 7, 6, 0, 0}},
    {"P5 body ends", PGM, std::string("P5 4 1 255\n\x07", 12), 4, 1, 1, {7, 0, 0, 0}},
    {"Z6 residuals end inside a pixel", RGB, std::string("Z6 2 1\n\x05\x06\x07\x01", 11), 2, 1, 3, {5, 6, 7, 6, 0, 0}},
    {"INDEXED pixels end early", RGB,
     std::string("INDEXED-IMAGE\nwidth 2\nheight 2\nbpp 8\npalette (768)\n") + std::string(3, '\0') + std::string(3, '\x11') +
         std::string(762, '\0') + "\npixels (4)\n\x01",
     2, 2, 3, {0x11, 0x11, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
};

// Running out of pixel data still counts as success; a failure is expected for bad headers and for
// PNG files, which HostileHeaders covers.
TEST_F(ImageTest, DataEndingEarlyIsZero) {
    for (const TruncCase& c : kTruncCases) {
        SCOPED_TRACE(c.what);
        Bytes px;
        int w = 0, h = 0, ch = 0;
        ASSERT_EQ(decode(c.reader, c.bytes, &px, &w, &h, &ch), 1) << img_error_text;
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(Bytes(px.begin(), px.begin() + c.level0.size()), c.level0);
    }
}

// ------------------------------------------------------------ hostile headers

struct HostileCase {
    const char* what;
    Reader reader;
    std::string bytes;
    const char* error;  // part of img_error_text
};

// A valid start that the cases continue. At 1 bit, 4 x 4 pixels take 2 bytes, and the levels are 0
// to 2, so mip3 is the first index past the end. It must stay above kHostile, whose initialiser
// uses it.
const std::string kIndexedHead = "INDEXED-IMAGE\nwidth 4\nheight 4\nbpp 1\npalette (6)\n" + std::string(6, '\x7f') + "\n";

// A size of 16384 x 16384 passes the side limit and is refused for its pixel count. The PNG
// signature and header take 8 + 25 = 33 bytes, so the files cut at 60 and 50 bytes keep a readable
// header and fail later.
const HostileCase kHostile[] = {
    {"width 0", RGB, "P6 0 2 255\n", "Can't get PPM dimensions"},
    {"negative height", RGB, "P6 2 -2 255\n", "Can't get PPM dimensions"},
    {"maxval 0", RGB, "P3 1 1 0 0 0 0", "Can't get PPM dimensions"},
    {"missing maxval", RGB, "P6 1 1", "Can't get PPM dimensions"},
    {"side above the cap", RGB, "P6 16385 1 255\n", "too large"},
    {"pixel count above the cap", RGB, "P6 16384 16384 255\n", "too large"},
    {"unknown magic", RGB, "P4 1 1\n", "Unknown image format"},
    {"empty file", RGB, "", "Can't read image header"},
    {"PGM magic", PGM, "P6 1 1 255\n", "Can't parse PGM header"},
    {"PGM maxval 0", PGM, "P5 1 1 0\n\1", "Can't get PGM dimensions"},
    {"PGM huge", PGM, "P5 100000 100000 255\n", "too large"},
    {"Z6 width 0", RGB, "Z6 0 3\n", "Can't get Z6 dimensions"},
    {"Z7 height missing", RGB, "Z7 3", "Can't get Z7 dimensions"},
    {"Z6 too large", LOAD_RGBA, "Z6 20000 20000\n", "too large"},
    {"INDEXED bpp 9", RGB, "INDEXED-IMAGE\nbpp 9\n", "bits per pixel > 8"},
    {"INDEXED bpp 0", RGB, "INDEXED-IMAGE\nbpp 0\n", "bits per pixel < 1"},
    {"INDEXED palette before bpp", RGB, "INDEXED-IMAGE\npalette (6)\n", "palette before bpp"},
    {"INDEXED pixels before width", RGB, "INDEXED-IMAGE\nbpp 1\npalette (6)\n123456\npixels (1)\n\1\nwidth 1\nheight 1\n", "pixels before dimensions"},
    {"INDEXED pixels before palette", RGB, "INDEXED-IMAGE\nwidth 1\nheight 1\npixels (1)\n\1\n", "pixels before palette"},
    {"INDEXED mip index past the chain", RGB, kIndexedHead + "pixels (2)\n\1\2\nmip3 (1)\n\1\n", "bad mip level"},
    {"INDEXED negative mip index", RGB, kIndexedHead + "pixels (2)\n\1\2\nmip-1 (1)\n\1\n", "bad mip level"},
    {"INDEXED width again after the buffer", RGB, kIndexedHead + "width 64\npixels (2)\n\1\2\n", "size given again"},
    {"INDEXED width 0", RGB, "INDEXED-IMAGE\nwidth 0\nheight 4\nbpp 1\n", "bad dimensions"},
    {"INDEXED too large", RGB, "INDEXED-IMAGE\nwidth 70000\nheight 1\nbpp 1\n", "bad dimensions"},
    {"INDEXED no pixels", RGB, kIndexedHead, "Incomplete image!"},
    {"PNG width 0", PNG_RGB, png_with_ihdr(0, 4), "Can't decode PNG"},
    {"PNG beyond the side cap", PNG_RGB, png_with_ihdr(20000, 1), "Can't decode PNG"},
    {"PNG 16384 x 16384", PNG_GRAY16, png_with_ihdr(16384, 16384), "Can't decode PNG"},
    {"PNG without image data", PNG_RGB, png_with_ihdr(4, 4, false), "Can't decode PNG"},
    {"PNG with broken image data", PNG_RGB, png_with_ihdr(4, 4), "Can't decode PNG"},
    {"PNG truncated", PNG_RGB, png_bytes({8, 8, PNG_COLOR_TYPE_RGB, 8, Bytes(192, 7)}).substr(0, 60), "Can't decode PNG"},
    {"PNG truncated as gray16", PNG_GRAY16, png_bytes({8, 8, PNG_COLOR_TYPE_GRAY, 16, Bytes(128, 7)}).substr(0, 50), "Can't decode PNG"},
    {"not a PNG", PNG_RGB, "P6 1 1 255\n\1\2\3", "Not a PNG file"},
    {"RGB PNG is not RGBA", LOAD_RGBA, png_bytes({1, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3}}), "neither an RGBA PNG"},
};

TEST_F(ImageTest, HostileHeaders) {
    for (const HostileCase& c : kHostile) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so the text of the previous one cannot pass for this one's.
        img_error_text[0] = 0;
        Bytes px;
        // An impossible size as a marker: the width must still be -5 afterwards, which shows that
        // a failed read does not store it.
        int w = -5, h = -5, ch = 0;
        EXPECT_EQ(decode(c.reader, c.bytes, &px, &w, &h, &ch), 0);
        EXPECT_NE(std::string(img_error_text).find(c.error), std::string::npos) << img_error_text;
        EXPECT_EQ(w, -5);
    }
}

// Readers called with a magic they do not handle refuse it and leave the
// stream alone.
TEST_F(ImageTest, ReadersRefuseForeignMagic) {
    const std::string body = "1 1 255\n\1\2\3";
    Stream* s = stream_open_memory(body.data(), body.size(), 0);
    unsigned char* p = nullptr;
    int w = -5, h = -5;
    EXPECT_EQ(img_read_ppm("P4", s, &p, &w, &h), 0);
    EXPECT_STREQ(img_error_text, "Can't parse PPM header");
    EXPECT_EQ(img_read_predictive("Z8", s, &p, &w, &h, 3), 0);
    // The magic is a known one here; it is the channel count of 2 that is refused.
    EXPECT_EQ(img_read_predictive("Z6", s, &p, &w, &h, 2), 0);
    EXPECT_EQ(w, -5);
    // The first byte is still next, so none of the three calls consumed anything.
    EXPECT_EQ(stream_getc(s), '1');
    stream_close(s);
}

// ------------------------------------------------------------ the PNG writer

TEST_F(ImageTest, Gray16RoundTripAndByteOrder) {
    const int w = 5, h = 3;
    std::vector<uint16_t> samples(w * h);
    // The largest product, 14 * 4679 = 65506, still fits 16 bits, so the samples cover nearly the
    // full range without wrapping.
    for (int i = 0; i < w * h; i++) samples[i] = uint16_t(i * 4679);
    samples[0] = 0x1234;
    // This sample and the next are each other's byte swap, so a wrong byte order shows up as
    // exchanged values.
    samples[1] = 0x00ff;
    samples[2] = 0xff00;
    samples[w * h - 1] = 0xffff;
    std::string path = tmp.file("track/terrain.png");
    ASSERT_EQ(img_write_png_gray16(path.c_str(), samples.data(), w, h), 1);

    uint16_t* back = nullptr;
    int bw = 0, bh = 0;
    ASSERT_EQ(img_read_png_gray16(path.c_str(), &back, &bw, &bh), 1);
    EXPECT_EQ(bw, w);
    EXPECT_EQ(bh, h);
    EXPECT_EQ(std::vector<uint16_t>(back, back + w * h), samples);
    free(back);

    // The file itself holds big-endian 16-bit grey, as PNG requires.
    RawPng raw = png_raw(testenv::read_file(path));
    // The round trip alone would pass if writer and reader both left out the byte swap; reading
    // the raw rows rules that out.
    EXPECT_EQ(raw.depth, 16);
    EXPECT_EQ(raw.color, PNG_COLOR_TYPE_GRAY);
    // An assertion, because the lines below index into rows, which is empty if png_raw failed.
    ASSERT_EQ(raw.rows.size(), size_t(w * h * 2));
    EXPECT_EQ(raw.rows[0], 0x12);
    EXPECT_EQ(raw.rows[1], 0x34);
    EXPECT_EQ(raw.rows[2], 0x00);
    EXPECT_EQ(raw.rows[3], 0xff);
    EXPECT_EQ(raw.rows[4], 0xff);
    EXPECT_EQ(raw.rows[5], 0x00);
}

TEST_F(ImageTest, WriterKeepsBackupAndRefusesBadSizes) {
    std::string path = tmp.file("terrain.png");
    uint16_t one[4] = {1, 2, 3, 4}, two[4] = {5, 6, 7, 8};
    ASSERT_EQ(img_write_png_gray16(path.c_str(), one, 2, 2), 1);
    std::string first = testenv::read_file(path);
    ASSERT_EQ(img_write_png_gray16(path.c_str(), two, 2, 2), 1);
    // The second write moves the old file aside under this name, byte for byte, before the new one
    // takes its place.
    EXPECT_EQ(testenv::read_file(path + ".~1~"), first);
    EXPECT_NE(testenv::read_file(path), first);

    // A bad call fails before the file is touched.
    std::string now = testenv::read_file(path);
    EXPECT_EQ(img_write_png_gray16(path.c_str(), two, 0, 2), 0);
    EXPECT_EQ(img_write_png_gray16(path.c_str(), two, 2, IMG_MAX_SIDE + 1), 0);
    EXPECT_EQ(img_write_png_gray16(path.c_str(), nullptr, 2, 2), 0);
    EXPECT_EQ(testenv::read_file(path), now);
    // A refused call must not add a backup either, or repeated bad calls would pile up copies.
    EXPECT_FALSE(testenv::file_exists(path + ".~2~"));
}

TEST_F(ImageTest, WriterReportsAFullDisk) {
    // Noise does not compress, so the writes pass the stdio buffer and fail.
    std::vector<uint16_t> noise(256 * 256);
    uint32_t x = 12345;
    for (auto& v : noise) v = uint16_t((x = x * 1664525u + 1013904223u) >> 16);
    std::string path = tmp.file("full.png");
    testenv::FileSizeLimit full(0);
    Stream* s = stream_open(path.c_str(), "wb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(img_write_png_gray16_stream(s, noise.data(), 256, 256), 0);
    stream_close(s);
    // A small image fits the buffer; only the final flush can tell.
    s = stream_open(path.c_str(), "wb");
    ASSERT_NE(s, nullptr);
    uint16_t tiny[1] = {7};
    EXPECT_EQ(img_write_png_gray16_stream(s, tiny, 1, 1), 1);
    EXPECT_EQ(stream_close(s), 0);
}

}  // namespace
