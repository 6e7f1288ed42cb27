// The race set-up and bike set-up values the race reset reads: menu rows
// with their initial values.  The menus draw and edit these very records and
// the settings file stores them; they live on the race side so that the race
// and its tests run without any menu.
#pragma once

// One choice out of a fixed list.
struct ChoiceRow {
    const char* label;
    const char* const* choices;
    int count;     // entries in choices
    int current;   // index of the shown choice, 0..count-1
    int rect[4];   // hit rectangle of the last drawing, client pixels
};

struct SliderRow {
    const char* label;
    double value, step, min, max;
    int rect[4];
    int bar_x0, bar_x1;  // client x of the knob at min and at max
};

struct TextRow {
    const char* label;
    int max_length;
    char* text;    // a 32-byte buffer of its own
    int caret;
    int rect[4];
};

inline constexpr int MENU_GATE_COUNT = 40;

extern const char* const menu_yes_no_choices[2];
extern const char* const menu_skill_choices[3];
extern const char* const menu_gate_choices[5];   // indexed by the GATE_* values
extern const char* const menu_bike_choices[13];  // the order of bike_models

// The track list has no entries until the main program fills it (display
// names as choices, main_track_folders[i] the folder of choice i).
extern ChoiceRow menu_track;
extern ChoiceRow menu_record;
extern ChoiceRow menu_skill;
extern SliderRow menu_minutes;
extern SliderRow menu_laps;
extern ChoiceRow menu_gates[MENU_GATE_COUNT];
extern ChoiceRow menu_bike;
extern TextRow menu_number;

// Folder names of the tracks behind menu_track's choices; NULL until the
// main program builds the track list.
extern const char* const* main_track_folders;

// A track list of the one folder folders[0] (folders ends with NULL), chosen:
// what the headless tools race on. The arrays must outlive the race.
void menu_values_one_track(const char* const* folders);
