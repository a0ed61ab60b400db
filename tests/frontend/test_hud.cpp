// The head-up display: the texts and choices it shows (lap numbers, best lap,
// gaps, the riders about to lap, race length, gear cell, results rows and the
// statistics and message lines), and the race HUD read back from a 1280 x 720
// window under Xvfb.
#include "frontend/ui/hud.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/gl/draw2d.h"
#include "base/gl/font.h"
#include "base/util/console.h"
#include "frontend/game.h"
#include "frontend/ui/settings_items.h"
#include "platform/kesp_window.h"
#include "racing/race/race_progress.h"
#include "tests/base/gl_solid_texture.h"
#include "tests/frontend/overlay_window.h"
#include "tests/racing/bike_world.h"
#include "track/objects/gates.h"
#include "track/objects/track_load.h"

namespace {

// A bike world on a course of 2 first-lap and 2 normal-lap entries: lap m
// ends at entry 2m - 1.  Restores the course and the HUD switches it changes.
struct HudCourse {
    BikeWorld world;
    TimingGate gate{};
    int list[4] = {0, 0, 0, 0};
    TimingGate* saved_gates = timing_gates;
    int saved_gate_count = timing_gate_count;
    int* saved_list = lap_list;
    int saved_first = first_lap_count, saved_normal = normal_lap_count;
    int saved_switches[4] = {hud_draw_fps, hud_draw_time, hud_draw_ping, hud_draw_render_stats};

    HudCourse()
    {
        timing_gates = &gate;
        timing_gate_count = 1;
        lap_list = list;
        first_lap_count = normal_lap_count = 2;
    }
    ~HudCourse()
    {
        timing_gates = saved_gates;
        timing_gate_count = saved_gate_count;
        lap_list = saved_list;
        first_lap_count = saved_first;
        normal_lap_count = saved_normal;
        hud_draw_fps = saved_switches[0];
        hud_draw_time = saved_switches[1];
        hud_draw_ping = saved_switches[2];
        hud_draw_render_stats = saved_switches[3];
    }
    // A bike in slot with that number, its gate ticks given entry by entry.
    Bike* rider(int slot, const char* number, std::vector<int> ticks = {}, float x = 0, float z = 0)
    {
        Bike* b = world.make_bike("crf250(2009)", slot, x, z);
        snprintf(b->number, sizeof b->number, "%s", number);
        for (int i = 0; i < (int)ticks.size(); i++) bike_set_gate_tick(b, i, ticks[i]);
        b->gates_passed = (int)ticks.size();
        return b;
    }
    void order(std::vector<RaceOrderEntry> entries)
    {
        race_state.order_count = (int)entries.size();
        for (size_t i = 0; i < entries.size(); i++) race_state.order[i] = entries[i];
    }
};

std::string lapper(int slot, int size = 1024)
{
    std::vector<char> line((size_t)size);
    hud_lapper_line(slot, line.data(), size);
    return line.data();
}

std::string length_text(int time_limit, int laps)
{
    char s[64];
    hud_race_length_text(time_limit, laps, s, (int)sizeof s);
    return s;
}

std::string gear(int g)
{
    int c = -1, r = -1;
    hud_gear_cell(g, &c, &r);
    return std::to_string(c) + "," + std::to_string(r);
}

// "slot:band" of each results row.
std::string rows()
{
    HudResults res;
    hud_results_table(2, &res);
    if (!res.shown) return "not shown";
    std::string s;
    for (int i = 0; i < res.row_count; i++)
        s += (i ? " " : "") + std::to_string(res.rows[i].slot) + ":" + std::to_string(res.rows[i].band);
    return s;
}

const int T3 = 384;  // 3 seconds in ticks

TEST(HudLogic, Table)
{
    HudCourse c;
    struct Case {
        const char* what;
        std::function<std::string()> got;
        const char* want;
    } cases[] = {
        // Lap numbers: 0 on the first lap; no division without a normal lap.
        {"lap, first lap", [] { return std::to_string(hud_lap_number(1)); }, "0"},
        {"lap, first lap done", [] { return std::to_string(hud_lap_number(2)); }, "1"},
        {"lap, two laps and a gate", [] { return std::to_string(hud_lap_number(5)); }, "2"},
        {"lap, no gates",
         [] {
             int f = first_lap_count, n = normal_lap_count;
             first_lap_count = normal_lap_count = 0;
             int v = hud_lap_number(7);
             first_lap_count = 3;
             int one_lap = hud_lap_number(3);
             first_lap_count = f, normal_lap_count = n;
             return std::to_string(v) + " " + std::to_string(one_lap);
         },
         "0 1"},

        // Best lap: lap 1 never counts, a lap without a time gives way.
        {"best, one lap", [&] { return std::to_string(race_best_lap(c.rider(0, "1", {10, 100}))); }, "0"},
        {"best, fastest lap 1 ignored",
         [&] { return std::to_string(race_best_lap(c.rider(1, "1", {10, 50, 90, 500, 600, 800, 900, 1200}))); },
         "3"},
        {"best, laps 2 and 3 without times",
         [&] { return std::to_string(race_best_lap(c.rider(2, "1", {10, 50, 90, -1, 600, 800, 900, 1100}))); },
         "4"},

        // Gaps: equal gates compare times; otherwise the last common gate.
        {"gap, equal gates",
         [&] {
             RaceOrderEntry o[2] = {{0, 5, 1000}, {1, 5, 1128}};
             return std::to_string(hud_gap_ticks(o, 2, 0)) + " " + std::to_string(hud_gap_ticks(o, 2, 1));
         },
         "128 -128"},
        {"gap, last common gate",
         [&] {
             c.rider(3, "1", {1, 2, 3, 900, 1000, 1200});
             c.rider(4, "1", {0, 2, 3, 1000});
             RaceOrderEntry o[2] = {{3, 6, 1200}, {4, 4, 1000}};
             return std::to_string(hud_gap_ticks(o, 2, 0)) + " " + std::to_string(hud_gap_ticks(o, 2, 1));
         },
         "100 -100"},
        {"gap, untimed common gate",
         [&] {
             RaceOrderEntry o[2] = {{3, 6, 1200}, {4, 1, 1000}};  // slot 4 has tick 0 at entry 0
             RaceOrderEntry p[2] = {{3, 6, 1200}, {5, 4, 1000}};  // nobody in slot 5
             return std::to_string(hud_gap_ticks(o, 2, 1)) + " " + std::to_string(hud_gap_ticks(p, 2, 1));
         },
         "0 0"},
        {"gap, one rider alone",
         [&] {
             c.order({{3, 6, 1200}});
             HudPitBoard board;
             hud_pit_board(3, &board);
             return std::to_string(hud_gap_ticks(race_state.order, 1, 0)) + " '" + board.gap + "'";
         },
         "0 '+0.0 '"},

        // Race length under the track name.
        {"length, timed with laps", [] { return length_text(2 * 60 * 128, 1); }, "2 minutes + 1 laps"},
        {"length, 0 minutes", [] { return length_text(0, 5); }, "5 laps"},
        {"length, no laps", [] { return length_text(3 * 60 * 128 - 100, 0); }, "3 minutes"},

        // Gear atlas cells, the remainder never negative.
        {"gear 4", [] { return gear(4); }, "1,1"},
        {"gear 0", [] { return gear(0); }, "0,0"},
        {"gear 8", [] { return gear(8); }, "2,2"},
        {"gear -1", [] { return gear(-1); }, "2,0"},

        // Frame rate of the slowest frame: 0 before any frame is timed and for
        // nonsense; a huge rate is clamped, never converted as it is.
        {"fps", [] {
             std::string s;
             for (double t : {0.25, 0.0, -1.0, (double)NAN, (double)INFINITY, 1e-300})
                 s += std::to_string(hud_fps(t)) + " ";
             return s;
         },
         "4 0 0 0 0 2000000000 "},
    };
    for (const Case& k : cases) EXPECT_EQ(k.got(), k.want) << k.what;
}

// Slot 1 is viewed; slot 0 is one lap ahead (7 entries against 5) and passed
// the viewed rider's entry 4 again `behind` ticks after it.
TEST(HudLogic, RidersAboutToLap)
{
    HudCourse c;
    c.rider(1, "12", {100, 200, 300, 400, 2000});
    c.rider(0, "7", {1, 2, 3, 4, 5, 6, 7});
    c.rider(2, "33", {1, 2, 3, 4, 5, 6, 7});
    struct Case {
        int behind;
        int size;
        const char* want;
    } cases[] = {
        {371, 1024, " 7 "},  // 2.9 s
        {T3 - 1, 1024, " 7 "},
        {T3, 1024, ""},  // 3.0 s
        {-1, 1024, ""},  // passed before the viewed rider
        {371, 3, " 7"},  // the line stops at its size
    };
    for (const Case& k : cases) {
        c.order({{0, 7, 2000 + k.behind}, {1, 5, 2000}});
        EXPECT_EQ(lapper(1, k.size), k.want) << k.behind << " " << k.size;
    }
    // Two lappers in order; one more than 15 s after the viewed rider's gate is not a lapper.
    c.order({{0, 7, 2100}, {2, 7, 2200}, {1, 5, 2000 + 15 * 128}});
    EXPECT_EQ(lapper(1), " 7  33 ");
    c.order({{0, 7, 2100}, {2, 7, 2200}, {1, 5, 2000 + 15 * 128 + 1}});
    EXPECT_EQ(lapper(1), "");
    // Nobody else in the order.
    c.order({{1, 5, 2000}});
    EXPECT_EQ(lapper(1), "");
}

// Rows for finished riders only, the band on every second printed row.
TEST(HudLogic, ResultsTable)
{
    HudCourse c;
    race_state.gate_drop_tick = 100;
    race_state.final_lap_target = RACE_LAP_UNSET;  // nobody finishes by the running order
    Bike* a = c.rider(0, "7", {150, 200, 390, 600, 800, 1000});
    c.rider(1, "12", {150, 200, 400});
    Bike* d = c.rider(2, "33", {150, 210, 500, 650, 850, 1128});
    Bike* e = c.rider(3, "4", {160, 230, 600, 700, 900, 1300});
    a->finished = d->finished = e->finished = 1;
    race_state.finished = 1;
    race_state.final_count = 4;
    RaceOrderEntry final_order[4] = {{0, 6, 1000}, {1, 3, 400}, {2, 6, 1128}, {3, 5, 1500}};
    memcpy(race_state.final_order, final_order, sizeof final_order);

    EXPECT_EQ(rows(), "0:0 2:1 3:0");
    HudResults res;
    hud_results_table(2, &res);
    EXPECT_EQ(res.official, 1);
    ASSERT_EQ(res.row_count, 3);
    const HudResultsRow& viewed = res.rows[1];
    EXPECT_STREQ(viewed.number, " 33");
    EXPECT_STREQ(viewed.lap, "L3");
    EXPECT_STREQ(viewed.gap, "  0.781");       // 100 ticks behind rider 12 at entry 2
    EXPECT_STREQ(res.rows[0].gap, "  0.000");  // the leader's lead prints as 0
    EXPECT_STREQ(viewed.best, "0:03.437");     // lap 2, 440 ticks
    EXPECT_STREQ(viewed.best_lap, "(2)");
    EXPECT_FLOAT_EQ(viewed.rgba[0], 1);
    EXPECT_FLOAT_EQ(res.rows[0].rgba[0], 0.75f);
    EXPECT_STREQ(res.total, "Total Race Time: 0:07.031");
    // Rider 4 finished its last gate at 1300 but is timed at 1500: a penalty
    // taken partly as a lap (3 laps ridden, ranked on 5 entries = 2 laps).
    ASSERT_EQ(res.penalty_count, 1);
    EXPECT_STREQ(res.penalties[0], "  4 penalized 1 lap 1.56 seconds for cutting track");

    // A leader still riding: no table; the running order while unofficial.
    race_state.final_order[0].slot = 1;
    EXPECT_EQ(rows(), "not shown");
    race_state.finished = 0;
    c.order({{2, 6, 1128}, {1, 3, 400}, {0, 6, 1000}});
    hud_results_table(2, &res);
    EXPECT_EQ(res.official, 0);
    EXPECT_STREQ(res.total, "");
    EXPECT_EQ(rows(), "2:0 0:1");
}

TEST(HudLogic, StatisticsAndMessageLines)
{
    HudCourse c;
    int saved_write = message_log.write_index, saved_on = message_log.overlay_count;
    char saved_lines[3][MESSAGE_LOG_WIDTH];
    const int ring[3] = {998, 999, 0};
    for (int i = 0; i < 3; i++) memcpy(saved_lines[i], message_log.lines[ring[i]], MESSAGE_LOG_WIDTH);
    snprintf(message_log.lines[998], MESSAGE_LOG_WIDTH, "oldest");
    snprintf(message_log.lines[999], MESSAGE_LOG_WIDTH, "middle");
    snprintf(message_log.lines[0], MESSAGE_LOG_WIDTH, "newest");
    // Just after the ring wrapped: the lines on screen lie before index 0.
    message_log.write_index = 1;
    message_log.overlay_count = 3;
    hud_draw_fps = hud_draw_time = 1;
    hud_draw_ping = hud_draw_render_stats = 0;
    race_state.tick = 100 + 128 * 75 + 64;
    race_state.gate_drop_tick = 100;

    HudLines lines;
    hud_stats_lines(4, &lines);
    std::string s;
    for (int i = 0; i < lines.count; i++) s += std::string(lines.text[i]) + "|";
    EXPECT_EQ(s, "FPS - 4|Time - 1:15.5 |oldest|middle|newest|");

    // Before the gate drop the race time stays 0.
    hud_draw_fps = 0;
    message_log.overlay_count = 0;
    race_state.tick = 50;
    hud_stats_lines(4, &lines);
    ASSERT_EQ(lines.count, 1);
    EXPECT_STREQ(lines.text[0], "Time - 0:00.0 ");

    message_log.write_index = saved_write;
    message_log.overlay_count = saved_on;
    for (int i = 0; i < 3; i++) memcpy(message_log.lines[ring[i]], saved_lines[i], MESSAGE_LOG_WIDTH);
}

// ---------------------------------------------------------------- read-back

// A 1280 x 720 window with a 90 degree view, fonts of the generated data,
// solid textures for the HUD and the course above.
struct HudDraw : ::testing::Test {
    static constexpr int W = 1280, H = 720;
    HudCourse course;
    OverlayWindow overlay;
    int saved_lean = setting_lean_indicator.index;
    unsigned saved_map = track_map_texture;
    double saved_frame_min = frame_time_min, saved_frame_max = frame_time_max;
    char saved_name[TRACK_NAME_MAX];
    HudTextures tx{};
    float X = 0, Y = 0;

    void SetUp() override
    {
        memcpy(saved_name, track_display_name, sizeof saved_name);
        if (!overlay.open("Skidmoor HUD test", W, H)) GTEST_SKIP() << "needs an OpenGL display (run under Xvfb)";
        X = view_extent_x;
        Y = view_extent_y;
        setting_lean_indicator.index = 0;
        track_map_texture = 0;
        tx.tach = gl_solid_texture(0, 0, 255);
        tx.shifter = gl_solid_texture(0, 255, 0);
        tx.pitboard = gl_solid_texture(255, 255, 255);
        race_state.tick = 10000;  // no start text unless a test wants it
    }
    void TearDown() override
    {
        memcpy(track_display_name, saved_name, sizeof saved_name);
        if (!overlay.window) return;
        glDeleteTextures(1, &tx.tach);
        glDeleteTextures(1, &tx.shifter);
        glDeleteTextures(1, &tx.pitboard);
        if (tx.map) glDeleteTextures(1, &tx.map);
        overlay.close();
        setting_lean_indicator.index = saved_lean;
        track_map_texture = saved_map;
        frame_time_min = saved_frame_min;
        frame_time_max = saved_frame_max;
    }

    void draw(int slot)
    {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        hud_draw_race_with(slot, &tx);
        glFinish();
    }
    // The window pixel of a point of the plane z = -1.
    void to_pixel(float x, float y, int* px, int* py) const
    {
        *px = (int)((x / X + 1) / 2 * W);
        *py = (int)((y / Y + 1) / 2 * H);
    }
    std::vector<unsigned char> read(int px, int py, int w = 1, int h = 1) const
    {
        std::vector<unsigned char> rgb((size_t)w * h * 3);
        glReadPixels(px, py, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return rgb;
    }
    std::vector<unsigned char> at(float x, float y) const
    {
        int px, py;
        to_pixel(x, y, &px, &py);
        return read(px, py);
    }
    // A point of the tachometer square, (-1, -1)..(1, 1).
    std::vector<unsigned char> tach(float u, float v) const
    {
        float s = 0.23340251273656992f * Y;
        return at(X - s + u * s, -Y + s + v * s);
    }
    static bool is(const std::vector<unsigned char>& p, int r, int g, int b)
    {
        return std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3 && std::abs(p[2] - b) <= 3;
    }
};

std::string rgb(const std::vector<unsigned char>& p)
{
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

TEST_F(HudDraw, TachometerNeedleAndGear)
{
    Bike* b = course.rider(0, "7");
    b->gear = 4;
    const float rad_per_rpm = (float)(2 * M_PI / 60);
    const float d = 0.55f / std::sqrt(2.0f);  // halfway out along the needle, down-left

    b->engine_speed = 8000 * rad_per_rpm;
    draw(0);
    for (float u : {-0.9f, 0.9f})
        for (float v : {-0.9f, 0.9f}) EXPECT_TRUE(is(tach(u, v), 0, 0, 255)) << u << "," << v << " " << rgb(tach(u, v));
    // Outside the square, left and above: not the texture's colour.
    EXPECT_TRUE(is(tach(-1.1f, 0), 0, 0, 0)) << rgb(tach(-1.1f, 0));
    EXPECT_TRUE(is(tach(0.5f, 1.1f), 0, 0, 0)) << rgb(tach(0.5f, 1.1f));
    EXPECT_TRUE(is(tach(0, 0), 0, 255, 0)) << rgb(tach(0, 0));  // the gear cell
    EXPECT_TRUE(is(tach(0, 0.55f), 191, 0, 0)) << rgb(tach(0, 0.55f));
    EXPECT_TRUE(is(tach(-d, -d), 0, 0, 255)) << rgb(tach(-d, -d));

    b->engine_speed = 0;
    draw(0);
    EXPECT_TRUE(is(tach(-d, -d), 191, 0, 0)) << rgb(tach(-d, -d));
    EXPECT_TRUE(is(tach(0, 0.55f), 0, 0, 255)) << rgb(tach(0, 0.55f));
    // Nonsense revs still draw the needle somewhere sane, at 0.
    b->engine_speed = NAN;
    draw(0);
    EXPECT_TRUE(is(tach(-d, -d), 191, 0, 0)) << rgb(tach(-d, -d));
}

TEST_F(HudDraw, PitBoardAfterTwoLaps)
{
    ASSERT_NE(font_main.texture, 0u);
    Bike* leader = course.rider(0, "7", {10, 20, 30, 40});
    Bike* own = course.rider(1, "12");
    (void)leader;
    course.order({{0, 4, 40}, {1, 0, 0}});
    // The lap text's box: its line of the board, from the text's left edge.
    float s = 0.6227179039811686f * Y, k = 0.0703125f;
    int px, py;
    to_pixel(-X + s * 0.37109375f, -Y + s * (0.6796875f - 2 * k), &px, &py);
    const int bw = 100, bh = (int)(s * k * 1.25f / Y * H / 2);
    draw(1);
    std::vector<unsigned char> before = read(px, py, bw, bh);
    HudPitBoard board;
    hud_pit_board(1, &board);
    EXPECT_STREQ(board.place, "L1 P2");

    for (int i = 0; i < 4; i++) bike_set_gate_tick(own, i, 15 + 10 * i);
    own->gates_passed = 4;
    course.order({{0, 4, 40}, {1, 4, 45}});
    draw(1);
    std::vector<unsigned char> after = read(px, py, bw, bh);
    hud_pit_board(1, &board);
    EXPECT_STREQ(board.place, "L3 P2");
    EXPECT_STREQ(board.gap, "-0.0 ");
    EXPECT_STREQ(board.last, "Last - 0:00.1 ");  // lap 2: 20 ticks
    EXPECT_STREQ(board.best, "Best - 0:00.1");
    EXPECT_NE(before, after);
    // Some of the box is black text, the rest the white board.
    int dark = 0;
    for (size_t i = 0; i < after.size(); i += 3) dark += after[i] < 64;
    EXPECT_GT(dark, 10);
    EXPECT_LT(dark, bw * bh);

    race_state.time_trial = 1;
    hud_pit_board(1, &board);
    EXPECT_STREQ(board.place, "P2");
}

// Without a bike only the map and the start text; without a map no map,
// dots or arrow.
TEST_F(HudDraw, MissingBikeAndMissingMap)
{
    course.rider(0, "7", {}, 128, 128);  // the middle of the field: the middle of the map
    tx.map = gl_solid_texture(255, 0, 255);
    float sm = 0.46680502547313985f * Y;
    const float mx = X - sm / 2, my = Y - sm / 2;
    snprintf(track_display_name, TRACK_NAME_MAX, "Test Track");
    race_state.tick = 0;

    draw(5);
    EXPECT_TRUE(is(tach(0.9f, 0.9f), 0, 0, 0)) << rgb(tach(0.9f, 0.9f));
    EXPECT_TRUE(is(at(-X + 0.5f * 0.6227f * Y, -Y + 0.3f * 0.6227f * Y), 0, 0, 0));
    EXPECT_TRUE(is(at(mx + sm / 4, my + sm / 4), 255, 0, 255));
    EXPECT_TRUE(is(at(mx, my), 0, 0, 0)) << rgb(at(mx, my));  // the rider's dot, no arrow
    // The start text in the middle of the window.
    int px, py;
    to_pixel(-0.5f, -0.1f, &px, &py);
    std::vector<unsigned char> middle = read(px, py, W / 3, (int)(0.2f / Y * H / 2));
    int lit = 0;
    for (unsigned char c : middle) lit += c > 128;
    EXPECT_GT(lit, 0);

    draw(0);
    EXPECT_TRUE(is(at(mx, my), 255, 0, 0)) << rgb(at(mx, my));  // the viewed rider's arrow

    glDeleteTextures(1, &tx.map);
    tx.map = 0;
    race_state.tick = 10000;
    draw(0);
    int x0, y0;
    to_pixel(X - sm, Y - sm, &x0, &y0);
    std::vector<unsigned char> corner = read(x0, y0, W - x0, H - y0);
    int drawn = 0;
    for (unsigned char c : corner) drawn += c != 0;
    EXPECT_EQ(drawn, 0);
}

// The statistics overlay takes the slowest frame since the last draw.
TEST_F(HudDraw, ResultsOverlayRestartsTheFrameTimes)
{
    frame_time_min = 0.01;
    frame_time_max = 0.25;
    hud_draw_results_stats(0);
    EXPECT_EQ(frame_time_min, 1.0);
    EXPECT_EQ(frame_time_max, 0.0);
}

}  // namespace
