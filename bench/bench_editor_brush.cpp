// One application of the editor's height brush at its largest Radius (128
// pixels) on a big field (k = 10: 2049 x 2049 vertices, 4 feet apart) in a
// 1024 x 768 view, at Zoom 0 (a brush some 680 vertices across) and Zoom -3
// (the whole field under it): Raise and Smooth at Strength 4 and 16, against
// a bare loop over the same rectangle (read the base, weigh, write) and
// against terrain_reshade_rect of the rectangle alone, in one run.  Every
// application starts from the base, as the first of a stroke does.  Aims:
// Raise at most 2 x (loop + reshade); Smooth at 16 at most 5 x Smooth at 4.
// No window: the brush and the re-lighting work on memory only.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/bench_ratio.h"
#include "editor/editor.h"
#include "frontend/game.h"
#include "frontend/ui/widgets.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_shading.h"

namespace {

const int K = 10;
const int N = (2 << K) + 1;
const size_t N2 = (size_t)N * N;
const float L = 4;
const int WIDTH = 1024, HEIGHT = 768;

struct BigField {
    std::vector<float> heights = std::vector<float>(N2);
    std::vector<unsigned char> shading = std::vector<unsigned char>(N2 * 3, 100);
    std::unique_ptr<Terrain> terrain{new Terrain()};
    BigField()
    {
        memset((void*)terrain.get(), 0, sizeof(Terrain));
        for (int z = 0; z < N; z++)
            for (int x = 0; x < N; x++) heights[(size_t)x + (size_t)N * z] = 400.0f * bench_hill(x, z, N);
        terrain->heights = heights.data();
        terrain->shading = shading.data();
        terrain->n = N;
        terrain->k = K;
        terrain->spacing = L;
        terrain->tile_size = 2 * L;
        terrain->field_size = 2.0f * L * (float)(N - 1);
        terrain->max_height = 400;
        view_options.window_width = WIDTH;
        view_options.window_height = HEIGHT;
        editor_panel_reset();
        editor_init(nullptr, terrain.get());
        editor_panel.radius.value = 128;
        ui_mouse_x = WIDTH / 2;  // the middle of the field
        ui_mouse_y = HEIGHT / 2;
    }
    ~BigField() { editor_free(); }
    // Back to the base, so that the next application is a stroke's first.
    void restore() { memcpy(heights.data(), editor.base_heights, N2 * sizeof(float)); }
};

BigField& field()
{
    static BigField f;
    return f;
}

// The brush's vertex rectangle and radius at a zoom, worked out as the brush does.
struct Rect {
    int x0, z0, x1, z1;
    float cx, cz, r;
};

Rect brush_rect(double zoom)
{
    editor_panel.zoom.value = zoom;
    EditorPoint m = editor_screen_to_map(ui_mouse_x, ui_mouse_y);
    float r = (float)editor_panel.radius.value * editor_pixel_size();
    auto clamp = [](float v) { return v < 0 ? 0 : (v > (float)(N - 1) ? N - 1 : (int)v); };
    return Rect{clamp(std::floor((m.x - r) / L)), clamp(std::floor((m.z - r) / L)), clamp(std::ceil((m.x + r) / L)),
                clamp(std::ceil((m.z + r) / L)), m.x, m.z, r};
}

void brush(benchmark::State& state, int mode, double strength, double zoom)
{
    BigField& f = field();
    editor.mode = mode;
    editor_panel.strength.value = strength;
    editor_panel.zoom.value = zoom;
    for (auto _ : state) {
        state.PauseTiming();
        f.restore();
        editor.steps_since_press = 0;
        state.ResumeTiming();
        editor_brush_step();
        benchmark::DoNotOptimize(f.heights.data());
    }
    f.restore();
}

// The least a brush can do: the same vertices, the same weights, a write.
void bare_loop(benchmark::State& state, double strength, double zoom)
{
    BigField& f = field();
    Rect r = brush_rect(zoom);
    const float ri = r.r * (float)editor_panel.focus.value;
    const float s = (float)strength;
    const float* base = editor.base_heights;
    float* h = f.heights.data();
    for (auto _ : state) {
        for (int z = r.z0; z <= r.z1; z++) {
            float pz = (float)z * L - r.cz;
            for (int x = r.x0; x <= r.x1; x++) {
                float px = (float)x * L - r.cx;
                float d = std::sqrt(px * px + pz * pz);
                if (!(d < r.r)) continue;
                float w = 1;
                if (!(d < ri)) {
                    float t = (d - ri) / (r.r - ri);
                    w = 1 - 3 * t * t + 2 * t * t * t;
                }
                size_t i = (size_t)x + (size_t)N * z;
                h[i] = base[i] + s * w;
            }
        }
        benchmark::DoNotOptimize(h);
        benchmark::ClobberMemory();
    }
    f.restore();
}

void reshade(benchmark::State& state, double zoom)
{
    BigField& f = field();
    Rect r = brush_rect(zoom);
    for (auto _ : state) {
        terrain_reshade_rect(f.terrain.get(), r.x0, r.z0, r.x1, r.z1);
        benchmark::DoNotOptimize(f.shading.data());
    }
}

std::string name(const char* what, double strength, double zoom)
{
    char b[64];
    if (strength > 0)
        snprintf(b, sizeof b, "%s/s%g/zoom%g", what, strength, zoom);
    else
        snprintf(b, sizeof b, "%s/zoom%g", what, zoom);
    return b;
}

const double ZOOMS[] = {0, -3};
const double STRENGTHS[] = {4, 16};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    for (double zoom : ZOOMS) {
        for (double s : STRENGTHS) {
            benchmark::RegisterBenchmark(name("Raise", s, zoom).c_str(), brush, (int)EDITOR_RAISE, s, zoom)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(name("Smooth", s, zoom).c_str(), brush, (int)EDITOR_SMOOTH, s, zoom)
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark(name("BareLoop", 0, zoom).c_str(), bare_loop, 8.0, zoom)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(name("Reshade", 0, zoom).c_str(), reshade, zoom)->Unit(benchmark::kMillisecond);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (double zoom : ZOOMS) {
        Rect r = brush_rect(zoom);
        printf("zoom %g: %d x %d vertices under the brush\n", zoom, r.x1 - r.x0 + 1, r.z1 - r.z0 + 1);
        std::string loop = name("BareLoop", 0, zoom), shade = name("Reshade", 0, zoom);
        bool have = reporter.seconds.count(loop) && reporter.seconds.count(shade);
        for (double s : STRENGTHS) {
            std::string raise = name("Raise", s, zoom);
            if (have && reporter.seconds.count(raise))
                printf("%-34s = %.2f  (aim <= 2)\n", (raise + " / (loop + reshade)").c_str(),
                       reporter.seconds[raise] / (reporter.seconds[loop] + reporter.seconds[shade]));
        }
        std::string s16 = name("Smooth", 16, zoom), s4 = name("Smooth", 4, zoom);
        reporter.print("smooth, 16 over 4:", s16.c_str(), s4.c_str(), "<= 5");
    }
    benchmark::Shutdown();
    return 0;
}
