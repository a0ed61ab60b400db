// The head-up display and the results overlay of a finished forty-rider race
// at 1280 x 720: hud_draw_race and hud_draw_results_stats over a cleared
// frame, each finished with glFinish, against the cleared frame alone in the
// same run.  The riders stand on a flat field of our own; the HUD textures,
// the fonts and the default track's map come from the game folder.  The aim
// is printed beside: the HUD adds at most 1 ms.
//
// The game folder is SK_HOME when that is set, else the "game" folder beside
// this program (where the build puts the data set).  Run under Xvfb or on a
// desktop.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/files/fs.h"
#include "base/gl/draw2d.h"
#include "base/gl/font.h"
#include "base/gl/glcaps.h"
#include "base/image/texture.h"
#include "base/util/console.h"
#include "base/util/util.h"
#include "bench/bench_files.h"
#include "bench/bench_overlay.h"
#include "bench/bench_race_world.h"
#include "bench/bench_ratio.h"
#include "frontend/game.h"
#include "frontend/ui/hud.h"
#include "racing/bike/bike.h"
#include "racing/race/race.h"
#include "racing/race/race_progress.h"
#include "track/objects/gates.h"
#include "track/objects/track_load.h"
#include "track/terrain/terrain.h"

namespace {

const int WIDTH = 1280, HEIGHT = 720;
const int FIRST = 4, LAP = 6, LAPS = 3;

KespWindow* window = nullptr;
int ready = -1;  // -1 not tried, 0 failed, 1 ready
std::unique_ptr<Terrain> field;
std::vector<float> heights;
std::vector<unsigned char> tiles;
TimingGate gate;
int lap_entries[FIRST + LAP];

// A flat field of 129 x 129 vertices 4 feet apart.
void make_field()
{
    const int n = 129;
    field.reset(new Terrain());
    heights.assign((size_t)n * n, 0.0f);
    tiles.assign((size_t)(n - 1) / 2 * (n - 1) / 2, 0);
    Terrain* t = field.get();
    t->heights = heights.data();
    t->tile_map = tiles.data();
    t->n = n;
    t->k = 6;
    t->spacing = 4;
    t->tile_size = 8;
    t->field_size = (float)(n - 1) * 4;
    t->tile_count = 1;
    t->friction_mu[0][0] = 1;
    terrain_current = t;
}

// Forty riders who have all finished three laps, a few with a cut-track
// penalty, in official results.
void make_race()
{
    timing_gates = &gate;
    timing_gate_count = 1;
    lap_list = lap_entries;
    first_lap_count = FIRST;
    normal_lap_count = LAP;
    race_state = RaceState{};
    race_state.laps = LAPS;
    race_state.gate_drop_tick = 640;
    race_state.final_lap_target = LAPS;
    const int gates = FIRST + (LAPS - 1) * LAP;
    for (int s = 0; s < RACE_SLOTS; s++) {
        char number[8];
        snprintf(number, sizeof number, "%d", s + 1);
        Bike* b = bike_create("crf250(2009)", s, number, nullptr, nullptr, nullptr, nullptr);
        race_settle_bike(b, 40.0f + 10.0f * (s % 8), 40.0f + 20.0f * (float)(s / 8), 0);
        rider_slots[s] = RiderSlot{b, s == 0 ? SLOT_LOCAL : SLOT_ROBOT};
        for (int i = 0; i < gates; i++) bike_set_gate_tick(b, i, 640 + (i + 1) * (300 + s * 3));
        b->gates_passed = gates;
        b->finished = 1;
        int last = bike_get_gate_tick(b, gates - 1);
        RaceOrderEntry e{s, gates, s % 7 == 3 ? last + 500 : last};
        race_state.order[s] = race_state.final_order[s] = e;
    }
    race_state.order_count = race_state.final_count = RACE_SLOTS;
    heap_sort(race_state.final_order, RACE_SLOTS, (int)sizeof(RaceOrderEntry), race_order_cmp);
    race_state.tick = bike_get_gate_tick(rider_slots[RACE_SLOTS - 1].bike, gates - 1) + 128;
    race_state.finished = 1;
}

bool open_hud()
{
    window = bench_overlay_window("Skidmoor HUD bench", WIDTH, HEIGHT);
    if (!window) return false;
    // As the frame loop does at start-up.
    hud_load_textures();
    HudTextures t = hud_textures();
    if (!t.tach || !t.shifter || !t.pitboard) fprintf(stderr, "a HUD texture is missing\n");
    track_map_texture = tex_load("@rabbithill/map.png");
    if (!track_map_texture) fprintf(stderr, "no map texture\n");
    bench_physics_open();
    bike_loaders = bike_loaders_none;
    make_field();
    make_race();
    hud_draw_fps = hud_draw_time = hud_draw_render_stats = 1;
    for (int i = 0; i < 5; i++) console_printf("Rider %d joined the race", i + 1);
    return true;
}

bool ensure_hud()
{
    if (ready < 0) ready = open_hud() ? 1 : 0;
    return ready == 1;
}

void run(benchmark::State& state, int hud)
{
    if (!ensure_hud()) {
        state.SkipWithError("no window (see standard error)");
        return;
    }
    glClearColor(0.3f, 0.4f, 0.5f, 1);
    for (auto _ : state) {
        frame_time_max = 1.0 / 60;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (hud & 1) hud_draw_race(0);
        if (hud & 2) hud_draw_results_stats(0);
        glFinish();
    }
}

void BM_EmptyFrame(benchmark::State& state) { run(state, 0); }
void BM_HudFinished40(benchmark::State& state) { run(state, 3); }
// The two halves apart, to see where the time goes.
void BM_HudRaceOnly(benchmark::State& state) { run(state, 1); }
void BM_HudResultsOnly(benchmark::State& state) { run(state, 2); }

BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_HudFinished40)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_HudRaceOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_HudResultsOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Milliseconds a frame of the benchmark whose name begins with name; -1 when it did not run.
double ms_of(const RatioReporter& r, const std::string& name)
{
    for (const auto& [key, seconds] : r.seconds)
        if (key.compare(0, name.size(), name) == 0 && (key.size() == name.size() || key[name.size()] == '/'))
            return seconds * 1000;
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double empty = ms_of(reporter, "BM_EmptyFrame");
    const char* parts[3][2] = {{"BM_HudFinished40", "HUD and results"}, {"BM_HudRaceOnly", "  race HUD alone"},
                               {"BM_HudResultsOnly", "  results and statistics alone"}};
    for (const auto& p : parts) {
        double t = ms_of(reporter, p[0]);
        if (empty >= 0 && t >= 0)
            printf("%s, finished 40-rider race at %dx%d: +%.3f ms a frame (aim <= 1 ms in all)\n", p[1], WIDTH,
                   HEIGHT, t - empty);
    }
    if (window) {
        for (RiderSlot& s : rider_slots)
            if (s.bike) bike_destroy(s.bike);
        dJointGroupDestroy(contact_group);
        dWorldDestroy(physics_world);
        dCloseODE();
        kesp_gl_window_close(window);
    }
    benchmark::Shutdown();
    return 0;
}
