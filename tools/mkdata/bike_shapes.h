// The collision shapes of the bike parts and the rider, fitted to the
// bodies of the bike table.
#pragma once
#include <string>

// Writes "generic_frame.shp", "generic_fork_upper.shp",
// "generic_fork_lower.shp", "generic_swingarm.shp", "front_wheel.shp",
// "rear_wheel.shp" and "generic_rider.shp" into out_dir.  A file that cannot
// be written ends the generator with a message and exit code 1.
void mkdata_bike_shapes(const std::string& out_dir);
