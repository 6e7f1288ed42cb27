// The game's fonts, drawn from the stroke outlines in fonts.cpp: "font.png"
// (every printable character but the space, white on clear) and the number
// plate digits "numbers.png" and "numbers-condensed.png" (black on clear).
#pragma once
#include <string>

// Writes the three font images under out_dir; 1 on success.
int mkfont_write_all(const std::string& out_dir);
