// The integer software mixer.  Voices sit in their mixer's level lists (one per
// loudness level and channel) so that the voice limit keeps the loudest ones;
// levels change only at a zero crossing of the waveform so that volume steps do
// not click.
#include "platform/kesp_mixer.h"

#include <cstdlib>
#include <cstring>

// Built by the compiler: read-only data that every mixer on every thread shares.
struct LevelTable {
    signed char row[32][256];  // row 0 is silence
};

static constexpr LevelTable build_level_table()
{
    LevelTable t{};
    for (int l = 0; l < 32; l++)
        for (int s = 0; s < 256; s++) {
            int d = s - 128, v = 0;
            if (d > 0)
                v = (d - 1) * l / 32;
            else if (d < 0 && d > -128)
                v = -((-d - 1) * l / 32);
            else if (d == -128)
                v = -(127 * l / 32);
            t.row[l][s] = (signed char)v;
        }
    return t;
}

static constexpr LevelTable levels = build_level_table();

const signed char* kesp_mixer_level_row(int level) { return levels.row[level & 31]; }

unsigned char* kesp_sample_block_data(KespSampleBlock* b) { return (unsigned char*)(b + 1); }

static KespSampleBlock* block_alloc(int length)
{
    KespSampleBlock* b = (KespSampleBlock*)malloc(sizeof(KespSampleBlock) + (size_t)length);
    if (!b) return nullptr;
    b->users = 1;
    b->length = length;
    return b;
}

static void block_release(KespSampleBlock* b)
{
    if (--b->users <= 0) free(b);
}

static void node_link(KespMixerNode** head, KespMixerNode* n)
{
    n->next = *head;
    if (*head) (*head)->prev = &n->next;
    *head = n;
    n->prev = head;
}

static void node_unlink(KespMixerNode* n)
{
    if (!n->prev) return;
    *n->prev = n->next;
    if (n->next) n->next->prev = n->prev;
    n->prev = nullptr;
    n->next = nullptr;
}

static void voice_link(KespMixerVoice* v)
{
    KespMixer* m = v->mixer;
    node_link(&m->levels[0][v->node[0].level], &v->node[0]);
    if (v->flags & KESP_MIX_STEREO) node_link(&m->levels[1][v->node[1].level], &v->node[1]);
}

static void voice_unlink(KespMixerVoice* v)
{
    node_unlink(&v->node[0]);
    node_unlink(&v->node[1]);
}

// The mixer's list of all its voices, so that its close can reach the stopped ones too.
static void voice_join(KespMixer* m, KespMixerVoice* v)
{
    v->mixer = m;
    v->next = m->voices;
    if (m->voices) m->voices->prev = &v->next;
    m->voices = v;
    v->prev = &m->voices;
}

static void voice_leave(KespMixerVoice* v)
{
    if (!v->mixer) return;
    *v->prev = v->next;
    if (v->next) v->next->prev = v->prev;
    v->mixer = nullptr;
    v->next = nullptr;
    v->prev = nullptr;
}

static void voice_set_levels(KespMixerVoice* v)
{
    int linked = v->flags & KESP_MIX_PLAYING;
    if (linked) voice_unlink(v);
    uint32_t vol = (uint32_t)v->volume;
    v->node[0].level = (int)(((uint32_t)(32767 - v->pan) * vol) >> 26);
    v->node[1].level = (int)(((uint32_t)(v->pan + 32768) * vol) >> 26);
    if (linked) voice_link(v);
}

KespMixerVoice* kesp_mixer_voice_create(KespMixer* m, int frames, const unsigned char* samples, int rate)
{
    if (frames <= 0 || !samples) return nullptr;
    // 64 bits: a long sound resampled up to a high device rate overflows an int.
    int64_t length = rate ? (int64_t)frames * m->rate / rate : frames;
    if (length <= 0 || length > 0x7fffffff) return nullptr;
    int n = (int)length;
    KespSampleBlock* b = block_alloc(n);
    if (!b) return nullptr;
    unsigned char* d = kesp_sample_block_data(b);
    if (n == frames) {
        memcpy(d, samples, (size_t)n);
    } else {
        // Nearest sample: integer step frames / n with the remainder carried over n.
        int step = frames / n, rem = frames % n, src = 0, carry = 0;
        for (int k = 0; k < n; k++) {
            d[k] = samples[src];
            src += step;
            carry += rem;
            if (carry >= n) {
                carry -= n;
                src++;
            }
        }
    }
    KespMixerVoice* v = (KespMixerVoice*)calloc(1, sizeof(KespMixerVoice));
    if (!v) {
        free(b);
        return nullptr;
    }
    v->node[0].voice = v;
    v->node[1].voice = v;
    v->block = b;
    v->base_rate = m->rate;
    v->flags = m->stereo ? KESP_MIX_STEREO : 0;
    v->rate = m->rate;
    v->volume = 32767;
    kesp_mixer_set_pan(v, 0);
    voice_join(m, v);
    return v;
}

KespMixerVoice* kesp_mixer_voice_clone(KespMixerVoice* v)
{
    // A closed mixer would never play the clone.
    if (!v || !v->mixer) return nullptr;
    KespMixerVoice* c = (KespMixerVoice*)malloc(sizeof(KespMixerVoice));
    if (!c) return nullptr;
    *c = *v;
    c->flags &= ~(KESP_MIX_PLAYING | KESP_MIX_RESTART | KESP_MIX_FINISHED);
    for (int i = 0; i < 2; i++) {
        c->node[i].voice = c;
        c->node[i].next = nullptr;
        c->node[i].prev = nullptr;
        c->node[i].prev_level = 0;
    }
    c->block->users++;
    voice_join(v->mixer, c);
    return c;
}

void kesp_mixer_voice_free(KespMixerVoice* v)
{
    if (!v) return;
    voice_unlink(v);
    voice_leave(v);
    block_release(v->block);
    free(v);
}

int kesp_mixer_voice_play(KespMixerVoice* v)
{
    if (!v->mixer) return 0;
    v->flags &= ~KESP_MIX_FINISHED;
    v->flags |= KESP_MIX_RESTART;
    if (!(v->flags & KESP_MIX_PLAYING)) {
        v->flags |= KESP_MIX_PLAYING;
        voice_link(v);
    }
    return 1;
}

int kesp_mixer_voice_stop(KespMixerVoice* v)
{
    v->flags |= KESP_MIX_FINISHED;
    return 1;
}

int kesp_mixer_set_rate(KespMixerVoice* v, int hertz)
{
    // A negative rate would walk the read position backwards out of the block.
    v->rate = hertz < 0 ? 0 : hertz;
    return 1;
}

int kesp_mixer_set_volume(KespMixerVoice* v, int volume)
{
    v->volume = volume < 0 ? 0 : volume > 32767 ? 32767 : volume;
    voice_set_levels(v);
    return 1;
}

int kesp_mixer_set_pan(KespMixerVoice* v, int pan)
{
    // A mono device has only the left channel, so everything goes there.
    if (!(v->flags & KESP_MIX_STEREO))
        pan = -32768;
    else if (pan < -32768)
        pan = -32768;
    else if (pan > 32767)
        pan = 32767;
    v->pan = pan;
    voice_set_levels(v);
    return 1;
}

int kesp_mixer_set_loop(KespMixerVoice* v, int on)
{
    if (on)
        v->flags |= KESP_MIX_LOOP;
    else
        v->flags &= ~KESP_MIX_LOOP;
    return 1;
}

int kesp_mixer_voice_position(KespMixerVoice* v)
{
    if ((v->flags & KESP_MIX_PLAYING) && !(v->flags & KESP_MIX_RESTART)) return v->node[0].pos;
    return 0;
}

int kesp_ring_write(unsigned char* ring, int length, int count, const unsigned char* samples, int offset, int* skip)
{
    int64_t sk = count > length ? (int64_t)count - length : 0;
    int64_t start = ((int64_t)offset + sk) % length;
    if (start < 0) start += length;  // callers pass offsets below zero near the ring start
    int at = (int)start, n = count - (int)sk;
    int first = n < length - at ? n : length - at;
    *skip = (int)sk;
    if (n <= 0) return at;  // an empty write may come without samples
    memcpy(ring + at, samples + sk, (size_t)first);
    memcpy(ring, samples + sk + first, (size_t)(n - first));
    return at;
}

int kesp_mixer_voice_write(KespMixerVoice* v, int count, const unsigned char* samples, int offset)
{
    if (count < 0 || (count > 0 && !samples)) return 0;
    int skip = 0;
    kesp_ring_write(kesp_sample_block_data(v->block), v->block->length, count, samples, offset, &skip);
    return 1;
}

// The inner loop: no sample in it reaches the end of the block.
static uint64_t mix_run(int* __restrict acc, int frames, const signed char* __restrict row,
                        const unsigned char* __restrict s, uint64_t at, uint64_t delta)
{
    for (int k = 0; k < frames; k++) {
        acc[k] += row[s[at >> 32]];
        at += delta;
    }
    return at;
}

// Mixes one channel of a voice into its accumulators for frames output frames.
static void kesp_mixer_node_mix(KespMixerNode* n, int* acc, int frames, int audible)
{
    KespMixerVoice* v = n->voice;
    const unsigned char* s = kesp_sample_block_data(v->block);
    int64_t length = v->block->length;
    int now = (audible && !(v->flags & KESP_MIX_FINISHED)) ? n->level : 0;
    int old = n->prev_level;
    int loop = v->flags & KESP_MIX_LOOP;

    int64_t step = 1;
    uint32_t fstep = 0;
    if (v->rate != v->base_rate) {
        uint32_t base = (uint32_t)v->base_rate;
        step = v->rate / v->base_rate;
        fstep = 2u * (uint32_t)(v->rate % v->base_rate) * (0x80000000u / base);
    }
    int64_t pos = n->pos;
    uint32_t frac = n->frac;
    int i = 0;

    if (old > 0 && (now != old || (v->flags & KESP_MIX_RESTART))) {
        // Keep the old level up to the zero crossing.
        const signed char* row = levels.row[old];
        int side = s[pos] & 0x80;
        while (i < frames && (s[pos] & 0x80) == side) {
            acc[i++] += row[s[pos]];
            uint32_t f = frac + fstep;
            pos += step + (f < frac);
            frac = f;
            if (pos >= length) {
                pos = 0;
                // A pending restart plays on from the start: running out here
                // must not end it, or the play call would be lost.
                if (!loop && !(v->flags & KESP_MIX_RESTART)) v->flags |= KESP_MIX_FINISHED;
                break;
            }
        }
    }
    n->prev_level = now;
    if (v->flags & KESP_MIX_RESTART) {
        pos = 0;
        frac = 0;
    }
    if (!(v->flags & KESP_MIX_FINISHED) && i < frames) {
        if (now > 0) {
            const signed char* row = levels.row[now];
            // Position and fraction as one 32.32 number: the fraction's carry
            // lands in the position by itself.
            uint64_t at = ((uint64_t)pos << 32) | frac;
            const uint64_t delta = ((uint64_t)step << 32) | fstep;
            while (i < frames) {
                // Frames that surely stay inside the samples need no end test.
                int64_t safe = (length - 1 - (int64_t)(at >> 32)) / (step + 1) + 1;
                int run = frames - i < safe ? frames - i : (int)safe;
                at = mix_run(acc + i, run, row, s, at, delta);
                i += run;
                if ((int64_t)(at >> 32) >= length) {
                    if (!loop) {
                        v->flags |= KESP_MIX_FINISHED;
                        at &= 0xffffffffu;
                        break;
                    }
                    at = (((at >> 32) % (uint64_t)length) << 32) | (at & 0xffffffffu);
                }
            }
            pos = (int64_t)(at >> 32);
            frac = (uint32_t)at;
        } else {
            // Silent or over the limit: move on as if it had been heard.
            uint64_t rest = (uint64_t)(frames - i);
            uint64_t f = (uint64_t)frac + rest * fstep;
            pos += (int64_t)rest * step + (int64_t)(f >> 32);
            frac = (uint32_t)f;
            if (pos >= length) {
                if (loop) {
                    pos %= length;
                } else {
                    v->flags |= KESP_MIX_FINISHED;
                    pos = 0;
                }
            }
        }
    }
    n->pos = (int)pos;
    n->frac = frac;
}

// Mixes one node of a level list against the voice limit; gives the next node.
static KespMixerNode* mix_in_turn(KespMixerNode* n, int* acc, int frames, int level, int* remaining)
{
    if (!n) return nullptr;
    KespMixerNode* next = n->next;
    int audible = level > 0 && *remaining > 0;
    if (audible) --*remaining;
    kesp_mixer_node_mix(n, acc, frames, audible);
    return next;
}

void kesp_mixer_mix(KespMixer* m)
{
    int frames = m->frames;
    memset(m->left, 0, sizeof(int) * (size_t)frames);
    if (m->stereo) memset(m->right, 0, sizeof(int) * (size_t)frames);

    // Loudest first; left and right nodes take turns against the limit.
    int remaining = m->voice_limit;
    for (int level = 31; level >= 0; level--) {
        KespMixerNode* a = m->levels[0][level];
        KespMixerNode* b = m->stereo ? m->levels[1][level] : nullptr;
        while (a || b) {
            a = mix_in_turn(a, m->left, frames, level, &remaining);
            b = mix_in_turn(b, m->right, frames, level, &remaining);
        }
    }

    // The right channel follows the left; ended voices leave the lists.
    for (int level = 0; level < 32; level++) {
        KespMixerNode* n = m->levels[0][level];
        while (n) {
            KespMixerNode* next = n->next;
            KespMixerVoice* v = n->voice;
            v->flags &= ~KESP_MIX_RESTART;
            v->node[1].pos = n->pos;
            v->node[1].frac = n->frac;
            if (v->flags & KESP_MIX_FINISHED) {
                v->flags &= ~(KESP_MIX_FINISHED | KESP_MIX_PLAYING);
                voice_unlink(v);
            }
            n = next;
        }
    }

    unsigned char* out = m->output;
    for (int i = 0; i < frames; i++) {
        int l = m->left[i];
        l = l < -128 ? -128 : l > 127 ? 127 : l;
        if (m->stereo) {
            int r = m->right[i];
            r = r < -128 ? -128 : r > 127 ? 127 : r;
            out[2 * i] = (unsigned char)(l + 128);
            out[2 * i + 1] = (unsigned char)(r + 128);
        } else {
            out[i] = (unsigned char)(l + 128);
        }
    }
}

void kesp_mixer_close(KespMixer* m)
{
    // Left in the lists, a voice would be mixed by whatever device uses this
    // record next, and its nodes would point into lists that start afresh.
    while (KespMixerVoice* v = m->voices) {
        voice_unlink(v);
        v->flags &= ~(KESP_MIX_PLAYING | KESP_MIX_RESTART | KESP_MIX_FINISHED);
        voice_leave(v);
    }
}
