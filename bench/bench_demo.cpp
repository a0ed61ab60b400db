// Recording a demo: one tick's frames of forty riders on the default track
// written through the recorder (encode, write, flush), against the bare work
// of the same (bikestate_encode of the forty bikes, one fwrite of the 1560
// bytes, fflush) on a plain FILE.  Their times wander from run to run (the
// file system, other work on the machine): each runs five times and the
// fastest counts.  Printed at the end: the recorder over the bare work (aim
// 1.2 or less).
//
// The track loads through a small window of its own (its textures need GL),
// so run it under Xvfb.  The game folder is SK_HOME, else "game" beside this
// program; the recording goes to a scratch home folder under TMPDIR (else
// /tmp), removed at the end.
#include <benchmark/benchmark.h>

#include "bench/bench_race_world.h"
#include "bench/bench_ratio.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "frontend/game.h"
#include "frontend/ui/settings_items.h"
#include "racing/demo/bikestate.h"
#include "racing/demo/demo.h"
#include "racing/race/race.h"
#include "tests/racing/scripted_ride.h"
#include "track/objects/objects.h"

namespace {

const int TIMED = 10000, REPEATS = 5;
std::string work_dir;

// A race of one player and 39 robots, ridden for half a second so that the
// bikes have left their rest poses, with every rider recorded.
void race_of_forty()
{
    RaceRoster r{};
    r.code[0] = ROSTER_PLAYER;
    for (int i = 1; i < RACE_SLOTS; i++) r.code[i] = ROSTER_ROBOT;
    race_start(&r, 0, 0, 0, 2, 0);
    for (int t = 0; t < 64; t++) {
        for (RiderSlot& s : rider_slots)
            if (s.bike) scripted_ride(s.bike);
        race_step();
    }
}

int bike_count()
{
    int n = 0;
    for (const RiderSlot& s : rider_slots) n += s.bike != nullptr;
    return n;
}

void BM_demo_write_frame_40(benchmark::State& state)
{
    demo_record_open();
    if (!demo_recording() || bike_count() != RACE_SLOTS) {
        state.SkipWithError("no recording of forty riders");
        return;
    }
    for (auto _ : state) demo_write_frame();
    demo_record_close();
}
BENCHMARK(BM_demo_write_frame_40)->Iterations(TIMED)->Repetitions(REPEATS)->Unit(benchmark::kMicrosecond);

void BM_encode_fwrite_fflush_40(benchmark::State& state)
{
    std::string path = work_dir + "/bare.skdemo";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || bike_count() != RACE_SLOTS) {
        if (f) fclose(f);
        state.SkipWithError("no file or not forty riders");
        return;
    }
    unsigned char frames[(int)RACE_SLOTS * (int)BIKESTATE_FRAME_BYTES];
    for (auto _ : state) {
        for (int i = 0; i < RACE_SLOTS; i++) bikestate_encode(rider_slots[i].bike, frames + i * BIKESTATE_FRAME_BYTES);
        if (fwrite(frames, 1, sizeof frames, f) != sizeof frames || fflush(f) != 0) {
            state.SkipWithError("write failed");
            break;
        }
    }
    fclose(f);
    remove(path.c_str());
}
BENCHMARK(BM_encode_fwrite_fflush_40)->Iterations(TIMED)->Repetitions(REPEATS)->Unit(benchmark::kMicrosecond);

// Keeps the fastest of each benchmark's repetitions.
struct FastestReporter : RatioReporter {
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations <= 0) continue;
            double s = r.real_accumulated_time / (double)r.iterations;
            auto it = seconds.find(r.benchmark_name());
            if (it == seconds.end() || s < it->second) seconds[r.benchmark_name()] = s;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/skbench-demo.XXXXXX";
    if (!mkdtemp(&tmpl[0])) {
        perror("mkdtemp");
        return 1;
    }
    work_dir = tmpl;
    setenv("HOME", work_dir.c_str(), 1);
    setenv("XDG_DATA_HOME", work_dir.c_str(), 1);
    KespWindow* window = bench_race_world_open("Skidmoor demo bench");
    if (!window) {
        bench_remove_folder(work_dir);
        return 1;
    }
    bench_race_world_default_track();
    race_of_forty();

    FastestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print("40 riders, recorder over bare:", "BM_demo_write_frame_40/iterations:10000/repeats:5",
                   "BM_encode_fwrite_fflush_40/iterations:10000/repeats:5", "1.2 or less");

    demo_record_close();
    bench_race_world_close(window);
    bench_remove_folder(work_dir);
    return 0;
}
