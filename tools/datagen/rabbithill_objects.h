// The course of the default track "rabbithill" as the data generator writes it
// into "timing_gates": the starting gates, the checkpoints along the lap and the
// two lap lists; and how many billboards and statues dress the track.  Header
// only, so that a game test can hold the loaded track against what was meant.
#pragma once
#include <cmath>

#include "tools/datagen/rabbithill_ground.h"

namespace rabbithill {

// Checkpoints every lap_length() / CHECKPOINTS feet along the centreline (about
// 80 ft), but for the last one (below); checkpoint 0 is the start/finish line.
constexpr int CHECKPOINTS = 32;
// The first lap runs from the starting gates over the start/finish line, round
// the whole lap and over the line again; every later lap is checkpoints 1 .. 31
// and then the line.  A lap ends at the last entry of its list, so the line
// comes last, and the checkpoint before it is where a time trial restarts.
constexpr int FIRST_LAP_ENTRIES = CHECKPOINTS + 1;
constexpr int NORMAL_LAP_ENTRIES = CHECKPOINTS;
// Racing-line segments begin at the line and at every even checkpoint, so a
// segment is about 160 ft long; odd checkpoints are passed as 100000 + index.
constexpr int NO_SEGMENT = 100000;
constexpr int FIRST_LAP_SEGMENTS = CHECKPOINTS / 2 + 1;
constexpr int NORMAL_LAP_SEGMENTS = CHECKPOINTS / 2;
// How far a checkpoint reaches beyond the track's edge.
constexpr float CHECKPOINT_MARGIN = 4.0f;

// Records of the "billboards" and "statues" files (the loaded statue list also
// holds one statue per starting gate, in front of it).
constexpr int BILLBOARDS = 88;
constexpr int STATUES = 47;

// Values the loader reads with "%f" and the editor writes back with "%f": a
// multiple of 1/64 prints exactly, so a load and a save give the same text.
inline float on_grid(float v) { return std::round(v * 64.0f) / 64.0f + 0.0f; }

struct Checkpoint {
    float x, y, z;  // centre, on the ground
    float dx, dz;   // direction of travel (unit)
    float radius;   // half the track's width there, plus the margin
};

// The last checkpoint sits on the start straight this far before the line:
// a time trial restarts there, facing down the straight, with a short run-up.
constexpr float TIME_TRIAL_RUN_UP = 25.0f;

inline Checkpoint checkpoint(int i)
{
    float s = i == CHECKPOINTS - 1 ? lap_length() - TIME_TRIAL_RUN_UP : i * lap_length() / CHECKPOINTS;
    Checkpoint c{};
    lap_at(s, &c.x, &c.z, &c.dx, &c.dz);
    c.x = on_grid(c.x);
    c.z = on_grid(c.z);
    c.y = on_grid(detail::height_at(c.x, c.z));
    c.dx += 0.0f;
    c.dz += 0.0f;
    c.radius = on_grid(half_width_at(s) + CHECKPOINT_MARGIN);
    return c;
}

// Lap-list entry k of the first lap and of a later lap.
inline int first_lap_entry(int k)
{
    if (k == 0 || k == FIRST_LAP_ENTRIES - 1) return 0;
    return k % 2 == 0 ? k : NO_SEGMENT + k;
}
inline int normal_lap_entry(int k)
{
    int gate = (k + 1) % CHECKPOINTS;
    return gate == 0 || gate % 2 == 0 ? gate : NO_SEGMENT + gate;
}

}  // namespace rabbithill
