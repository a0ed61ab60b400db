// Points series: championships of events on chosen tracks against a fixed
// field of robot riders, each ".series" file with its saved results in
// "<file>_standings" in the home folder.
#pragma once

enum { SERIES_RIDERS_MAX = 40, SERIES_EVENTS_MAX = 1000, SERIES_ROW_MAX = 20 };

struct SeriesEvent {
    const char* name;  // interned
    int track;         // index into the track list
    int minutes;       // 0 makes a lap race
    int laps;
    int points[SERIES_RIDERS_MAX];        // by finishing position
    int round_points[SERIES_RIDERS_MAX];  // by round position; [0] == 0: no round ends here
    int finish[SERIES_RIDERS_MAX];        // per rider 0..N: position, N = not placed
    int standing[SERIES_RIDERS_MAX];      // per rider: round position when a round ends here
};

struct SeriesDef {
    const char* name;  // interned
    char* standings_path;  // owned: "@<file>_standings"
    int event_count;
    SeriesEvent* events;  // owned
    int events_done;
    int robot_skill;  // 0 Novice, 1 Amateur, 2 Expert
    int rider_count;  // N robots; the player is rider N
    int numbers[SERIES_RIDERS_MAX];
};

extern SeriesDef* series_list;
extern int series_count;
// The event the series menu started, -1 when none is running.
extern int series_running, series_running_event;
// The first series names, for the series list screen.
extern const char* series_rows[SERIES_ROW_MAX];

// Loads every ".series" data file and its standings; 1.
int series_load_all();
// Records the result of the running series event (the final order when the
// race has ended, else the running order) and rewrites its standings file.
void series_record_event();
// Frees every series.
void series_free_all();

// One series file read from f (name: its data file name, for the standings
// path); 1 and *out filled, or 0 for a malformed file.  Loading and the fuzz
// target use it.
struct VFile;
int series_read(VFile* f, const char* name, SeriesDef* out);
// Reads a standings file into the series: events done and finishes.
void series_read_standings(VFile* f, SeriesDef* s);
// The round standings of the events done.
void series_compute_rounds(SeriesDef* s);
// A series' points: the sum over its rounds of round points[standing].
int series_rider_points(const SeriesDef* s, int rider);
void series_def_free(SeriesDef* s);
