// One frame of the track editor's top view at Zoom 0 (the whole field in the
// window height) on a big track of our own (k = 10, 2049 x 2049 vertices) at
// 1280 x 720: editor_render with the ground, the brush circles, the tool panel
// and its texts, against terrain_draw alone with the same camera, projection
// and coarse ground textures, in the same run, each frame finished with
// glFinish.  The ratio is printed with its aim: the view costs at most 1.3
// times the bare ground.
//
// The fonts come from the game folder: SK_HOME when that is set, else the
// "game" folder beside this program (where the build puts the data set).  Run
// under Xvfb or on a desktop.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/gl/draw2d.h"
#include "bench/bench_files.h"
#include "bench/bench_ground_windows.h"
#include "bench/bench_overlay.h"
#include "bench/bench_ratio.h"
#include "editor/editor.h"
#include "frontend/game.h"
#include "frontend/ui/widgets.h"
#include "track/objects/objects.h"
#include "track/objects/track_load.h"
#include "track/terrain/ground_compose.h"
#include "track/terrain/ground_tiles.h"
#include "track/terrain/ground_window.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_files.h"
#include "track/terrain/terrain_lod.h"

namespace {

const int WIDTH = 1280, HEIGHT = 720;
const int K = 10, N = (2 << K) + 1, T = 1 << K;

KespWindow* window = nullptr;
Terrain* ground = &terrain_storage;
std::string work_dir;
int ready = -1;  // -1 not tried, 0 failed, 1 ready
unsigned tile_texture = 0;

// Every tile name gets one small speckled texture: what the tiles look like
// is not what is measured.
unsigned tile_loader(const char*)
{
    if (tile_texture) return tile_texture;
    std::vector<unsigned char> rgb(64 * 64 * 3);
    for (size_t i = 0; i < rgb.size(); i++) rgb[i] = (unsigned char)(90 + (i * 2654435761u >> 26));
    glGenTextures(1, &tile_texture);
    glBindTexture(GL_TEXTURE_2D, tile_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 64, 64, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return tile_texture;
}

// Rolling hills 0..400 feet, 4 feet apart, light from the slope, three tiles.
void write_track(const std::string& dir)
{
    std::string hf;
    char header[128];
    hf.append(header, (size_t)snprintf(header, sizeof header, "%d %f %f %f\n:", K, 4.0f, 0.0f, 400.0f));
    std::string ppm = "P6\n" + std::to_string(N) + " " + std::to_string(N) + "\n255\n";
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            unsigned v = (unsigned)(bench_hill(x, y, N) * 65535.0f + 0.5f);
            hf += (char)(v & 255);
            hf += (char)(v >> 8);
            int x1 = x + 1 < N ? x + 1 : x, y1 = y + 1 < N ? y + 1 : y;
            float slope = (bench_hill(x1, y, N) + bench_hill(x, y1, N) - 2 * bench_hill(x, y, N)) * 2000.0f;
            float light = 100.0f + 60.0f * slope;
            int l = light < 0 ? 0 : (light > 127 ? 127 : (int)light);
            ppm += (char)l;
            ppm += (char)(l * 9 / 10);
            ppm += (char)(l * 7 / 10);
        }
    std::string tiles((size_t)T * T, 0);
    for (int y = 0; y < T; y++)
        for (int x = 0; x < T; x++) tiles[(size_t)y * T + x] = (char)((x / 37 + y / 53) % 3);
    const std::string list = "grass.png\ndirt.png\nsand.png\n";
    bench_write_file(dir + "/terrain.hf", hf.data(), hf.size());
    bench_write_file(dir + "/shadingx2.ppm", ppm.data(), ppm.size());
    bench_write_file(dir + "/texturelist", list.data(), list.size());
    bench_write_file(dir + "/tilemap", tiles.data(), tiles.size());
}

// The window, the track loaded with the editor started on it, and every
// ground texture composed, once for both benchmarks.
bool setup()
{
    if (ready >= 0) return ready == 1;
    ready = 0;
    window = bench_overlay_window("Skidmoor editor bench", WIDTH, HEIGHT);
    if (!window) return false;
    char tmpl[] = "/tmp/skbench-editor.XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    work_dir = tmpl;
    write_track(work_dir);
    derive_options_from_settings();  // the default detail and ground textures
    ground_texture_loader = tile_loader;
    if (!terrain_load(ground, work_dir.c_str())) {
        fprintf(stderr, "the track did not load\n");
        return false;
    }
    terrain_current = ground;
    objects_create_lists();
    editor_enabled = 1;
    track_current_name[0] = 0;
    editor_init(nullptr, ground);
    editor_panel.zoom.value = 0;
    editor.mode = EDITOR_RAISE;
    ui_mouse_x = WIDTH / 2 + 200;  // over the map, the brush circles in view
    ui_mouse_y = HEIGHT / 2;
    EditorPoint m = editor_screen_to_map(ui_mouse_x, ui_mouse_y);
    ground->camera_pos[0] = m.x;
    ground->camera_pos[1] = 0;
    ground->camera_pos[2] = m.z;
    ground->view_dir[0] = ground->view_dir[1] = ground->view_dir[2] = 0;
    for (int frame = 0; frame < 1000 && !bench_ground_windows_ready(ground); frame++) ground_update_textures(ground);
    ground_update_textures(ground);
    glFinish();
    ready = 1;
    return true;
}

bool need_setup(benchmark::State& state)
{
    if (setup()) return true;
    state.SkipWithError("no OpenGL display or no track");
    return false;
}

// The editor's projection and top-down modelview at Zoom 0 round the view centre.
void editor_camera()
{
    float X = view_extent_x, Y = view_extent_y, F = ground->field_size;
    glViewport(0, 0, WIDTH, HEIGHT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-X, X, -Y, Y, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(90, 1, 0, 0);
    glTranslatef(0, -1, 0);
    float s = 2 * Y / F;
    glScalef(s, s, s);
    glTranslatef(-editor.view_centre[0], 0, -editor.view_centre[1]);
}

void BM_EditorRender(benchmark::State& state)
{
    if (!need_setup(state)) return;
    for (auto _ : state) {
        view_set_projection((float)WIDTH, (float)HEIGHT);
        editor_render();
        glFinish();
    }
}

void BM_TerrainDrawCoarse(benchmark::State& state)
{
    if (!need_setup(state)) return;
    for (auto _ : state) {
        view_set_projection((float)WIDTH, (float)HEIGHT);
        editor_camera();
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_ALWAYS);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        int saved = game_options.ground_texture_reduction;
        game_options.ground_texture_reduction = TERRAIN_WINDOW_LEVELS;
        terrain_draw(ground);
        game_options.ground_texture_reduction = saved;
        glFinish();
    }
}

BENCHMARK(BM_EditorRender)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerrainDrawCoarse)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    char label[64];
    snprintf(label, sizeof label, "editor view, k = %d, %dx%d", K, WIDTH, HEIGHT);
    reporter.print(label, "BM_EditorRender", "BM_TerrainDrawCoarse", "<= 1.3");
    if (ready == 1) {
        editor_free();
        objects_free_lists();
        terrain_free(ground);
        editor_enabled = 0;
    }
    if (!work_dir.empty()) bench_remove_folder(work_dir);
    if (window) kesp_gl_window_close(window);
    benchmark::Shutdown();
    return 0;
}
