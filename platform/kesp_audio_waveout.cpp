// Waveout audio driver.  The audio thread mixes fragments of 1/64 second with the
// software mixer and keeps "sound-mixahead" milliseconds of them queued on the
// device; every voice call from the game thread takes the same audio lock.
#include "platform/kesp_audio_waveout.h"

#include "platform/kesp_audio.h"
#include "platform/kesp_log.h"
#include "platform/kesp_mixer.h"

#include <SDL.h>
#include <atomic>
#include <cstdlib>

// Plays voices through SDL's audio queue from a thread of its own. Open sets up the one static
// record in order, from device and buffers to lock and thread, and undoes it if a step fails. The
// thread then mixes a fragment, queues it and waits for the queue to drop, while the wo_ calls
// change the same mixer; both hold the lock for that. Close ends the thread before it takes the
// voices and buffers away, because the thread uses them without a check.
enum { WAVEOUT_ERROR = 1, WAVEOUT_STOP = 2 };

struct KespWaveoutDevice {
    SDL_AudioDeviceID handle;  // 0 while closed
    int fragments_written;
    int mixahead;  // fragments, 1..32
    KespMixer mixer;
    unsigned char* fragment;
    int fragment_bytes;
    KespMutex* lock;
    SDL_Thread* thread;
    // The game thread sets WAVEOUT_STOP and the audio thread clears it as it ends. It is atomic
    // because both write it without holding the lock.
    std::atomic<int> flags;
};

static KespWaveoutDevice waveout;

// Options come from the environment; a rate the device cannot sensibly run at
// would make empty fragments or absurd allocations.
static int waveout_rate_option()
{
    int rate = kesp_option_int("sound-rate", 22050);
    // The lower limit keeps rate / 64 well above zero: 4000 gives 62 frames a fragment, 22050
    // gives 344.
    if (rate < 4000 || rate > 192000) {
        kesp_log("unrecognized setting for %s\n", "sound-rate");
        rate = 22050;
    }
    return rate;
}

static int waveout_mixahead_option()
{
    int ms = kesp_option_int("sound-mixahead", 125);
    if (ms < 0 || ms > 10000) {
        kesp_log("unrecognized setting for %s\n", "sound-mixahead");
        ms = 125;
    }
    // 125 ms is 8 fragments. Values under 16 ms round down to none and are raised to 1; from 500
    // ms up the result is 32.
    int fragments = ms * 64 / 1000;
    return fragments < 1 ? 1 : fragments > 32 ? 32 : fragments;
}

static int SDLCALL kesp_waveout_thread(void*)
{
    KespWaveoutDevice* d = &waveout;
    kesp_log("Audio thread begin\n");
    // The device plays the fragment written mixahead fragments ago first; it is
    // done once no more than mixahead - 1 fragments wait in the queue.
    Uint32 done_level = (Uint32)((d->mixahead - 1) * d->fragment_bytes);
    while (!(d->flags & WAVEOUT_STOP)) {
        d->fragments_written++;
        d->mixer.output = d->fragment;
        // Only the mixing is under the lock. Queueing and waiting run outside it, so a voice call
        // is not held up until the queue drops.
        kesp_mutex_lock(d->lock);
        kesp_mixer_mix(&d->mixer);
        kesp_mutex_unlock(d->lock);
        if (SDL_QueueAudio(d->handle, d->fragment, (Uint32)d->fragment_bytes) != 0) {
            kesp_log("Audio thread: Write error\n");
            d->flags |= WAVEOUT_ERROR;
        }
        // The first mixahead - 1 fragments are queued without a wait, to build up the reserve. At
        // 22050 Hz stereo with a mixahead of 8, a fragment is 688 bytes and the wait lasts until
        // at most 7 * 688 = 4816 bytes are queued.
        if (d->fragments_written < d->mixahead) continue;
        // Allows about a second in steps of 15 ms. If the queue has not dropped far enough by then
        // it is emptied, which lets mixing go on after the device has stalled.
        int budget = 985;
        while (SDL_GetQueuedAudioSize(d->handle) > done_level && !(d->flags & WAVEOUT_STOP)) {
            SDL_Delay(15);
            budget -= 15;
            if (budget <= 0) {
                SDL_ClearQueuedAudio(d->handle);
                kesp_log("Audio thread: Timeout on fragment %d\n", d->fragments_written);
                budget = 1000;
            }
        }
    }
    kesp_log("Audio thread end\n");
    d->flags &= ~WAVEOUT_STOP;
    return 0;
}

// Serves both close and a failed open, so it copes with parts that were never made. It must not
// run while the audio thread lives, as that thread uses the lock and the buffers. Setting handle
// to 0 marks the device as closed.
static void waveout_release()
{
    KespWaveoutDevice* d = &waveout;
    if (d->lock) kesp_mutex_destroy(d->lock);
    d->lock = nullptr;
    if (d->handle) {
        SDL_ClearQueuedAudio(d->handle);
        SDL_CloseAudioDevice(d->handle);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    d->handle = 0;
    free(d->fragment);
    free(d->mixer.left);
    free(d->mixer.right);
    d->fragment = nullptr;
    d->mixer.left = d->mixer.right = nullptr;
}

// The name of the output device for the log, with the system driver behind it.
static void waveout_device_info(char* name, int size, int* channels)
{
    char* info_name = nullptr;
    SDL_AudioSpec spec;
    *channels = 2;
    const char* driver = SDL_GetCurrentAudioDriver();
    if (SDL_GetDefaultAudioInfo(&info_name, &spec, 0) == 0) {
        // Only a mono default device is opened in mono; more channels, or a format that cannot be
        // found out, give stereo.
        if (spec.channels == 1) *channels = 1;
        snprintf(name, size, "%s (%s)", info_name ? info_name : "default output", driver ? driver : "?");
        SDL_free(info_name);
        return;
    }
    const char* first = SDL_GetNumAudioDevices(0) > 0 ? SDL_GetAudioDeviceName(0, 0) : nullptr;
    snprintf(name, size, "%s (%s)", first ? first : "default output", driver ? driver : "?");
}

KespAudioDevice* kesp_waveout_open(KespWindow*)
{
    KespWaveoutDevice* d = &waveout;
    kesp_log("Opening waveOut audio...\n");
    if (d->handle) {
        kesp_log("Audio already open\n");
        return nullptr;
    }
    d->fragments_written = 0;
    d->fragment = nullptr;
    d->mixer = KespMixer{};
    d->lock = nullptr;
    d->thread = nullptr;
    d->flags = 0;

    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        kesp_log("No audio device\n");
        return nullptr;
    }
    char name[256];
    int channels = 2;
    waveout_device_info(name, sizeof name, &channels);
    kesp_log("Found a %s\n", name);

    d->mixer.voice_limit = kesp_option_int("sound-channels", 16);
    d->mixer.rate = waveout_rate_option();
    d->mixer.frames = d->mixer.rate / 64;
    d->mixahead = waveout_mixahead_option();
    d->mixer.stereo = channels == 2;
    kesp_log("Waveout rate: %d\n", d->mixer.rate);
    kesp_log("Waveout channels: %d\n", d->mixer.voice_limit);
    // Shows the time after rounding to whole fragments: an option of 100 gives 6 fragments, logged
    // as 93.
    kesp_log("Waveout mixahead: %d\n", d->mixahead * 1000 / 64);

    SDL_AudioSpec want{}, have{};
    want.freq = d->mixer.rate;
    want.format = AUDIO_U8;
    want.channels = (Uint8)channels;
    want.samples = 512;
    want.callback = nullptr;  // queue mode
    // No changes are allowed, so SDL converts where needed and the fragment size worked out from
    // want holds.
    d->handle = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!d->handle) {
        kesp_log("Can't open waveOut\n");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }

    d->fragment_bytes = d->mixer.frames * channels;
    d->fragment = (unsigned char*)malloc((size_t)d->fragment_bytes);
    d->mixer.left = (int*)malloc(sizeof(int) * (size_t)d->mixer.frames);
    d->mixer.right = d->mixer.stereo ? (int*)malloc(sizeof(int) * (size_t)d->mixer.frames) : nullptr;
    if (!d->fragment || !d->mixer.left || (d->mixer.stereo && !d->mixer.right)) {
        kesp_log("malloc() failed\n");
        waveout_release();
        return nullptr;
    }
    d->lock = kesp_mutex_create();
    if (!d->lock) {
        kesp_log("Can't create mutex\n");
        waveout_release();
        return nullptr;
    }
    // The thread comes last because it reads the record at once, so all it uses must be in place.
    // The device is still paused, and the queue can begin to fill before sound starts.
    d->thread = SDL_CreateThread(kesp_waveout_thread, "kesp audio", nullptr);
    if (!d->thread) {
        kesp_log("Can't create thread\n");
        waveout_release();
        return nullptr;
    }
    SDL_PauseAudioDevice(d->handle, 0);
    kesp_log("Audio opened!\n");
    return (KespAudioDevice*)d;
}

void kesp_waveout_close(KespAudioDevice*)
{
    KespWaveoutDevice* d = &waveout;
    if (!d->handle) {
        kesp_log("Can't close audio, not open\n");
        return;
    }
    kesp_log("Closing audio\n");
    if (d->thread) {
        // The flag also breaks off the thread's wait, so the join does not have to sit through the
        // queue draining.
        d->flags |= WAVEOUT_STOP;
        SDL_WaitThread(d->thread, nullptr);
        d->thread = nullptr;
    }
    // The audio thread has ended, so the voices can leave the mixer unlocked;
    // the ones the game did not free stay valid but silent.
    kesp_mixer_close(&d->mixer);
    waveout_release();
}

static KespMixerVoice* mv(KespVoice* v) { return (KespMixerVoice*)v; }

// Every mixer call from the game thread holds the audio lock.
template <typename F>
static auto locked(F f)
{
    // The lock exists only while the device is open. f has to return a value, since r cannot be
    // void, which is why wo_free gives a dummy 0.
    kesp_mutex_lock(waveout.lock);
    auto r = f();
    kesp_mutex_unlock(waveout.lock);
    return r;
}

static KespVoice* wo_create(KespAudioDevice*, int frames, const unsigned char* samples, int rate)
{
    // lock is null while the device is closed, which makes it the test for an open one.
    if (!waveout.lock) return nullptr;
    return locked([&] { return (KespVoice*)kesp_mixer_voice_create(&waveout.mixer, frames, samples, rate); });
}
static KespVoice* wo_clone(KespVoice* v) { return locked([&] { return (KespVoice*)kesp_mixer_voice_clone(mv(v)); }); }
static void wo_free(KespVoice* v)
{
    locked([&] {
        kesp_mixer_voice_free(mv(v));
        return 0;
    });
}
static int wo_play(KespVoice* v) { return locked([&] { return kesp_mixer_voice_play(mv(v)); }); }
static int wo_stop(KespVoice* v) { return locked([&] { return kesp_mixer_voice_stop(mv(v)); }); }
static int wo_set_rate(KespVoice* v, int hertz) { return locked([&] { return kesp_mixer_set_rate(mv(v), hertz); }); }
static int wo_set_volume(KespVoice* v, int volume)
{
    return locked([&] { return kesp_mixer_set_volume(mv(v), volume); });
}
static int wo_set_pan(KespVoice* v, int pan) { return locked([&] { return kesp_mixer_set_pan(mv(v), pan); }); }
static int wo_set_loop(KespVoice* v, int on) { return locked([&] { return kesp_mixer_set_loop(mv(v), on); }); }
static int wo_position(KespVoice* v) { return locked([&] { return kesp_mixer_voice_position(mv(v)); }); }
static int wo_write(KespVoice* v, int count, const unsigned char* samples, int offset)
{
    return locked([&] { return kesp_mixer_voice_write(mv(v), count, samples, offset); });
}

const KespAudioDriver kesp_audio_waveout_driver = {
    .open = kesp_waveout_open,
    .open_readback = kesp_audio_no_open_readback,
    .close = kesp_waveout_close,
    .update = kesp_audio_idle_update,
    .read = kesp_audio_no_read,
    .create = wo_create,
    .clone = wo_clone,
    .free = wo_free,
    .play = wo_play,
    .stop = wo_stop,
    .set_rate = wo_set_rate,
    .set_volume = wo_set_volume,
    .set_pan = wo_set_pan,
    .set_loop = wo_set_loop,
    .position = wo_position,
    .write = wo_write,
};
