// Racing lines learned per timing-gate segment and skill level.
#pragma once

// One point of a recorded path, taken every 32 ticks: the frame body's
// position (feet), its speed (feet per second, negative while neither wheel
// touches the ground) and its lean angle (radians).
struct PathSample {
    float x, y, z;
    float speed;
    float lean;
};

// One learned line of one segment.  A sample count of 0 marks an empty slot.
struct AutopilotLine {
    PathSample* samples;  // owned
    int sample_count;
    int segment_ticks;
    int two_segment_ticks;
    int runs;
    int best_segment_ticks;
    int best_two_segment_ticks;
    int segment_ticks_sum;
    int two_segment_ticks_sum;
    int fails;
    int last_picked_tick;
    int id;  // unique within a track load; 0 = none
};

enum { LINE_TICKS_UNSET = 1000000 };

// Frees the line's samples and makes it an empty slot.
void lines_line_reset(AutopilotLine* line);

struct Bike;

// Saves the lines of the loaded skill level, if any were loaded, and clears the table.
void lines_save_loaded();
// Makes skill (0 novice, 1 amateur, 2 expert) the loaded level and reads its
// lines file from the track folder into the line table.
void lines_load(int skill);
// Prunes crowded segments and computes the three chains.
void lines_analyze();

// Learning, driven by the race progress of each bike:
// a path sample every 32 ticks (bikes without a robot personality);
void lines_sample_path(Bike* b);
// a robot that went down charges its current line with a failure;
void lines_charge_failure(Bike* b);
// a gate crossed while down marks the current sample parity disturbed;
void lines_mark_disturbed(Bike* b);
// at a segment boundary entry e: a robot's line gets its credit or failure,
// any other bike's recorded segment is judged (skipped: nothing crossed
// between).
void lines_robot_credit(Bike* b, int e);
void lines_judge_segment(Bike* b, int e);
