// Bitmap fonts: glyph grids read from images whose cell corners carry pixels
// of a delimiter colour. All text of the game comes from font_main; the rider
// numbers on the plates are painted from the two digit fonts.
//
// A font image's pixel (0, 0) holds the delimiter colour D. The image is cut
// into horizontal bands: a band begins at row 0 and at every row whose
// column-0 pixel is D. Within a band a cell begins at column 0 and at every
// column whose pixel in the band's top row is D, and ends where the next one
// begins; the stretch from a band's last delimiter to the right edge is never
// given to a character (it only closes the band). Cells go to the characters
// in order, left to right, band after band, starting again at the first band
// when the image runs out of cells.
//
// Without a current GL context the files are still read and checked and the
// ratios are there for measuring; the main font then gets a texture handle
// that never reaches GL (see resources/tex.h).
#pragma once

// Width / height of a glyph with no cell (and of every glyph of an empty font).
inline constexpr float FONT_DEFAULT_RATIO = 2.0f / 3.0f;

struct Font {
    int texture;                // GL texture name, 0 = none
    unsigned char* pixels;      // RGBA with mip chain (kept only by the digit fonts), or NULL
    int width, height;          // image size in pixels
    float box[256][4];          // left, top, right, bottom as fractions of width and height
    float ratio[256];           // cell width / cell height
};

extern Font font_main;              // "@font.png": '!' to '~'
extern Font font_digits;            // "@numbers.png": "0123456789"
extern Font font_digits_condensed;  // "@numbers-condensed.png": "0123456789"

// Loads the three fonts. The main font's pixels become its texture and are
// released; the digit fonts keep their pixels. A font whose image can't be
// read stays empty (its text doesn't show); a message names the file.
void font_load_all();

// Reads the image at path (an "@" data path or a plain one) and gives its
// cells to the characters of the list in order. Returns non-zero when the
// image was read; on failure prints why and leaves the font empty (no
// texture, no pixels, every box 0, every ratio FONT_DEFAULT_RATIO). Whatever
// the font held before is released first. The space gets the ratio of '-'.
int font_load_glyph_grid(Font* font, const char* path, const char* characters);

// Releases what the font holds and empties it as above.
void font_clear(Font* font);
