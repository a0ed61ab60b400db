// The readback audio driver: mixes one block into memory per read, so that the
// game can record its sound ("--record-audio").  Reached through kesp_audio.h.
#pragma once

struct KespAudioDevice;

// Stereo unsigned 8-bit at rate Hz (>= 1), frames (>= 1) frames per read, "sound-channels"
// voices heard at once (default 16).  Null for a bad rate or frame count, no memory, or a device
// already open.
KespAudioDevice* kesp_readback_open(int rate, int frames);
