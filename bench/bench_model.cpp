// Drawing a big model, as the bikes and statues are drawn every frame: a
// 50 000-triangle model through model_draw by its display list and by vertex
// arrays, against a bare glDrawArrays of the same triangles (positions,
// normals and texture coordinates unrolled), each frame finished with
// glFinish.  The ratios printed at the end are bare time / our time for each
// way (we aim at 0.8 or more: the model may cost a little more than the bare
// draw, not much).  Immediate mode is shown for comparison only.
#include <benchmark/benchmark.h>

#include "bench/bench_ratio.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/gl/glcaps.h"
#include "base/model/model.h"
#include "platform/kesp_window.h"

namespace {

const int GRID_X = 250, GRID_Y = 100;  // quads: 2 x 250 x 100 = 50 000 triangles
const int TRIANGLES = 2 * GRID_X * GRID_Y;

std::string work_dir;
KespWindow* gl_window = nullptr;
Model* model = nullptr;
std::vector<float> bare_positions, bare_normals, bare_texcoords;

// A gently rolling sheet over the view, one part, the way a statue part looks to the renderer.
void make_model()
{
    char tmpl[] = "/tmp/skbench-model.XXXXXX";
    if (!mkdtemp(tmpl)) {
        perror("mkdtemp");
        exit(1);
    }
    work_dir = tmpl;
    std::string path = work_dir + "/sheet.km";
    FILE* f = fopen(path.c_str(), "w");
    if (!f) {
        perror(path.c_str());
        exit(1);
    }
    int vx = GRID_X + 1, vy = GRID_Y + 1;
    fprintf(f, "KM1\n32 1 0.5 0.5 0.5 %d %d\n", vx * vy, TRIANGLES);
    for (int j = 0; j < vy; j++)
        for (int i = 0; i < vx; i++) {
            float u = (float)i / GRID_X, v = (float)j / GRID_Y;
            float z = 0.05f * (float)((i * 7 + j * 13) % 17) / 17.0f;
            fprintf(f, "%f %f %f 0 0 1 %f %f\n", 2 * u - 1, 2 * v - 1, z, u, v);
        }
    for (int j = 0; j < GRID_Y; j++)
        for (int i = 0; i < GRID_X; i++) {
            int a = j * vx + i;
            fprintf(f, "%d %d %d\n%d %d %d\n", a, a + 1, a + vx + 1, a, a + vx + 1, a + vx);
        }
    fclose(f);
    model = model_load(path.c_str());
    if (!model) {
        fprintf(stderr, "cannot load %s\n", path.c_str());
        exit(1);
    }
    // The same triangles, one vertex a corner, for the bare draw.
    for (int k = 0; k < 3 * model->face_count; k++) {
        int v = model->faces[k];
        bare_positions.insert(bare_positions.end(), model->positions + 3 * v, model->positions + 3 * v + 3);
        bare_normals.insert(bare_normals.end(), model->normals + 3 * v, model->normals + 3 * v + 3);
        bare_texcoords.insert(bare_texcoords.end(), model->texcoords + 2 * v, model->texcoords + 2 * v + 2);
    }
}

void begin_frame()
{
    glViewport(0, 0, 64, 64);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

bool need_gl(benchmark::State& state)
{
    if (gl_window) return true;
    state.SkipWithError("no OpenGL display");
    return false;
}

void count(benchmark::State& state)
{
    state.counters["triangles/s"] = benchmark::Counter((double)TRIANGLES * (double)state.iterations(),
                                                       benchmark::Counter::kIsRate);
}

void BM_BareDrawArrays(benchmark::State& state)
{
    if (!need_gl(state)) return;
    for (auto _ : state) {
        begin_frame();
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, bare_positions.data());
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, bare_normals.data());
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, bare_texcoords.data());
        glDrawArrays(GL_TRIANGLES, 0, 3 * TRIANGLES);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glFinish();
    }
    count(state);
}

void draw_model(benchmark::State& state, unsigned list, int novertexarrays)
{
    if (!need_gl(state)) return;
    unsigned saved = model->display_list;
    model->display_list = list;
    model_options.novertexarrays = &novertexarrays;
    float position[3] = {0, 0, 0};
    for (auto _ : state) {
        begin_frame();
        model_draw_simple(model, nullptr, position, nullptr);
        glFinish();
    }
    model_options.novertexarrays = nullptr;
    model->display_list = saved;
    count(state);
}

void BM_ModelDisplayList(benchmark::State& state)
{
    if (model && !model->display_list) {
        state.SkipWithError("the model got no display list");
        return;
    }
    draw_model(state, model ? model->display_list : 0, 0);
}
void BM_ModelVertexArrays(benchmark::State& state) { draw_model(state, 0, 0); }
void BM_ModelImmediate(benchmark::State& state) { draw_model(state, 0, 1); }

BENCHMARK(BM_BareDrawArrays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelDisplayList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelVertexArrays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelImmediate)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    gl_window = kesp_gl_window_open("Skidmoor model bench", 64, 64, 24, 0, 16, 0, 0);
    if (gl_window) gl_ext_init();
    make_model();  // after the context: the display list is compiled at load

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print("display list, bare over ours:", "BM_BareDrawArrays", "BM_ModelDisplayList", ">= 0.8");
    reporter.print("vertex arrays, bare over ours:", "BM_BareDrawArrays", "BM_ModelVertexArrays", ">= 0.8");

    model_free(model);
    kesp_gl_window_close(gl_window);
    bench_remove_folder(work_dir);
    return 0;
}
