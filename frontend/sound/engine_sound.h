// Engine sound synthesis: one voice per rider slot.
#pragma once
#include "racing/race/race.h"

struct KespVoice;

extern KespVoice* engine_voice[RACE_SLOTS];

void engine_sound_update(int slot, float volume);
void engine_sound_free_tables();
