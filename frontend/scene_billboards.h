// The scene's camera-facing quads: the track flaggers' pictures, the depth
// keys and byte radix sort of the billboards, the texture-run lookahead that
// saves texture switches without reordering overlapping quads, and drawing
// them in batches without depth writes.
#pragma once

// Billboards below this index are the roost clods, whose depth is taken at
// the middle of the clod.
enum { ROOST_BILLBOARDS = 2000 };

// The depth key of a point: floor((back . p + extra) * 1024 + 2^24), clamped
// to 0 .. 2^32 - 1 (a non-finite depth gives 0).
unsigned billboard_depth_key(const float back[3], const float p[3], float extra);

// Keys every drawable billboard (a texture, a colour alpha above 0, a finite
// foot point) into its sort word and writes the indices of those in front of
// the camera (key below the camera's) to order, far to near, ending with -1.
// order holds billboards.count + 1 ints.  Returns how many.
int billboard_sort_visible(const float camera[3], const float back[3], int* order);
// Stable four-pass byte radix sort of count indices by their billboards'
// sort words, ascending, in place.
void billboard_radix_sort(int* order, int count);
// Moves billboards sharing the texture of the one before them forward when
// they overlap none of those they pass, looking at most lookahead - 1 ahead;
// right is the unit horizontal right vector (not zero).  Lookahead 1 or
// less changes nothing.
void billboard_texture_lookahead(int* order, int count, int lookahead, const float camera[3],
                                 const float right[3]);
// Keys, sorts, reorders and draws the billboards for the camera; counts the
// billboards drawn and the texture switches in render_stats.
void billboards_draw(const float camera[3], const float back[3]);

// The pictures of the start flagger at race time t (seconds) with the signal
// at t0 and a walk of walk_time: 0..4 for its five textures.
int start_flagger_picture(float t, float t0, float walk_time);
// The finish flagger's picture 0..3 for the leader's laps.
int finish_flagger_picture(int leader_laps);
// The laps the finish flagger counts for a leader past gates timing gates.
int finish_flagger_laps(int leader_gates);
// Animates the start, finish and track flaggers for this frame (only on a
// track with lap entries).
void flaggers_animate();
