// The audio front end: one open driver at a time (dsnd, waveout or readback)
// behind a table of operations, and the voice calls the game plays sound with.
#pragma once

struct KespWindow;
struct KespAudioDevice;
struct KespVoice;

KespAudioDevice* kesp_audio_open(KespWindow* w);
KespAudioDevice* kesp_audio_open_readback(KespWindow* w, int rate, int frames);
void kesp_audio_close(KespAudioDevice* d);
int kesp_audio_update(KespAudioDevice* d);
unsigned char* kesp_audio_read(KespAudioDevice* d);

KespVoice* kesp_sound_create(KespAudioDevice* d, int frames, const unsigned char* samples, int rate);
KespVoice* kesp_sound_clone(KespVoice* v);
void kesp_sound_free(KespVoice* v);
int kesp_sound_play(KespVoice* v);
int kesp_sound_stop(KespVoice* v);
int kesp_sound_set_rate(KespVoice* v, int hertz);
int kesp_sound_set_volume(KespVoice* v, int volume);
int kesp_sound_set_pan(KespVoice* v, int pan);
int kesp_sound_set_loop(KespVoice* v, int on);
int kesp_sound_position(KespVoice* v);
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
KespAudioDevice* kesp_audio_no_open(KespWindow* w);
KespAudioDevice* kesp_audio_no_open_readback(KespWindow* w, int rate, int frames);
int kesp_audio_idle_update(KespAudioDevice* d);
unsigned char* kesp_audio_no_read(KespAudioDevice* d);
