// Image readers and the 16-bit grey PNG writer.  Text headers are read with
// the stream scanf; binary sections with stream_read.  Sizes are checked
// against IMG_MAX_SIDE / IMG_MAX_PIXELS before any pixel buffer exists, and
// a binary section that ends early leaves the rest of the image zero.
#include "resources/image.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "resources/scan.h"
#include "resources/util.h"

// Decodes PPM, PGM, Z6/Z7, indexed and PNG images, and encodes 16-bit grey PNGs. Colour readers
// return one heap buffer with level 0 first and each halved mip level packed straight behind it;
// the grey readers return a single level. img_read_rgb and img_load_rgba consume the format token
// themselves, so the PPM, Z6/Z7 and indexed readers start just after it. A reader writes its
// output parameters only when it returns 1; on 0 the reason is in this shared buffer. PNG work
// passes through a job struct that keeps buffers reachable when libpng jumps out on an error.
char img_error_text[1024];

namespace {

// Returns 0 so that a reader can fail with a single return statement. The text is cut to the
// buffer and replaces the previous reason. It means something only after a 0: img_load_rgba can
// succeed on a Z6 file while the text of its failed PNG attempt is still there.
int img_fail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int img_fail(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(img_error_text, sizeof img_error_text, fmt, ap);
    va_end(ap);
    return 0;
}

// Comment lines ("#..." after blanks) before a header number.
void img_skip_comments(Stream* s) {
    char hash[2];
    // The count is 1 as soon as a '#' is read, so a bare '#' line counts as a comment too. The two
    // bytes of hash hold that character and the terminating zero.
    while (stream_scanf(s, " %1[#]%*[^\n]", hash) == 1) {
    }
}

// A header number after any comment lines; false when none can be read.
bool img_header_number(Stream* s, int* v) {
    img_skip_comments(s);
    return stream_scanf(s, "%d", v) == 1;
}

// Turns an unreadable number into -1, which the caller's test for positive values then refuses
// together with real zeros and negatives.
int img_header_int(Stream* s) {
    int v;
    return img_header_number(s, &v) ? v : -1;
}

// Reads n bytes; what the stream does not have is left zero.
void img_read_or_zero(Stream* s, unsigned char* dst, size_t n) {
    size_t got = stream_read(s, dst, n);
    if (got < n) memset(dst + got, 0, n - got);
}

// Discards up to n bytes (a section's declared excess).
void img_skip_bytes(Stream* s, size_t n) {
    unsigned char scratch[4096];
    while (n > 0) {
        size_t want = std::min(n, sizeof scratch);
        size_t got = stream_read(s, scratch, want);
        // Nothing more to read: without this return n would stop shrinking and the loop would
        // never end.
        if (got == 0) return;
        n -= got;
    }
}

// A sample above maxval (or below 0) is out of range: it reads as the nearest
// end of the range instead of wrapping around in the byte.
unsigned char img_scale(long long v, long long maxval) {
    // maxval must be above 0, which img_pnm_header ensures. The product is formed in long long
    // because a text sample may be any int. Division truncates: 7 of maxval 15 gives 7 * 255 / 15
    // = 119.
    if (v < 0) v = 0;
    if (v > maxval) v = maxval;
    return static_cast<unsigned char>(v * 255 / maxval);
}

// Reads a PPM/PGM header after the magic: width, height and maxval.
bool img_pnm_header(Stream* s, int* w, int* h, int* maxval, const char* kind) {
    *w = img_header_int(s);
    *h = img_header_int(s);
    *maxval = img_header_int(s);
    if (*w <= 0 || *h <= 0 || *maxval <= 0) {
        img_fail("Can't get %s dimensions", kind);
        return false;
    }
    if (!img_size_ok(*w, *h)) {
        img_fail("%s image of %d x %d is too large", kind, *w, *h);
        return false;
    }
    return true;
}

// Samples of a PPM (3 per pixel) or PGM (1) body into dst.
void img_pnm_samples(Stream* s, bool binary, int maxval, unsigned char* dst, size_t n) {
    if (binary) {
        stream_getc(s);  // the one separator byte after maxval
        img_read_or_zero(s, dst, n);
        // With maxval 255 the bytes already have their final scale, so the pass over the samples
        // is skipped.
        if (maxval != 255) {
            for (size_t i = 0; i < n; i++) dst[i] = img_scale(dst[i], maxval);
        }
        return;
    }
    // Text samples go through img_header_number, so comment lines may also stand between them. The
    // first one that can't be read ends the body, and the samples from there on become 0.
    for (size_t i = 0; i < n; i++) {
        int v;
        if (!img_header_number(s, &v)) {
            memset(dst + i, 0, n - i);
            return;
        }
        dst[i] = img_scale(v, maxval);
    }
}

}  // namespace

// ---------------------------------------------------------------- mip chains

void img_level_size(int w, int h, int level, int* lw, int* lh) {
    // Each step halves both sides, rounding down but never below 1: 5 x 3 gives 2 x 1, then 1 x 1.
    // The loop stops at 1 x 1, so a level number past the last one yields 1 x 1 as well.
    w = std::max(w, 0);
    h = std::max(h, 0);
    for (int k = 0; k < level && (w > 1 || h > 1); k++) {
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
    }
    *lw = w;
    *lh = h;
}

// Counts level 0 and the 1 x 1 level too: 5 x 3 has three levels. The halving rule must stay the
// same as in img_level_size, img_level_offset and img_build_mip_chain, or the levels would be
// looked for in the wrong places.
int img_level_count(int w, int h) {
    if (w <= 0 || h <= 0) return 0;
    int n = 1;
    while (w > 1 || h > 1) {
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
        n++;
    }
    return n;
}

// Adds up the bytes of the levels in front of the wanted one. For 4 x 2 with 3 channels, level 1
// starts at 24 and level 2 at 24 + 6 = 30. A level past the last gets the offset of the last.
size_t img_level_offset(int w, int h, int c, int level) {
    if (w <= 0 || h <= 0 || c <= 0) return 0;
    size_t off = 0;
    for (int k = 0; k < level && (w > 1 || h > 1); k++) {
        off += size_t(w) * size_t(h) * size_t(c);
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
    }
    return off;
}

size_t img_chain_size(int w, int h, int c) {
    if (w <= 0 || h <= 0 || c <= 0) return 0;
    // The last level is 1 x 1, so its offset plus c bytes is the exact length of the chain. Either
    // figure can be the larger: 4 x 2 x 3 needs 33 bytes against 32 by the 4/3 rule, while 4 x 4 x
    // 3 needs 63 against 64.
    size_t all = img_level_offset(w, h, c, img_level_count(w, h) - 1) + c;
    size_t classic = size_t(w) * size_t(h) * size_t(c) * 4 / 3;
    return std::max(all, classic);
}

// The area is multiplied in size_t, so the comparison isn't upset by int overflow. Readers call
// this before allocating, and their later size arithmetic relies on it.
int img_size_ok(int w, int h) {
    return w > 0 && h > 0 && w <= IMG_MAX_SIDE && h <= IMG_MAX_SIDE &&
           size_t(w) * size_t(h) <= IMG_MAX_PIXELS;
}

// Writes the next level directly behind this one, so the buffer must have room for it. A 1 x 1
// level has no successor and is left alone. On an odd side above 1 the last row or column isn't
// read: width 5 gives two pixels, from columns 0-1 and 2-3.
void img_mip_reduce(unsigned char* level, int w, int h, int c) {
    if (w <= 0 || h <= 0 || (w == 1 && h == 1)) return;
    const int nw = std::max(w / 2, 1), nh = std::max(h / 2, 1);
    unsigned char* out = level + size_t(w) * size_t(h) * size_t(c);
    for (int y = 0; y < nh; y++) {
        // The clamp matters only for a side of 1, where the same row (below, the same column) is
        // taken twice and the divisor can stay 4.
        const size_t y0 = size_t(2 * y), y1 = size_t(std::min(2 * y + 1, h - 1));
        for (int x = 0; x < nw; x++) {
            const size_t x0 = size_t(2 * x), x1 = size_t(std::min(2 * x + 1, w - 1));
            const unsigned char* a = level + (y0 * size_t(w) + x0) * c;
            const unsigned char* b = level + (y0 * size_t(w) + x1) * c;
            const unsigned char* d = level + (y1 * size_t(w) + x0) * c;
            const unsigned char* e = level + (y1 * size_t(w) + x1) * c;
            // The mean of the four samples is rounded down: 1, 1, 1 and 0 give 0. The sum, at most
            // 1020, is formed in int and doesn't wrap.
            for (int ch = 0; ch < c; ch++) {
                *out++ = static_cast<unsigned char>((a[ch] + b[ch] + d[ch] + e[ch]) >> 2);
            }
        }
    }
}

// Level 0 must be filled and the buffer must hold img_chain_size bytes. Each level is made from
// the one before it, not from level 0. Old levels are overwritten, so a caller that edits level 0
// can call this again to bring the rest up to date.
void img_build_mip_chain(unsigned char* pixels, int w, int h, int c) {
    if (w <= 0 || h <= 0) return;
    while (w > 1 || h > 1) {
        img_mip_reduce(pixels, w, h, c);
        pixels += size_t(w) * size_t(h) * size_t(c);
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
    }
}

void img_build_mip_chain_rgb(unsigned char* pixels, int w, int h) { img_build_mip_chain(pixels, w, h, 3); }

// ---------------------------------------------------------------- PPM / PGM

int img_read_ppm(const char* magic, Stream* s, unsigned char** pixels, int* w, int* h) {
    bool binary;
    if (strcmp(magic, "P6") == 0) binary = true;
    else if (strcmp(magic, "P3") == 0) binary = false;
    else return img_fail("Can't parse PPM header");
    int iw, ih, maxval;
    if (!img_pnm_header(s, &iw, &ih, &maxval, "PPM")) return 0;
    // Room for the whole chain is taken at once; the samples fill level 0 and the mip levels are
    // built behind them in the same buffer.
    unsigned char* buf = static_cast<unsigned char*>(xmalloc(img_chain_size(iw, ih, 3)));
    img_pnm_samples(s, binary, maxval, buf, size_t(iw) * size_t(ih) * 3);
    img_build_mip_chain_rgb(buf, iw, ih);
    *pixels = buf;
    *w = iw;
    *h = ih;
    return 1;
}

// Unlike the PPM reader this one reads the magic itself. It makes no mip levels, so the result
// holds exactly w * h bytes.
int img_read_pgm(Stream* s, unsigned char** pixels, int* w, int* h) {
    char magic[16];
    bool binary;
    if (stream_scanf(s, "%15s", magic) != 1) return img_fail("Can't parse PGM header");
    if (strcmp(magic, "P5") == 0) binary = true;
    else if (strcmp(magic, "P2") == 0) binary = false;
    else return img_fail("Can't parse PGM header");
    int iw, ih, maxval;
    if (!img_pnm_header(s, &iw, &ih, &maxval, "PGM")) return 0;
    const size_t n = size_t(iw) * size_t(ih);
    unsigned char* buf = static_cast<unsigned char*>(xmalloc(n));
    img_pnm_samples(s, binary, maxval, buf, n);
    *pixels = buf;
    *w = iw;
    *h = ih;
    return 1;
}

// ---------------------------------------------------------------- Z6 / Z7

int img_read_predictive(const char* magic, Stream* s, unsigned char** pixels, int* w, int* h,
                        int channels) {
    int stored;
    if (strcmp(magic, "Z6") == 0) stored = 3;
    else if (strcmp(magic, "Z7") == 0) stored = 4;
    else return img_fail("Not a Z6 or Z7 image");
    if (channels != 3 && channels != 4) return img_fail("Z6/Z7 asked for %d channels", channels);
    int iw, ih;
    if (!img_header_number(s, &iw) || !img_header_number(s, &ih) || iw <= 0 || ih <= 0) {
        return img_fail("Can't get %s dimensions", magic);
    }
    if (!img_size_ok(iw, ih)) return img_fail("%s image of %d x %d is too large", magic, iw, ih);
    stream_getc(s);  // separator

    unsigned char* buf = static_cast<unsigned char*>(xmalloc(img_chain_size(iw, ih, channels)));
    // Rows are decoded in the stored layout of 3 or 4 bytes per pixel, which may differ from the
    // channels asked for. The prediction needs the stored bytes, so the conversion comes after
    // each row is complete.
    const size_t row_bytes = size_t(iw) * stored;
    std::vector<unsigned char> residual(row_bytes), prev(row_bytes), cur(row_bytes);
    bool ended = false;
    unsigned char* out = buf;
    for (int y = 0; y < ih; y++) {
        // After one short read the stream isn't asked again; this row's missing bytes and the
        // remaining rows become 0.
        size_t got = ended ? 0 : stream_read(s, residual.data(), row_bytes);
        if (got < row_bytes) ended = true;
        for (size_t i = 0; i < row_bytes; i++) {
            if (i >= got) {
                cur[i] = 0;
                continue;
            }
            const size_t x = i / stored;
            int pred;
            // Each byte is predicted from the same channel of its neighbours: 0 for the first
            // pixel, the left one in the first row, the one above in the first column, elsewhere
            // left + above - upper left. Row 0 doesn't touch prev, which has no earlier row to
            // hold yet.
            if (y == 0) {
                pred = x == 0 ? 0 : cur[i - stored];
            } else if (x == 0) {
                pred = prev[i];
            } else {
                pred = std::clamp(cur[i - stored] + prev[i] - prev[i - stored], 0, 255);
            }
            // The residual is added modulo 256, so large values act as negative ones. With left
            // 200, above 100 and upper left 20 the prediction is 280, clamped to 255; residual 250
            // gives 505 & 255 = 249, that is 6 less.
            cur[i] = static_cast<unsigned char>((pred + residual[i]) & 255);
        }
        for (int x = 0; x < iw; x++) {
            const unsigned char* p = &cur[size_t(x) * stored];
            *out++ = p[0];
            *out++ = p[1];
            *out++ = p[2];
            // A Z6 pixel has no fourth byte and gets 0 there; a Z7 pixel read for 3 channels loses
            // its own.
            if (channels == 4) *out++ = stored == 4 ? p[3] : 0;
        }
        // This row becomes the one above for the next pass. The old contents left in cur don't
        // matter, as every byte of it is set again.
        std::swap(prev, cur);
    }
    img_build_mip_chain(buf, iw, ih, channels);
    *pixels = buf;
    *w = iw;
    *h = ih;
    return 1;
}

// ---------------------------------------------------------------- INDEXED-IMAGE

size_t img_read_indexed_pixels(Stream* s, unsigned char* chain, int w, int h,
                               const unsigned char* palette, int bpp, int level) {
    int lw, lh;
    img_level_size(w, h, level, &lw, &lh);
    unsigned char* out = chain + img_level_offset(w, h, 3, level);
    const size_t n = size_t(lw) * size_t(lh);
    // bpp must be 1 to 8, which the caller checks. For 4 bits the mask is 15, and the index can't
    // pass the 256 palette entries.
    const uint32_t mask = (1u << bpp) - 1;
    unsigned char data[4096];
    size_t have = 0, at = 0, taken = 0;
    uint32_t bits = 0;
    int nbits = 0;
    size_t i = 0;
    for (; i < n; i++) {
        // Indices are packed from the low bits up and run on across bytes and rows without
        // padding. At 3 bits, the third pixel takes the top two bits of byte 0 and the lowest bit
        // of byte 1. At most 7 bits are left over when a byte is added, so 15 fit easily.
        while (nbits < bpp) {
            if (at == have) {
                // Never ask for more than the section still holds.
                size_t need = ((n - i) * size_t(bpp) - size_t(nbits) + 7) / 8;
                // Ten 3-bit pixels with no bits in hand need (30 + 7) / 8 = 4 bytes. Bytes read
                // beyond that would be lost to the header line that follows, since data is local
                // to this call.
                have = stream_read(s, data, std::min(need, sizeof data));
                at = 0;
                taken += have;
                if (have == 0) goto ended;
            }
            bits |= uint32_t(data[at++]) << nbits;
            nbits += 8;
        }
        {
            const unsigned char* rgb = palette + 3 * (bits & mask);
            out[3 * i] = rgb[0];
            out[3 * i + 1] = rgb[1];
            out[3 * i + 2] = rgb[2];
        }
        bits >>= bpp;
        nbits -= bpp;
    }
ended:
    // i is the first pixel without an index, so the remainder of the level turns black. After a
    // complete section i equals n and nothing is cleared.
    if (i < n) memset(out + 3 * i, 0, 3 * (n - i));
    return taken;
}

int img_read_indexed(Stream* s, unsigned char** pixels, int* w, int* h) {
    int iw = 0, ih = 0, bpp = 0;
    bool have_w = false, have_h = false, have_palette = false;
    unsigned char palette[256 * 3];
    unsigned char* buf = nullptr;
    int levels = 0;
    // Halving a positive int reaches 1 after at most 30 steps, so there are at most 31 levels and
    // the array holds a flag for each.
    bool given[32] = {};
    char line[82];  // 80 characters, the line feed and the zero byte

    // May be called before the buffer exists, as free accepts NULL.
    auto fail = [&](const char* why) {
        free(buf);
        return img_fail("Error reading indexed image - %s", why);
    };
    // Returns true while a dimension is still missing; false means only that the size was refused.
    // It runs at the top of each pass, so the buffer is there from the line after the second
    // dimension onwards.
    auto ensure_buffer = [&]() -> bool {
        if (buf || !have_w || !have_h) return true;
        if (!img_size_ok(iw, ih)) return false;
        levels = img_level_count(iw, ih);
        buf = static_cast<unsigned char*>(xcalloc(img_chain_size(iw, ih, 3), 1));
        return true;
    };
    // The binary section of one level; the declared count's excess over
    // the bytes the level took is skipped.  Measured against this level's own
    // bytes (rounded up to whole bytes), so a section whose bits do not fill
    // its last byte, or a padded mip section, never eats into the next line.
    auto read_level = [&](int level, int count) {
        size_t took = img_read_indexed_pixels(s, buf, iw, ih, palette, bpp, level);
        // The dimensions decide how much is read; the declared count can only add bytes to skip. A
        // count that is too small or negative changes nothing.
        if (count > 0 && size_t(count) > took) img_skip_bytes(s, size_t(count) - took);
        given[level] = true;
    };

    while (stream_gets(s, line, sizeof line)) {
        if (!ensure_buffer()) return fail("bad dimensions");
        int a, b;
        const bool is_width = sscanf(line, "width %d", &a) == 1;
        if (is_width || sscanf(line, "height %d", &a) == 1) {
            // The buffer was sized by the first pair; a new size would overrun it.
            if (buf) return fail("size given again after the pixel buffer");
            (is_width ? iw : ih) = a;
            (is_width ? have_w : have_h) = true;
        } else if (sscanf(line, "bpp %d", &a) == 1) {
            // These bounds keep the palette read within its 768 bytes and the index mask within 8
            // bits.
            if (a >= 9) return fail("bits per pixel > 8");
            if (a < 1) return fail("bits per pixel < 1");
            bpp = a;
        } else if (sscanf(line, "palette (%d)", &a) == 1) {
            if (bpp == 0) return fail("palette before bpp");
            // All 256 entries are cleared, not just those bpp can reach, so indices stay defined
            // even if a later bpp line widens them.
            memset(palette, 0, sizeof palette);
            // Three bytes for each of the 2^bpp colours: 4 bits give 3 << 4 = 48 bytes.
            const size_t entries = size_t(3) << bpp;
            img_read_or_zero(s, palette, entries);
            if (a > 0 && size_t(a) > entries) img_skip_bytes(s, size_t(a) - entries);
            have_palette = true;
        } else if (sscanf(line, "pixels (%d)", &a) == 1) {
            // Once both dimensions are known, ensure_buffer has already made the buffer in this
            // pass, so read_level has somewhere to write.
            if (!have_w || !have_h) return fail("pixels before dimensions");
            if (!have_palette) return fail("pixels before palette");
            read_level(0, a);
        } else if (sscanf(line, "mip%d (%d)", &a, &b) == 2) {
            if (!have_w || !have_h) return fail("pixels before dimensions");
            if (!have_palette) return fail("pixels before palette");
            // The level number indexes given and decides the place in the chain, so it must be
            // below the real level count.
            if (a < 0 || a >= levels) return fail("bad mip level");
            read_level(a, b);
        }
    }
    if (!ensure_buffer()) return fail("bad dimensions");
    // Only level 0 is required; the smaller levels can be derived from it.
    if (!buf || !given[0]) {
        free(buf);
        return img_fail("Incomplete image!");
    }
    // Fills the gaps in ascending order, so level k - 1 is ready whether it came from the file or
    // was just reduced. A level the file supplied is kept and serves as the source for the next
    // missing one.
    for (int k = 1; k < levels; k++) {
        if (given[k]) continue;
        int lw, lh;
        img_level_size(iw, ih, k - 1, &lw, &lh);
        img_mip_reduce(buf + img_level_offset(iw, ih, 3, k - 1), lw, lh, 3);
    }
    *pixels = buf;
    *w = iw;
    *h = ih;
    return 1;
}

// ---------------------------------------------------------------- dispatch

int img_read_rgb(Stream* s, unsigned char** pixels, int* w, int* h) {
    char token[16];
    if (stream_scanf(s, "%15s", token) != 1) return img_fail("Can't read image header");
    if (strcmp(token, "INDEXED-IMAGE") == 0) return img_read_indexed(s, pixels, w, h);
    if (strcmp(token, "P3") == 0 || strcmp(token, "P6") == 0) return img_read_ppm(token, s, pixels, w, h);
    if (strcmp(token, "Z6") == 0 || strcmp(token, "Z7") == 0) {
        return img_read_predictive(token, s, pixels, w, h, 3);
    }
    return img_fail("Unknown image format '%s'", token);
}

// ---------------------------------------------------------------- PNG

namespace {

// PNG keeps 16-bit samples big-endian; on a little-endian host both the reader and the writer must
// swap the bytes.
constexpr bool img_host_little = std::endian::native == std::endian::little;

// State of one PNG read.  The part that runs under libpng's long jump only
// touches it through a pointer, so nothing it changes is lost on the jump.
struct PngReadJob {
    Stream* stream;
    png_structp png;
    png_infop info;
    png_infop end;
    // Owned by the job until img_png_read succeeds, then by the caller; on failure img_png_read
    // frees it.
    unsigned char* pixels;
    // Pointers into pixels, needed only during decoding; img_png_read frees the array on success
    // and failure alike.
    png_bytep* rows;
    int w, h, channels;
    // Set by the caller before the read: one 16-bit sample per pixel instead of 8-bit RGB or RGBA.
    // The channels field is filled in only when this is false.
    bool gray16;
};

void img_png_read_fn(png_structp png, png_bytep data, size_t n) {
    Stream* s = static_cast<Stream*>(png_get_io_ptr(png));
    // png_error doesn't return; it jumps back to the setjmp in img_png_decode. A cut-off PNG
    // therefore fails, where the other formats fill up with zeros.
    if (stream_read(s, data, n) != n) png_error(png, "file ends early");
}

int img_png_decode(PngReadJob* job) {
    png_structp png = job->png;
    png_infop info = job->info;
    // Gives 0 on the first pass and non-zero when png_error jumps here. The jump skips the rest of
    // the function, so each allocation below is stored in the job, where img_png_read can still
    // free it.
    if (setjmp(png_jmpbuf(png))) return 0;
    png_set_read_fn(png, job->stream, img_png_read_fn);
    // img_png_read has already taken the 8 signature bytes from the stream; libpng must be told or
    // it would look for them again.
    png_set_sig_bytes(png, 8);
    png_set_user_limits(png, IMG_MAX_SIDE, IMG_MAX_SIDE);
    png_read_info(png, info);
    png_uint_32 pw, ph;
    int depth, color, interlace;
    png_get_IHDR(png, info, &pw, &ph, &depth, &color, &interlace, nullptr, nullptr);
    if (!img_size_ok(int(pw), int(ph))) png_error(png, "image too large");
    const int w = int(pw), h = int(ph);

    size_t stride;
    if (!job->gray16) {
        // The count expected after the transformations below: grey and palette images become 3
        // channels, those with alpha 4. A tRNS chunk is turned into an alpha channel and so also
        // gives 4.
        int channels = (color & PNG_COLOR_MASK_ALPHA) ? 4 : 3;
        if (png_get_valid(png, info, PNG_INFO_tRNS)) {
            png_set_tRNS_to_alpha(png);
            channels = 4;
        }
        if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        if (depth == 16) png_set_strip_16(png);
        if (!(color & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        // The buffer is sized from channels, so the guess is checked against libpng's own answer
        // before anything is allocated.
        if (png_get_channels(png, info) != channels || png_get_bit_depth(png, info) != 8) {
            png_error(png, "unexpected layout after transformation");
        }
        job->channels = channels;
        stride = size_t(w) * channels;
        job->pixels = static_cast<unsigned char*>(xmalloc(img_chain_size(w, h, channels)));
    } else {
        if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        if (depth == 16 && img_host_little) png_set_swap(png);
        png_set_strip_alpha(png);
        // The 1 asks for conversion without a warning or error when a pixel is coloured; the
        // negative weights select libpng's defaults.
        if (color & PNG_COLOR_MASK_COLOR) png_set_rgb_to_gray_fixed(png, 1, -1, -1);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        const int out_depth = png_get_bit_depth(png, info);
        if (png_get_channels(png, info) != 1 || (out_depth != 8 && out_depth != 16)) {
            png_error(png, "unexpected layout after transformation");
        }
        // Two bytes per pixel even when libpng delivers 8-bit rows; those fill the first half of
        // each row and are widened afterwards.
        stride = size_t(w) * 2;
        job->pixels = static_cast<unsigned char*>(xmalloc(size_t(w) * size_t(h) * 2));
    }
    // The rows libpng fills must hold what it says a row is now.
    if (png_get_rowbytes(png, info) > stride) png_error(png, "row larger than its buffer");
    job->rows = static_cast<png_bytep*>(xmalloc(sizeof(png_bytep) * size_t(h)));
    for (int y = 0; y < h; y++) job->rows[y] = job->pixels + size_t(y) * stride;
    png_read_image(png, job->rows);
    // Reads on to the end of the file, so a PNG cut off behind its pixel data fails too.
    png_read_end(png, job->end);
    if (job->gray16 && png_get_bit_depth(png, info) == 8) {
        // Widen each row's 8-bit values in place, last pixel first.
        for (int y = 0; y < h; y++) {
            unsigned char* row = job->rows[y];
            // Pixel x is written to bytes 2x and 2x + 1, which hold narrow pixels already read
            // when going backwards. Going forwards would overwrite pixel 1 while writing pixel 0.
            for (int x = w - 1; x >= 0; x--) {
                const uint16_t v = row[x];
                // Multiplying by 257 repeats the byte in both halves, so the full range is kept:
                // 255 becomes 65535 and 128 becomes 32896.
                const uint16_t wide = static_cast<uint16_t>(v * 257);
                memcpy(row + 2 * size_t(x), &wide, 2);
            }
        }
    }
    job->w = w;
    job->h = h;
    return 1;
}

int img_png_read(Stream* s, PngReadJob* job) {
    unsigned char sig[8];
    if (stream_read(s, sig, 8) != 8 || png_sig_cmp(sig, 0, 8) != 0) return img_fail("Not a PNG file");
    job->stream = s;
    job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!job->png) return img_fail("Can't create a PNG reader");
    job->info = png_create_info_struct(job->png);
    job->end = job->info ? png_create_info_struct(job->png) : nullptr;
    int ok = job->end ? img_png_decode(job) : 0;
    // Reached by every failure after the reader was created, so the structs are released in one
    // place; those that were never made are passed as NULL.
    png_destroy_read_struct(&job->png, job->info ? &job->info : nullptr, job->end ? &job->end : nullptr);
    free(job->rows);
    job->rows = nullptr;
    if (!ok) {
        free(job->pixels);
        job->pixels = nullptr;
        return img_fail("Can't decode PNG");
    }
    return 1;
}

// State of one PNG write, reached through a pointer like PngReadJob. The row pointers lead into
// the caller's samples, so only the array itself is freed.
struct PngWriteJob {
    Stream* stream;
    png_structp png;
    png_infop info;
    png_bytep* rows;
    int w, h;
};

void img_png_write_fn(png_structp png, png_bytep data, size_t n) {
    Stream* s = static_cast<Stream*>(png_get_io_ptr(png));
    if (stream_write(s, data, n) != n) png_error(png, "short write");
}

void img_png_flush_fn(png_structp png) {
    Stream* s = static_cast<Stream*>(png_get_io_ptr(png));
    if (stream_flush(s) != 0) png_error(png, "flush failed");
}

int img_png_encode(PngWriteJob* job) {
    png_structp png = job->png;
    if (setjmp(png_jmpbuf(png))) return 0;
    png_set_write_fn(png, job->stream, img_png_write_fn, img_png_flush_fn);
    png_set_IHDR(png, job->info, png_uint_32(job->w), png_uint_32(job->h), 16, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The rows must be attached before png_write_png, which writes header, pixels and end in one
    // call.
    png_set_rows(png, job->info, job->rows);
    // PNG stores samples big-endian.
    png_write_png(png, job->info, img_host_little ? PNG_TRANSFORM_SWAP_ENDIAN : PNG_TRANSFORM_IDENTITY,
                  nullptr);
    return 1;
}

}  // namespace

int img_read_png_rgb_stream(Stream* s, unsigned char** pixels, int* w, int* h, int* channels) {
    PngReadJob job{};
    if (!img_png_read(s, &job)) return 0;
    // Built only after decoding has succeeded, outside the reach of libpng's jump; the buffer was
    // allocated with room for it.
    img_build_mip_chain(job.pixels, job.w, job.h, job.channels);
    *pixels = job.pixels;
    *w = job.w;
    *h = job.h;
    *channels = job.channels;
    return 1;
}

// The samples are in host byte order, without mip levels, and belong to the caller.
int img_read_png_gray16_stream(Stream* s, uint16_t** samples, int* w, int* h) {
    PngReadJob job{};
    job.gray16 = true;
    if (!img_png_read(s, &job)) return 0;
    *samples = reinterpret_cast<uint16_t*>(job.pixels);
    *w = job.w;
    *h = job.h;
    return 1;
}

int img_read_png_rgb(const char* path, unsigned char** pixels, int* w, int* h, int* channels) {
    Stream* s = stream_open(path, "rb");
    if (!s) return img_fail("Can't open '%s'", path);
    int ok = img_read_png_rgb_stream(s, pixels, w, h, channels);
    stream_close(s);
    return ok;
}

int img_read_png_gray16(const char* path, uint16_t** samples, int* w, int* h) {
    Stream* s = stream_open(path, "rb");
    if (!s) return img_fail("Can't open '%s'", path);
    int ok = img_read_png_gray16_stream(s, samples, w, h);
    stream_close(s);
    return ok;
}

int img_write_png_gray16_stream(Stream* s, const uint16_t* samples, int w, int h) {
    if (!samples || !img_size_ok(w, h)) return img_fail("Can't write a %d x %d PNG", w, h);
    PngWriteJob job{};
    job.stream = s;
    job.w = w;
    job.h = h;
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!job.png) return img_fail("Can't create a PNG writer");
    job.info = png_create_info_struct(job.png);
    int ok = 0;
    if (job.info) {
        job.rows = static_cast<png_bytep*>(xmalloc(sizeof(png_bytep) * size_t(h)));
        for (int y = 0; y < h; y++) {
            // libpng copies each row before swapping it, so the samples stay as they are.
            job.rows[y] = reinterpret_cast<png_bytep>(const_cast<uint16_t*>(samples + size_t(y) * size_t(w)));
        }
        ok = img_png_encode(&job);
    }
    png_destroy_write_struct(&job.png, job.info ? &job.info : nullptr);
    free(job.rows);
    return ok ? 1 : img_fail("Can't write PNG");
}

int img_write_png_gray16(const char* path, const uint16_t* samples, int w, int h) {
    // Checked before the open so that a bad call leaves the old file alone.
    if (!samples || !img_size_ok(w, h)) return img_fail("Can't write a %d x %d PNG", w, h);
    // The '~' keeps a numbered backup of an existing file and sends the new data to a temporary
    // one.
    Stream* s = stream_open(path, "~wb");
    if (!s) return img_fail("Can't open '%s'", path);
    if (!img_write_png_gray16_stream(s, samples, w, h)) {
        stream_discard(s);  // the old file stays
        return 0;
    }
    // The new file takes the old one's place only in this close, so its result decides whether the
    // write succeeded.
    if (!stream_close(s)) return img_fail("Can't write '%s'", path);
    return 1;
}

int img_load_rgba(const char* path, unsigned char** pixels, int* w, int* h) {
    int channels = 0;
    unsigned char* png = nullptr;
    int pw, ph;
    if (img_read_png_rgb(path, &png, &pw, &ph, &channels)) {
        // A PNG without alpha decodes but isn't accepted here. It is freed, and the second attempt
        // below then fails with the message that names the accepted kinds.
        if (channels == 4) {
            *pixels = png;
            *w = pw;
            *h = ph;
            return 1;
        }
        free(png);
    }
    // Opened afresh because the PNG attempt has already consumed the start of the first stream.
    Stream* s = stream_open(path, "rb");
    if (!s) return img_fail("Can't open '%s'", path);
    char token[16];
    int ok = 0;
    if (stream_scanf(s, "%15s", token) == 1 && (strcmp(token, "Z6") == 0 || strcmp(token, "Z7") == 0)) {
        ok = img_read_predictive(token, s, pixels, w, h, 4);
    } else {
        img_fail("'%s' is neither an RGBA PNG nor a Z6/Z7 image", path);
    }
    stream_close(s);
    return ok;
}
