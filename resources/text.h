// Text measured and drawn in text units: a line is one unit high and each
// glyph of the main font as wide as its ratio (resources/font.h). Callers
// scale the units into their plane. Layout starts at (0, 0) for the bottom
// left of the first line:
//   '\t'  to the next tab stop strictly after x (stops every 8 space widths)
//   '\n'  x = 0, and the next line starts one unit lower
//   '\r'  x = 0
//   ' '   advances by the space width (the width of '-'), draws nothing
//   other a glyph quad of its ratio; a code without a cell draws an empty
//         quad and advances by 2/3
#pragma once

// Width of the text's last line in text units; 0 for an empty text (or NULL).
float text_width(const char* text);

// Draws the text with the main font at the current GL transform, leaving
// blending (source alpha, one minus source alpha) and 2D texturing (modulate)
// on. Nothing without the main font's texture or without a current context.
void text_draw_color(float r, float g, float b, float a, const char* text);
void text_draw(const char* text);  // opaque white
// The text in (0, 0, 0, 0.5) moved by (1/16, -1/16), then in the colour.
void text_draw_shadow_color(float r, float g, float b, float a, const char* text);
void text_draw_shadow(const char* text);  // opaque white

// Paints the text's characters, centred, from the digit font into the RGBA
// image of w x h (the number plates). The text switches to the condensed
// digits when it is wider than 9/8 of the image. Glyphs are clipped at the
// image edges; each blends like GL's source-alpha blending on all four
// channels. Nothing without digit font pixels.
void text_draw_to_image(unsigned char* rgba, int w, int h, float r, float g, float b, float a, const char* text);
