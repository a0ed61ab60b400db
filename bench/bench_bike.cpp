// Forty bikes on the default track's starting grid at half throttle: the
// whole race tick (terrain, statue and bike-pair collisions, roost, the world
// step, every bike's step and progress) against the world step inside it,
// with the same bodies, joints and contacts.  Each benchmark starts from freshly settled bikes and
// 256 warm-up ticks and then times 1280 ticks.  Printed at the end: the tick
// as a multiple of real time (1/128 s a tick; we aim at 10 or more) and the
// whole tick over its world step (aim 1.5 or less).
//
// The track loads through a small window of its own (its textures need GL),
// so run it under Xvfb.  The game folder is SK_HOME, else "game" beside this
// program.
#include <benchmark/benchmark.h>

#include "bench/bench_files.h"
#include "bench/bench_race_world.h"
#include "bench/bench_ratio.h"

#include <ode/ode.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/files/fs.h"
#include "base/gl/glcaps.h"
#include "frontend/game.h"
#include "platform/kesp_window.h"
#include "racing/bike/bike.h"
#include "racing/bike/bike_dynamics.h"
#include "racing/race/race.h"
#include "track/objects/track_load.h"

namespace {

const int WARM_UP = 256, TIMED = 1280, BIKES = 40;

void throttle_all()
{
    for (RiderSlot& s : rider_slots)
        if (s.bike) {
            s.bike->throttle = 0.5f;
            s.bike->clutch = 1;
        }
}

void fresh_grid()
{
    for (RiderSlot& s : rider_slots) {
        if (s.bike) bike_destroy(s.bike);
        s = RiderSlot{nullptr, SLOT_REMOTE};
    }
    race_state.tick = 0;
    for (int i = 0; i < BIKES; i++) {
        Bike* b = bike_create(bike_defs[i % BIKE_DEF_COUNT]->name, i, "1", nullptr, nullptr, nullptr, nullptr);
        float x, z, heading;
        race_grid_spot(i, &x, &z, &heading);
        race_settle_bike(b, x, z, heading);
        rider_slots[i] = RiderSlot{b, SLOT_ROBOT};
    }
    for (int t = 0; t < WARM_UP; t++) {
        throttle_all();
        race_step();
    }
}

void BM_BikeTick(benchmark::State& state)
{
    fresh_grid();
    for (auto _ : state) {
        throttle_all();
        race_step();
    }
}
BENCHMARK(BM_BikeTick)->Iterations(TIMED)->Unit(benchmark::kMillisecond);

// The same ticks, timing only the world step.
void BM_WorldStep(benchmark::State& state)
{
    fresh_grid();
    for (auto _ : state) {
        state.PauseTiming();
        throttle_all();
        race_collide();
        state.ResumeTiming();
        dWorldStep(physics_world, dt);
        state.PauseTiming();
        dJointGroupEmpty(contact_group);
        for (RiderSlot& s : rider_slots)
            if (s.bike) bike_step(s.bike, 1);
        race_state.tick++;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WorldStep)->Iterations(TIMED)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    KespWindow* window = bench_race_world_open("Skidmoor bike bench");
    if (!window) return 1;
    snprintf(track_current_name, sizeof track_current_name, "rabbithill");
    if (!track_load()) {
        fprintf(stderr, "rabbithill did not load from %s\n", bench_game_dir().c_str());
        return 1;
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto it = reporter.seconds.find("BM_BikeTick/iterations:1280");
    if (it != reporter.seconds.end() && it->second > 0)
        printf("%-34s %.1f x real time  (aim 10 or more)\n", "40 bikes, race tick:", dt / it->second);
    reporter.print("40 bikes, tick over world step:", "BM_BikeTick/iterations:1280", "BM_WorldStep/iterations:1280",
                   "1.5 or less");

    bench_race_world_close(window);
    return 0;
}
