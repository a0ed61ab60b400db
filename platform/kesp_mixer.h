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
// The samples of a block: length bytes, mono unsigned 8-bit.
unsigned char* kesp_sample_block_data(KespSampleBlock* b);

struct KespMixer;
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
    KespMixer* mixer;       // the mixer that plays it; null once that mixer has closed
    KespMixerVoice* next;   // in the mixer's list of all its voices
    KespMixerVoice** prev;  // the previous voice's next field or the list head
    int base_rate;          // the device rate, Hz
    int rate;               // Hz
    int volume;             // 0..32767
    int pan;                // -32768..32767
    int flags;
    KespSampleBlock* block;
};

// The driver fills in the first seven fields; the lists start empty.  Free the
// voices or call kesp_mixer_close before the record goes away.
struct KespMixer {
    unsigned char* output;  // frames bytes, or frames * 2 interleaved on a stereo mixer
    int* left;              // accumulators, one per frame
    int* right;             // stereo only
    int voice_limit;        // channels mixed per block, loudest first
    int stereo;
    int rate;               // Hz
    int frames;
    KespMixerNode* levels[2][32] = {};  // playing nodes by channel (left, right) and level
    KespMixerVoice* voices = nullptr;   // every voice made on this mixer and not yet freed
};

// Row L (0..31, taken modulo 32) maps an unsigned sample to its signed contribution at level L.
const signed char* kesp_mixer_level_row(int level);

// A stopped voice of frames samples (mono unsigned 8-bit) recorded at rate Hz, 0 = m's rate; the
// samples are copied, resampled to m's rate.  Null for frames <= 0, no samples, a rate below 0 or
// one that leaves no frames, or no memory.  Volume 32767, pan 0, not looping.
KespMixerVoice* kesp_mixer_voice_create(KespMixer* m, int frames, const unsigned char* samples, int rate);
// A stopped voice sharing v's samples, with its rate, volume, pan and loop.  Null when v is null,
// its mixer has closed, or no memory.
KespMixerVoice* kesp_mixer_voice_clone(KespMixerVoice* v);
// Stops and frees v (null is ignored); safe after its mixer has closed.
void kesp_mixer_voice_free(KespMixerVoice* v);
// Plays v from its first sample at the next block, restarting it if playing.  1, or 0 once its
// mixer has closed.
int kesp_mixer_voice_play(KespMixerVoice* v);
// Ends v at the next block.  Always 1.
int kesp_mixer_voice_stop(KespMixerVoice* v);
// Playback rate in Hz (the device rate plays the samples at their recorded speed); below 0 is
// taken as 0, which holds the read position still.  Always 1.
int kesp_mixer_set_rate(KespMixerVoice* v, int hertz);
// Volume 0 (silent) .. 32767 (full), clamped.  The new level waits for a zero crossing.  Always 1.
int kesp_mixer_set_volume(KespMixerVoice* v, int volume);
// Pan -32768 (left only) .. 32767 (right only), clamped; a mono mixer keeps -32768.  Always 1.
int kesp_mixer_set_pan(KespMixerVoice* v, int pan);
// Loops the samples when on is non-zero, else plays them once.  Always 1.
int kesp_mixer_set_loop(KespMixerVoice* v, int on);
// The read position in frames of the voice's samples; 0 while stopped or waiting to start.
int kesp_mixer_voice_position(KespMixerVoice* v);
// kesp_ring_write of count samples into the voice's samples at offset (any int).  1, or 0 for a
// count below 0 or count > 0 with no samples.
int kesp_mixer_voice_write(KespMixerVoice* v, int count, const unsigned char* samples, int offset);
// Fills the mixer's output buffer with the next block of frames.
void kesp_mixer_mix(KespMixer* m);
// On a driver's close: every voice of m stops and leaves m's lists for good.  The voices stay
// valid for every call here, but never play again; free them as usual.
void kesp_mixer_close(KespMixer* m);

// Copies count samples into a ring of length bytes starting at offset: only the
// last length samples of a longer write land, and the start is the non-negative
// remainder.  Returns the start; *skip gets how many leading samples were dropped.
int kesp_ring_write(unsigned char* ring, int length, int count, const unsigned char* samples, int offset, int* skip);
