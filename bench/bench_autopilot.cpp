// Forty robots on the default track with its shipped lines: the race tick as
// the game runs it offline, from the start (every robot's first line pick)
// through the drop and 20 seconds of racing.  Each tick the robots' control
// (autopilot_update) is called and timed here, and race_step then runs with
// the robot slots as kind 0, which offline differs from kind 2 only in that
// call, so that the two add up to the whole tick.  Printed at the end: the
// tick as a multiple of real time (aim 10 or more), the robot control's share
// of the tick (aim 10% or less), and the slowest tick in which a robot picked
// a line (the 8-segment chain search runs then).
//
// The track loads through a small window of its own (its textures need GL),
// so run it under Xvfb.  The game folder is SK_HOME, else "game" beside this
// program; the home folder is a scratch folder of its own, and line learning
// stays off, so nothing is written.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_race_world.h"
#include "bench/bench_ratio.h"
#include "frontend/game.h"
#include "racing/bike/bike.h"
#include "racing/race/race.h"
#include "racing/robot/autopilot.h"

namespace {

const double AFTER_DROP = 20;  // seconds of racing timed after the drop

struct Split {
    double tick = 0;       // seconds in whole ticks
    double autopilot = 0;  // seconds in autopilot_update
    double worst_pick = 0; // the slowest tick with a line pick
    int ticks = 0;
    int picks = 0;
};
Split last;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_Robots40(benchmark::State& state)
{
    for (auto _ : state) {
        RaceRoster r{};
        for (int i = 0; i < RACE_SLOTS; i++) r.code[i] = ROSTER_ROBOT;
        if (!race_start(&r, 0, 0, 0, 1, 1)) {
            state.SkipWithError("the track did not load");
            return;
        }
        Split s;
        int end = race_state.gate_drop_tick + (int)(AFTER_DROP / dt);
        while (race_state.tick < end) {
            double t0 = now();
            int picked = 0;
            for (RiderSlot& slot : rider_slots) {
                Bike* b = slot.bike;
                if (!b || slot.kind != SLOT_ROBOT) continue;
                int segment = b->autopilot_segment, count = b->robot_path.count;
                autopilot_update(b);
                if (b->autopilot_segment != segment || b->robot_path.count != count) picked++;
            }
            double t1 = now();
            for (RiderSlot& slot : rider_slots)
                if (slot.bike && slot.kind == SLOT_ROBOT) slot.kind = SLOT_LOCAL;
            race_step();
            for (RiderSlot& slot : rider_slots)
                if (slot.bike && slot.kind == SLOT_LOCAL) slot.kind = SLOT_ROBOT;
            double t2 = now();
            s.autopilot += t1 - t0;
            s.tick += t2 - t0;
            s.ticks++;
            if (picked) {
                s.picks += picked;
                if (t2 - t0 > s.worst_pick) s.worst_pick = t2 - t0;
            }
        }
        state.SetIterationTime(s.tick);
        last = s;
    }
    state.counters["ticks"] = last.ticks;
    state.counters["picks"] = last.picks;
}
BENCHMARK(BM_Robots40)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const char* tmp = getenv("TMPDIR");
    std::string work = std::string(tmp && *tmp ? tmp : "/tmp") + "/skbench-autopilot.XXXXXX";
    if (!mkdtemp(&work[0])) {
        perror("mkdtemp");
        return 1;
    }
    setenv("HOME", work.c_str(), 1);
    setenv("XDG_DATA_HOME", work.c_str(), 1);
    KespWindow* window = bench_race_world_open("Skidmoor robot bench");
    if (!window) {
        bench_remove_folder(work);
        return 1;
    }
    game_options.roost_frequency = 250;
    game_options.line_learning = 0;
    bench_race_world_default_track();

    benchmark::ConsoleReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (last.ticks > 0 && last.tick > 0) {
        printf("%-34s %.1f x real time  (aim 10 or more)\n", "40 robots, race tick:", dt * last.ticks / last.tick);
        printf("%-34s %.1f%%  (aim 10%% or less)\n", "40 robots, robot control share:",
               100 * last.autopilot / last.tick);
        printf("%-34s %.2f ms  (%d picks in %d ticks; a tick of real time is %.2f ms)\n",
               "40 robots, worst tick with a pick:", 1000 * last.worst_pick, last.picks, last.ticks, 1000 * dt);
    }

    bench_race_world_close(window);
    bench_remove_folder(work);
    return 0;
}
