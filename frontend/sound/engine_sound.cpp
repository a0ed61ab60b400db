// Engine sound: every engine firing starts four slices of recorded engine
// sound picked by engine speed and load, a 16-tap echo stands in for the
// pipe, and the result is written a little ahead of a looping voice's play
// position.  Rate, volume and pan follow the bike and the camera.
#include "frontend/sound/engine_sound.h"

#include <ode/ode.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/files/vfile.h"
#include "base/gl/render_state.h"
#include "base/util/console.h"
#include "base/util/util.h"
#include "frontend/camera.h"
#include "frontend/game.h"
#include "platform/kesp_audio.h"
#include "racing/bike/bike_controls.h"
#include "racing/bike/bike_drivetrain.h"

EngineSound engine_sounds[RACE_SLOTS];

namespace {

// Ring positions wrap with this mask instead of a remainder, which is correct only while
// ENGINE_RING is a power of two.
constexpr int RING_MASK = ENGINE_RING - 1;
constexpr float RATE = (float)ENGINE_RATE;  // the synthesis rate as a number
// A sample file of more samples than this would overflow a voice's 32-bit
// read position (10 fractional bits).
constexpr int CELL_SAMPLES_MAX = 1 << 22;
// Keeps rows * columns small, so the product computed in int when a table is indexed or freed
// cannot overflow.
constexpr int TABLE_CELLS_MAX = 4096;
// Each update aims to leave the cursor this far ahead of the play position, so playback has sound
// to read until the next update.
constexpr int WRITE_LEAD = 4410;   // samples kept between play position and cursor
constexpr int WRITE_MAX = 8820;    // samples written per update at most
// One full interval between two firings in 24-bit fixed point. The firing phase counts up to it,
// and the remainder carries into the next interval.
constexpr int PHASE_ONE = 1 << 24;
// One firing per sample: a firing rate above this would outrun the phase.
constexpr float FIRING_RATE_MAX = RATE;

// Every sample buffer carries its sample count in front of the samples, so
// that a voice, which holds only the pointer, keeps its reads inside it.
constexpr int SAMPLE_HEADER = 4;  // floats, keeping the samples 16-byte aligned

// The count is stored as int bits in the last header float, directly before the first sample,
// where samples_count looks for it. The returned pointer is not the start of the allocation, so it
// must be released with samples_free and not with free.
float* samples_alloc(int count)
{
    float* base = (float*)xmalloc(((size_t)count + SAMPLE_HEADER) * sizeof(float));
    memcpy(base + SAMPLE_HEADER - 1, &count, sizeof count);
    return base + SAMPLE_HEADER;
}
// Also used to shrink. The header takes the new count each time, so the final call in load_samples
// makes it the true number of samples rather than the room allocated.
float* samples_grow(float* samples, int count)
{
    float* base = (float*)xrealloc(samples - SAMPLE_HEADER, ((size_t)count + SAMPLE_HEADER) * sizeof(float));
    memcpy(base + SAMPLE_HEADER - 1, &count, sizeof count);
    return base + SAMPLE_HEADER;
}
void samples_free(float* samples)
{
    if (samples) free(samples - SAMPLE_HEADER);
}
int samples_count(const float* samples)
{
    int n;
    memcpy(&n, samples - 1, sizeof n);
    return n;
}

// ---- Built-in waveforms, tables and configurations ----

struct BuiltinWave {
    float header[SAMPLE_HEADER];
    float samples[1024];
};
BuiltinWave builtin_waves[2][2];  // [four-stroke, two-stroke][column]
SoundTableCell builtin_cells[2][2];
SoundTable builtin_tables[2];
EngineConfig builtin_configs[3];  // four-stroke, "50", "125"
bool builtins_made = false;

// x runs from 0 to 1 over the 1024 samples. The burst in the first quarter is shaped by 1 - 4x,
// which falls from 1 at the start to 0 at x = 0.25, so it ends without a click. The
// quarter-amplitude copy becomes the low-load cell and the full one the high-load cell.
void make_wave(BuiltinWave* full, BuiltinWave* quarter, bool four_stroke)
{
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < 1024; i++) {
        double x = (float)(i / 1023.0);
        float w;
        if (four_stroke) {
            w = (float)((std::fabs(std::sin(3 * pi * x + 0.5246)) - 0.5) * 0.5);
            if (x < 0.25) w = (float)(w + (1 - 4 * x) * std::sin(16 * pi * x));
        } else {
            w = x < 0.25 ? (float)((1 - 4 * x) * std::sin(8 * pi * x)) : 0.0f;
        }
        full->samples[i] = w;
        quarter->samples[i] = w * 0.25f;
    }
    int n = 1024;
    memcpy(&full->header[SAMPLE_HEADER - 1], &n, sizeof n);
    memcpy(&quarter->header[SAMPLE_HEADER - 1], &n, sizeof n);
}

void make_config(EngineConfig* c, SoundTable* table, float firings, float load_min, float load_max, float length,
                 float spread, float gain)
{
    memset(c, 0, sizeof *c);
    c->table = table;
    c->firings_per_rev = firings;
    c->load_min = load_min;
    c->load_max = load_max;
    c->min_rpm = 1000;
    engine_sound_set_pipe(c, length, spread, gain, 0, 15);
    // A single bias of 0 and a single scale of 1 leave the engine speed as it is at each firing.
    c->bias[0] = 0;
    c->scale[0] = 1;
    c->bias_count = c->scale_count = 1;
}

void make_builtins()
{
    if (builtins_made) return;
    builtins_made = true;
    const char* names[2] = {"default_four_stroke", "default_two_stroke"};
    for (int t = 0; t < 2; t++) {
        // Column 1 receives the full wave and column 0 the quiet one, matching the load keys 1 and
        // 0 set below. With one row, only the load blends between cells.
        make_wave(&builtin_waves[t][1], &builtin_waves[t][0], t == 0);
        for (int c = 0; c < 2; c++) {
            SoundTableCell* cell = &builtin_cells[t][c];
            cell->samples = builtin_waves[t][c].samples;
            cell->count = 1024;
            cell->cycles = 1;
            cell->remap = nullptr;
            cell->remap_count = 0;
            cell->rpm_key = 0;
            cell->load_key = (float)c;
        }
        SoundTable* table = &builtin_tables[t];
        table->next = nullptr;
        table->name = names[t];
        table->cells = builtin_cells[t];
        table->rows = 1;
        table->columns = 2;
    }
    // The four-stroke fires on every second revolution and the two-strokes on each one. At 6000
    // rpm that is 6000 * 0.5 / 60 = 50 firings a second against 100. The two-stroke configurations
    // share one table and differ in their load range.
    make_config(&builtin_configs[0], &builtin_tables[0], 0.5f, -2.5f, 2.5f, 5.0f, 0.9182f, -0.85f);
    make_config(&builtin_configs[1], &builtin_tables[1], 1.0f, -3.5f, 1.5f, 1.75f, 0.3f, -0.75f);
    make_config(&builtin_configs[2], &builtin_tables[1], 1.0f, -3.5f, 3.5f, 1.75f, 0.3f, -0.75f);
}

// ---- Loaded tables and the sample cache ----

SoundTable* loaded_tables = nullptr;

// The cache owns the samples. Table cells and voices just borrow the pointer, so several tables
// can use one file and freeing a table leaves its samples alone.
struct CachedSamples {
    const char* name;  // pooled
    float* samples;
    int count;
};
DynArray sample_cache;
bool sample_cache_made = false;

// The samples of a raw file (signed 16-bit little-endian mono), read once per
// run.  Null when the file cannot be opened, is empty or holds too many.
const float* load_samples(const char* name, int* count)
{
    if (sample_cache_made)
        for (int i = 0; i < sample_cache.count; i++) {
            CachedSamples* c = (CachedSamples*)dyn_at(&sample_cache, i);
            if (strcmp(c->name, name) == 0) {
                *count = c->count;
                return c->samples;
            }
        }
    VFile* f = vfile_fopen(name, "rb");
    if (!f) return nullptr;
    int room = 1024, n = 0;
    float* samples = samples_alloc(room);
    unsigned char bytes[8192];
    // Kept outside the read loop because a read may end in the middle of a sample. The low byte
    // then waits for the first byte of the next read. An odd byte at the end of the file is
    // dropped.
    int carry = -1;  // a low byte waiting for its high byte
    bool too_long = false;
    for (;;) {
        int got = vfile_read(f, bytes, (int)sizeof bytes);
        if (got <= 0) break;
        for (int i = 0; i < got && !too_long; i++) {
            if (carry < 0) {
                carry = bytes[i];
                continue;
            }
            // Tested before storing, so a file of exactly CELL_SAMPLES_MAX samples is accepted and
            // one more complete sample rejects the whole file.
            if (n == CELL_SAMPLES_MAX) {
                too_long = true;
                break;
            }
            if (n == room) {
                room = room * 2 < CELL_SAMPLES_MAX ? room * 2 : CELL_SAMPLES_MAX;
                samples = samples_grow(samples, room);
            }
            // The cast through 16 bits restores the sign: bytes 0x00 0x80 give 0x8000, which
            // becomes -32768 and then -1.0.
            int16_t v = (int16_t)(uint16_t)(carry | bytes[i] << 8);
            samples[n++] = v / 32768.0f;
            carry = -1;
        }
        if (too_long) break;
    }
    vfile_fclose(f);
    // Failures are not cached, so a later request for the same name tries the file again.
    if (n == 0 || too_long) {
        samples_free(samples);
        return nullptr;
    }
    // Trims the spare room and records n in the header. Without this step voices would take the
    // allocated room as the length and read unfilled samples.
    samples = samples_grow(samples, n);
    if (!sample_cache_made) {
        dyn_init(&sample_cache, (int)sizeof(CachedSamples));
        sample_cache_made = true;
    }
    CachedSamples entry = {str_intern(name), samples, n};
    // When the cache cannot take the entry nobody would own the buffer, so it is released and the
    // load counts as failed.
    if (!dyn_append(&sample_cache, &entry)) {
        samples_free(samples);
        return nullptr;
    }
    *count = n;
    return samples;
}

// Keys and counts that are not finite numbers count as unread.
bool scan_finite(VFile* f, float* v) { return vfile_scanf(f, "%f", v) == 1 && std::isfinite(*v); }

// ---- ".braap" lines ----

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

const char* skip_blanks(const char* p)
{
    while (is_blank(*p)) p++;
    return p;
}

// A number in decimal notation (sign, digits, fraction, exponent) at p: the
// end of it, or null when there is none or it is beyond a float.
const char* parse_number(const char* p, float* out)
{
    const char* s = p;
    if (*s == '+' || *s == '-') s++;
    int digits = 0;
    while (*s >= '0' && *s <= '9') s++, digits++;
    if (*s == '.') {
        s++;
        while (*s >= '0' && *s <= '9') s++, digits++;
    }
    if (!digits) return nullptr;
    // The exponent is taken only when a digit follows it, so "12e" reads as 12 and the returned
    // pointer stays on the "e".
    if (*s == 'e' || *s == 'E') {
        const char* e = s + 1;
        if (*e == '+' || *e == '-') e++;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9') e++;
            s = e;
        }
    }
    // Only the scanned characters go to strtod, which by itself would also accept hexadecimal,
    // "inf" and "nan". "0x10" therefore reads as 0 and stops at the "x".
    std::string text(p, (size_t)(s - p));
    double v = strtod(text.c_str(), nullptr);
    if (!(std::fabs(v) <= FLT_MAX)) return nullptr;
    *out = (float)v;
    return s;
}

const char* parse_int(const char* p, int* out)
{
    const char* s = skip_blanks(p);
    bool neg = false;
    if (*s == '+' || *s == '-') neg = *s++ == '-';
    if (!(*s >= '0' && *s <= '9')) return nullptr;
    long long v = 0;
    while (*s >= '0' && *s <= '9') {
        // Once v has reached ten thousand million it is already far outside an int. Further digits
        // are skipped without being added, so v cannot overflow, and the clamp below gives the
        // nearest int limit.
        if (v < 10000000000LL) v = v * 10 + (*s - '0');
        s++;
    }
    if (neg) v = -v;
    *out = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int)v;
    return s;
}

// The keyword at the start of the line after blanks, followed by a blank or
// the end: what follows it, else null.
const char* keyword(const char* line, const char* word)
{
    const char* p = skip_blanks(line);
    size_t n = strlen(word);
    if (strncmp(p, word, n) != 0) return nullptr;
    p += n;
    return *p == 0 || is_blank(*p) ? p : nullptr;
}

// Stops at the first thing that is not a number or when the array is full. It may return 0, in
// which case the old values stay in the array but the count says none. engine_sound_read_braap
// then puts the neutral figure back.
int read_list(const char* p, float* values)
{
    int n = 0;
    while (n < ENGINE_FIGURES_MAX) {
        const char* e = parse_number(skip_blanks(p), &values[n]);
        if (!e) break;
        n++;
        p = e;
    }
    return n;
}

void braap_line(EngineConfig* c, char* line)
{
    // Cuts the comment off in place, so the caller's line buffer is changed.
    char* hash = strchr(line, '#');
    if (hash) *hash = 0;

    // "pipe" and "minrpm" must stand at the very start of the line and need no blank after them.
    // The other words go through keyword, which allows leading blanks and demands a blank or the
    // end after the word.
    if (strncmp(line, "pipe", 4) == 0) {
        // "pipe %f %f %f %d %d": the values read in turn up to the first that is not.
        float v[3] = {5.0f, 0.9182f, -0.85f};
        int first = 0, last = 15, got = 0;
        const char* p = line + 4;
        // Goes on only while each earlier value was read. "pipe 3" thus gives length 3 with the
        // default spread, gain and tap range.
        for (int i = 0; i < 3 && got == i; i++) {
            const char* e = parse_number(skip_blanks(p), &v[i]);
            if (e) p = e, got++;
        }
        if (got == 3) {
            const char* e = parse_int(p, &first);
            if (e) {
                p = e;
                if (!parse_int(p, &last)) last = 15;
            } else {
                first = 0;
            }
        }
        if (got >= 1) {
            engine_sound_set_pipe(c, v[0], v[1], v[2], first, last);
            return;
        }
    }
    if (strncmp(line, "minrpm", 6) == 0) {
        float v;
        if (parse_number(skip_blanks(line + 6), &v)) {
            c->min_rpm = v;
            return;
        }
    }
    if (const char* p = keyword(line, "bias")) {
        c->bias_count = read_list(p, c->bias);
        return;
    }
    if (const char* p = keyword(line, "scale")) {
        c->scale_count = read_list(p, c->scale);
        return;
    }
    if (const char* p = keyword(line, "soundtable")) {
        p = skip_blanks(p);
        // The name is the rest of the line without its trailing blanks, so it may contain blanks
        // itself. If no such table can be found, the configuration keeps the one it had.
        std::string name(p);
        while (!name.empty() && is_blank(name.back())) name.pop_back();
        SoundTable* t = engine_sound_find_table(name.c_str());
        if (t) c->table = t;
    }
}

// ---- Synthesis ----

struct Voices {
    const float* samples[ENGINE_TABLE_VOICES];
    float weight[ENGINE_TABLE_VOICES];
    unsigned position[ENGINE_TABLE_VOICES];
    unsigned step[ENGINE_TABLE_VOICES];
    unsigned last[ENGINE_TABLE_VOICES];  // the last sample index of each
};

void voices_load(const EngineSound* es, Voices* v)
{
    for (int i = 0; i < ENGINE_TABLE_VOICES; i++) {
        const TableVoice* t = &es->voices[i];
        v->samples[i] = t->samples;
        v->weight[i] = t->weight;
        v->position[i] = t->position;
        v->step[i] = t->step;
        int n = t->samples ? samples_count(t->samples) : 0;
        v->last[i] = n > 0 ? (unsigned)(n - 1) : 0;
        // A voice without samples gets weight 0 here, which makes the mixing loop skip it and
        // keeps the null pointer from being read. The change stays in the copy.
        if (!t->samples || n <= 0) v->weight[i] = 0;
    }
}

void voices_store(EngineSound* es, const Voices* v)
{
    for (int i = 0; i < ENGINE_TABLE_VOICES; i++) {
        es->voices[i].position = v->position[i];
        es->voices[i].step = v->step[i];
    }
}

int phase_step(float firing_rate)
{
    // Between one firing in 2^24 samples and one per sample (NaN: the slowest).
    double r = clampf(firing_rate, 1.0f / PHASE_ONE, FIRING_RATE_MAX);
    // Rounded to the nearest step: a firing rate of RATE / 1000 gives 16777.216, so 16777. The
    // slowest rates round to 0 and are raised to 1 below, because the phase must advance and
    // synthesise divides by this step.
    int s = (int)std::floor(r * PHASE_ONE / RATE + 0.5);
    return s > 0 ? s : 1;
}

// Here i is the number of keys at or below the value, so the neighbours are i - 1 and i, both held
// inside the table. With three keys, i = 0 gives cells 0 and 0, i = 2 gives 1 and 2, and i = 3
// gives 2 and 2.
int lower_index(int i, int n) { return i - 1 < 0 ? 0 : i - 1 > n - 1 ? n - 1 : i - 1; }
int upper_index(int i, int n) { return i > n - 1 ? n - 1 : i; }

// One firing: the engine speed of this firing picks the table cells, their
// weights, slices and read speeds, and the firing rate until the next.
void fire(EngineSound* es, float rpm, float load)
{
    EngineConfig* c = &es->config;
    // Unsigned, so the count can wrap around without undefined overflow and the remainders below
    // are never negative.
    unsigned count = (unsigned)es->firing_count;
    int bc = c->bias_count >= 1 && c->bias_count <= ENGINE_FIGURES_MAX ? c->bias_count : 1;
    int sc = c->scale_count >= 1 && c->scale_count <= ENGINE_FIGURES_MAX ? c->scale_count : 1;
    // Bias and scale are cycled separately, which makes successive firings uneven. With 2 biases
    // and 3 scales the pattern repeats after 6 firings.
    float x = (rpm + c->bias[count % (unsigned)bc]) * c->scale[count % (unsigned)sc];
    float r = x > c->min_rpm ? x : c->min_rpm;
    es->firing_count = (int)(count + 1u);

    const SoundTable* t = c->table;
    int rows = t->rows, cols = t->columns;
    // Both searches count keys from the front and stop at the first larger one, so row and column
    // keys must be in ascending order.
    int i = 0;
    while (i < rows && t->cells[(size_t)i * cols].rpm_key <= r) i++;
    int j = 0;
    while (j < cols && t->cells[j].load_key <= load) j++;
    int r0 = lower_index(i, rows), r1 = upper_index(i, rows);
    int c0 = lower_index(j, cols), c1 = upper_index(j, cols);

    float rate = r * c->firings_per_rev / 60;
    // At least five firings a second, also for a rate that is not a number, so the next firing is
    // not put off for long at very low engine speed.
    rate = rate > 5 ? rate : 5;
    if (rate > FIRING_RATE_MAX) rate = FIRING_RATE_MAX;
    es->firing_rate = rate;

    const SoundTableCell* cell00 = &t->cells[(size_t)r0 * cols + c0];
    const SoundTableCell* cell10 = &t->cells[(size_t)r1 * cols + c0];
    const SoundTableCell* cell01 = &t->cells[(size_t)r0 * cols + c1];
    const SoundTableCell* cell11 = &t->cells[(size_t)r1 * cols + c1];
    // Linear position between the two keys: keys 4000 and 6000 with r = 4500 give 0.25. At the
    // edge of the table both indices are the same cell, where the division would be 0/0, so the
    // weight is set to 1 instead.
    float wr = r0 == r1 ? 1 : clampf((r - cell00->rpm_key) / (cell10->rpm_key - cell00->rpm_key), 0, 1);
    float wc = c0 == c1 ? 1 : clampf((load - cell00->load_key) / (cell01->load_key - cell00->load_key), 0, 1);

    const SoundTableCell* cells[ENGINE_TABLE_VOICES] = {cell00, cell10, cell01, cell11};
    // Bilinear weights in the order of the cells above, summing to 1. With wr = 0.25 and wc = 0.5
    // they are 0.375, 0.125, 0.375 and 0.125. At a table edge the doubled cells share out the
    // whole weight.
    float weights[ENGINE_TABLE_VOICES] = {(1 - wr) * (1 - wc), wr * (1 - wc), (1 - wr) * wc, wr * wc};
    for (int v = 0; v < ENGINE_TABLE_VOICES; v++) {
        const SoundTableCell* cell = cells[v];
        TableVoice* tv = &es->voices[v];
        unsigned cycles = cell->cycles >= 1 ? (unsigned)cell->cycles : 1u;
        unsigned index = count + 1u;
        // The remap list replaces the plain running order of the slices with a recorded one and
        // repeats when it runs out.
        if (cell->remap && cell->remap_count > 0) index = (unsigned)cell->remap[index % (unsigned)cell->remap_count];
        unsigned slice = index % cycles;
        tv->samples = cell->samples;
        tv->weight = weights[v];
        // Start of the slice in the file: for 44100 samples in 10 cycles, slice 3 starts at sample
        // 13230. The product is formed in 64 bits because slice times count can exceed 32.
        tv->position = (unsigned)((uint64_t)slice * (uint64_t)cell->count / cycles) * 1024u;
        // Speed at which one slice lasts exactly one firing interval. A slice of 4410 samples at
        // RATE / 4410 firings a second gives 1024, the recorded speed; twice the firing rate
        // doubles the step and so the pitch.
        float step = (float)cell->count / (float)cycles * rate / RATE * 1024;
        step = step > 0 ? step : 0;
        // 4294967040 is the largest float below 2^32. Beyond it the conversion to unsigned would
        // be undefined.
        tv->step = step < 4294967040.0f ? (unsigned)step : 4294967040u;
    }
}

// to[j] += g * from[j] for j < n, four at a time: the same sums, lane by lane.
typedef float Float4 __attribute__((vector_size(16)));
void add_scaled(float* to, const float* from, float g, int n)
{
    int j = 0;
    const Float4 g4 = {g, g, g, g};
    for (; j + 4 <= n; j += 4) {
        Float4 a, x;
        // Copied with memcpy because ring positions are arbitrary and a direct vector load would
        // need 16-byte alignment.
        memcpy(&a, to + j, sizeof a);
        memcpy(&x, from + j, sizeof x);
        a += g4 * x;
        memcpy(to + j, &a, sizeof a);
    }
    for (; j < n; j++) to[j] += g * from[j];
}

// Synthesises n samples at the cursor.  The taps are summed over blocks no
// longer than the shortest tap delay, so that every block reads only samples
// written before it; voices are added between firings.  The sums keep the
// order of a sample-by-sample loop: taps 0..15, then voices 0..3.
void synthesise(EngineSound* es, int n, float rpm, float load)
{
    enum { BLOCK = 512 };
    const EngineConfig* c = &es->config;
    unsigned tap_delay[ENGINE_PIPE_TAPS];
    float tap_gain[ENGINE_PIPE_TAPS];
    int taps = 0;
    unsigned shortest = ENGINE_RING;
    for (int k = 0; k < ENGINE_PIPE_TAPS; k++) {
        if (c->pipe_gain[k] == 0) continue;  // adds nothing
        // The non-negative remainder; a delay of 0 reads the sample a whole ring ago.
        unsigned d = (unsigned)c->pipe_delay[k] & RING_MASK;
        if (d == 0) d = ENGINE_RING;
        tap_delay[taps] = d;
        tap_gain[taps] = c->pipe_gain[k];
        if (d < shortest) shortest = d;
        taps++;
    }

    float* ring = es->ring;
    unsigned cursor = (unsigned)es->cursor & RING_MASK;
    int phase = es->firing_phase;
    // Brings a phase from outside the interval back into it, since the room calculation below
    // relies on 0 <= phase < PHASE_ONE.
    if (phase < 0 || phase >= PHASE_ONE) phase &= PHASE_ONE - 1;
    int S = phase_step(es->firing_rate);
    Voices v;
    voices_load(es, &v);
    float acc[BLOCK];

    while (n > 0) {
        int b = n < BLOCK ? n : BLOCK;
        if ((unsigned)b > shortest) b = (int)shortest;
        // A block also ends at the end of the ring, so the samples can be written out in one piece
        // from the cursor without wrapping.
        if ((unsigned)b > ENGINE_RING - cursor) b = (int)(ENGINE_RING - cursor);

        for (int j = 0; j < b; j++) acc[j] = 0;
        for (int t = 0; t < taps; t++) {
            unsigned src = (cursor - tap_delay[t]) & RING_MASK;
            // The tap's source may wrap even though the destination does not. If it starts 10
            // samples before the end of the ring and b is 100, the first call adds 10 samples and
            // the second adds 90 from the start.
            int first = ENGINE_RING - (int)src < b ? ENGINE_RING - (int)src : b;
            add_scaled(acc, ring + src, tap_gain[t], first);
            add_scaled(acc + first, ring, tap_gain[t], b - first);
        }

        int j = 0;
        while (j < b) {
            // Samples up to and including the one after which the next firing starts.
            int room = (PHASE_ONE - 1 - phase) / S + 1;
            // The room is how many steps bring the phase to PHASE_ONE or past it. In small
            // numbers, with an interval of 100, phase 90 and step 4, it is 9 / 4 + 1 = 3, which
            // leads to 102 and leaves 2 over.
            int m = b - j < room ? b - j : room;
            for (int k = 0; k < ENGINE_TABLE_VOICES; k++) {
                // A silent voice costs no sample reads, but its position still moves on as if it
                // had been played.
                if (v.weight[k] == 0) {
                    v.position[k] += v.step[k] * (unsigned)m;
                    continue;
                }
                const float* s = v.samples[k];
                const float w = v.weight[k];
                const unsigned last = v.last[k], step = v.step[k];
                unsigned pos = v.position[k];
                for (int i = j; i < j + m; i++) {
                    unsigned at = pos >> 10;
                    // A voice may run on past its own slice into the next one. At the end of the
                    // file it holds the last sample instead of reading beyond the buffer.
                    acc[i] += w * s[at < last ? at : last];
                    pos += step;
                }
                v.position[k] = pos;
            }
            float* out = ring + cursor;
            for (int i = j; i < j + m; i++) {
                // The limit matters beyond this output, because the echo taps read these samples
                // again later. Without it a pipe with high gain could build up without end, and
                // one NaN would keep circulating in the ring.
                float s = acc[i];
                s = s > -16.0f ? s : -16.0f;  // NaN too
                s = s < 16.0f ? s : 16.0f;
                out[i] = s;
            }
            phase += S * m;
            j += m;
            // The order counts here. Positions are stored first, then fire overwrites them with
            // the new slice starts, and these are loaded for the rest of the block. Storing after
            // fire would undo the new starts. Subtracting PHASE_ONE rather than clearing the phase
            // keeps the overshoot, so the timing does not drift.
            if (phase > PHASE_ONE - 1) {
                voices_store(es, &v);
                fire(es, rpm, load);
                phase -= PHASE_ONE;
                S = phase_step(es->firing_rate);
                voices_load(es, &v);
            }
        }
        cursor = (cursor + (unsigned)b) & RING_MASK;
        n -= b;
    }
    voices_store(es, &v);
    es->cursor = (int)cursor;
    es->firing_phase = phase;
}

unsigned char voice_bytes[ENGINE_RING];

}  // namespace

// ---- Interfaces ----

const EngineConfig* engine_sound_builtin(const char* engine_class)
{
    // Made on first use. The returned configuration is shared, so engine_sound_setup copies it
    // before a ".braap" file may change it.
    make_builtins();
    if (engine_class && strcmp(engine_class, "50") == 0) return &builtin_configs[1];
    if (engine_class && strcmp(engine_class, "125") == 0) return &builtin_configs[2];
    return &builtin_configs[0];
}

// Spreads the gain evenly over taps first to last and leaves the other taps untouched, so several
// "pipe" lines can fill separate ranges. For length 5, spread 0.9182 and taps 0 to 15, the first
// tap is 5 long and the last 5 - 0.9182 * (15 + 1) / 16 = 4.0818, with a gain of -0.85 / 16 each
// when the gain is -0.85.
void engine_sound_set_pipe(EngineConfig* config, float length, float spread, float gain, int first, int last)
{
    first = first < 0 ? 0 : first > 15 ? 15 : first;
    last = last < first ? first : last > 15 ? 15 : last;
    int n = last - first;
    // The spread is limited to the length, so the shortest tap does not get a negative length from
    // a positive one.
    float m = length < spread ? length : spread;
    float g = gain / (float)(n + 1);
    if (!std::isfinite(g)) g = 0;
    for (int i = first; i <= last; i++) {
        int k = i - first;
        // A single tap takes the plain length, as n * n would be a division by zero. For more taps
        // the squared term widens the gaps toward the last one.
        float len = n == 0 ? length : length - m * ((float)k + (float)(k * k) / (float)(n * n)) / (float)(n + 1);
        // The sound travels the pipe there and back, hence the factor 2. The result is a delay in
        // samples.
        double d = 2.0 * RATE * len / ENGINE_SOUND_SPEED;
        // Any delay works modulo the ring; keep the conversion defined.
        if (!(d > -2147483648.0)) d = -2147483648.0;
        if (d > 2147483647.0) d = 2147483647.0;
        config->pipe_delay[i] = (int)d;
        config->pipe_gain[i] = g;
    }
}

void engine_sound_read_braap(EngineConfig* config, VFile* f)
{
    // Clears the built-in echo by giving the taps a gain of 0. The file's "pipe" lines then build
    // it up; a file without one has no echo.
    engine_sound_set_pipe(config, 1, 1, 0, 0, 15);
    char line[1024];
    while (vfile_gets(f, line, (int)sizeof line)) braap_line(config, line);
    if (config->scale_count <= 0) {
        config->scale[0] = 1;
        config->scale_count = 1;
    }
    if (config->bias_count <= 0) {
        config->bias[0] = 0;
        config->bias_count = 1;
    }
}

// Works on half-read tables too, because cells start out zeroed and freeing a null remap does
// nothing. The samples belong to the cache and stay. Built-in tables are static and must not be
// passed here.
void engine_sound_table_free(SoundTable* t)
{
    if (!t) return;
    if (t->cells)
        for (int i = 0; i < t->rows * t->columns; i++) free(t->cells[i].remap);
    free(t->cells);
    free(t);
}

SoundTable* engine_sound_read_table(VFile* f, const char* name)
{
    int rows = 0, cols = 0;
    // The product is taken in 64 bits, so huge sizes in the file cannot overflow past the limit
    // check.
    if (vfile_scanf(f, "SOUNDTABLE %d %d", &rows, &cols) != 2 || rows < 1 || cols < 1 ||
        (long long)rows * cols > TABLE_CELLS_MAX) {
        console_printf("Error reading '%.512s'", name);
        return nullptr;
    }
    // The name pointer is stored and not copied, so the caller passes a string that outlives the
    // table.
    SoundTable* t = (SoundTable*)xcalloc(1, sizeof(SoundTable));
    t->name = name;
    t->rows = rows;
    t->columns = cols;
    t->cells = (SoundTableCell*)xcalloc((size_t)rows * cols, sizeof(SoundTableCell));
    bool ok = true;
    for (int r = 0; r < rows && ok; r++) {
        float key;
        if (!scan_finite(f, &key)) ok = false;
        // The file holds one key per row and then one per column. Each is copied to the cells it
        // applies to, so fire can take both keys from the corner cells it blends.
        for (int c = 0; c < cols && ok; c++) t->cells[r * cols + c].rpm_key = key;
    }
    for (int c = 0; c < cols && ok; c++) {
        float key;
        if (!scan_finite(f, &key)) ok = false;
        for (int r = 0; r < rows && ok; r++) t->cells[r * cols + c].load_key = key;
    }
    if (!ok) {
        engine_sound_table_free(t);
        console_printf("Error reading '%.512s'", name);
        return nullptr;
    }
    for (int r = 0; r < rows && ok; r++)
        for (int c = 0; c < cols && ok; c++) {
            SoundTableCell* cell = &t->cells[r * cols + c];
            int room = 0;
            // Each cell begins with its remap list, ended by -1. A list of just -1 leaves the
            // remap empty, and slices are then used in running order.
            for (;;) {
                int v;
                if (vfile_scanf(f, "%d", &v) != 1) {
                    console_printf("(%d, %d) Bad remap entry", r, c);
                    ok = false;
                    break;
                }
                if (v == -1) break;
                if (cell->remap_count == room) {
                    room = room ? room * 2 : 16;
                    cell->remap = (int*)xrealloc(cell->remap, (size_t)room * sizeof(int));
                }
                cell->remap[cell->remap_count++] = v;
            }
            if (!ok) break;
            float cycles = 0;
            char file[1024] = "";
            bool read = vfile_scanf(f, "%f %1023s", &cycles, file) == 2;
            // A cycle count below 1 would divide by zero at the first firing.
            if (read && cycles >= 1 && cycles < 2147483648.0f) {
                cell->cycles = (int)cycles;
                cell->samples = (float*)load_samples(file, &cell->count);
            }
            // One test for three failures: an unreadable line, a cycle count out of range and a
            // sample file that did not load each leave the pointer null.
            if (!cell->samples) {
                console_printf("(%d, %d) Error reading '%.512s'", r, c, file);
                ok = false;
                break;
            }
            // Done after the cycle count is known, as it follows the list in the file. With 4
            // cycles an entry of 7 becomes 3.
            for (int i = 0; i < cell->remap_count; i++)
                cell->remap[i] = (int)((unsigned)cell->remap[i] % (unsigned)cell->cycles);
        }
    if (!ok) {
        engine_sound_table_free(t);
        console_printf("Error reading '%.512s'", name);
        return nullptr;
    }
    return t;
}

SoundTable* engine_sound_find_table(const char* name)
{
    make_builtins();
    for (SoundTable* t = loaded_tables; t; t = t->next)
        if (strcmp(t->name, name) == 0) return t;
    for (SoundTable& t : builtin_tables)
        if (strcmp(t.name, name) == 0) return &t;
    VFile* f = vfile_fopen(name, "rb");
    if (!f) {
        console_printf("Error reading '%.512s'", name);
        return nullptr;
    }
    // The name is interned because the caller's string may be temporary, as in braap_line, while
    // the table stays in the list for later lookups.
    SoundTable* t = engine_sound_read_table(f, str_intern(name));
    vfile_fclose(f);
    if (!t) return nullptr;
    t->next = loaded_tables;
    loaded_tables = t;
    return t;
}

unsigned char engine_sound_byte(float s)
{
    // Maps -1 to 0, 0 to 127 and 1 to 254, and louder samples are cut off at 0 and 255. A sample
    // of 0.5 gives 190.5 and rounds to 191.
    float v = s * 127 + 127;
    v = v > 0 ? v : 0;  // NaN too
    v = v < 255 ? v : 255;
    int i = (int)v;
    return (unsigned char)(i + (int)(v - (float)i >= 0.5f));  // halves up, without a branch
}

EngineSoundMix engine_sound_mix(const float pos[3], const float vel[3], const float listener[3],
                                const float axes[9], const float listener_vel[3], float volume)
{
    // Points from the bike to the listener. Along it, a positive bike speed means approaching and
    // a positive listener speed means moving away.
    float e[3] = {listener[0] - pos[0], listener[1] - pos[1], listener[2] - pos[2]};
    float d2 = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
    float dist = std::sqrt(d2);
    float f = 1, pan = 0;
    // Closer than 1/32 the direction is meaningless and the division could be by zero, so pitch
    // and pan stay neutral. The negated test lets a NaN through to the checks below.
    if (!(d2 < 1.0f / 1024)) {
        float u[3] = {e[0] / dist, e[1] / dist, e[2] / dist};
        float lt = (u[0] * listener_vel[0] + u[1] * listener_vel[1] + u[2] * listener_vel[2]) / ENGINE_SOUND_SPEED;
        float bt = (u[0] * vel[0] + u[1] * vel[1] + u[2] * vel[2]) / ENGINE_SOUND_SPEED;
        // The Doppler factor. A bike approaching a resting listener at a tenth of the speed of
        // sound gives 1 / 0.9, so about 11 percent faster playback.
        f = 8 * (1 - bt) < 1 - lt ? 0.125f : (1 - lt) / (1 - bt);
        // The direction is turned around to point at the bike and measured along the listener's
        // first axis. A bike straight along that axis gives 32767, one straight ahead 0.
        pan = -(u[0] * axes[0] + u[1] * axes[1] + u[2] * axes[2]) * 32767;
    }
    // 0/0 at the speed of sound or a pose that is not a number: no shift, silent, centred.
    if (!std::isfinite(f)) f = 1;
    float rate = clampf(RATE * f, 100, 1000000);
    // Full level up to distance 1, then falling with distance: at 49 the divisor is 2 and the
    // level half.
    float a = 1 + (dist - 1) / 48;
    if (a < 1) a = 1;
    float level = volume * 32767 / a;
    if (!std::isfinite(level)) level = 0;
    if (!std::isfinite(pan)) pan = 0;
    EngineSoundMix m;
    m.rate = (int)rate;
    m.level = (int)clampf(level, 0, 32767);
    m.pan = (int)clampf(pan, -32768, 32767);
    return m;
}

void engine_sound_setup(EngineSound* es, Bike* bike, const char* name)
{
    make_builtins();
    static unsigned char silence[ENGINE_RING];
    memset(silence, 128, sizeof silence);
    es->voice = nullptr;
    if (game_audio) {
        es->voice = kesp_sound_create(game_audio, ENGINE_RING, silence, 0);
        // The voice stays null without audio or when it cannot be created. The rest of the engine
        // sound still runs in that case and just skips the output. The loop starts at volume 0,
        // and the first update sets the real level.
        if (es->voice) {
            kesp_sound_set_loop(es->voice, 1);
            kesp_sound_set_volume(es->voice, 0);
            kesp_sound_play(es->voice);
        }
    }
    memset(es->ring, 0, sizeof es->ring);
    es->firing_rate = 10;
    es->gain = 1;
    es->cursor = 11025;
    es->firing_phase = 0;
    es->firing_count = 0;

    const char* engine_class = bike_get_class(bike);
    es->config = *engine_sound_builtin(engine_class);

    // The ".braap" file: the graphics name with its extension, then each of
    // its "-" parts from the end, replaced by ".braap".
    if (!name) name = bike_get_graphics_name(bike);
    VFile* f = nullptr;
    if (name) {
        std::string path(name);
        size_t slash = path.rfind('/');
        size_t base = slash == std::string::npos ? 0 : slash + 1;
        size_t dot = path.rfind('.');
        // A dot counts as the extension only after the last slash. "bikes/foo-450-red.png" tries
        // "bikes/foo-450-red.braap", then "bikes/foo-450.braap", then "bikes/foo.braap"; a dash in
        // the directory part ends the search.
        path = (dot != std::string::npos && dot >= base ? path.substr(0, dot) : path) + ".braap";
        f = vfile_fopen(path.c_str(), "rb");
        while (!f) {
            size_t dash = path.rfind('-');
            if (dash == std::string::npos || dash < base) break;
            path = path.substr(0, dash) + ".braap";
            f = vfile_fopen(path.c_str(), "rb");
        }
    }
    // Class defaults are tried only when no file matched the graphics name. Other classes, or a
    // missing default file, keep the built-in configuration.
    if (!f && engine_class) {
        if (strcmp(engine_class, "50") == 0)
            f = vfile_fopen("@default50.braap", "rb");
        else if (strcmp(engine_class, "125") == 0)
            f = vfile_fopen("@default125.braap", "rb");
        else if (strcmp(engine_class, "250f") == 0)
            f = vfile_fopen("@default250f.braap", "rb");
    }
    if (f) {
        engine_sound_read_braap(&es->config, f);
        vfile_fclose(f);
    }
    if (es->config.scale_count <= 0) {
        es->config.scale[0] = 1;
        es->config.scale_count = 1;
    }
    if (es->config.bias_count <= 0) {
        es->config.bias[0] = 0;
        es->config.bias_count = 1;
    }
    // Has to follow the ".braap" file, which may change the table. With weight and step 0 the
    // voices are silent until the first firing picks real slices.
    for (TableVoice& v : es->voices) v = TableVoice{es->config.table->cells[0].samples, 0, 0, 0};
}

void engine_sound_update(Bike* bike, EngineSound* es, float volume)
{
    const EngineConfig* c = &es->config;
    float rpm = bike_engine_rpm(bike);
    float torque = bike_engine_torque(bike);
    // Maps the torque range of the configuration to 0..1, the scale of the built-in load keys.
    // With the built-in four-stroke range of -2.5 to 2.5, a torque of 0 gives 0.5.
    float load = clampf((torque - c->load_min) / (c->load_max - c->load_min), 0, 1);

    int p = es->voice ? kesp_sound_position(es->voice) : 0;
    es->cursor &= RING_MASK;
    // Samples missing up to the play position plus the lead, modulo the ring. With p = 1000 and
    // the cursor at 5000 it is 1000 + 4410 - 5000 = 410. A larger gap than WRITE_MAX is made up
    // over several updates, which bounds the work in one frame.
    unsigned n = ((unsigned)p + (unsigned)(ENGINE_RING + WRITE_LEAD) - (unsigned)es->cursor) & RING_MASK;
    if (n > WRITE_MAX) n = WRITE_MAX;
    if (n > 0) {
        synthesise(es, (int)n, rpm, load);
        // synthesise has already moved the cursor past the new samples, so their start is found by
        // going back n. Voice and ring use the same positions, so the bytes go to the place they
        // have in the ring.
        unsigned start = ((unsigned)es->cursor - n) & RING_MASK;
        for (unsigned i = 0; i < n; i++) voice_bytes[i] = engine_sound_byte(es->ring[(start + i) & RING_MASK]);
        if (es->voice) kesp_sound_write(es->voice, (int)n, voice_bytes, (int)start);
    }

    dBodyID body = bike_get_frame_body(bike);
    const dReal* bp = dBodyGetPosition(body);
    const dReal* bv = dBodyGetLinearVel(body);
    float pos[3] = {(float)bp[0], (float)bp[1], (float)bp[2]};
    float vel[3] = {(float)bv[0], (float)bv[1], (float)bv[2]};
    EngineSoundMix m = engine_sound_mix(pos, vel, camera_position, camera_axes, listener_velocity, volume * es->gain);
    if (es->voice) {
        kesp_sound_set_rate(es->voice, m.rate);
        kesp_sound_set_volume(es->voice, m.level);
        kesp_sound_set_pan(es->voice, m.pan);
    }
}

void engine_sound_free(EngineSound* es)
{
    if (es->voice) kesp_sound_free(es->voice);
    // Cleared so that a second free does nothing and an update no longer touches the voice.
    es->voice = nullptr;
}

// Configurations and table voices point into what is freed here, so an engine that used a loaded
// table must be set up again before its next update. Built-in tables are not affected.
void engine_sound_free_tables()
{
    while (loaded_tables) {
        SoundTable* t = loaded_tables;
        loaded_tables = t->next;
        engine_sound_table_free(t);
    }
    if (sample_cache_made) {
        for (int i = 0; i < sample_cache.count; i++) samples_free(((CachedSamples*)dyn_at(&sample_cache, i))->samples);
        dyn_free(&sample_cache);
        // Lets the next load_samples create the cache afresh instead of searching the freed array.
        sample_cache_made = false;
    }
}
