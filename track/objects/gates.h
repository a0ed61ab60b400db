// The course of the loaded track: its timing gates, the start gates where the
// riders line up, the first-lap and normal-lap lists, and the racing-line
// tables whose size the lap lists decide.  The track load reads
// "timing_gates", the editor writes it, the race, robots and renderer read it.
#pragma once

struct AutopilotLine;
struct VFile;

enum {
    GATES_MAX = 256,
    START_GATES_MAX = 40,
    LAP_ENTRIES_MAX = 256,
    LINES_PER_SEGMENT = 45,
    // A lap entry of this plus g names gate g as passed without beginning a
    // racing-line segment; entries below it begin one.
    LAP_PASS_MARK = 100000
};

struct TimingGate {
    float center[3];
    float direction[3];
    float radius;
    int mark;  // written by the renderer while drawing
};

struct StartGate {
    float position[3];
    float angle;  // heading, -pi..pi
    int statue;   // index of its start-gate statue
};

extern TimingGate* timing_gates;
extern int timing_gate_count;
// The first-lap entries followed by the normal-lap entries.
extern int* lap_list;
extern int first_lap_count, normal_lap_count;
extern int first_lap_segments, normal_lap_segments;
extern StartGate start_gates[START_GATES_MAX];
extern int start_gate_count;
// (first_lap_segments + normal_lap_segments) rows of LINES_PER_SEGMENT lines,
// first-lap rows first; null without gates.
extern AutopilotLine* line_table;
// Three arrays of one int per row, one after the other.
extern int* line_chains;
extern int line_id_counter;

inline int line_table_rows() { return first_lap_segments + normal_lap_segments; }

// Reads "timing_gates" at path and replaces the course; a missing or broken
// file leaves no gates.  Start gates add their statues.
void gates_file_load(const char* path);
// The same over an open file.
void gates_file_read(VFile* f);
// Writes "timing_gates" into the current track's folder; 1, or 0 when it
// cannot be written.
int gates_file_save();
// Frees the gates, the lap list and the racing-line tables.
void gates_free();
