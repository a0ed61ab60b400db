// The packed state of one bike for one tick, as demos store it and the
// server relays it.
#pragma once

struct Bike;

enum { BIKESTATE_FRAME_BYTES = 39 };

// Applies a frame of the given version to a bike, ticks after the previous one.
void bikestate_decode(Bike* b, const unsigned char* frame, int version, int ticks);
// The received state of a slot for a tick; null when none is held.
const unsigned char* net_state_at(int slot, int tick);
