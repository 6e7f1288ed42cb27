#include "race/autopilot.h"

#include <cstdio>
#include <cstring>

#include "race/bike.h"

const AutopilotPersonality autopilot_personalities[AUTOPILOT_PERSONALITY_COUNT] = {
    {"empty", 0, 0, 0, 0, 0},
    {"pello", 0, 0, 1, 0.1f, 0.4f},
    {"zarvel", 2, 1, 10, 0.1f, 0.2f},
    {"quenn", 1, 0, 10, 0, 0.1f},
    {"tester", 3, 3, 1, 0.2f, 0.4f},
};

void autopilot_set_personality(Bike* bike, const char* name) {
    for (int i = 1; i < AUTOPILOT_PERSONALITY_COUNT; i++)
        if (name && std::strcmp(autopilot_personalities[i].name, name) == 0) {
            bike->personality = i;
            return;
        }
    std::fprintf(stderr, "auto pilot personality '%s' not found\n", name ? name : "(null)");
    bike->personality = 1;
}
