// Engine sound synthesis: every rider slot's engine, made sample by sample from
// the bike's engine speed and load out of recorded firings, with a pipe echo,
// written into a looping voice a little ahead of its play position.  Race
// start and the race tick set a slot up, the frame loop updates every slot
// once per frame, demo playback mutes riders without frames, and the console
// reshapes the viewed rider's pipe.
#pragma once
#include "racing/race/race.h"

struct Bike;
struct KespVoice;

enum {
    ENGINE_RING = 32768,       // ring length in samples (the voice is as long)
    ENGINE_RATE = 44100,       // synthesis rate
    ENGINE_PIPE_TAPS = 16,
    ENGINE_FIGURES_MAX = 100,  // bias and scale entries
    ENGINE_TABLE_VOICES = 4
};
// Feet per second.
constexpr float ENGINE_SOUND_SPEED = 1140.63f;

struct SoundTableCell {
    float* samples;  // -1..+1, shared through the sample cache
    int count;
    int cycles;      // firings recorded in the samples, at least 1
    int* remap;      // or null
    int remap_count;
    float rpm_key;
    float load_key;
};

struct SoundTable {
    SoundTable* next;
    const char* name;
    SoundTableCell* cells;  // rows x columns, row-major
    int rows, columns;
};

struct EngineConfig {
    SoundTable* table;  // never null
    float firings_per_rev;
    float load_min, load_max;
    float min_rpm;
    int pipe_delay[ENGINE_PIPE_TAPS];  // samples, taken modulo the ring
    float pipe_gain[ENGINE_PIPE_TAPS];
    float bias[ENGINE_FIGURES_MAX];
    float scale[ENGINE_FIGURES_MAX];
    int bias_count, scale_count;
};

struct TableVoice {
    const float* samples;
    float weight;
    unsigned position;  // 1/1024 samples
    unsigned step;
};

struct EngineSound {
    KespVoice* voice;  // null when sound is off
    EngineConfig config;
    float ring[ENGINE_RING];
    float firing_rate;  // firings per second
    float gain;         // demo playback: 1, or 0 for a rider whose frame is missing
    int cursor;         // next ring index written
    int firing_phase;   // units of 2^-24 of a firing period
    int firing_count;
    TableVoice voices[ENGINE_TABLE_VOICES];
};

// One per rider slot.
extern EngineSound engine_sounds[RACE_SLOTS];

// (Re)initialises es for the bike.  name is the graphics file name the ".braap"
// name comes from (null: the bike's own graphics name).  A voice es held
// before is not freed: free it first.
void engine_sound_setup(EngineSound* es, Bike* bike, const char* name);
// Synthesises up to 0.2 s ahead and sets the voice's rate, volume and pan from
// the current camera.  Once per drawn frame per slot with a bike and a voice.
void engine_sound_update(Bike* bike, EngineSound* es, float volume);
// Sets pipe taps first..last from length, spread and gain.
void engine_sound_set_pipe(EngineConfig* config, float length, float spread, float gain, int first, int last);
// Frees es's voice, if any, and forgets it.
void engine_sound_free(EngineSound* es);
// The loaded sound tables and samples, dropped at shutdown.
void engine_sound_free_tables();

// The readers, the built-in configurations and the pure parts of the
// update, for tests, fuzzers and benchmarks.
struct VFile;

// The built-in configuration of an engine class: "50" and "125" two-strokes,
// anything else (null too) a four-stroke.  Built on first use.
const EngineConfig* engine_sound_builtin(const char* engine_class);
// Reads the lines of a ".braap" file into config: the pipe is silenced first;
// empty bias and scale lists become {0} and {1}.  Does not close f.
void engine_sound_read_braap(EngineConfig* config, VFile* f);
// Reads a "SOUNDTABLE" file under name (the messages and the table carry it).
// Null, with the messages, when the table is not usable.  Does not close f.
SoundTable* engine_sound_read_table(VFile* f, const char* name);
// Frees a table from engine_sound_read_table that is in no list; its samples
// stay in the sample cache.
void engine_sound_table_free(SoundTable* t);
// The table of that exact name: the loaded ones newest first, then the
// built-ins, else the file of that name, loaded and listed.  Null ("Error
// reading" printed) when it cannot be loaded.
SoundTable* engine_sound_find_table(const char* name);
// A synthesised value as an unsigned 8-bit sample.
unsigned char engine_sound_byte(float s);

// What the listener hears of a source: voice rate (Hz), volume and pan.
struct EngineSoundMix {
    int rate, level, pan;
};
// Doppler shift, distance attenuation and pan of a source at pos moving at vel,
// heard by a listener at listener with axes (columns right, up, back) moving
// at listener_vel; volume is the full-scale factor (1: up to 32767).
EngineSoundMix engine_sound_mix(const float pos[3], const float vel[3], const float listener[3],
                                const float axes[9], const float listener_vel[3], float volume);
