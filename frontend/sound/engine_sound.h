// Engine sound synthesis: one voice per rider slot.
#pragma once
#include "racing/race/race.h"

struct KespVoice;

extern KespVoice* engine_voice[RACE_SLOTS];

// Sets up the slot's engine sound for a bike with these bike graphics.
void engine_sound_setup(int slot, const char* bike_graphics);
// Frees the slot's voice (its bike is going).
void engine_sound_free(int slot);
// The slot's gain: demo playback mutes a rider whose frame was not read.
extern float engine_gain[RACE_SLOTS];
void engine_sound_update(int slot, float volume);
void engine_sound_free_tables();
