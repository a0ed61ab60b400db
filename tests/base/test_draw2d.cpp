// Drawing under a real GL context (Xvfb): the projection, text where the
// layout puts it, and widget hit rectangles that match what was drawn.
#include "base/gl/draw2d.h"

#include "base/gl/font.h"
#include "base/util/util.h"
#include "frontend/ui/widgets.h"
#include "platform/kesp_window.h"
#include "tests/test_env.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

const int W = 640, H = 480;

struct Draw2d : ::testing::Test {
    TestEnv env;
    KespWindow* w = nullptr;
    KespFrame* frame = nullptr;
    Font saved = font_main;
    ViewOptions saved_view = view_options;
    double fov = 90;  // tan(45 degrees) = 1: the extents come out in round numbers
    std::vector<unsigned char> px;

    void SetUp() override
    {
        const char* d = getenv("DISPLAY");
        if (!d || !*d) GTEST_SKIP() << "needs a display (run under Xvfb)";
        w = kesp_gl_window_open("Skidmoor test", W, H, 24, 0, 16, 0, 0);
        ASSERT_NE(w, nullptr);
        frame = kesp_frame_begin(w);
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(frame->width, W);
        view_options.window_width = W;
        view_options.window_height = H;
        view_options.field_of_view = &fov;
        memset(&font_main, 0, sizeof font_main);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        view_set_projection(W, H);
    }
    void TearDown() override
    {
        if (w) {
            font_free(&font_main);
            kesp_frame_end(w);
            kesp_gl_window_close(w);
        }
        font_main = saved;
        view_options = saved_view;
    }
    void read_back()
    {
        px.assign((size_t)W * H * 4, 0);
        glFinish();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    }
    // Red channel at window pixel (x, y), y counted from the top.
    int red(int x, int y) const { return px[((size_t)(H - 1 - y) * W + x) * 4]; }
    // Bounding box of the pixels brighter than a level.
    UiRect bright_box(int level, int y0 = 0, int y1 = H) const
    {
        UiRect r = {W, H, -1, -1};
        for (int y = y0; y < y1; y++)
            for (int x = 0; x < W; x++)
                if (red(x, y) > level) {
                    r.x0 = std::min(r.x0, x);
                    r.y0 = std::min(r.y0, y);
                    r.x1 = std::max(r.x1, x);
                    r.y1 = std::max(r.y1, y);
                }
        return r;
    }
};

// A main font with solid white glyphs: "A" one unit wide, "B" two, "-" (and so
// the blank) half a unit; cells 16 pixels high.
void make_solid_font(int upload = 1)
{
    const int aw = 64, ah = 16;
    size_t n = 0;
    for (int a = aw, b = ah;; a = a > 1 ? a / 2 : 1, b = b > 1 ? b / 2 : 1) {
        n += (size_t)a * b * 4;
        if (a == 1 && b == 1) break;
    }
    unsigned char* p = (unsigned char*)xcalloc(1, n);
    for (int y = 0; y < ah; y++)
        for (int x = 0; x < aw; x++) memcpy(p + (y * aw + x) * 4, "\xff\xff\xff\xff", 4);
    for (int x : {0, 16, 48, 56}) memcpy(p + x * 4, "\xff\x00\xff\xff", 4);
    font_build_from_pixels(&font_main, p, aw, ah, "AB-");
    if (upload) font_upload(&font_main);
}

}  // namespace

TEST_F(Draw2d, ProjectionKeepsTheFieldOfViewOfA43Area)
{
    // At 90 degrees a 4:3 area is 1 wide and 0.75 high at distance 1.
    struct {
        float w, h;
        double x, y;
    } cases[] = {{640, 480, 1, 0.75}, {1280, 720, 4.0 / 3, 0.75}, {480, 640, 1, 4.0 / 3}};
    for (auto& c : cases) {
        view_set_projection(c.w, c.h);
        EXPECT_NEAR(view_extent_x, c.x, 1e-5) << c.w << "x" << c.h;
        EXPECT_NEAR(view_extent_y, c.y, 1e-5) << c.w << "x" << c.h;
    }
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], 480);
    EXPECT_EQ(vp[3], 640);
    // A window of no height (minimised): extents the overlays can divide by.
    view_set_projection(640, 0);
    EXPECT_GT(view_extent_y, 0);
    EXPECT_TRUE(std::isfinite(view_extent_x / view_extent_y));
    // A point on the window's corner at z = -1 lands on the viewport's corner.
    view_set_projection(W, H);
    double proj[16];
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    double cx = proj[0] * view_extent_x + proj[8] * -1, cw = proj[11] * -1 + proj[15];
    EXPECT_NEAR(cx / cw, 1.0, 1e-5);
}

TEST_F(Draw2d, TextIsDrawnWhereTheLayoutPutsIt)
{
    make_solid_font();
    ASSERT_NE(font_main.texture, 0u);
    // 10 units to the window height: one unit is 48 pixels, the first line
    // fills rows 0..47.
    ui_begin_hud(10);
    font_draw_text(1, 1, 1, 1, "A B\nB");
    glPushMatrix();
    glTranslatef(0, -3, 0);  // line 4 (rows 144..191): centred "A" over the window width
    font_draw_centered(1, 1, 1, 1, 0, W / 48.0f, "A");
    glPopMatrix();
    ui_end();
    read_back();
    struct {
        int x, y, lit;
    } probes[] = {
        {24, 24, 1},  {60, 24, 0}, {80, 24, 1}, {160, 24, 1}, {176, 24, 0},  // "A", blank, "B" 72..168
        {24, 40, 1},  {24, 120, 0},                                          // line 3 is empty
        {48, 72, 1},  {100, 72, 0},                                          // "B" of line 2 at 0..96
        {320, 168, 1}, {290, 168, 0}, {350, 168, 0},                         // centred 296..344
    };
    for (auto& p : probes) EXPECT_EQ(red(p.x, p.y) > 128, (bool)p.lit) << p.x << "," << p.y;
    // The glyph edges sit where the advances put them.
    UiRect line1 = bright_box(128, 8, 40);
    EXPECT_NEAR(line1.x0, 0, 1);
    EXPECT_NEAR(line1.x1, 167, 2);
    EXPECT_NEAR(font_text_width("A B"), 3.5f, 1e-6);
}

// A batch of texts gives the picture the same calls give one at a time: each
// text where its own modelview put it (moved, scaled, pushed and popped), in
// its own colour and shadow, with a rectangle drawn between them.
TEST_F(Draw2d, BatchedTextsLandWhereSingleTextsDo)
{
    make_solid_font();
    auto draw = [&](bool batched) {
        glClear(GL_COLOR_BUFFER_BIT);
        ui_begin_hud(10);
        if (batched) font_batch_begin();
        font_draw_shadowed(1, 0, 0, 1, "AB");
        glPushMatrix();
        glTranslatef(3, -2, 0);
        glScalef(0.5f, 0.5f, 1);
        ui_fill_rect(0, 0, 1, 1, 0, 1, 4, 0);
        font_draw_right_shadowed(0, 1, 0, 0.5f, 4, "BA");
        glPopMatrix();
        glTranslatef(0, -4, 0);
        if (batched) font_batch_begin();  // nested: still one batch
        font_draw_centered(1, 1, 1, 1, 0, 13, "A-B");
        if (batched) font_batch_end();
        if (batched) font_batch_end();
        ui_end();
        read_back();
        return px;
    };
    std::vector<unsigned char> one_by_one = draw(false);
    std::vector<unsigned char> batched = draw(true);
    size_t differ = 0;
    for (size_t i = 0; i < px.size(); i++) differ += std::abs((int)one_by_one[i] - (int)batched[i]) > 2;
    EXPECT_EQ(differ, 0u);
    // Something of each text is there.
    UiRect all = bright_box(10);
    EXPECT_LT(all.y0, 10);
    EXPECT_GT(all.y1, 4 * 48);
}

TEST_F(Draw2d, HitRectanglesMatchWhatWasDrawn)
{
    UiVec2 pen, ppu;
    ui_begin_menu(32, 0, -(ui_margin + 1), &pen, &ppu);
    EXPECT_FLOAT_EQ(ppu.x, 15);
    EXPECT_FLOAT_EQ(ppu.y, -15);
    ButtonItem b = {"", {-1, -1, -1, -1}};
    ui_draw_button(&b, 1, &pen, &ppu, 15, 0);
    ui_pen_move(&pen, &ppu, 2, -10);
    NumberItem n = {"", 10, 1, 0, 10, {-1, -1, -1, -1}, -1, -1};
    ui_draw_slider(&n, 0, &pen, &ppu, 30, 0, 0.5f);
    ui_end();
    read_back();

    // The button: rect (0, 0)..(15, 1) units at pen (0, -1.125); the box
    // reaches a margin (1.875 pixels) beyond it on every side.
    EXPECT_EQ(b.rect.x0, 0);
    EXPECT_EQ(b.rect.x1, 225);
    EXPECT_EQ(b.rect.y0, 1);
    EXPECT_EQ(b.rect.y1, 16);
    UiRect drawn = bright_box(100, 0, 60);
    EXPECT_NEAR(drawn.x0, b.rect.x0, 2);
    EXPECT_NEAR(drawn.x1, b.rect.x1 + 1.875, 2);
    EXPECT_NEAR(drawn.y0, b.rect.y0 - 1.875, 2);
    EXPECT_NEAR(drawn.y1, b.rect.y1 + 1.875, 2);

    // The slider at its maximum: the bar is filled from bar_x0 to bar_x1 in
    // the rows of the rect.
    EXPECT_EQ(n.rect.x0, 30);
    EXPECT_EQ(n.rect.x1, 480);
    EXPECT_EQ(n.bar_x0, (int)((2 + 15 + ui_margin) * 15));
    EXPECT_EQ(n.bar_x1, 480);
    int mid = (n.rect.y0 + n.rect.y1) / 2;
    EXPECT_GT(red(n.bar_x0 + 1, mid), 150);
    EXPECT_GT(red(n.bar_x1 - 1, mid), 150);
    EXPECT_LT(red(n.bar_x0 - 4, mid), 60);
    UiRect bar = bright_box(150, n.rect.y0, n.rect.y1);
    EXPECT_NEAR(bar.x0, n.bar_x0, 1);
    EXPECT_NEAR(bar.x1, n.bar_x1, 2);
}

TEST_F(Draw2d, LongLabelsWidenTheirBoxTextFieldsNever)
{
    make_solid_font(0);  // advances only: the texts themselves stay invisible
    UiVec2 pen, ppu;
    ui_begin_menu(32, 0, -(ui_margin + 1), &pen, &ppu);
    static const char* const long_choice[] = {"BBBBBBBBBB"};  // 20 units
    ChoiceItem c = {"", long_choice, 1, 0, {-1, -1, -1, -1}};
    ui_draw_choice(&c, 1, &pen, &ppu, 20, 0, 0.5f);  // value part 10 - m wide
    ui_pen_move(&pen, &ppu, 0, -4);
    char text[32] = "BBBBBBBBBB";
    TextItem t = {"", 31, text, 0, 1, {-1, -1, -1, -1}};
    ui_draw_text_field(&t, 0, &pen, &ppu, 20, 0, 0.5f);
    ui_end();
    read_back();
    // Selected value box of the choice: from 10 + m to 10 + m + 20 units.
    UiRect choice = bright_box(100, c.rect.y0, c.rect.y1);
    EXPECT_EQ(c.rect.x1, 300);
    EXPECT_NEAR(choice.x1, (10 + ui_margin + 20 + ui_margin) * 15, 2);
    // The text field's value box keeps its width: it ends a margin past the rect.
    UiRect field = bright_box(20, t.rect.y0, t.rect.y1);
    EXPECT_NEAR(field.x1, 300 + ui_margin * 15, 2);
}
