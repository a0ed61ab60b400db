// The waveout audio driver: an SDL audio device in queue mode, fed by an audio
// thread of its own that mixes fragments ahead.  Reached through kesp_audio.h.
#pragma once

struct KespWindow;
struct KespAudioDevice;

// Opens the default SDL output: unsigned 8-bit at "sound-rate" Hz (4000..192000, else 22050),
// stereo unless the device is mono, "sound-channels" voices heard at once (default 16) and
// "sound-mixahead" ms (0..10000, else 125; kept to 1..32 fragments of 1/64 s) queued.  w may
// be null.  Null when already open, no device, or no memory, mutex or thread.
KespAudioDevice* kesp_waveout_open(KespWindow* w);
// Stops the audio thread and closes the device (none open: logged); voices not freed stay valid
// handles but silent.
void kesp_waveout_close(KespAudioDevice* d);
