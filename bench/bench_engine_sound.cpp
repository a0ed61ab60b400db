// Engine sound speed: forty riders of every model at mixed engine speeds and
// loads, spread around a still camera; one second is 128 tick-sized frames,
// each one engine_sound_update per rider and one read of the readback mix
// (88320 Hz, 690 frames a read).  Against it the mixer alone, playing forty
// looped voices through the same device.  Printed at the end: the engine
// sound as a multiple of real time (aim 50 or more) and its time over the
// mixer's.
//
// The game folder (SK_HOME, else "game" beside this program) gives the bike
// shapes and whatever ".braap" files the data set holds.
#include <benchmark/benchmark.h>

#include "bench/bench_files.h"
#include "bench/bench_ratio.h"

#include <ode/ode.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/files/fs.h"
#include "base/gl/render_state.h"
#include "frontend/camera.h"
#include "frontend/game.h"
#include "frontend/sound/engine_sound.h"
#include "platform/kesp_audio.h"
#include "racing/bike/bike.h"
#include "racing/bike/bike_controls.h"
#include "racing/race/race.h"

namespace {

const int TICKS = 128, RIDERS = 40, RATE = 88320, FRAMES = 690;
const double RPM_PER_RAD_S = 9.549296585513721;

KespAudioDevice* device = nullptr;
std::vector<Bike*> bikes;

// Engine speed and throttle of rider i at tick t: each revs up and down at a
// pace of its own.
void script(int i, int t)
{
    double phase = (t + 37 * i) / (double)TICKS * (1 + i % 5) * 0.5;
    double rpm = 4500 + 4000 * std::sin(6.283185307 * phase) + 100 * i;
    bikes[i]->engine_speed = (float)(rpm / RPM_PER_RAD_S);
    bikes[i]->throttle = (float)(0.5 + 0.5 * std::cos(6.283185307 * phase));
}

void BM_EngineSound40(benchmark::State& state)
{
    for (int i = 0; i < RIDERS; i++) engine_sound_setup(&engine_sounds[i], bikes[i], nullptr);
    int t = 0;
    for (auto _ : state) {
        for (int k = 0; k < TICKS; k++, t++) {
            for (int i = 0; i < RIDERS; i++) {
                script(i, t);
                engine_sound_update(bikes[i], &engine_sounds[i], 1.0f);
            }
            kesp_audio_update(device);
            benchmark::DoNotOptimize(kesp_audio_read(device));
        }
    }
    for (int i = 0; i < RIDERS; i++) engine_sound_free(&engine_sounds[i]);
    state.counters["x_realtime"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EngineSound40)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MixerAlone40(benchmark::State& state)
{
    std::vector<unsigned char> wave(ENGINE_RING);
    for (size_t i = 0; i < wave.size(); i++)
        wave[i] = (unsigned char)(128 + 100 * std::sin(i * 0.05) + 20 * std::sin(i * 0.31));
    std::vector<KespVoice*> voices;
    for (int i = 0; i < RIDERS; i++) {
        KespVoice* v = kesp_sound_create(device, ENGINE_RING, wave.data(), 0);
        kesp_sound_set_loop(v, 1);
        kesp_sound_set_rate(v, 30000 + 700 * i);
        kesp_sound_set_volume(v, 4000 + 700 * i);
        kesp_sound_set_pan(v, -30000 + 1500 * i);
        kesp_sound_play(v);
        voices.push_back(v);
    }
    for (auto _ : state) {
        for (int k = 0; k < TICKS; k++) {
            kesp_audio_update(device);
            benchmark::DoNotOptimize(kesp_audio_read(device));
        }
    }
    for (KespVoice* v : voices) kesp_sound_free(v);
    state.counters["x_realtime"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixerAlone40)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::string game_dir = bench_game_dir();
    setenv("SK_HOME", game_dir.c_str(), 1);
    fs_reset();
    dInitODE2(0);
    physics_world = dWorldCreate();
    contact_group = dJointGroupCreate(0);
    bike_loaders = bike_loaders_none;
    device = kesp_audio_open_readback(nullptr, RATE, FRAMES);
    if (!device) {
        fprintf(stderr, "no readback device\n");
        return 1;
    }
    game_audio = device;
    // Riders on a ring of 20..100 ft around the camera, some moving.
    for (int i = 0; i < RIDERS; i++) {
        Bike* b = bike_create(bike_defs[i % BIKE_DEF_COUNT]->name, i, "1", nullptr, nullptr, nullptr, nullptr);
        if (!b) {
            fprintf(stderr, "no bike %s\n", bike_defs[i % BIKE_DEF_COUNT]->name);
            return 1;
        }
        double a = i * 0.157, r = 20 + 2 * i;
        dBodySetPosition(bike_get_frame_body(b), r * std::cos(a), 2, r * std::sin(a));
        dBodySetLinearVel(bike_get_frame_body(b), 40 * std::sin(a), 0, -40 * std::cos(a));
        bikes.push_back(b);
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto it = reporter.seconds.find("BM_EngineSound40/min_time:2.000");
    if (it != reporter.seconds.end() && it->second > 0)
        printf("%-34s %.1f x real time  (aim 50 or more)\n", "40 engine sounds and their mix:", 1 / it->second);
    reporter.print("engine sound over mixer alone:", "BM_EngineSound40/min_time:2.000", "BM_MixerAlone40/min_time:2.000",
                   "none set");

    for (Bike* b : bikes) bike_destroy(b);
    game_audio = nullptr;
    kesp_audio_close(device);
    dJointGroupDestroy(contact_group);
    dWorldDestroy(physics_world);
    contact_group = nullptr;
    physics_world = nullptr;
    dCloseODE();
    return 0;
}
