// The billboards' frame work before drawing: 2000 roost clods thrown about
// the rider and 500 trees and flags over the track, all in front of the
// camera.  Our way keys every billboard, radix sorts the visible ones and runs
// the texture-run lookahead (8); the yardstick is std::sort of the same keys,
// already made.  The ratio printed at the end is ours over std::sort (we aim
// at 1 or less: the whole of our work costs no more than a comparison sort).
#include <benchmark/benchmark.h>

#include "bench/bench_ratio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "frontend/scene_billboards.h"
#include "track/objects/objects.h"

namespace {

const int CLODS = ROOST_BILLBOARDS, SCENERY = 500, SCENERY_TEXTURES = 8;
const unsigned CLOD_TEXTURE = 1;

const float camera[3] = {500, 6, 500};
float back[3], right[3];
std::vector<int> order;
std::vector<unsigned> keys;  // the visible billboards' keys, for std::sort

void make_scene()
{
    float heading = 0.7f, tilt = -0.15f;  // a little downward, as a chase camera looks
    back[0] = std::sin(heading) * std::cos(tilt);
    back[1] = std::sin(tilt);
    back[2] = std::cos(heading) * std::cos(tilt);
    float len = std::hypot(back[2], back[0]);
    right[0] = back[2] / len;
    right[1] = 0;
    right[2] = -back[0] / len;
    const float forward[2] = {right[2], -right[0]};

    dyn_init(&billboards, sizeof(Billboard));
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0, 1);
    auto put = [&](float ahead, float side, float height, float aspect, unsigned texture) {
        Billboard b{};
        b.x = camera[0] + forward[0] * ahead + right[0] * side;
        b.z = camera[2] + forward[1] * ahead + right[2] * side;
        b.y = 2 * u(rng);
        b.height = height;
        b.aspect = aspect;
        b.texture = texture;
        b.color[0] = b.color[1] = b.color[2] = b.color[3] = 255;
        dyn_append(&billboards, &b);
    };
    // Clods in a spray ahead of the camera, where the rider is.
    for (int i = 0; i < CLODS; i++) put(8 + 25 * u(rng), 12 * (u(rng) - 0.5f), 0.2f + 0.3f * u(rng), 1, CLOD_TEXTURE);
    for (int i = 0; i < SCENERY; i++) {
        float ahead = 20 + 800 * u(rng);
        put(ahead, ahead * 1.4f * (u(rng) - 0.5f), 5 + 25 * u(rng), 0.5f + u(rng),
            2 + (unsigned)(rng() % SCENERY_TEXTURES));
    }
    order.resize((size_t)billboards.count + 1);

    // The keys in list order, as a frame makes them.
    int n = billboard_sort_visible(camera, back, order.data());
    for (int i = 0; i < billboards.count; i++) keys.push_back(billboard_at(i)->sort_word);
    if (n != billboards.count) fprintf(stderr, "only %d of %d billboards in front\n", n, billboards.count);
}

void BM_BillboardKeysSortLookahead(benchmark::State& state)
{
    int n = 0;
    for (auto _ : state) {
        n = billboard_sort_visible(camera, back, order.data());
        billboard_texture_lookahead(order.data(), n, 8, camera, right);
        benchmark::DoNotOptimize(order.data());
        benchmark::ClobberMemory();
    }
    state.counters["billboards"] = n;
}

void BM_StdSortKeys(benchmark::State& state)
{
    std::vector<unsigned> work(keys.size());
    for (auto _ : state) {
        std::copy(keys.begin(), keys.end(), work.begin());
        std::sort(work.begin(), work.end());
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
    state.counters["billboards"] = (double)keys.size();
}

BENCHMARK(BM_BillboardKeysSortLookahead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdSortKeys)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    make_scene();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print("billboards, ours over std::sort:", "BM_BillboardKeysSortLookahead", "BM_StdSortKeys", "<= 1");
    dyn_free(&billboards);
    return 0;
}
