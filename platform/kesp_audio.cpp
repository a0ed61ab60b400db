// Audio front end.  (No driver yet: the game runs silent.)
#include "platform/kesp_audio.h"

KespAudioDevice* kesp_audio_open(KespWindow*) { return nullptr; }
KespAudioDevice* kesp_audio_open_readback(KespWindow*, int, int) { return nullptr; }
void kesp_audio_close(KespAudioDevice*) {}
int kesp_audio_update(KespAudioDevice*) { return 1; }
unsigned char* kesp_audio_read(KespAudioDevice*) { return nullptr; }
KespVoice* kesp_sound_create(KespAudioDevice*, int, const unsigned char*, int) { return nullptr; }
KespVoice* kesp_sound_clone(KespVoice*) { return nullptr; }
void kesp_sound_free(KespVoice*) {}
int kesp_sound_play(KespVoice*) { return 0; }
int kesp_sound_stop(KespVoice*) { return 0; }
int kesp_sound_set_rate(KespVoice*, int) { return 0; }
int kesp_sound_set_volume(KespVoice*, int) { return 0; }
int kesp_sound_set_pan(KespVoice*, int) { return 0; }
int kesp_sound_set_loop(KespVoice*, int) { return 0; }
int kesp_sound_position(KespVoice*) { return 0; }
int kesp_sound_write(KespVoice*, int, const unsigned char*, int) { return 0; }
