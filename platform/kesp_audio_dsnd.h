// The dsnd audio driver: a buffer per voice with its own rate, volume and pan in
// hundredths of a decibel, mixed by a small buffer layer in an SDL audio
// callback.  Reached through kesp_audio.h.
#pragma once

struct KespWindow;
struct KespAudioDevice;
struct KespDsndVoice;

// Opens the default SDL output, asking 44100 Hz stereo signed 16-bit; w may be null.  Null when
// the driver already has a device or there is none to open.
KespAudioDevice* kesp_dsnd_open(KespWindow* w);
// Closes the device (none open: nothing); voices not freed stay valid handles but silent.
void kesp_dsnd_close(KespAudioDevice* d);

// A linear level 0..32767 (clamped) in hundredths of a decibel, -10000 (silence) .. 0.
int kesp_dsnd_level_to_db(int value);
// Sends the voice's stored volume and pan to its buffer; 1 when both took.
int kesp_dsnd_apply_volume(KespDsndVoice* v);
