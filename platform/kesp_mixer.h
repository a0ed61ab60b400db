// The integer software mixer: mono 8-bit voices mixed by level into 8-bit output
// blocks.  The waveout and readback audio drivers call it for their voices.
#pragma once
#include <cstdint>

// Shared by a voice and its clones; the unsigned 8-bit samples (128 is silence)
// follow the record in the same allocation.
struct KespSampleBlock {
    int users;
    int length;  // frames
};
unsigned char* kesp_sample_block_data(KespSampleBlock* b);

struct KespMixerVoice;

// One channel of a voice in a level list.
struct KespMixerNode {
    KespMixerVoice* voice;
    KespMixerNode* next;
    KespMixerNode** prev;  // the previous node's next field or the list head; null while unlinked
    int pos;               // read position, frames from the block start
    uint32_t frac;         // phase fraction
    int level;             // 0..31
    int prev_level;        // the level used in the last block
};

enum {
    KESP_MIX_LOOP = 1,
    KESP_MIX_PLAYING = 2,
    KESP_MIX_STEREO = 4,
    KESP_MIX_RESTART = 8,
    KESP_MIX_FINISHED = 16,
};

struct KespMixerVoice {
    KespMixerNode node[2];  // left, right
    int base_rate;          // the device rate, Hz
    int rate;               // Hz
    int volume;             // 0..32767
    int pan;                // -32768..32767
    int flags;
    KespSampleBlock* block;
};

struct KespMixer {
    unsigned char* output;  // frames bytes, or frames * 2 interleaved on a stereo mixer
    int* left;              // accumulators, one per frame
    int* right;             // stereo only
    int voice_limit;
    int stereo;
    int rate;
    int frames;
};

// Row L (0..31) maps a sample to its signed contribution at level L.
const signed char* kesp_mixer_level_row(int level);

KespMixerVoice* kesp_mixer_voice_create(KespMixer* m, int frames, const unsigned char* samples, int rate);
KespMixerVoice* kesp_mixer_voice_clone(KespMixerVoice* v);
void kesp_mixer_voice_free(KespMixerVoice* v);
int kesp_mixer_voice_play(KespMixerVoice* v);
int kesp_mixer_voice_stop(KespMixerVoice* v);
int kesp_mixer_set_rate(KespMixerVoice* v, int hertz);
int kesp_mixer_set_volume(KespMixerVoice* v, int volume);
int kesp_mixer_set_pan(KespMixerVoice* v, int pan);
int kesp_mixer_set_loop(KespMixerVoice* v, int on);
int kesp_mixer_voice_position(KespMixerVoice* v);
int kesp_mixer_voice_write(KespMixerVoice* v, int count, const unsigned char* samples, int offset);
// Fills the mixer's output buffer with the next block of frames.
void kesp_mixer_mix(KespMixer* m);

// Copies count samples into a ring of length bytes starting at offset: only the
// last length samples of a longer write land, and the start is the non-negative
// remainder.  Returns the start; *skip gets how many leading samples were dropped.
int kesp_ring_write(unsigned char* ring, int length, int count, const unsigned char* samples, int offset, int* skip);
