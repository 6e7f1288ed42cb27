// The HUD's pictures: the tachometer dial "tach.png" (0 to 16000 rpm over
// 270 degrees clockwise from the lower left, red from 13000), the gear atlas
// "shifter.png" (3 x 3 cells, gear index g at column g mod 3, row g div 3,
// showing g + 1) and the pit board "pitboard.png" (a white board with a
// black frame over the texture's rows 3/16 to 7/8).
#pragma once
#include <string>

// Writes the three images into out_dir; 1 on success.
int mkhud_write_all(const std::string& out_dir);
