// The software mixer, checked byte for byte through the readback driver.
#include "platform/kesp_audio.h"
#include "platform/kesp_log.h"
#include "platform/kesp_mixer.h"
#include "tests/test_env.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

struct Run {
    int count;
    int left, right;
};

// Interleaved stereo bytes made of runs of equal frames.
Bytes frames_of(std::initializer_list<Run> runs)
{
    Bytes b;
    for (const Run& r : runs)
        for (int i = 0; i < r.count; i++) {
            b.push_back((unsigned char)r.left);
            b.push_back((unsigned char)r.right);
        }
    return b;
}

Bytes constant(int n, int value) { return Bytes((size_t)n, (unsigned char)value); }

// One open readback device and what a case made and saw.
struct Rig {
    KespAudioDevice* device = nullptr;
    int frames = 0;
    std::vector<KespVoice*> voices;
    std::vector<std::pair<Bytes, Bytes>> blocks;  // got, want
    std::vector<std::pair<int, int>> numbers;     // got, want

    KespVoice* voice(const Bytes& samples, int rate = 0)
    {
        KespVoice* v = kesp_sound_create(device, (int)samples.size(), samples.data(), rate);
        voices.push_back(v);
        return v;
    }
    // A voice on the left channel only (level 31), looping or not.
    KespVoice* left_voice(const Bytes& samples, int loop)
    {
        KespVoice* v = voice(samples);
        kesp_sound_set_pan(v, -32768);
        kesp_sound_set_loop(v, loop);
        return v;
    }
    void release(KespVoice* v)
    {
        kesp_sound_free(v);
        for (auto& x : voices)
            if (x == v) x = nullptr;
    }
    void expect(const Bytes& want)
    {
        unsigned char* out = kesp_audio_read(device);
        blocks.push_back({out ? Bytes(out, out + 2 * frames) : Bytes(), want});
    }
    void expect_number(int got, int want) { numbers.push_back({got, want}); }
};

// Contribution of a sample at a level, written out from the rule rather than
// read from the mixer's table.
int contribution(int s, int level)
{
    int d = s - 128;
    if (d > 0) return (d - 1) * level / 32;
    if (d == -128) return -(127 * level / 32);
    if (d < 0) return -((-d - 1) * level / 32);
    return 0;
}

int left31(int s) { return 128 + contribution(s, 31); }

Bytes ramp(int n)
{
    Bytes b;
    for (int k = 0; k < n; k++) b.push_back((unsigned char)(128 + k));
    return b;
}

// Left channel bytes from a sample function, right channel silent.
Bytes left_only(int frames, const std::function<int(int)>& left)
{
    Bytes b;
    for (int i = 0; i < frames; i++) {
        b.push_back((unsigned char)left(i));
        b.push_back(128);
    }
    return b;
}

// Twelve centred looping voices: four older at 150 (9 each at level 15), then
// eight newer at 140 (5 each).
void twelve_voices(Rig& r)
{
    for (int i = 0; i < 12; i++) {
        KespVoice* v = r.voice(constant(20, i < 4 ? 150 : 140));
        kesp_sound_set_loop(v, 1);
        kesp_sound_play(v);
    }
}

struct MixCase {
    const char* name;
    const char* options;
    int rate, frames;
    std::function<void(Rig&)> body;
};

const int kRate = 8000;

const MixCase mix_cases[] = {
    {"silence", "", 88320, 690, [](Rig& r) { r.expect(frames_of({{690, 128, 128}})); }},
    {"constant voice centred then panned hard", "", kRate, 16,
     [](Rig& r) {
         KespVoice* v = r.voice(constant(64, 255));
         kesp_sound_set_loop(v, 1);
         kesp_sound_play(v);
         r.expect(frames_of({{16, 187, 187}}));  // levels 15 and 15: 255 gives 59
         // A constant wave has no zero crossing: the old levels hold for the
         // whole next block, then the new ones apply.
         kesp_sound_set_pan(v, -32768);
         r.expect(frames_of({{16, 187, 187}}));
         r.expect(frames_of({{16, 250, 128}}));  // levels 31 and 0: 255 gives 122
         kesp_sound_set_pan(v, 32767);
         r.expect(frames_of({{16, 250, 250}}));  // the right side had no old level to hold
         r.expect(frames_of({{16, 128, 250}}));
         KespVoice* low = r.left_voice(constant(16, 0), 0);
         kesp_sound_play(low);
         r.expect(frames_of({{16, 5, 250}}));  // 0 at level 31 gives -123
     }},
    {"volume halves", "", kRate, 16,
     [](Rig& r) {
         KespVoice* u = r.voice(constant(10, 255));
         kesp_sound_set_volume(u, 16384);  // levels 7 and 8
         kesp_sound_set_loop(u, 1);
         kesp_sound_play(u);
         r.expect(frames_of({{16, 155, 159}}));
         r.release(u);
         KespVoice* v = r.voice(constant(10, 255));
         kesp_sound_set_loop(v, 1);
         kesp_sound_play(v);
         r.expect(frames_of({{16, 187, 187}}));
         // Halved while playing: the old level runs on to the end of the samples.
         kesp_sound_set_volume(v, 16384);
         r.expect(frames_of({{4, 187, 187}, {12, 155, 159}}));
         r.expect(frames_of({{16, 155, 159}}));
     }},
    {"volume to zero waits for the zero crossing", "", kRate, 4,
     [](Rig& r) {
         KespVoice* v = r.left_voice({200, 200, 200, 200, 200, 128, 127, 200, 200, 200, 200, 200}, 1);
         kesp_sound_play(v);
         int c = left31(200);
         r.expect(frames_of({{4, c, 128}}));
         kesp_sound_set_volume(v, 0);
         r.expect(frames_of({{1, c, 128}, {3, 128, 128}}));  // 128 is still above, 127 is not
         r.expect(frames_of({{4, 128, 128}}));  // silent, moving on to the end and round
         kesp_sound_set_volume(v, 32767);
         r.expect(frames_of({{4, c, 128}}));  // from silence the new level starts at once
     }},
    {"voice limit 16", "[sound-channels:16]", kRate, 8,
     [](Rig& r) {
         twelve_voices(r);
         r.expect(frames_of({{8, 168, 168}}));  // only the newest eight (sixteen nodes)
         for (KespVoice* v : r.voices) r.expect_number(kesp_sound_position(v), 8);
     }},
    {"voice limit 24", "[sound-channels:24]", kRate, 8,
     [](Rig& r) {
         twelve_voices(r);
         r.expect(frames_of({{8, 204, 204}}));  // 8 * 5 + 4 * 9
     }},
    {"non-looping voice ends", "", kRate, 4,
     [](Rig& r) {
         KespVoice* v = r.voice(constant(10, 255));
         kesp_sound_play(v);
         r.expect_number(kesp_sound_position(v), 0);  // waiting to start
         r.expect(frames_of({{4, 187, 187}}));
         r.expect_number(kesp_sound_position(v), 4);
         r.expect(frames_of({{4, 187, 187}}));
         r.expect(frames_of({{2, 187, 187}, {2, 128, 128}}));
         r.expect_number(kesp_sound_position(v), 0);
         r.expect(frames_of({{4, 128, 128}}));
         kesp_sound_play(v);  // unlinked after ending; plays again from the start
         r.expect(frames_of({{4, 187, 187}}));
     }},
    {"one-shot restarted while its old position runs out", "", kRate, 4,
     [](Rig& r) {
         KespVoice* v = r.left_voice(constant(10, 255), 0);
         kesp_sound_play(v);
         int hi = left31(255);
         r.expect(frames_of({{4, hi, 128}}));
         r.expect(frames_of({{4, hi, 128}}));
         // The old level runs out at the sample end; the restart still plays.
         kesp_sound_play(v);
         r.expect(frames_of({{4, hi, 128}}));
         r.expect_number(kesp_sound_position(v), 2);
         r.expect(frames_of({{4, hi, 128}}));
     }},
    {"looping voice at twice the device rate", "", kRate, 120,
     [](Rig& r) {
         KespVoice* v = r.left_voice(ramp(100), 1);
         kesp_sound_set_rate(v, 2 * kRate);
         kesp_sound_play(v);
         r.expect(left_only(120, [](int i) { return left31(128 + (2 * i) % 100); }));
         r.expect_number(kesp_sound_position(v), 40);
     }},
    {"looping voice at one and a half times the device rate", "", kRate, 120,
     [](Rig& r) {
         KespVoice* v = r.left_voice(ramp(100), 1);
         kesp_sound_set_rate(v, 12000);
         kesp_sound_play(v);
         // Phase step 2 * 4000 * floor(2^31 / 8000), a hair under one half.
         r.expect(left_only(120, [](int i) {
             long long at = i + (((long long)i * 2147480000LL) >> 32);
             return left31(128 + (int)(at % 100));
         }));
     }},
    {"voice created at half the device rate", "", kRate, 8,
     [](Rig& r) {
         KespVoice* v = r.voice({255, 0, 255, 0}, kRate / 2);
         kesp_sound_set_pan(v, -32768);
         kesp_sound_play(v);
         int hi = left31(255), lo = left31(0);
         r.expect(frames_of({{2, hi, 128}, {2, lo, 128}, {2, hi, 128}, {2, lo, 128}}));
         r.expect(frames_of({{8, 128, 128}}));
     }},
    {"ring write wraps", "", kRate, 100,
     [](Rig& r) {
         KespVoice* v = r.left_voice(constant(100, 128), 1);
         EXPECT_EQ(kesp_sound_write(v, 10, constant(10, 255).data(), 95), 1);
         EXPECT_EQ(kesp_sound_write(v, 0, nullptr, 3), 1);  // nothing to copy
         kesp_sound_play(v);
         auto edge = [](int hit, int other) {
             return [=](int i) { return i < 5 || i >= 95 ? hit : other; };
         };
         r.expect(left_only(100, edge(left31(255), 128)));
         // An offset below zero lands where the ring would have it.
         kesp_sound_write(v, 10, constant(10, 0).data(), -5);
         r.expect(left_only(100, edge(left31(0), 128)));
         // Longer than the voice: only the last 100 samples, starting at 5.
         Bytes w;
         for (int j = 0; j < 105; j++) w.push_back((unsigned char)(128 + j % 64));
         kesp_sound_write(v, 105, w.data(), 0);
         r.expect(left_only(100, [&](int k) { return left31(w[k < 5 ? 100 + k : k]); }));
     }},
    {"accumulators clamp", "", kRate, 8,
     [](Rig& r) {
         for (int i = 0; i < 2; i++) kesp_sound_play(r.left_voice(constant(8, 255), 1));  // 244
         for (int i = 0; i < 3; i++) {
             KespVoice* v = r.voice(constant(8, 0));  // -369
             kesp_sound_set_pan(v, 32767);
             kesp_sound_set_loop(v, 1);
             kesp_sound_play(v);
         }
         r.expect(frames_of({{8, 255, 0}}));
     }},
    {"restart mid-play", "", kRate, 16,
     [](Rig& r) {
         Bytes s = constant(10, 200);
         Bytes t = constant(10, 60);
         s.insert(s.end(), t.begin(), t.end());
         KespVoice* v = r.left_voice(s, 1);
         kesp_sound_play(v);
         int hi = left31(200), lo = left31(60);
         r.expect(frames_of({{10, hi, 128}, {6, lo, 128}}));
         kesp_sound_play(v);
         r.expect_number(kesp_sound_position(v), 0);
         // The old position runs to the crossing (here the sample end), then the start.
         r.expect(frames_of({{4, lo, 128}, {10, hi, 128}, {2, lo, 128}}));
         r.expect_number(kesp_sound_position(v), 12);
     }},
    {"clone shares the samples", "", kRate, 10,
     [](Rig& r) {
         KespVoice* v = r.left_voice(constant(10, 255), 1);
         KespVoice* c = kesp_sound_clone(v);
         r.voices.push_back(c);
         kesp_sound_play(c);
         kesp_sound_write(v, 10, constant(10, 0).data(), 0);
         r.expect(frames_of({{10, left31(0), 128}}));  // the original stays stopped
         r.release(v);
         r.expect(frames_of({{10, left31(0), 128}}));
     }},
};

void PrintTo(const MixCase& c, std::ostream* os) { *os << c.name; }

class ReadbackMix : public testing::TestWithParam<MixCase> {};

TEST_P(ReadbackMix, GivesTheBytesOfTheMixingRules)
{
    const MixCase& c = GetParam();
    TestEnv env;
    setenv("KESP_OPTIONS", c.options, 1);
    kesp_options_reset();
    Rig r;
    r.frames = c.frames;
    r.device = kesp_audio_open_readback(nullptr, c.rate, c.frames);
    ASSERT_NE(r.device, nullptr);
    c.body(r);
    for (KespVoice* v : r.voices)
        if (v) kesp_sound_free(v);
    kesp_audio_close(r.device);
    unsetenv("KESP_OPTIONS");
    kesp_options_reset();
    for (size_t i = 0; i < r.blocks.size(); i++) EXPECT_EQ(r.blocks[i].first, r.blocks[i].second) << "block " << i;
    for (size_t i = 0; i < r.numbers.size(); i++)
        EXPECT_EQ(r.numbers[i].first, r.numbers[i].second) << "number " << i;
}

std::string case_name(const testing::TestParamInfo<MixCase>& info)
{
    std::string n;
    for (const char* p = info.param.name; *p; p++) n += isalnum((unsigned char)*p) ? *p : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadbackMix, testing::ValuesIn(mix_cases), case_name);

TEST(MixerLevels, TableRowsFollowTheRule)
{
    const signed char* row31 = kesp_mixer_level_row(31);
    EXPECT_EQ(row31[255], 122);
    EXPECT_EQ(row31[1], -122);
    EXPECT_EQ(row31[0], -123);
    EXPECT_EQ(row31[128], 0);
    EXPECT_EQ(row31[129], 0);
    EXPECT_EQ(kesp_mixer_level_row(15)[255], 59);
    EXPECT_EQ(kesp_mixer_level_row(1)[0], -3);
    for (int s = 0; s < 256; s++) EXPECT_EQ(kesp_mixer_level_row(0)[s], 0);
}

TEST(MixerLevels, PanAndVolumeGiveLevels)
{
    int left[4], right[4];
    unsigned char out[8];
    KespMixer stereo = {out, left, right, 16, 1, kRate, 4};
    unsigned char s[4] = {255, 255, 255, 255};
    KespMixerVoice* v = kesp_mixer_voice_create(&stereo, 4, s, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->node[0].level, 15);
    EXPECT_EQ(v->node[1].level, 15);
    kesp_mixer_set_pan(v, -40000);
    EXPECT_EQ(v->pan, -32768);
    EXPECT_EQ(v->node[0].level, 31);
    EXPECT_EQ(v->node[1].level, 0);
    kesp_mixer_set_pan(v, 32767);
    EXPECT_EQ(v->node[0].level, 0);
    EXPECT_EQ(v->node[1].level, 31);
    kesp_mixer_set_volume(v, 99999);
    EXPECT_EQ(v->volume, 32767);
    kesp_mixer_voice_free(v);
}

TEST(MixerLevels, MonoDevicePutsEveryVoiceInItsOneChannel)
{
    int left[4];
    unsigned char out[4];
    KespMixer mono = {out, left, nullptr, 16, 0, kRate, 4};
    unsigned char s[4] = {255, 255, 255, 255};
    KespMixerVoice* v = kesp_mixer_voice_create(&mono, 4, s, 0);
    ASSERT_NE(v, nullptr);
    kesp_mixer_set_pan(v, 32767);
    EXPECT_EQ(v->node[0].level, 31);
    kesp_mixer_set_loop(v, 1);
    kesp_mixer_voice_play(v);
    kesp_mixer_mix(&mono);
    EXPECT_EQ(Bytes(out, out + 4), constant(4, 250));
    kesp_mixer_voice_free(v);
}

TEST(MixerVoices, BadLengthsAndRatesGiveNoVoiceOrStaySafe)
{
    int left[4], right[4];
    unsigned char out[8];
    KespMixer m = {out, left, right, 16, 1, 44100, 4};
    unsigned char s[4] = {1, 2, 3, 4};
    EXPECT_EQ(kesp_mixer_voice_create(&m, 0, s, 0), nullptr);
    EXPECT_EQ(kesp_mixer_voice_create(&m, 4, s, 1000000), nullptr);  // length 0
    EXPECT_EQ(kesp_mixer_voice_create(&m, 4, s, -8000), nullptr);
    // frames * rate overflows 32 bits: 2^26 frames at 1 Hz to 44100 Hz.
    EXPECT_EQ(kesp_mixer_voice_create(&m, 1 << 26, s, 1), nullptr);
    KespMixerVoice* v = kesp_mixer_voice_create(&m, 4, s, 0);
    ASSERT_NE(v, nullptr);
    kesp_mixer_set_rate(v, -44100);  // would read backwards out of the samples
    kesp_mixer_set_loop(v, 1);
    kesp_mixer_voice_play(v);
    kesp_mixer_mix(&m);
    kesp_mixer_mix(&m);
    EXPECT_EQ(kesp_mixer_voice_position(v), 0);
    kesp_mixer_voice_free(v);
}

// Two mixers at once, as a test rig and a driver would have: each mixes only
// the voices made on it, and a closed one lets go of its voices for good.
TEST(MixerVoices, EachMixerPlaysOnlyItsOwnVoicesUntilItCloses)
{
    int left_a[4], right_a[4], left_b[4], right_b[4];
    unsigned char out_a[8], out_b[8];
    KespMixer a = {out_a, left_a, right_a, 16, 1, kRate, 4};
    KespMixer b = {out_b, left_b, right_b, 16, 1, kRate, 4};
    unsigned char s[4] = {255, 255, 255, 255};
    KespMixerVoice* v = kesp_mixer_voice_create(&a, 4, s, 0);
    KespMixerVoice* idle = kesp_mixer_voice_create(&a, 4, s, 0);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(idle, nullptr);
    kesp_mixer_set_loop(v, 1);
    EXPECT_EQ(kesp_mixer_voice_play(v), 1);
    kesp_mixer_mix(&a);
    kesp_mixer_mix(&b);
    EXPECT_EQ(Bytes(out_a, out_a + 8), frames_of({{4, 187, 187}}));
    EXPECT_EQ(Bytes(out_b, out_b + 8), frames_of({{4, 128, 128}})) << "another mixer's voice";

    kesp_mixer_close(&a);
    kesp_mixer_mix(&a);
    EXPECT_EQ(Bytes(out_a, out_a + 8), frames_of({{4, 128, 128}})) << "playing through the close";
    EXPECT_EQ(kesp_mixer_voice_play(idle), 0) << "a stopped voice started after the close";
    kesp_mixer_set_volume(v, 1000);  // relinks a playing voice: it must not be one now
    kesp_mixer_mix(&a);
    EXPECT_EQ(Bytes(out_a, out_a + 8), frames_of({{4, 128, 128}}));
    EXPECT_EQ(kesp_mixer_voice_position(v), 0);
    KespMixerVoice* copy = kesp_mixer_voice_clone(v);
    EXPECT_EQ(copy, nullptr);
    kesp_mixer_voice_free(copy);
    kesp_mixer_voice_free(v);
    kesp_mixer_voice_free(idle);
}

// A voice left playing when its device closes is not heard on the next one,
// and its handle can still be called and freed there.
TEST(MixerVoices, VoicesOfAClosedDeviceStaySilentOnTheNext)
{
    TestEnv env;
    unsetenv("KESP_OPTIONS");
    kesp_options_reset();
    const int frames = 8;
    Bytes loud = constant(16, 255);
    KespAudioDevice* first = kesp_audio_open_readback(nullptr, kRate, frames);
    ASSERT_NE(first, nullptr);
    KespVoice* playing = kesp_sound_create(first, 16, loud.data(), 0);
    KespVoice* stopped = kesp_sound_create(first, 16, loud.data(), 0);
    ASSERT_NE(playing, nullptr);
    ASSERT_NE(stopped, nullptr);
    kesp_sound_set_loop(playing, 1);
    kesp_sound_play(playing);
    unsigned char* out = kesp_audio_read(first);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Bytes(out, out + 2 * frames), frames_of({{frames, 187, 187}}));
    kesp_audio_close(first);

    KespAudioDevice* second = kesp_audio_open_readback(nullptr, kRate, frames);
    ASSERT_NE(second, nullptr);
    const Bytes silence = frames_of({{frames, 128, 128}});
    out = kesp_audio_read(second);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Bytes(out, out + 2 * frames), silence) << "the voice left playing";
    EXPECT_EQ(kesp_sound_play(stopped), 0);
    KespVoice* copy = kesp_sound_clone(playing);
    EXPECT_EQ(copy, nullptr);
    if (copy) kesp_sound_free(copy);
    out = kesp_audio_read(second);
    EXPECT_EQ(Bytes(out, out + 2 * frames), silence) << "old voices played on the new device";

    // Freeing the old handles leaves the new device's lists whole.
    KespVoice* fresh = kesp_sound_create(second, 16, loud.data(), 0);
    ASSERT_NE(fresh, nullptr);
    kesp_sound_set_loop(fresh, 1);
    kesp_sound_play(fresh);
    kesp_sound_free(playing);
    kesp_sound_free(stopped);
    out = kesp_audio_read(second);
    EXPECT_EQ(Bytes(out, out + 2 * frames), frames_of({{frames, 187, 187}}));
    kesp_sound_free(fresh);
    kesp_audio_close(second);
}

}  // namespace
