/*
 * Supplies the choice tables and start values of the set-up rows. A row's current is an index into
 * its table, so the order of a table fixes what each number means. race_reset and its helpers read
 * the rows straight from here.
 */
#include "race/menu_values.h"

const char* const menu_yes_no_choices[2] = {"No", "Yes"};
const char* const menu_skill_choices[3] = {"Novice", "Amateur", "Expert"};
const char* const menu_gate_choices[5] = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};
const char* const menu_bike_choices[13] = {
    "crf250",       "kx250f",       "rmz250",       "yz250f",       "cr125",
    "kx125",        "rm125",        "yz125",        "crf250(2007)", "kx250f(2007)",
    "rmz250(2007)", "yz250f(2007)", "yz250f_se(2006)",
};

// With count 0, wanted_track finds no valid choice and keeps the current track_name.
ChoiceRow menu_track = {"Track - ", nullptr, 0, 0, {}};
ChoiceRow menu_record = {"Record Demo - ", menu_yes_no_choices, 2, 0, {}};
ChoiceRow menu_skill = {"Robot Skill - ", menu_skill_choices, 3, 0, {}};
SliderRow menu_minutes = {"Minutes - ", 0, 1, 0, 60, {}, 0, 0};
SliderRow menu_laps = {"Laps - ", 5, 1, 0, 50, {}, 0, 0};
ChoiceRow menu_bike = {"Bike - ", menu_bike_choices, 13, 0, {}};

namespace {

char number_text[32] = "148";

// The literals join around #n: GATE_ROW(20, 1) gives the label "Gate 20 - " and choice 1, "Human".
#define GATE_ROW(n, choice) {"Gate " #n " - ", menu_gate_choices, 5, choice, {}}

}  // namespace

TextRow menu_number = {"Number - ", 3, number_text, 0, {}};

// Gate 20 holds the human, gates 18, 19, 21, 22 and 23 robots.
ChoiceRow menu_gates[MENU_GATE_COUNT] = {
    GATE_ROW(1, 0),  GATE_ROW(2, 0),  GATE_ROW(3, 0),  GATE_ROW(4, 0),  GATE_ROW(5, 0),
    GATE_ROW(6, 0),  GATE_ROW(7, 0),  GATE_ROW(8, 0),  GATE_ROW(9, 0),  GATE_ROW(10, 0),
    GATE_ROW(11, 0), GATE_ROW(12, 0), GATE_ROW(13, 0), GATE_ROW(14, 0), GATE_ROW(15, 0),
    GATE_ROW(16, 0), GATE_ROW(17, 0), GATE_ROW(18, 2), GATE_ROW(19, 2), GATE_ROW(20, 1),
    GATE_ROW(21, 2), GATE_ROW(22, 2), GATE_ROW(23, 2), GATE_ROW(24, 0), GATE_ROW(25, 0),
    GATE_ROW(26, 0), GATE_ROW(27, 0), GATE_ROW(28, 0), GATE_ROW(29, 0), GATE_ROW(30, 0),
    GATE_ROW(31, 0), GATE_ROW(32, 0), GATE_ROW(33, 0), GATE_ROW(34, 0), GATE_ROW(35, 0),
    GATE_ROW(36, 0), GATE_ROW(37, 0), GATE_ROW(38, 0), GATE_ROW(39, 0), GATE_ROW(40, 0),
};

const char* const* main_track_folders = nullptr;

// Keeps the pointers only. The folder names serve as the shown choices too, and current 0 makes
// wanted_track return folders[0].
void menu_values_one_track(const char* const* folders) {
    main_track_folders = folders;
    menu_track.choices = folders;
    menu_track.count = 1;
    menu_track.current = 0;
}
