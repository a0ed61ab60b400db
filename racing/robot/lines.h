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

// Saves the lines of the loaded skill level, if any were loaded, and clears the table.
void lines_save_loaded();
