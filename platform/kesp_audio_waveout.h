// The waveout audio driver: an SDL audio device in queue mode, fed by an audio
// thread of its own that mixes fragments ahead.  Reached through kesp_audio.h.
#pragma once

struct KespWindow;
struct KespAudioDevice;

KespAudioDevice* kesp_waveout_open(KespWindow* w);
void kesp_waveout_close(KespAudioDevice* d);
