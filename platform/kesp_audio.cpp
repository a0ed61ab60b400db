// Audio front end: picks a driver and passes every call to the one that is open.
#include "platform/kesp_audio.h"

#include "platform/kesp_log.h"

// Chooses one audio driver and forwards device and voice calls through its table of functions. The
// open functions set open_driver only once a driver has returned a device, and close sets it back
// to null, so this one pointer decides both whether audio is on and where a call goes. While it is
// null, calls give 0 or null without touching the voice.
static const KespAudioDriver* open_driver = nullptr;

// These four fill the table slots a driver has no use for, so the front end can call a slot
// without testing it for null.
KespAudioDevice* kesp_audio_no_open(KespWindow*) { return nullptr; }
KespAudioDevice* kesp_audio_no_open_readback(KespWindow*, int, int) { return nullptr; }
int kesp_audio_idle_update(KespAudioDevice*) { return 1; }
unsigned char* kesp_audio_no_read(KespAudioDevice*) { return nullptr; }

KespAudioDevice* kesp_audio_open(KespWindow* w)
{
    if (open_driver) return nullptr;
    KespAudioDevice* d = nullptr;
    // waveout is tried only if dsnd is turned off or fails to open. If neither opens, open_driver
    // stays null and a later open can try again.
    if (kesp_option_bool("dsnd", 1)) {
        d = kesp_audio_dsnd_driver.open(w);
        if (d) open_driver = &kesp_audio_dsnd_driver;
    }
    if (!d && kesp_option_bool("waveout", 1)) {
        d = kesp_audio_waveout_driver.open(w);
        if (d) open_driver = &kesp_audio_waveout_driver;
    }
    return d;
}

KespAudioDevice* kesp_audio_open_readback(KespWindow* w, int rate, int frames)
{
    // Taking over the table while another device is open would orphan that device.
    if (open_driver) return nullptr;
    KespAudioDevice* d = kesp_audio_readback_driver.open_readback(w, rate, frames);
    if (d) open_driver = &kesp_audio_readback_driver;
    return d;
}

void kesp_audio_close(KespAudioDevice* d)
{
    if (!open_driver) return;
    // The driver closes while open_driver still points at its table. Once the pointer is cleared,
    // calls on a voice the game still holds end here and do not reach the driver.
    open_driver->close(d);
    open_driver = nullptr;
}

int kesp_audio_update(KespAudioDevice* d) { return open_driver ? open_driver->update(d) : 0; }
unsigned char* kesp_audio_read(KespAudioDevice* d) { return open_driver ? open_driver->read(d) : nullptr; }

KespVoice* kesp_sound_create(KespAudioDevice* d, int frames, const unsigned char* samples, int rate)
{
    return open_driver ? open_driver->create(d, frames, samples, rate) : nullptr;
}

KespVoice* kesp_sound_clone(KespVoice* v) { return open_driver && v ? open_driver->clone(v) : nullptr; }

void kesp_sound_free(KespVoice* v)
{
    if (open_driver && v) open_driver->free(v);
}

int kesp_sound_play(KespVoice* v) { return open_driver && v ? open_driver->play(v) : 0; }
int kesp_sound_stop(KespVoice* v) { return open_driver && v ? open_driver->stop(v) : 0; }
int kesp_sound_set_rate(KespVoice* v, int hertz) { return open_driver && v ? open_driver->set_rate(v, hertz) : 0; }
int kesp_sound_set_volume(KespVoice* v, int volume)
{
    return open_driver && v ? open_driver->set_volume(v, volume) : 0;
}
int kesp_sound_set_pan(KespVoice* v, int pan) { return open_driver && v ? open_driver->set_pan(v, pan) : 0; }
int kesp_sound_set_loop(KespVoice* v, int on) { return open_driver && v ? open_driver->set_loop(v, on) : 0; }
int kesp_sound_position(KespVoice* v) { return open_driver && v ? open_driver->position(v) : 0; }
int kesp_sound_write(KespVoice* v, int count, const unsigned char* samples, int offset)
{
    return open_driver && v ? open_driver->write(v, count, samples, offset) : 0;
}
