// dsnd audio driver.  The lower half is a small sound-buffer layer: each buffer
// holds mono 8-bit samples and plays at its own frequency with a volume and a
// pan in hundredths of a decibel; an SDL audio callback mixes the playing
// buffers.  The upper half turns the game's voice calls into buffer calls.
#include "platform/kesp_audio_dsnd.h"

#include "platform/kesp_audio.h"
#include "platform/kesp_log.h"
#include "platform/kesp_mixer.h"

#include <SDL.h>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Plays each voice through a buffer of its own, which the SDL audio callback resamples and adds
// into a stereo 16-bit output. Calls that start, stop or tune a voice go through a dsb_ function,
// which changes the buffer under the device lock, since the callback walks the same buffers.
// Creating a voice copies its samples into a block and into the buffer's memory, and clones share
// both by count. Closing the device sets the device pointer of the remaining buffers to null,
// after which playing or changing them fails.
enum {
    DSB_MIN_BYTES = 4,
    DSB_MAX_BYTES = 0x0fffffff,
    DSB_MIN_FREQUENCY = 100,
    DSB_MAX_FREQUENCY = 200000,
    DSB_SILENT = -10000,
    DSND_OUTPUT_RATE = 44100,
    DSND_OUTPUT_FRAMES = 512,
};

struct KespDsndDevice;

// Sample memory, shared by a buffer and its duplicates.
struct KespDsndMemory {
    int users;
    int bytes;
    unsigned char* data;
};

struct KespDsndBuffer {
    KespDsndDevice* device;  // null once the device has closed
    KespDsndMemory* memory;
    KespDsndBuffer* next;
    int frequency;
    int original_frequency;
    int frequency_control;
    int volume;  // hundredths of a decibel, -10000..0
    int pan;     // -10000 (left only) .. 10000 (right only)
    // Worked out from volume and pan by dsb_update_gains, with 65536 as full level, so the
    // callback multiplies and never computes a power.
    int gain_left, gain_right;  // 16.16
    int playing, looping;
    // The upper 32 bits are the sample index and the lower 32 the fraction between samples, so 2.5
    // samples is 0x280000000.
    uint64_t cursor;  // frames, 32.32
};

struct KespDsndDevice {
    SDL_AudioDeviceID id;
    int rate;
    KespDsndBuffer* buffers;
    int* mix;  // left and right accumulators of one callback chunk
};

static KespDsndDevice* dsnd_device = nullptr;

// Turns hundredths of a decibel into a 16.16 amplitude factor: 0 gives 65536 and -602 about half
// of that. From -10000 down the result is exactly 0, which also covers volume and pan adding up to
// as little as -20000.
static int db_to_gain(int db)
{
    if (db <= DSB_SILENT) return 0;
    return (int)lround(65536.0 * pow(10.0, db / 2000.0));
}

// Pan only lowers one side: a positive pan is taken off the left, a negative one off the right.
// Volume -300 with pan 602 gives -902 left and -300 right. Must run after each change of volume or
// pan.
static void dsb_update_gains(KespDsndBuffer* b)
{
    b->gain_left = db_to_gain(b->volume - (b->pan > 0 ? b->pan : 0));
    b->gain_right = db_to_gain(b->volume + (b->pan < 0 ? b->pan : 0));
}

static void dsb_mix(KespDsndBuffer* b, int* mix, int frames, int rate)
{
    const unsigned char* s = b->memory->data;
    uint64_t bytes = (uint64_t)b->memory->bytes;
    uint64_t end = bytes << 32;
    // The cursor moves by frequency / rate for each output frame: 22050 on a 44100 Hz device is
    // half a sample, 0x80000000.
    uint64_t step = ((uint64_t)b->frequency << 32) / (uint64_t)rate;
    for (int i = 0; i < frames; i++) {
        uint64_t at = b->cursor >> 32;
        int s0 = s[at] - 128;
        // When looping, the sample after the last one is the first, which joins the seam;
        // otherwise the last is held, so nothing past the end is read.
        int s1 = at + 1 < bytes ? s[at + 1] - 128 : b->looping ? s[0] - 128 : s0;
        int t = (int)((b->cursor >> 16) & 0xffff);
        // Scales 8 bits to 16 while blending: s0 = 10, s1 = 20 and t = 32768 give 2560 + 1280 =
        // 3840, which is 15 * 256.
        int v = s0 * 256 + (s1 - s0) * t / 256;
        mix[2 * i] += (int)(((int64_t)v * b->gain_left) >> 16);
        mix[2 * i + 1] += (int)(((int64_t)v * b->gain_right) >> 16);
        b->cursor += step;
        if (b->cursor >= end) {
            if (!b->looping) {
                b->playing = 0;
                b->cursor = 0;
                return;
            }
            // A step can pass the end by more than a whole buffer: 4 samples at 200000 Hz move
            // about 4.5 per frame at 44100. Hence the modulo, and the fraction is kept so that the
            // pitch holds.
            b->cursor = ((b->cursor >> 32) % bytes) << 32 | (b->cursor & 0xffffffffu);
        }
    }
}

static void SDLCALL dsnd_callback(void* user, Uint8* stream, int len)
{
    KespDsndDevice* d = (KespDsndDevice*)user;
    Sint16* out = (Sint16*)stream;
    // Four bytes make one frame of two signed 16-bit channels. The work goes in chunks because mix
    // holds only DSND_OUTPUT_FRAMES frames, however many SDL asks for.
    int total = len / 4;
    for (int done = 0; done < total;) {
        int frames = total - done < DSND_OUTPUT_FRAMES ? total - done : DSND_OUTPUT_FRAMES;
        memset(d->mix, 0, sizeof(int) * 2 * (size_t)frames);
        for (KespDsndBuffer* b = d->buffers; b; b = b->next)
            if (b->playing) dsb_mix(b, d->mix, frames, d->rate);
        for (int i = 0; i < 2 * frames; i++) {
            int v = d->mix[i];
            out[2 * done + i] = (Sint16)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
        }
        done += frames;
    }
}

// SDL does not run the callback while this lock is held, so while the device is open it must be
// held for any change to the list or to a field the callback reads.
static void dsb_lock_device(KespDsndDevice* d) { SDL_LockAudioDevice(d->id); }
static void dsb_unlock_device(KespDsndDevice* d) { SDL_UnlockAudioDevice(d->id); }

static KespDsndBuffer* dsb_create(KespDsndDevice* d, int bytes, int frequency, int frequency_control)
{
    if (bytes < DSB_MIN_BYTES || bytes > DSB_MAX_BYTES) return nullptr;
    if (frequency < DSB_MIN_FREQUENCY || frequency > DSB_MAX_FREQUENCY) return nullptr;
    KespDsndBuffer* b = (KespDsndBuffer*)calloc(1, sizeof(KespDsndBuffer));
    KespDsndMemory* m = (KespDsndMemory*)calloc(1, sizeof(KespDsndMemory));
    unsigned char* data = (unsigned char*)malloc((size_t)bytes);
    if (!b || !m || !data) {
        free(b);
        free(m);
        free(data);
        return nullptr;
    }
    memset(data, 128, (size_t)bytes);
    m->users = 1;
    m->bytes = bytes;
    m->data = data;
    b->device = d;
    b->memory = m;
    b->frequency = b->original_frequency = frequency;
    b->frequency_control = frequency_control;
    dsb_update_gains(b);
    // The buffer is filled in completely before it is linked, because the callback can reach it
    // from then on. It starts stopped, silent in content and at full volume.
    dsb_lock_device(d);
    b->next = d->buffers;
    d->buffers = b;
    dsb_unlock_device(d);
    return b;
}

// A second buffer over the same samples, stopped, with the original's settings.
static KespDsndBuffer* dsb_duplicate(KespDsndBuffer* src)
{
    KespDsndDevice* d = src->device;
    if (!d) return nullptr;
    KespDsndBuffer* b = (KespDsndBuffer*)malloc(sizeof(KespDsndBuffer));
    if (!b) return nullptr;
    // The copy is taken under the lock because the callback moves the source's cursor. The copied
    // next is then replaced to link the new buffer at the head, and users counts one more holder
    // of the samples.
    dsb_lock_device(d);
    *b = *src;
    b->playing = 0;
    b->cursor = 0;
    b->memory->users++;
    b->next = d->buffers;
    d->buffers = b;
    dsb_unlock_device(d);
    return b;
}

static void dsb_release(KespDsndBuffer* b)
{
    KespDsndDevice* d = b->device;
    if (d) {
        dsb_lock_device(d);
        // Unlinking comes before any free, so the callback cannot meet a freed buffer. With the
        // device closed there is no list left to leave.
        for (KespDsndBuffer** p = &d->buffers; *p; p = &(*p)->next)
            if (*p == b) {
                *p = b->next;
                break;
            }
        dsb_unlock_device(d);
    }
    if (--b->memory->users <= 0) {
        free(b->memory->data);
        free(b->memory);
    }
    free(b);
}

static int dsb_set_position(KespDsndBuffer* b, int offset)
{
    if (!b->device || offset < 0 || offset >= b->memory->bytes) return 0;
    dsb_lock_device(b->device);
    b->cursor = (uint64_t)offset << 32;
    dsb_unlock_device(b->device);
    return 1;
}

// Starts from wherever the cursor stands. Stopping leaves the cursor in place, so dsnd_play moves
// it to 0 first.
static int dsb_play(KespDsndBuffer* b, int looping)
{
    if (!b->device) return 0;
    dsb_lock_device(b->device);
    b->looping = looping;
    b->playing = 1;
    dsb_unlock_device(b->device);
    return 1;
}

static int dsb_stop(KespDsndBuffer* b)
{
    if (!b->device) return 0;
    dsb_lock_device(b->device);
    b->playing = 0;
    dsb_unlock_device(b->device);
    return 1;
}

// 0 goes back to the frequency the buffer was made with.
static int dsb_set_frequency(KespDsndBuffer* b, int hertz)
{
    if (!b->device || !b->frequency_control) return 0;
    if (hertz == 0) hertz = b->original_frequency;
    if (hertz < DSB_MIN_FREQUENCY || hertz > DSB_MAX_FREQUENCY) return 0;
    dsb_lock_device(b->device);
    b->frequency = hertz;
    dsb_unlock_device(b->device);
    return 1;
}

static int dsb_set_volume(KespDsndBuffer* b, int db)
{
    if (!b->device || db < DSB_SILENT || db > 0) return 0;
    dsb_lock_device(b->device);
    b->volume = db;
    dsb_update_gains(b);
    dsb_unlock_device(b->device);
    return 1;
}

static int dsb_set_pan(KespDsndBuffer* b, int db)
{
    if (!b->device || db < DSB_SILENT || db > -DSB_SILENT) return 0;
    dsb_lock_device(b->device);
    b->pan = db;
    dsb_update_gains(b);
    dsb_unlock_device(b->device);
    return 1;
}

static int dsb_get_position(KespDsndBuffer* b, int* play)
{
    if (!b->device) return 0;
    dsb_lock_device(b->device);
    *play = (int)(b->cursor >> 32);
    dsb_unlock_device(b->device);
    return 1;
}

// Hands out the one or two parts of bytes bytes from offset, across the
// buffer's end; the callback waits until the matching unlock.
static int dsb_lock(KespDsndBuffer* b, int offset, int bytes, unsigned char** p1, int* n1, unsigned char** p2,
                    int* n2)
{
    // With size 100, offset 90 and bytes 25 the parts are 10 bytes at 90 and 15 at the start. On
    // success the device stays locked until dsb_unlock; on a 0 return no lock is held.
    int size = b->memory->bytes;
    if (!b->device || offset < 0 || offset >= size || bytes < 0 || bytes > size) return 0;
    dsb_lock_device(b->device);
    *p1 = b->memory->data + offset;
    *n1 = bytes < size - offset ? bytes : size - offset;
    *p2 = b->memory->data;
    *n2 = bytes - *n1;
    return 1;
}

static void dsb_unlock(KespDsndBuffer* b) { dsb_unlock_device(b->device); }

// The driver.

struct KespDsndVoice {
    KespDsndDevice* device;
    KespDsndBuffer* buffer;
    KespSampleBlock* block;  // a copy of the samples, shared with clones
    int volume;
    int pan;
    int flags;  // bit 0 loop
};

// Decibels for the levels k / 1024, built on first use. The extra entry 1024 lets the
// interpolation read k + 1 when k is 1023.
static short db_table[1025];
static int db_table_built = 0;

int kesp_dsnd_level_to_db(int value)
{
    if (!db_table_built) {
        db_table[0] = DSB_SILENT;
        for (int k = 1; k < 1024; k++) db_table[k] = (short)(2000.0 * log10(k / 1024.0));
        db_table[1024] = 0;
        db_table_built = 1;
    }
    if (value < 0) return DSB_SILENT;
    if (value > 32767) return 0;
    // The upper bits pick the entry and the low five blend toward the next: level 16 is halfway
    // from -10000 to -6020, giving -8010, and 16384 hits entry 512 exactly, -602.
    int k = value >> 5, f = value & 31;
    return db_table[k] + (((db_table[k + 1] - db_table[k]) * f) >> 5);
}

// Panning lowers one side of the buffer and raises the level of both: at volume 32767 the centre
// gives level 16383, about -6 dB, and a pan hard to one side gives 32766, which is 0 dB.
int kesp_dsnd_apply_volume(KespDsndVoice* v)
{
    int p = v->pan, pan_value, a;
    if (p >= 0) {
        // Pan to the right becomes the amount taken off the left: pan 16383 leaves level 16384,
        // which is -602, so pan_value is 602. The other branch mirrors this with a negative value.
        pan_value = -kesp_dsnd_level_to_db(32767 - p);
        a = p;
    } else {
        pan_value = kesp_dsnd_level_to_db(p + 32767);
        a = -p;
    }
    // dsnd_set_volume stores the volume as given, so the product needs 64 bits. The limits then
    // turn too large a level into 0 dB and a negative one into silence.
    int64_t level = ((int64_t)(a / 2) + 16384) * v->volume / 32768;
    if (level > 32768) level = 32768;
    if (level < -1) level = -1;
    int ok_volume = dsb_set_volume(v->buffer, kesp_dsnd_level_to_db((int)level));
    int ok_pan = dsb_set_pan(v->buffer, pan_value);
    return ok_volume && ok_pan;
}

static int kesp_dsnd_fill(KespDsndVoice* v)
{
    unsigned char *p1, *p2;
    int n1, n2;
    if (!dsb_lock(v->buffer, 0, v->block->length, &p1, &n1, &p2, &n2)) return 0;
    const unsigned char* s = kesp_sample_block_data(v->block);
    memcpy(p1, s, (size_t)n1);
    memcpy(p2, s + n1, (size_t)n2);
    dsb_unlock(v->buffer);
    return 1;
}

KespAudioDevice* kesp_dsnd_open(KespWindow*)
{
    // The buffer layer drives one output device.
    if (dsnd_device) {
        kesp_log("Audio already open\n");
        return nullptr;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    KespDsndDevice* d = (KespDsndDevice*)calloc(1, sizeof(KespDsndDevice));
    int* mix = (int*)malloc(sizeof(int) * 2 * DSND_OUTPUT_FRAMES);
    if (!d || !mix) {
        free(d);
        free(mix);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    d->mix = mix;
    SDL_AudioSpec want{}, have{};
    want.freq = DSND_OUTPUT_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = DSND_OUTPUT_FRAMES;
    want.callback = dsnd_callback;
    want.userdata = d;
    // No format changes are allowed, so SDL converts where the hardware differs and the callback
    // can count on stereo signed 16-bit.
    d->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!d->id) {
        free(d->mix);
        free(d);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    d->rate = have.freq;
    dsnd_device = d;
    SDL_PauseAudioDevice(d->id, 0);
    const char* driver = SDL_GetCurrentAudioDriver();
    kesp_log("dsnd audio opened on %s at %d Hz\n", driver ? driver : "?", d->rate);
    return (KespAudioDevice*)d;
}

void kesp_dsnd_close(KespAudioDevice*)
{
    KespDsndDevice* d = dsnd_device;
    if (!d) return;
    // Closing the device first ends the callback, so the buffers can be changed and mix freed
    // without the lock.
    SDL_CloseAudioDevice(d->id);
    // Voices the game did not free stay valid but silent.
    for (KespDsndBuffer* b = d->buffers; b; b = b->next) b->device = nullptr;
    free(d->mix);
    free(d);
    dsnd_device = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

static KespDsndVoice* dv(KespVoice* v) { return (KespDsndVoice*)v; }

// Also clears up a half-made voice: the record starts zeroed, so a part that was not reached is
// null and skipped.
static void voice_free(KespDsndVoice* v)
{
    if (v->buffer) dsb_release(v->buffer);
    if (v->block && --v->block->users <= 0) free(v->block);
    free(v);
}

static KespVoice* dsnd_create(KespAudioDevice* device, int frames, const unsigned char* samples, int rate)
{
    KespDsndDevice* d = (KespDsndDevice*)device;
    if (!d || d != dsnd_device || frames <= 0 || !samples) return nullptr;
    KespDsndVoice* v = (KespDsndVoice*)calloc(1, sizeof(KespDsndVoice));
    if (!v) return nullptr;
    v->device = d;
    v->block = (KespSampleBlock*)malloc(sizeof(KespSampleBlock) + (size_t)frames);
    if (!v->block) {
        voice_free(v);
        return nullptr;
    }
    v->block->users = 1;
    v->block->length = frames;
    memcpy(kesp_sample_block_data(v->block), samples, (size_t)frames);
    v->volume = 32767;
    v->pan = 0;
    // Rate 0 plays at 22050 and is the only case in which the rate can be changed later. Too few
    // frames or a rate out of range fails here and the voice is undone.
    v->buffer = dsb_create(d, frames, rate ? rate : 22050, rate == 0);
    if (!v->buffer || !kesp_dsnd_fill(v)) {
        voice_free(v);
        return nullptr;
    }
    return (KespVoice*)v;
}

static KespVoice* dsnd_clone(KespVoice* voice)
{
    KespDsndVoice* src = dv(voice);
    KespDsndVoice* v = (KespDsndVoice*)calloc(1, sizeof(KespDsndVoice));
    if (!v) return nullptr;
    v->buffer = dsb_duplicate(src->buffer);
    if (!v->buffer) {
        free(v);
        return nullptr;
    }
    v->device = src->device;
    v->block = src->block;
    v->block->users++;
    v->flags = src->flags & 1;
    // The duplicate plays at the original's volume and pan; the record says so too.
    v->volume = src->volume;
    v->pan = src->pan;
    return (KespVoice*)v;
}

static void dsnd_free(KespVoice* v) { voice_free(dv(v)); }

static int dsnd_play(KespVoice* voice)
{
    KespDsndVoice* v = dv(voice);
    if (!dsb_set_position(v->buffer, 0)) return 0;
    return dsb_play(v->buffer, v->flags & 1);
}

static int dsnd_stop(KespVoice* v) { return dsb_stop(dv(v)->buffer); }
static int dsnd_set_rate(KespVoice* v, int hertz) { return dsb_set_frequency(dv(v)->buffer, hertz); }

static int dsnd_set_volume(KespVoice* voice, int volume)
{
    KespDsndVoice* v = dv(voice);
    v->volume = volume;
    return kesp_dsnd_apply_volume(v);
}

static int dsnd_set_pan(KespVoice* voice, int pan)
{
    KespDsndVoice* v = dv(voice);
    v->pan = pan < -32767 ? -32767 : pan > 32767 ? 32767 : pan;
    return kesp_dsnd_apply_volume(v);
}

static int dsnd_set_loop(KespVoice* v, int on)
{
    dv(v)->flags = on ? 1 : 0;
    return 1;
}

static int dsnd_position(KespVoice* v)
{
    int play = 0;
    return dsb_get_position(dv(v)->buffer, &play) ? play : 0;
}

static int dsnd_write(KespVoice* voice, int count, const unsigned char* samples, int offset)
{
    KespDsndVoice* v = dv(voice);
    if (count < 0 || (count > 0 && !samples)) return 0;
    int skip = 0;
    // The block and the buffer's memory get the same samples, which keeps the two copies equal.
    // skip leading samples are dropped so that n fits the buffer, as dsb_lock demands; the rest
    // may still wrap into a second part.
    int at = kesp_ring_write(kesp_sample_block_data(v->block), v->block->length, count, samples, offset, &skip);
    int n = count - skip;
    if (n == 0) return 1;
    samples += skip;
    unsigned char *p1, *p2;
    int n1, n2;
    if (!dsb_lock(v->buffer, at, n, &p1, &n1, &p2, &n2)) return 0;
    memcpy(p1, samples, (size_t)n1);
    memcpy(p2, samples + n1, (size_t)n2);
    dsb_unlock(v->buffer);
    return 1;
}

const KespAudioDriver kesp_audio_dsnd_driver = {
    .open = kesp_dsnd_open,
    .open_readback = kesp_audio_no_open_readback,
    .close = kesp_dsnd_close,
    .update = kesp_audio_idle_update,
    .read = kesp_audio_no_read,
    .create = dsnd_create,
    .clone = dsnd_clone,
    .free = dsnd_free,
    .play = dsnd_play,
    .stop = dsnd_stop,
    .set_rate = dsnd_set_rate,
    .set_volume = dsnd_set_volume,
    .set_pan = dsnd_set_pan,
    .set_loop = dsnd_set_loop,
    .position = dsnd_position,
    .write = dsnd_write,
};
