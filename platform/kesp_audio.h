// The audio front end: one open driver at a time (dsnd, waveout or readback)
// behind a table of operations, and the voice calls the game plays sound with.
#pragma once

struct KespWindow;
struct KespAudioDevice;
struct KespVoice;

// Samples are mono unsigned 8-bit (128 is silence); a voice's frames are its samples.  With no
// device open the voice calls do nothing and give 0 or null.  A voice whose device has closed
// stays a valid handle but never sounds again: its play gives 0.

// Opens dsnd, else waveout (options "dsnd" and "waveout" turn them off); w may be null.  Null
// when neither opens or a device is already open.
KespAudioDevice* kesp_audio_open(KespWindow* w);
// Opens the readback device: stereo unsigned 8-bit, rate Hz (>= 1), frames (>= 1) per
// kesp_audio_read.  Null for a bad rate or frame count, no memory, or a device already open.
KespAudioDevice* kesp_audio_open_readback(KespWindow* w, int rate, int frames);
// Closes the open device (none open: nothing).  Voices not freed stay valid handles, but silent.
void kesp_audio_close(KespAudioDevice* d);
// Once per game frame.  1 with a device open, 0 without.
int kesp_audio_update(KespAudioDevice* d);
// Readback only: mixes the next block and gives its frames * 2 bytes, interleaved left and
// right, valid until the next read or the close.  Null on the other devices or with none open.
unsigned char* kesp_audio_read(KespAudioDevice* d);

// A stopped, unlooped voice of frames samples recorded at rate Hz, 0 = the device rate (22050
// on dsnd).  Null for frames <= 0 (< 4 on dsnd), no samples, a rate the device cannot take
// (dsnd: outside 100..200000 but for 0; mixer drivers: below 0, or leaving no frames), or no memory.
KespVoice* kesp_sound_create(KespAudioDevice* d, int frames, const unsigned char* samples, int rate);
// A stopped voice sharing v's samples, with its rate, volume, pan and loop.  Null on failure.
KespVoice* kesp_sound_clone(KespVoice* v);
// Frees v (null is ignored) through the open driver: with no device open it is not freed, so
// free voices before the close, or while a device of the same driver is open.
void kesp_sound_free(KespVoice* v);
// Plays v from its first sample, restarting it if it plays.  1, or 0 on failure.
int kesp_sound_play(KespVoice* v);
// Stops v.  1, or 0 on failure.
int kesp_sound_stop(KespVoice* v);
// Playback rate in Hz.  Mixer drivers: any, below 0 taken as 0 (holds still), 1.  dsnd: 100..200000,
// 0 = the rate v was made at, only for voices made at rate 0; 1, or 0 when refused.
int kesp_sound_set_rate(KespVoice* v, int hertz);
// Volume 0 (silent) .. 32767 (full), clamped.  1, or 0 on failure.
int kesp_sound_set_volume(KespVoice* v, int volume);
// Pan -32768 (left only) .. 32767 (right only), clamped (dsnd from -32767); a mono waveout
// device ignores it.  1, or 0 on failure.
int kesp_sound_set_pan(KespVoice* v, int pan);
// Loops v when on is non-zero (dsnd takes it at the next play).  1, or 0 without a device.
int kesp_sound_set_loop(KespVoice* v, int on);
// The play position in frames of v's samples.  Mixer drivers give 0 while stopped.
int kesp_sound_position(KespVoice* v);
// Copies count samples into v's samples as a ring from offset (any int, modulo frames): of a
// longer write only the last frames samples land.  1; 0 for count < 0, count > 0 with no
// samples, or failure.
int kesp_sound_write(KespVoice* v, int count, const unsigned char* samples, int offset);

// What each driver provides, in this slot order.
struct KespAudioDriver {
    KespAudioDevice* (*open)(KespWindow* w);
    KespAudioDevice* (*open_readback)(KespWindow* w, int rate, int frames);
    void (*close)(KespAudioDevice* d);
    int (*update)(KespAudioDevice* d);
    unsigned char* (*read)(KespAudioDevice* d);
    KespVoice* (*create)(KespAudioDevice* d, int frames, const unsigned char* samples, int rate);
    KespVoice* (*clone)(KespVoice* v);
    void (*free)(KespVoice* v);
    int (*play)(KespVoice* v);
    int (*stop)(KespVoice* v);
    int (*set_rate)(KespVoice* v, int hertz);
    int (*set_volume)(KespVoice* v, int volume);
    int (*set_pan)(KespVoice* v, int pan);
    int (*set_loop)(KespVoice* v, int on);
    int (*position)(KespVoice* v);
    int (*write)(KespVoice* v, int count, const unsigned char* samples, int offset);
};

extern const KespAudioDriver kesp_audio_waveout_driver;
extern const KespAudioDriver kesp_audio_dsnd_driver;
extern const KespAudioDriver kesp_audio_readback_driver;

// Slot fillers the drivers share.
KespAudioDevice* kesp_audio_no_open(KespWindow* w);                                  // always null
KespAudioDevice* kesp_audio_no_open_readback(KespWindow* w, int rate, int frames);  // always null
int kesp_audio_idle_update(KespAudioDevice* d);                                      // always 1
unsigned char* kesp_audio_no_read(KespAudioDevice* d);                               // always null
