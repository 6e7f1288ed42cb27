// The auto pilot of the robots.  So far: the personality table and choosing
// a robot's personality by name; the line choice, start and recovery join
// this module.
#pragma once

struct Bike;

struct AutopilotPersonality {
    const char* name;
    int near_strategy;
    int far_strategy;
    float lead_threshold;  // seconds
    float reaction_min;    // seconds
    float reaction_max;    // seconds
};

enum { AUTOPILOT_PERSONALITY_COUNT = 5 };

// Row 0 ("empty") stands for a rider who is not a robot.
extern const AutopilotPersonality autopilot_personalities[AUTOPILOT_PERSONALITY_COUNT];

// Stores the index of the first of rows 1 to 4 named name; otherwise prints
// "auto pilot personality '%s' not found\n" and stores 1.
void autopilot_set_personality(Bike* bike, const char* name);
