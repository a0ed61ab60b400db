// The editor's undo ring on a big field (k = 10, 2049 x 2049 vertices): a
// snapshot copies the heights and shading into a slot and the heights into
// the brush base, an undo copies a slot back into both; each against plain
// memcpy of the same 11 * N^2 bytes.  We aim at 1.2 or less.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_ratio.h"
#include "editor/editor.h"
#include "track/terrain/terrain.h"

namespace {

const int K = 10;
const int N = (2 << K) + 1;
const size_t N2 = (size_t)N * N;

struct BigField {
    std::vector<float> heights = std::vector<float>(N2, 1.0f);
    std::vector<unsigned char> shading = std::vector<unsigned char>(N2 * 3, 128);
    std::unique_ptr<Terrain> terrain{new Terrain()};
    BigField()
    {
        memset((void*)terrain.get(), 0, sizeof(Terrain));
        terrain->heights = heights.data();
        terrain->shading = shading.data();
        terrain->n = N;
        terrain->k = K;
        terrain->spacing = 2;
        terrain->field_size = 2.0f * (N - 1);
        editor_init(nullptr, terrain.get());
    }
    ~BigField() { editor_free(); }
};

BigField& field()
{
    static BigField f;
    return f;
}

void BM_Snapshot(benchmark::State& state)
{
    BigField& f = field();
    for (auto _ : state) {
        editor.modified = 1;
        editor_snapshot();
        benchmark::DoNotOptimize(f.heights.data());
    }
}
BENCHMARK(BM_Snapshot)->MinTime(1.0);

void BM_Undo(benchmark::State& state)
{
    BigField& f = field();
    for (auto _ : state) {
        editor.undo_levels = EDITOR_UNDO_SLOTS;
        editor.modified = 0;
        editor_undo();
        benchmark::DoNotOptimize(f.heights.data());
    }
}
BENCHMARK(BM_Undo)->MinTime(1.0);

// The same bytes by hand: heights into the base and a slot, shading into the
// slot (an undo moves the same amounts the other way).
void BM_BareCopies(benchmark::State& state)
{
    BigField& f = field();
    std::vector<float> base(N2), slot_heights(N2);
    std::vector<unsigned char> slot_shading(N2 * 3);
    for (auto _ : state) {
        memcpy(base.data(), f.heights.data(), N2 * sizeof(float));
        memcpy(slot_heights.data(), f.heights.data(), N2 * sizeof(float));
        memcpy(slot_shading.data(), f.shading.data(), N2 * 3);
        benchmark::DoNotOptimize(base.data());
        benchmark::DoNotOptimize(slot_heights.data());
        benchmark::DoNotOptimize(slot_shading.data());
    }
}
BENCHMARK(BM_BareCopies)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print("snapshot over bare copies:", "BM_Snapshot/min_time:1.000", "BM_BareCopies/min_time:1.000",
                   "<= 1.2");
    reporter.print("undo over bare copies:", "BM_Undo/min_time:1.000", "BM_BareCopies/min_time:1.000", "<= 1.2");
    benchmark::Shutdown();
    return 0;
}
