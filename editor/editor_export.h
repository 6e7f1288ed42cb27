// The editor's scene export for the POV-Ray ray tracer: "track.pov" in the
// track folder declares the objects statues, billboards and ground for a
// scene of the user's own to include.
#pragma once
#include <string>

// Writes "track.pov" with a numbered backup of the previous file; nothing
// when the file cannot be opened.
void editor_export_pov(void);
// The macro name a billboard texture's file name becomes: "@roost.png" ->
// "roost", "@trees/oak-2.png" -> "_oak_2", "3d.png" -> "_3d".
std::string editor_pov_identifier(const char* name);
