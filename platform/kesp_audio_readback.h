// The readback audio driver: mixes one block into memory per read, so that the
// game can record its sound ("--record-audio").  Reached through kesp_audio.h.
#pragma once

struct KespAudioDevice;

KespAudioDevice* kesp_readback_open(int rate, int frames);
