// Racing lines learned per timing-gate segment and skill level: the line
// table's records, the learning from ridden laps, the score and eviction, the
// "ct03" lines files, the pruning of crowded segments and the chains of lines
// over a lap that the robots prefer.
#pragma once

struct VFile;
struct Bike;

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

enum {
    LINE_TICKS_UNSET = 1000000,
    // A record claiming more samples than this is damaged (a lap segment of
    // hours), and never reaches the allocator.
    LINE_SAMPLES_MAX = 100000,
    // The chains kept per track: modes 0, 1 and 2.  Mode 3 (exploring) is
    // only the tester's.
    LINE_CHAIN_MODES = 3,
    LINE_MODE_EXPLORE = 3,
    // A chain cost no line can reach.
    LINE_CHAIN_UNREACHABLE = 100000000,
    // The predecessor of a state that has none.
    LINE_CHAIN_NONE = 45
};

// Frees the line's samples and makes it an empty slot.
void lines_line_reset(AutopilotLine* line);

// The skill whose lines are in the table (0 novice, 1 amateur, 2 expert),
// -1 when none has been read since the track load.
extern int lines_skill;
// "lines_novice", "lines_amateur", "lines_expert"; null for another skill.
const char* lines_file_name(int skill);

// The row of lap segment s (first-lap rows first, then the normal lap
// repeating); -1 without a table or for a negative s.
int lines_row_of_segment(int s);
// The 45 lines of a row, null without a table or for a row outside it.
AutopilotLine* lines_row(int row);

// Empties every line of the table (samples freed, statistics reset).
void lines_clear_table();
// Writes the table into the track folder's file of that name (the home
// folder's copy); nothing when learning is off ("--nolearn") or without a table.
void lines_save(const char* file_name);
// Reads the track folder's lines file of that name into the emptied table: a
// missing file, another segment count or a damaged file leave it (partly) empty.
void lines_load(const char* file_name);
// The table as a lines file, over an open file; 1 when every write worked.
int lines_write_file(VFile* f);
// Reads a lines file over an open file into the emptied table (name is for
// the log).  A file for another segment count is ignored; one with more rows
// than the table has, or a record with more samples than its count, is
// refused whole: the table is left empty and the refusal logged.  1 when read.
int lines_read_file(VFile* f, const char* name);
// Reads one record into an empty line, or reads and drops it when line is
// null.  1 when the whole record read, 0 when it is damaged (the line stays
// empty).
int lines_read_line(VFile* f, AutopilotLine* line);

// The expected two-segment ticks of a line, failures priced.
int lines_score(const AutopilotLine* line);
// Index (0..44) of the line a full row gives up.
int lines_pick_evict(int row);
// Thins the first-lap rows of more than 43 lines.
void lines_prune();
// Computes the three chains (nothing without a table).
void lines_analyze();

// What a line costs in a chain of mode 0..3 (integer ticks).
int lines_line_cost(const AutopilotLine* line, int mode);
// Whether line j of the next row can follow line i.
int lines_can_follow(const AutopilotLine* i, const AutopilotLine* j);
// The centre of the circle through three samples in the x-z plane (height of
// the first); a point far along the first step's perpendicular bisector for
// nearly collinear samples.
void lines_circle_centre(const PathSample* a, const PathSample* b, const PathSample* c, float centre[3]);
// The best chains over the segments first .. first + segments - 1 (segments
// >= 1): cost[f][n] is the cheapest chain that takes line f in the first
// row and can be followed by line n of the row after the last.  pred, when
// not null, holds segments blocks of 45 x 45 predecessors (block i, [f][n]:
// the line of row first + i chosen before n; LINE_CHAIN_NONE when none).
void lines_chain_search(int first_segment, int segments, int mode, long long cost[45][45], unsigned char* pred);

// Learning, driven by the race progress of each bike:
// a path sample every 32 ticks (bikes without a robot personality);
void lines_sample_path(Bike* b);
// a gate crossed while down marks the current sample parity disturbed;
void lines_mark_disturbed(Bike* b);
// a bike without a robot personality crossing boundary entry e as its next
// entry: its recorded segment is judged and may become a line;
void lines_judge_segment(Bike* b, int e);
// a robot crossing boundary entry e: its line gets its credit or a failure;
void lines_robot_credit(Bike* b, int e);
// a robot's line of segment s is charged with a failure;
void lines_robot_failure(Bike* b, int s);
// a robot that just went down is charged for its segment (and the one
// before, when it entered this one under a second ago).
void lines_charge_failure(Bike* b);
