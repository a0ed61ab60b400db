// A frame of the race as the player sees it on the default track: forty
// robots (then ten) on the start grid with their models and textures, the
// ground textures composed, the chase camera behind slot 0, 1280 x 720, each
// frame finished with glFinish.  world_draw against the sky and terrain
// alone from the same camera in the same run (riders, statues, billboards
// and flares taken away for it), with the ratio and the render statistics of
// the full frame.  The aim is printed beside: >= 60 fps with forty riders.
//
// The game folder is SK_HOME when that is set, else the "game" folder beside
// this program (where the build puts the data set).  Run under Xvfb or on a
// desktop.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/files/fs.h"
#include "base/gl/glcaps.h"
#include "base/gl/render_state.h"
#include "base/gl/shader.h"
#include "base/util/util.h"
#include "bench/bench_files.h"
#include "bench/bench_race_world.h"
#include "bench/bench_ratio.h"
#include "frontend/camera.h"
#include "frontend/game.h"
#include "frontend/scene.h"
#include "frontend/ui/settings_items.h"
#include "platform/kesp_window.h"
#include "racing/bike/bike.h"
#include "racing/race/race.h"
#include "track/objects/lighting.h"
#include "track/objects/objects.h"
#include "track/objects/track_load.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_lod.h"

namespace {

const int WIDTH = 1280, HEIGHT = 720;

KespWindow* window = nullptr;
int ready = -1;  // -1 not tried, 0 failed, 1 racing

bool open_race()
{
    std::string game_dir = bench_game_dir();
    setenv("SK_HOME", game_dir.c_str(), 1);
    fs_reset();
    window = kesp_gl_window_open("Skidmoor scene bench", WIDTH, HEIGHT, 24, 0, 16, 0, 0);
    if (!window) {
        fprintf(stderr, "no window (run under Xvfb)\n");
        return false;
    }
    gl_ext_init();
    if (gl_caps.shaders) shader_init();
    glEnable(GL_CULL_FACE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    derive_options_from_settings();  // the detail a new player's settings give
    view_options.window_width = WIDTH;
    view_options.window_height = HEIGHT;
    bench_physics_open();
    bench_default_track_list();
    RaceRoster roster;
    for (int& c : roster.code) c = ROSTER_ROBOT;
    if (!race_start(&roster, 0, 0, 0, 3, 0) || !terrain_current) {
        fprintf(stderr, "the default track did not load\n");
        return false;
    }
    // Settled on the grid, well before the gates drop.
    for (int i = 0; i < 64; i++) race_step();
    terrain_finish_update(terrain_current);
    return true;
}

bool ensure_race()
{
    if (ready < 0) ready = open_race() ? 1 : 0;
    return ready == 1;
}

void chase_frame(CameraFrame* f)
{
    camera_chase_frame(rider_slots[0].bike, f);
}

// Every texture the view needs composed: the ground windows are made one a frame.
void prime(const CameraFrame& f)
{
    for (int i = 0; i < 200; i++) world_draw(f.position, f.axes, -1);
    glFinish();
}

// riders: how many slots keep their bike; everything: statues, billboards and flares too.
void run_frames(benchmark::State& state, int riders, bool everything)
{
    if (!ensure_race() || !rider_slots[0].bike) {
        state.SkipWithError("no race (see standard error)");
        return;
    }
    CameraFrame f;
    chase_frame(&f);
    RiderSlot saved[RACE_SLOTS];
    for (int s = 0; s < RACE_SLOTS; s++) {
        saved[s] = rider_slots[s];
        if (s >= riders) rider_slots[s].bike = nullptr;
    }
    int billboard_count = billboards.count, statue_count = statues.count, flares = setting_enable_lens_flares.index;
    if (!everything) {
        billboards.count = 0;
        statues.count = 0;
        setting_enable_lens_flares.index = 0;
    }
    prime(f);
    for (auto _ : state) {
        world_draw(f.position, f.axes, -1);
        glFinish();
    }
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["ground_polys"] = terrain_current->polygon_count;
    state.counters["model_polys"] = render_stats.model_polygons;
    state.counters["billboards"] = render_stats.billboards;
    state.counters["tex_switches"] = render_stats.texture_changes;
    for (int s = 0; s < RACE_SLOTS; s++) rider_slots[s] = saved[s];
    billboards.count = billboard_count;
    statues.count = statue_count;
    setting_enable_lens_flares.index = flares;
}

void BM_SceneSkyAndTerrain(benchmark::State& state) { run_frames(state, 0, false); }
void BM_SceneFull40(benchmark::State& state) { run_frames(state, 40, true); }
void BM_SceneFull10(benchmark::State& state) { run_frames(state, 10, true); }

BENCHMARK(BM_SceneSkyAndTerrain)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SceneFull40)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SceneFull10)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print("forty riders over sky and terrain", "BM_SceneFull40", "BM_SceneSkyAndTerrain", "as low as it goes");
    reporter.print("ten riders over sky and terrain", "BM_SceneFull10", "BM_SceneSkyAndTerrain", "as low as it goes");
    double full = reporter.seconds.count("BM_SceneFull40") ? reporter.seconds["BM_SceneFull40"] : 0;
    if (full > 0) printf("forty riders: %.1f fps (aim >= 60 at %dx%d)\n", 1 / full, WIDTH, HEIGHT);
    benchmark::Shutdown();
    return 0;
}
