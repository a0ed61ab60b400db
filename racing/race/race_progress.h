// Race progress: which timing gates each bike has passed and when, laps and
// the finish, the running order, the end of the race with its cut-track
// penalties and final order, and the race summary "results.txt".
//
// The lap sequence: the first-lap list's f entries, then the normal lap's n
// entries again for every later lap.  Entry k of the race is list position k
// below f, else f + (k - f) mod n; entry f - 1 + m*n ends lap m + 1.  A track
// whose normal lap is empty has one lap only.
#pragma once

struct Bike;

// The per-tick progress of one bike: down detection, the gate scan and a
// crossing, laps and the finish, and the standings after a crossing.
void race_progress_step(Bike* b);
// Rebuilds the running order, sets the lap targets of a timed race, and at
// the race's end makes the final order, writes "results.txt" and records a
// series event.  Nothing once the race has finished.
void race_update_standings();
// heap_sort order of RaceOrderEntry: more gates, then the earlier time, then
// the lower slot.
int race_order_cmp(const void* a, const void* b);
// Average ticks the riders of the running order took from entry from to entry
// to (60 seconds when nobody rode it).  The bike is not used.
int race_avg_section_time(Bike* b, int from, int to);
// The segment a bike is in after passing k entries (grows over the laps).
int race_segment_index(int k);
// List position of lap-sequence entry k, and whether entry k ends a lap.
int race_list_position(int k);
int race_is_lap_end(int k);
// The entry that ends lap m (m >= 1); 0 for m <= 0.
int race_lap_end_entry(int m);

int bike_get_gates_passed(const Bike* b);
// -1 when i is out of range or not stored.
int bike_get_gate_tick(const Bike* b, int i);
// Grows the tick array with -1 cells up to i and stores tick there.
void bike_set_gate_tick(Bike* b, int i, int tick);
// Cuts the progress back to k entries; the finished flag goes when k is below
// the entries passed.
void bike_reset_progress(Bike* b, int k);
// Laps completed.
int bike_lap_and_gate(const Bike* b);
// Seconds of a completed lap (lap < 0: the last one); 0 when not complete.
float bike_lap_time(const Bike* b, int lap);
// 1 when the bike has finished, latching its finished flag.
int bike_check_finished(Bike* b);
// Entries passed within the current lap.
int bike_lap_entry(const Bike* b);
// The cut-track penalty in ticks a bike has earned by skipping gates faster
// than the riders' average (before any of it is taken as laps).
int race_cut_penalty(const Bike* b);
// The best lap of a bike (2 or later; 0 when it completed fewer than 2 laps).
int race_best_lap(const Bike* b);

// Writes "results.txt" for the final order; 0 when it cannot be written (the
// old file stays).
int race_write_results();
