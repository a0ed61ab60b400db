// The bike state codec at race size: forty bikes each encoded to its frame
// and posed again from it (with the velocities a replayed rider gets), which
// is what a tick of a full online race or demo asks of the codec, against a
// plain copy of the same 1560 bytes.  Printed at the end: the codec's time
// per tick (we aim at 2% of a tick, 156 us, or less) and its ratio to the copy.
//
// No window is needed: the bikes stand on a flat in-memory field and load
// only their collision shapes, from SK_HOME or the "game" folder beside this
// program.
#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/files/fs.h"
#include "bench/bench_files.h"
#include "bench/bench_flat_field.h"
#include "bench/bench_ratio.h"
#include "frontend/game.h"
#include "racing/bike/bike.h"
#include "racing/demo/bikestate.h"
#include "racing/race/race.h"
#include "track/terrain/terrain.h"

namespace {

const int BIKES = 40;
const size_t FRAME_BYTES = (size_t)BIKES * BIKESTATE_FRAME_BYTES;  // 1560

unsigned char frames[BIKES][BIKESTATE_FRAME_BYTES];
unsigned char copy_from[FRAME_BYTES], copy_to[FRAME_BYTES];

void BM_encode_decode_40(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < BIKES; i++) {
            Bike* b = rider_slots[i].bike;
            bikestate_encode(b, frames[i]);
            bikestate_decode(b, frames[i], 5, 1);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_encode_decode_40);

void BM_memcpy_1560(benchmark::State& state)
{
    for (auto _ : state) {
        // Through opaque pointers, so that the copy is made every time.
        unsigned char* to = copy_to;
        const unsigned char* from = copy_from;
        benchmark::DoNotOptimize(to);
        benchmark::DoNotOptimize(from);
        memcpy(to, from, FRAME_BYTES);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_memcpy_1560);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchFlatField field;

    // Eight rows of five, each bike turned a little and its wheels and
    // suspension away from rest, so that every field carries a value.
    race_state.tick = 1;
    for (int i = 0; i < BIKES; i++) {
        Bike* b = BenchFlatField::grid_bike(i);
        dBodyID wheel = b->bodies[BODY_FRONT_WHEEL];
        dMatrix3 r;
        dRFromAxisAndAngle(r, 1, 0, 0, 0.05 * i);
        dBodySetRotation(wheel, r);
        rider_slots[i] = RiderSlot{b, SLOT_REMOTE};
    }
    for (size_t i = 0; i < FRAME_BYTES; i++) copy_from[i] = (unsigned char)(i * 7);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto it = reporter.seconds.find("BM_encode_decode_40");
    if (it != reporter.seconds.end())
        printf("%-34s %.1f us  (aim at most 2%% of a tick, %.0f us)\n",
               "40 bikes, encode + decode a tick:", it->second * 1e6, dt * 0.02 * 1e6);
    reporter.print("40 bikes, codec over copy:", "BM_encode_decode_40", "BM_memcpy_1560", "none: the copy is the floor");

    return 0;
}
