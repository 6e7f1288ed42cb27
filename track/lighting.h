// Lighting of the current track: the sun's direction and colour, the ambient
// colour, the sky box faces and the environment texture of reflective parts.
#pragma once

extern float lighting_sun_vector[3];   // toward the sun; unit length after a file was read
extern float lighting_sun_color[3];
extern float lighting_ambient[3];
extern int lighting_sky_textures[5];   // north, east, south, west, up
extern int lighting_env_texture;

// Reads the "lighting" file at path; a missing file keeps the defaults and
// loads no texture.
void lighting_load(const char* path);
