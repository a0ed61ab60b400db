// Engine sound.  (Not built yet.)
#include "frontend/sound/engine_sound.h"

KespVoice* engine_voice[RACE_SLOTS];

void engine_sound_update(int, float) {}
void engine_sound_free_tables() {}
