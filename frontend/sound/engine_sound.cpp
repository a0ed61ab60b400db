// Engine sound.  (Not built yet: no voice is made.)
#include "frontend/sound/engine_sound.h"

#include "platform/kesp_audio.h"

KespVoice* engine_voice[RACE_SLOTS];
float engine_gain[RACE_SLOTS];

void engine_sound_setup(int slot, const char*) { engine_gain[slot] = 1.0f; }
void engine_sound_free(int slot)
{
    if (engine_voice[slot]) kesp_sound_free(engine_voice[slot]);
    engine_voice[slot] = nullptr;
}
void engine_sound_update(int, float) {}
void engine_sound_free_tables() {}
