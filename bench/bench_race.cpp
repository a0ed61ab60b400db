// A full grid of forty scripted riders on the default track: the whole race
// tick (collisions, roost, the world step, every bike's step, progress and
// standings, the roost flight and the start gates) against the bike tick
// alone inside it (collisions, the world step, every bike's step).  Each
// benchmark starts a fresh race, rides it to just after the drop and then
// times 1280 ticks.  Printed at the end: the race tick over the bike tick (aim 1.15 or
// less) and the race tick as a multiple of real time (aim 10 or more).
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

#include "base/files/fs.h"
#include "base/gl/glcaps.h"
#include "frontend/game.h"
#include "frontend/ui/settings_items.h"
#include "platform/kesp_window.h"
#include "racing/race/race.h"
#include "racing/race/race_progress.h"
#include "tests/racing/scripted_ride.h"
#include "track/objects/objects.h"
#include "track/objects/track_load.h"

namespace {

const int TIMED = 1280;

void ride_all()
{
    for (RiderSlot& s : rider_slots)
        if (s.bike) scripted_ride(s.bike);
}

// A new race of one player and 39 robots, ridden until a second after the
// drop (the gates lie flat then, as the bike tick alone leaves them).
void fresh_race()
{
    RaceRoster r{};
    r.code[0] = ROSTER_PLAYER;
    for (int i = 1; i < RACE_SLOTS; i++) r.code[i] = ROSTER_ROBOT;
    race_start(&r, 0, 0, 0, 2, 0);
    while (race_state.tick <= race_state.gate_drop_tick + 128) {
        ride_all();
        race_step();
    }
}

void BM_RaceTick(benchmark::State& state)
{
    fresh_race();
    for (auto _ : state) {
        state.PauseTiming();
        ride_all();
        state.ResumeTiming();
        race_step();
    }
}
BENCHMARK(BM_RaceTick)->Iterations(TIMED)->Unit(benchmark::kMillisecond);

void BM_BikeTickAlone(benchmark::State& state)
{
    fresh_race();
    for (auto _ : state) {
        state.PauseTiming();
        ride_all();
        state.ResumeTiming();
        race_collide();
        dWorldStep(physics_world, dt);
        dJointGroupEmpty(contact_group);
        for (RiderSlot& s : rider_slots)
            if (s.bike) bike_step(s.bike, s.kind != SLOT_REMOTE);
        // Untimed, so that the riders follow the course as in the race tick.
        state.PauseTiming();
        for (RiderSlot& s : rider_slots)
            if (s.bike) race_progress_step(s.bike);
        state.ResumeTiming();
        race_state.tick++;
    }
}
BENCHMARK(BM_BikeTickAlone)->Iterations(TIMED)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    KespWindow* window = bench_race_world_open("Skidmoor race bench");
    if (!window) return 1;
    game_options.roost_frequency = 250;
    bench_race_world_default_track();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto it = reporter.seconds.find("BM_RaceTick/iterations:1280");
    if (it != reporter.seconds.end() && it->second > 0)
        printf("%-34s %.1f x real time  (aim 10 or more)\n", "40 riders, race tick:", dt / it->second);
    reporter.print("40 riders, race over bike tick:", "BM_RaceTick/iterations:1280", "BM_BikeTickAlone/iterations:1280",
                   "1.15 or less");

    bench_race_world_close(window);
    return 0;
}
