// The console at 1280 x 960 with 50 full message lines (127 characters each)
// and a typed chat line: console_draw against the same glyph and box quads
// drawn in bare immediate-mode GL (one glBegin for all the glyphs, colours
// changed inside it) in the same run, each over a cleared frame and finished
// with glFinish.  The ratio is printed with its aim (at most 1.2).
//
// The font comes from the game folder: SK_HOME when that is set, else the
// "game" folder beside this program.  Run under Xvfb or on a desktop.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/files/fs.h"
#include "base/gl/draw2d.h"
#include "base/gl/font.h"
#include "base/gl/glcaps.h"
#include "base/util/console.h"
#include "bench/bench_files.h"
#include "bench/bench_overlay.h"
#include "bench/bench_ratio.h"
#include "frontend/ui/console_screen.h"
#include "frontend/ui/menu.h"
#include "frontend/ui/settings_items.h"
#include "frontend/ui/widgets.h"
#include "platform/kesp_window.h"

namespace {

const int WIDTH = 1280, HEIGHT = 960;
const float CONSOLE_WIDTH = 70.666664f, SPLIT = 0.009481132f;

KespWindow* window = nullptr;
int ready = -1;  // -1 not tried, 0 failed, 1 ready

bool open_console()
{
    window = bench_overlay_window("Skidmoor console bench", WIDTH, HEIGHT);
    if (!window) return false;
    // Full lines of every printable character in turn.
    for (int n = 0; n < MESSAGE_LOG_LINES; n++) {
        char line[MESSAGE_LOG_WIDTH];
        for (int i = 0; i < MESSAGE_LOG_WIDTH - 1; i++) line[i] = (char)(33 + (n * 7 + i) % 94);
        line[MESSAGE_LOG_WIDTH - 1] = 0;
        console_print(line);
    }
    ui_text_set(&setting_chat_line, "Anyone up for a race on Rabbit Hill after this one?");
    setting_chat_line.caret = 10;
    menu_selection = 0;
    return true;
}

bool ensure_console()
{
    if (ready < 0) ready = open_console() ? 1 : 0;
    return ready == 1;
}

// The glyph quads of a text at (x, y), as the font lays out a line.
void glyphs(const char* text, float x, float y)
{
    const Font* f = &font_main;
    for (const unsigned char* s = (const unsigned char*)text; *s; s++) {
        const float* g = f->glyph[*s];
        float w = f->advance[*s];
        if (*s != ' ') {
            glTexCoord2f(g[0], g[3]);
            glVertex3f(x, y, 0);
            glTexCoord2f(g[2], g[3]);
            glVertex3f(x + w, y, 0);
            glTexCoord2f(g[2], g[1]);
            glVertex3f(x + w, y + 1, 0);
            glTexCoord2f(g[0], g[1]);
            glVertex3f(x, y + 1, 0);
        }
        x += w;
    }
}

void quad(float x0, float y0, float x1, float y1)
{
    glVertex3f(x0, y0, 0);
    glVertex3f(x0, y1, 0);
    glVertex3f(x1, y1, 0);
    glVertex3f(x1, y0, 0);
}

// A framed box as the widgets draw it: the frame strips, then the whole box.
void frame(float x0, float x1)
{
    float m = ui_margin;
    quad(x0 - m, 1 + m, x1 + m, 1);
    quad(x0 - m, 0, x1 + m, -m);
    quad(x0 - m, 1, x0, 0);
    quad(x1, 1, x1 + m, 0);
    quad(x0 - m, 1 + m, x1 + m, -m);
}

// The same picture in bare immediate mode: background, the chat line's boxes
// and caret, then every glyph in one glBegin.
void draw_bare()
{
    float X = view_extent_x, Y = view_extent_y;
    glLoadIdentity();
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_QUADS);
    glColor4f(0, 0, 0, 0.75f);
    glVertex3f(-X, Y, -1);
    glVertex3f(-X, -Y, -1);
    glVertex3f(X, -Y, -1);
    glVertex3f(X, Y, -1);
    glEnd();

    UiVec2 pen, ppu;
    ui_begin_menu(53, 0.67f, -1, &pen, &ppu);
    const float field_y = -(float)CONSOLE_LINES - 3 * ui_margin;
    const float m = ui_margin, w = CONSOLE_WIDTH;
    const char* label = setting_chat_line.label;
    const char* text = setting_chat_line.text;
    float lw = w * SPLIT - m, tw = font_text_width(label);
    float lh = lw > tw ? lw : tw, vx = w * SPLIT + m;
    glPushMatrix();
    glTranslatef(-0.67f, field_y, 0);
    glBegin(GL_QUADS);
    glColor4f(ui_label_box_colour.r, ui_label_box_colour.g, ui_label_box_colour.b, ui_label_box_colour.a);
    frame(0, lh);
    glColor4f(ui_selected_box.r, ui_selected_box.g, ui_selected_box.b, ui_selected_box.a);
    frame(vx, vx + w * (1 - SPLIT) - m);
    char before[CHAT_LINE_LENGTH + 1];
    snprintf(before, sizeof before, "%.*s", setting_chat_line.caret, text);
    float cx = vx + font_text_width(before), cw = font_main.advance[(unsigned char)text[setting_chat_line.caret]];
    glColor4f(0.5f, 0.5f, 0.5f, 1);
    quad(cx, 1, cx + cw, 0);
    glEnd();
    glPopMatrix();

    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, font_main.texture);
    glBegin(GL_QUADS);
    for (int i = 0; i < CONSOLE_LINES; i++) {
        const char* line = message_log_line(CONSOLE_LINES - 1 - i);
        glColor4f(0, 0, 0, 0.5f);
        glyphs(line, 1.0f / 16, -(float)i - 1.0f / 16);
        glColor4f(0.75f, 0.75f, 0.75f, 1);
        glyphs(line, 0, -(float)i);
    }
    glColor4f(ui_label_text.r, ui_label_text.g, ui_label_text.b, ui_label_text.a);
    glyphs(label, -0.67f + (lh - tw), field_y);
    glColor4f(ui_selected_text.r, ui_selected_text.g, ui_selected_text.b, ui_selected_text.a);
    glyphs(text, -0.67f + vx, field_y);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    ui_end();
}

void run(benchmark::State& state, bool console)
{
    if (!ensure_console()) {
        state.SkipWithError("no window (see standard error)");
        return;
    }
    glClearColor(0.3f, 0.4f, 0.5f, 1);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (console)
            console_draw();
        else
            draw_bare();
        glFinish();
    }
}

void BM_ConsoleDraw(benchmark::State& state) { run(state, true); }
void BM_BareImmediate(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_BareImmediate)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ConsoleDraw)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print("console over bare immediate mode:", "BM_ConsoleDraw/min_time:2.000",
                   "BM_BareImmediate/min_time:2.000", "<= 1.2");
    if (window) kesp_gl_window_close(window);
    benchmark::Shutdown();
    return 0;
}
