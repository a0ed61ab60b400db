// The packed state of one bike and its rider for one tick, as demos store it
// and the race server relays it, and the received states of the other riders.
#pragma once
#include "racing/race/race.h"

struct Bike;

// Version 5 frames are 39 bytes; version 4 (old demos, read only) 26.
enum { BIKESTATE_FRAME_BYTES = 39, BIKESTATE_V4_FRAME_BYTES = 26 };

struct BikeStateFrame {
    unsigned char bytes[BIKESTATE_FRAME_BYTES];
};

// The version-5 frame of a bike as it is now.
void bikestate_encode(const Bike* b, unsigned char out[BIKESTATE_FRAME_BYTES]);
// Poses a bike from a frame: version 4 takes the old layout, anything else the
// current one.  With ticks > 0 (and the race past its first tick) the bodies'
// velocities come from the change since the previous pose over that many ticks.
void bikestate_decode(Bike* b, const unsigned char* frame, int version, int ticks);
// The frame between a (t = 0) and b (t = 1); t is not clamped.
void bikestate_lerp(unsigned char out[BIKESTATE_FRAME_BYTES], const unsigned char* a, const unsigned char* b, float t);

// Per slot the last 128 received states: ticks (-1 for an empty entry), frames,
// and the index of the newest entry.
enum { NET_HISTORY_TICKS = 128 };
struct NetStateHistory {
    int tick[NET_HISTORY_TICKS];
    unsigned char frame[NET_HISTORY_TICKS][BIKESTATE_FRAME_BYTES];
    int newest;
};
extern NetStateHistory net_state_history[RACE_SLOTS];
// Empties one history (every tick -1, newest 0).
void net_history_clear(NetStateHistory* h);
void net_history_clear_all();
// Stores a received state as the newest; a repeat of the newest tick is ignored.
void net_history_push(NetStateHistory* h, int tick, const unsigned char frame[BIKESTATE_FRAME_BYTES]);
// The state of the rider in a slot for a tick, interpolated between received
// states; without a usable one the live bike's own state, or zeros for an
// empty slot.
void net_state_at(int slot, unsigned char out[BIKESTATE_FRAME_BYTES], int tick);
