// The menu screens at 1280 x 720: menu_draw_screen of New Race (47 widgets)
// and of a points-series event whose standings table has 40 rows of 8
// rounds, each over a cleared frame and finished with glFinish, against the
// very same box and glyph quads drawn in bare immediate mode (one glBegin for
// the boxes, one for the glyphs) in the same run.  The quads are taken from
// the screen itself through GL feedback mode: once with the font and once
// without it, the difference being the glyphs.  The ratios are printed with
// their aim (at most 2).
//
// The game folder (for the font) is SK_HOME when that is set, else the
// "game" folder beside this program.  Run under Xvfb or on a desktop.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/files/fs.h"
#include "base/gl/draw2d.h"
#include "base/gl/font.h"
#include "base/gl/glcaps.h"
#include "bench/bench_files.h"
#include "bench/bench_overlay.h"
#include "bench/bench_ratio.h"
#include "frontend/game.h"
#include "frontend/ui/menu.h"
#include "frontend/ui/menu_screens.h"
#include "platform/kesp_window.h"
#include "racing/race/series.h"

namespace {

const int WIDTH = 1280, HEIGHT = 720;

KespWindow* window = nullptr;
int ready = -1;  // -1 not tried, 0 failed, 1 ready

// Forty riders (39 robots and the player) over eight one-event rounds, all run.
std::vector<SeriesEvent> events(8);
SeriesDef series{};

void make_series()
{
    series.name = "Bench Championship";
    series.rider_count = 39;
    for (int r = 0; r < 39; r++) series.numbers[r] = 100 + r;
    series.event_count = 8;
    series.events = events.data();
    for (int e = 0; e < 8; e++) {
        SeriesEvent& ev = events[e];
        ev.name = "Round";
        for (int p = 0; p < 40; p++) {
            ev.points[p] = 40 - p;
            ev.round_points[p] = 50 - p;
            ev.finish[p] = (p * 7 + e * 3) % 40;
        }
    }
    series.events_done = 8;
    series_compute_rounds(&series);
    series_list = &series;
    series_count = 1;
    series_chosen = 0;
}

// One vertex as feedback mode gives it: window x, y, z, colour, texture.
struct FbVertex {
    float x, y, z, rgba[4], stqr[4];
};
struct Quads {
    std::vector<FbVertex> boxes, glyphs;
    int box_polygons = 0, glyph_polygons = 0, sides = 0;  // sides: 3 or 4, 0 when mixed
};
Quads quads[2];

// The polygons a screen draws, in window coordinates.
std::vector<std::vector<FbVertex>> feedback(int screen)
{
    std::vector<float> buf(1 << 22);
    glFeedbackBuffer((GLsizei)buf.size(), GL_3D_COLOR_TEXTURE, buf.data());
    glRenderMode(GL_FEEDBACK);
    menu_screen = screen;
    menu_draw_screen();
    int n = glRenderMode(GL_RENDER);
    std::vector<std::vector<FbVertex>> polys;
    const int V = 11;
    for (int i = 0; i < n;) {
        int token = (int)buf[i++];
        if (token == GL_POLYGON_TOKEN) {
            int count = (int)buf[i++];
            std::vector<FbVertex> p(count);
            for (int k = 0; k < count; k++, i += V) {
                FbVertex& v = p[k];
                v.x = buf[i], v.y = buf[i + 1], v.z = buf[i + 2];
                for (int c = 0; c < 4; c++) v.rgba[c] = buf[i + 3 + c], v.stqr[c] = buf[i + 7 + c];
            }
            polys.push_back(p);
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            i += 1;
        } else if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN || token == GL_DRAW_PIXEL_TOKEN ||
                   token == GL_COPY_PIXEL_TOKEN) {
            i += V;
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            i += 2 * V;
        } else {
            break;
        }
    }
    if (n < 0) fprintf(stderr, "feedback buffer overflowed\n");
    return polys;
}

// Boxes: what the screen draws without the font; glyphs: what the font adds
// at the end (the screen's texts go out in one batch after its boxes).
void capture(int screen, Quads* q)
{
    Font saved = font_main;
    font_main.texture = 0;
    std::vector<std::vector<FbVertex>> boxes = feedback(screen);
    font_main = saved;
    std::vector<std::vector<FbVertex>> all = feedback(screen);
    q->sides = -1;
    for (size_t i = 0; i < all.size(); i++) {
        const std::vector<FbVertex>& p = all[i];
        int n = (int)p.size();
        q->sides = q->sides == -1 ? n : (q->sides == n ? n : 0);
        std::vector<FbVertex>& to = i < boxes.size() ? q->boxes : q->glyphs;
        (i < boxes.size() ? q->box_polygons : q->glyph_polygons)++;
        to.insert(to.end(), p.begin(), p.end());
    }
    if (q->sides != 3 && q->sides != 4) fprintf(stderr, "feedback polygons of mixed sides: the bare draw leaves them out\n");
}

void emit(const std::vector<FbVertex>& v, int sides, int textured)
{
    auto vertex = [&](const FbVertex& p) {
        glColor4fv(p.rgba);
        if (textured) glTexCoord2f(p.stqr[0] / p.stqr[3], p.stqr[1] / p.stqr[3]);
        glVertex3f(p.x, p.y, 0);
    };
    if (sides == 3 || sides == 4) {
        glBegin(sides == 4 ? GL_QUADS : GL_TRIANGLES);
        for (const FbVertex& p : v) vertex(p);
        glEnd();
    }
}

// The same quads in bare immediate mode, in window coordinates.
void draw_bare(const Quads& q)
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, WIDTH, 0, HEIGHT, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_TEXTURE_2D);
    emit(q.boxes, q.sides, 0);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, font_main.texture);
    emit(q.glyphs, q.sides, 1);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

bool open_menu()
{
    window = bench_overlay_window("Skidmoor menu bench", WIDTH, HEIGHT);
    if (!window) return false;
    make_series();
    menu_selection = 2;
    capture(1, &quads[0]);
    capture(5, &quads[1]);
    const char* names[2] = {"New Race", "series event"};
    for (int i = 0; i < 2; i++)
        fprintf(stderr, "%s: %d box and %d glyph polygons of %d sides\n", names[i], quads[i].box_polygons,
                quads[i].glyph_polygons, quads[i].sides);
    return true;
}

bool ensure_menu()
{
    if (ready < 0) ready = open_menu() ? 1 : 0;
    return ready == 1;
}

void run(benchmark::State& state, int screen, int bare)
{
    if (!ensure_menu()) {
        state.SkipWithError("no window (see standard error)");
        return;
    }
    glClearColor(0.3f, 0.4f, 0.5f, 1);
    const Quads& q = quads[screen == 1 ? 0 : 1];
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (bare) {
            draw_bare(q);
        } else {
            menu_screen = screen;
            menu_draw_screen();
        }
        glFinish();
    }
}

void BM_MenuNewRace(benchmark::State& state) { run(state, 1, 0); }
void BM_BareNewRace(benchmark::State& state) { run(state, 1, 1); }
void BM_MenuStandings(benchmark::State& state) { run(state, 5, 0); }
void BM_BareStandings(benchmark::State& state) { run(state, 5, 1); }

BENCHMARK(BM_MenuNewRace)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BareNewRace)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_MenuStandings)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BareStandings)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Seconds a frame of the benchmark whose name begins with name; -1 when it did not run.
double seconds_of(const RatioReporter& r, const std::string& name)
{
    for (const auto& [key, seconds] : r.seconds)
        if (key.compare(0, name.size(), name) == 0 && (key.size() == name.size() || key[name.size()] == '/'))
            return seconds;
    return -1;
}

void print_ratio(const RatioReporter& r, const char* label, const char* top, const char* bottom)
{
    double t = seconds_of(r, top), b = seconds_of(r, bottom);
    if (t > 0 && b > 0)
        printf("%-34s %s / %s = %.2f  (%.3f ms / %.3f ms; aim <= 2)\n", label, top, bottom, t / b, t * 1000,
               b * 1000);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratio(reporter, "New Race (47 widgets)", "BM_MenuNewRace", "BM_BareNewRace");
    print_ratio(reporter, "series event, 40 rows x 8 rounds", "BM_MenuStandings", "BM_BareStandings");
    if (window) kesp_gl_window_close(window);
    benchmark::Shutdown();
    return 0;
}
