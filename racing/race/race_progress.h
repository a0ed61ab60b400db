// Race progress: gates and laps passed, the running order, standings and results.
#pragma once

struct Bike;

// The segment a bike is in after passing k lap-sequence entries.
int race_segment_index(int k);
// 1 when the bike has finished, latching its finished flag.
int bike_check_finished(Bike* b);
