// The bikes and riders the bike model table names, made in code: per model
// the frame, fork, swingarm and number-plate meshes and its skin, and the
// shared wheels, rider limbs, torso, helmet and their images.
#pragma once
#include <string>

// Writes every mesh (".zn") and texture (".ppm") that a row of the bike model
// table names into out_dir (collision shapes are bike_shapes.cpp's); 1 on
// success.  Every mesh sits on its body the way the bike drawing places it:
// origin at the body's rest position, limbs from their joint along -y.
int mkbike_write_all(const std::string& out_dir);
