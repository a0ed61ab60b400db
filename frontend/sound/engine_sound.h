// Engine sound synthesis: one voice per rider slot.
#pragma once

struct KespVoice;

extern KespVoice* engine_voice[40];

void engine_sound_update(int slot, float volume);
void engine_sound_free_tables();
