// The auto pilot of the robots: the personalities, and each tick the robot's
// own line (advancing along it, choosing and splicing the cached line of the
// coming segment), the race start (throttle blips, reaction delay, clutch
// launch), the stop without a line and the recovery of a stuck robot.
// Riding along the line is autopilot_drive (race/autopilot_drive.h).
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

// Robots stood back on their lines as a last resort since the program
// started.
extern int autopilot_put_backs;

// One tick of a robot (nothing for personality 0): sets its control inputs,
// gear and assists and may push its frame and front wheel.
void autopilot_think(Bike* bike);
// Chooses the cached line of the robot's next segment and splices it onto
// its own line (part of autopilot_think, when the line runs short).
void autopilot_choose_line(Bike* bike);
