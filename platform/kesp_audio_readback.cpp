// Readback audio driver: the software mixer into memory, on the game thread only.
#include "platform/kesp_audio_readback.h"

#include "platform/kesp_audio.h"
#include "platform/kesp_log.h"
#include "platform/kesp_mixer.h"

#include <cstdlib>

// Mixes sound into memory on demand: nothing is mixed until rb_read asks for a block, so sound
// advances by the blocks read and not by the clock. The one static record holds the mixer and its
// memory, and a non-null memory pointer means the device is open. Open splits that memory into the
// mixer's buffers, voice calls pass straight to the kesp_mixer functions, and close shuts the
// mixer before it frees the memory.
struct KespReadbackDevice {
    KespMixer mixer;
    void* memory;  // left accumulators, right accumulators, then the output
};

static KespReadbackDevice readback;

KespAudioDevice* kesp_readback_open(int rate, int frames)
{
    kesp_log("Opening readback audio...\n");
    if (readback.memory) {
        kesp_log("Audio already open\n");
        return nullptr;
    }
    if (rate < 1 || frames < 1) return nullptr;
    // Each frame takes 4 bytes in each of the two int accumulators and 2 bytes of output, 10 in
    // all. For 441 frames that is 4410 bytes, with the right side at byte 1764 and the output at
    // 3528.
    void* memory = malloc((size_t)frames * 10);
    if (!memory) {
        kesp_log("Malloc failed\n");
        return nullptr;
    }
    readback.memory = memory;
    KespMixer* m = &readback.mixer;
    m->left = (int*)memory;
    m->right = m->left + frames;
    m->output = (unsigned char*)(m->right + frames);
    m->voice_limit = kesp_option_int("sound-channels", 16);
    m->stereo = 1;
    m->rate = rate;
    m->frames = frames;
    kesp_log("Audio opened!\n");
    return (KespAudioDevice*)&readback;
}

static KespAudioDevice* rb_open_readback(KespWindow*, int rate, int frames) { return kesp_readback_open(rate, frames); }

static void rb_close(KespAudioDevice*)
{
    // Voices the game did not free stay valid but silent; the next device
    // opened on this record must not play them.
    kesp_mixer_close(&readback.mixer);
    free(readback.memory);
    // Open, rb_read and rb_create test this pointer to see whether a device is open, so it must
    // not keep its old value after the free.
    readback.memory = nullptr;
}

static unsigned char* rb_read(KespAudioDevice*)
{
    if (!readback.memory) return nullptr;
    kesp_mixer_mix(&readback.mixer);
    return readback.mixer.output;
}

static KespMixerVoice* mv(KespVoice* v) { return (KespMixerVoice*)v; }

static KespVoice* rb_create(KespAudioDevice*, int frames, const unsigned char* samples, int rate)
{
    if (!readback.memory) return nullptr;
    return (KespVoice*)kesp_mixer_voice_create(&readback.mixer, frames, samples, rate);
}
// The voice calls take no lock, because mixing runs inside rb_read and not on a thread of its own.
static KespVoice* rb_clone(KespVoice* v) { return (KespVoice*)kesp_mixer_voice_clone(mv(v)); }
static void rb_free(KespVoice* v) { kesp_mixer_voice_free(mv(v)); }
static int rb_play(KespVoice* v) { return kesp_mixer_voice_play(mv(v)); }
static int rb_stop(KespVoice* v) { return kesp_mixer_voice_stop(mv(v)); }
static int rb_set_rate(KespVoice* v, int hertz) { return kesp_mixer_set_rate(mv(v), hertz); }
static int rb_set_volume(KespVoice* v, int volume) { return kesp_mixer_set_volume(mv(v), volume); }
static int rb_set_pan(KespVoice* v, int pan) { return kesp_mixer_set_pan(mv(v), pan); }
static int rb_set_loop(KespVoice* v, int on) { return kesp_mixer_set_loop(mv(v), on); }
static int rb_position(KespVoice* v) { return kesp_mixer_voice_position(mv(v)); }
static int rb_write(KespVoice* v, int count, const unsigned char* samples, int offset)
{
    return kesp_mixer_voice_write(mv(v), count, samples, offset);
}

const KespAudioDriver kesp_audio_readback_driver = {
    .open = kesp_audio_no_open,
    .open_readback = rb_open_readback,
    .close = rb_close,
    .update = kesp_audio_idle_update,
    .read = rb_read,
    .create = rb_create,
    .clone = rb_clone,
    .free = rb_free,
    .play = rb_play,
    .stop = rb_stop,
    .set_rate = rb_set_rate,
    .set_volume = rb_set_volume,
    .set_pan = rb_set_pan,
    .set_loop = rb_set_loop,
    .position = rb_position,
    .write = rb_write,
};
