// Mixer speed: 40 looping voices at different rates and 20 one-shot voices that
// start again when they end, mixed at 44100 Hz stereo in fragments of 1/64 s.
// "x_realtime" is frames mixed per second divided by 44100.
#include "platform/kesp_mixer.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

static void bench_mixer(benchmark::State& state)
{
    const int rate = 44100, frames = rate / 64;
    std::vector<int> left(frames), right(frames);
    std::vector<unsigned char> out(2 * frames);
    KespMixer m = {out.data(), left.data(), right.data(), (int)state.range(0), 1, rate, frames};

    std::vector<unsigned char> wave(32768);
    for (size_t i = 0; i < wave.size(); i++)
        wave[i] = (unsigned char)(128 + 100 * sin(i * 0.05) + 20 * sin(i * 0.31));
    std::vector<KespMixerVoice*> loops, shots;
    for (int i = 0; i < 40; i++) {
        KespMixerVoice* v = kesp_mixer_voice_create(&m, 32768, wave.data(), 0);
        kesp_mixer_set_loop(v, 1);
        kesp_mixer_set_rate(v, 11025 + i * 1733);
        kesp_mixer_set_volume(v, 8000 + i * 600);
        kesp_mixer_set_pan(v, -30000 + i * 1500);
        kesp_mixer_voice_play(v);
        loops.push_back(v);
    }
    for (int i = 0; i < 20; i++) {
        KespMixerVoice* v = kesp_mixer_voice_create(&m, 4000 + i * 500, wave.data(), 22050);
        kesp_mixer_set_volume(v, 20000 + i * 500);
        kesp_mixer_set_pan(v, -20000 + i * 2000);
        kesp_mixer_voice_play(v);
        shots.push_back(v);
    }
    int block = 0;
    for (auto _ : state) {
        kesp_mixer_mix(&m);
        benchmark::DoNotOptimize(out.data());
        // Engine-like changes every block, and one-shots start again when done.
        KespMixerVoice* v = loops[block % 40];
        kesp_mixer_set_rate(v, 11025 + (block * 37) % 60000);
        kesp_mixer_set_volume(v, 4000 + (block * 101) % 28000);
        for (KespMixerVoice* s : shots)
            if (!(s->flags & KESP_MIX_PLAYING)) kesp_mixer_voice_play(s);
        block++;
    }
    state.counters["x_realtime"] =
        benchmark::Counter((double)frames * state.iterations() / rate, benchmark::Counter::kIsRate);
    for (KespMixerVoice* v : loops) kesp_mixer_voice_free(v);
    for (KespMixerVoice* v : shots) kesp_mixer_voice_free(v);
}
// The default voice limit, and every node audible.
BENCHMARK(bench_mixer)->Arg(16)->Arg(120);

BENCHMARK_MAIN();
