// The track editor of the real game, driven the way a track maker does: the
// game started with "--editor" on the default track in an X server of the
// test's own, keys and the pointer sent with xdotool, the screen read back
// from that server's frame buffer (each step kept as a PNG in
// <build>/editor_screens), the files the editor saves in the home folder, and
// a second run without the editor racing on them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/image/image.h"
#include "tools/datagen/rabbithill_ground.h"
#include "tests/e2e/game_run.h"
#include "tests/e2e/editor_screen.h"
#include "tests/e2e/game_screen.h"
#include "tests/e2e/xwd_screen.h"
#include "tests/test_env.h"

namespace {

using game_screen::config_value;
using game_screen::H;
using game_screen::share_alike;
using game_screen::tail;
using game_screen::W;
using namespace editor_screen;

int brightness(const unsigned char* p) { return p[0] + p[1] + p[2]; }
// The panel's small text: grey letters on dark boxes.
bool bright(const unsigned char* p) { return p[0] > 90 && p[1] > 90 && p[2] > 90; }
bool near_white(const unsigned char* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }

double mean_brightness(const XwdScreen& s, int x0, int y0, int x1, int y1)
{
    double sum = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) sum += brightness(&s.rgb[((size_t)y * W + x) * 3]);
    return sum / ((double)(x1 - x0) * (y1 - y0));
}

double brightness_spread(const XwdScreen& s, int x0, int y0, int x1, int y1)
{
    double mean = mean_brightness(s, x0, y0, x1, y1), sum = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            double d = brightness(&s.rgb[((size_t)y * W + x) * 3]) - mean;
            sum += d * d;
        }
    return std::sqrt(sum / ((double)(x1 - x0) * (y1 - y0)));
}

// Of 64 points evenly round the circle of radius r about (cx, cy), those with
// a near-white pixel within 2 pixels of them.
int white_on_circle(const XwdScreen& s, int cx, int cy, double r)
{
    int hits = 0;
    for (int i = 0; i < 64; i++) {
        double a = i * M_PI / 32;
        int px = (int)std::lround(cx + r * std::cos(a)), py = (int)std::lround(cy + r * std::sin(a));
        bool hit = false;
        for (int y = py - 2; y <= py + 2 && !hit; y++)
            for (int x = px - 2; x <= px + 2 && !hit; x++)
                hit = x >= 0 && y >= 0 && x < W && y < H && near_white(&s.rgb[((size_t)y * W + x) * 3]);
        hits += hit;
    }
    return hits;
}

// In Raise mode: 16 mode buttons, SubMode, Save, four sliders, the actual
// radius, the map point under the pointer, then the status.
constexpr int PANEL_LINES = 25, STATUS_LINE = 25;

// The right end of the text of a panel line: the last column of the panel
// holding a bright pixel (-1 for none).
int text_right_end(const XwdScreen& s, int line)
{
    int end = -1;
    for (int y = line_top(line); y < line_bottom(line); y++)
        for (int x = 0; x < PANEL_X1; x++)
            if (bright(&s.rgb[((size_t)y * W + x) * 3]) && x > end) end = x;
    return end;
}

// The default track's ground at world (x, z), from the heights it was made
// with, bilinear between the vertices (close enough to the triangles).  A
// position the log gave as no number has no ground.
float ground_at(float x, float z)
{
    using namespace rabbithill;
    if (!std::isfinite(x) || !std::isfinite(z)) return NAN;
    float fi = std::clamp(x / L, 0.0f, (float)(N - 1)), fj = std::clamp(z / L, 0.0f, (float)(N - 1));
    int i = std::min((int)fi, N - 2), j = std::min((int)fj, N - 2);
    float u = fi - (float)i, v = fj - (float)j;
    return (1 - u) * (1 - v) * rabbithill_height(i, j) + u * (1 - v) * rabbithill_height(i + 1, j) +
           (1 - u) * v * rabbithill_height(i, j + 1) + u * v * rabbithill_height(i + 1, j + 1);
}

// Of the map's pixels on a grid (every 8th, right of the panel, away from the
// brush circles round (cx, cy)) over plain grass or plain dirt of the default
// track at Zoom 1 about the field's middle: the smaller of the shares that
// show green over grass and not green over dirt.
double share_matching_track(const XwdScreen& s, int cx, int cy)
{
    using namespace rabbithill;
    int n[2] = {0, 0}, match[2] = {0, 0};
    for (int py = 4; py < H; py += 8)
        for (int px = PANEL_X1 + 24; px < W; px += 8) {
            if (std::hypot(px - cx, py - cy) < 80) continue;
            float x = FIELD / 2 + (float)(px - W / 2) / H * FIELD / 2, z = FIELD / 2 + (float)(py - H / 2) / H * FIELD / 2;
            int tile = rabbithill_tile((int)std::floor(x / (2 * L)), (int)std::floor(z / (2 * L)));
            if (tile != GRASS && tile != HARDPACK && tile != LOAM) continue;
            const unsigned char* p = &s.rgb[((size_t)py * W + px) * 3];
            bool green = p[1] > p[0] + 10 && p[1] > p[2];
            int grass = tile == GRASS;
            n[grass]++;
            match[grass] += green == (grass == 1);
        }
    return n[0] && n[1] ? std::min((double)match[0] / n[0], (double)match[1] / n[1]) : 0;
}

// "bike <slot> tick <t> [x y z] ... crash <c>" lines of "--debug".
struct BikeLine {
    int slot, tick;
    float x, y, z;
    int crash;
};

std::vector<BikeLine> bike_lines(const std::string& log)
{
    std::vector<BikeLine> out;
    size_t at = 0;
    while ((at = log.find("bike ", at)) != std::string::npos) {
        BikeLine l;
        float mph, rpm;
        int gear;
        if (sscanf(log.c_str() + at, "bike %d tick %d [%f %f %f] %f mph %f rpm gear %d crash %d", &l.slot, &l.tick,
                   &l.x, &l.y, &l.z, &mph, &rpm, &gear, &l.crash) == 9)
            out.push_back(l);
        at++;
    }
    return out;
}

// Of the lines from..to, those that put the bike about 1.7 feet above the
// default track's ground, where it stands and rides (far more only in the air
// over a jump); one below the ground or crashed is a failure.
int riding_on_ground(const std::vector<BikeLine>& lines, size_t from, size_t to)
{
    int n = 0;
    for (size_t i = from; i < to && i < lines.size(); i++) {
        const BikeLine& l = lines[i];
        float above = l.y - ground_at(l.x, l.z);
        EXPECT_GT(above, 0.5f) << "bike " << l.slot << " in the ground at tick " << l.tick;
        EXPECT_EQ(l.crash, 0) << "bike " << l.slot << " at tick " << l.tick;
        n += above < 3;
    }
    return n;
}

const char* const saved_files[] = {"billboards", "timing_gates", "terrain.hf", "terrain.png", "shading.ppm",
                                   "shadingx2.ppm", "tilemap", "statues", "decals"};

}  // namespace

// The editor on the default track: Tab from the rider view shows the track
// from above with the tool panel and the two brush circles round the pointer;
// the status follows a key, an undo with nothing to undo and a save, which
// writes the track's files into the home folder; Tab goes on to the chase view
// with the bikes riding on the ground, and the game quits cleanly.  A second run
// without the editor loads the saved copies and races on them.
TEST(EditorE2E, TopViewPanelKeysSaveThenARaceOnTheSavedTrack)
{
    TestEnv env;
    std::string track_home = env.home() + "/rabbithill";
    bool decals = file_exists(std::string(SK_GAME_DIR) + "/rabbithill/decals");
    std::string data_digest;
    {
        EditorScreen g(env);
        if (!g.usable()) GTEST_SKIP() << "needs Xvfb and xdotool";
        write_file(env.home() + "/config", "video_mode=Windowed\n");
        ASSERT_TRUE(g.start({"--editor", "--track", "rabbithill", "--debug"})) << tail(read_file(env.log()));
        ASSERT_TRUE(wait_for_text(env.log(), " MB texture memory used", 120)) << tail(read_file(env.log()));
        g.key("Escape");  // the start-up menu
        data_digest = g.track_digest();
        EXPECT_FALSE(data_digest.empty()) << tail(read_file(env.log()));
        // Until the message lines have left the top of the screen (they go
        // one by one, the first 2 seconds after the last message, the others
        // 5 seconds apart, at most 5 of them).
        g.pause_ms(23000);
        XwdScreen rider = g.keep_moving("editor_00_rider_view");

        // The pointer on the map, right of the panel; then the editor.
        const int cx = 800, cy = 360;
        g.point(cx, cy);
        size_t bike_lines_before = bike_lines(read_file(env.log())).size();
        g.key("Tab");
        XwdScreen top = g.keep("editor_01_top_view");
        EXPECT_LT(share_alike(top, rider), 0.5) << "Tab showed no editor view";
        // The track from above, Zoom 1: half the field top to bottom about its middle.
        EXPECT_GT(share_matching_track(top, cx, cy), 0.9) << "the map is not the track from above";
        EXPECT_LT(share_matching_track(rider, cx, cy), 0.8);

        // The panel: a dark translucent column over the map, with the text of
        // its lines on boxes; below the lines only the background.
        int plain_y0 = line_bottom(PANEL_LINES) + 12, plain_y1 = H - 4;
        double panel = mean_brightness(top, 4, plain_y0, PANEL_X1 - 16, plain_y1);
        double map = mean_brightness(top, PANEL_X1 + 16, plain_y0, 2 * PANEL_X1, plain_y1);
        EXPECT_LT(panel, 0.7 * map) << "the panel column is not darker than the map beside it";
        EXPECT_GT(brightness_spread(top, 4, plain_y0, PANEL_X1 - 16, plain_y1), 1.0)
            << "the map does not show through the panel";
        EXPECT_GT(brightness_spread(top, PANEL_X1 + 16, 0, W, H), 8.0) << "the map is uniform";
        int plain_text = top.count(4, plain_y0, PANEL_X1 - 4, plain_y1, bright);
        EXPECT_LT(plain_text, 10) << "text below the panel's lines";
        for (int line = 1; line <= PANEL_LINES; line++) {
            int text = top.count(4, line_top(line), PANEL_X1 - 4, line_bottom(line), bright);
            EXPECT_GT(text, 12) << "panel line " << line << " shows nothing";
            EXPECT_LT(share_alike(top, rider, 4, line_top(line), PANEL_X1 - 4, line_bottom(line)), 0.9)
                << "panel line " << line;
        }

        // The brush circles: Radius 64 pixels and Radius * Focus = 32.
        for (double r : {64.0, 32.0})
            EXPECT_GE(white_on_circle(top, cx, cy, r), 56) << "no brush circle of radius " << r;
        EXPECT_LE(white_on_circle(top, cx, cy, 48), 12) << "white between the brush circles";
        EXPECT_LE(white_on_circle(top, cx, cy, 96), 12) << "white outside the brush circles";
        // They follow the pointer.
        g.point(cx + 200, cy + 100);
        XwdScreen moved = g.keep("editor_02_pointer_moved");
        EXPECT_GE(white_on_circle(moved, cx + 200, cy + 100, 64), 56);
        EXPECT_LE(white_on_circle(moved, cx, cy, 64), 12) << "the brush circle stayed behind";
        g.point(cx, cy);
        XwdScreen back = g.keep("editor_03_pointer_back");

        // The status line under the panel follows each key; nothing else
        // changes on the screen but the status.
        auto status_changed = [&](const XwdScreen& before, const XwdScreen& after) {
            return share_alike(before, after, 0, line_top(STATUS_LINE), PANEL_X1, line_bottom(STATUS_LINE)) < 0.99;
        };
        auto rest_alike = [&](const XwdScreen& before, const XwdScreen& after) {
            return share_alike(before, after, 0, 0, W, line_top(STATUS_LINE)) > 0.999 &&
                   share_alike(before, after, 0, line_bottom(STATUS_LINE), W, H) > 0.999;
        };
        g.key("q");
        XwdScreen pressed = g.keep("editor_04_pressed_q");
        EXPECT_TRUE(status_changed(back, pressed)) << "\"q\" left the status as it was";
        EXPECT_TRUE(rest_alike(back, pressed)) << "\"q\" changed more than the status";
        g.key("BackSpace");
        XwdScreen no_undo = g.keep("editor_05_no_more_undo");
        EXPECT_TRUE(status_changed(pressed, no_undo)) << "Backspace left the status as it was";
        EXPECT_TRUE(rest_alike(pressed, no_undo)) << "an undo with nothing to undo changed the screen";
        g.key("s");
        XwdScreen saved = g.keep("editor_06_saved");
        EXPECT_TRUE(status_changed(no_undo, saved)) << "\"s\" left the status as it was";
        // "Saved!" is shorter than "Pressed 0x71 ('q')", which is shorter than
        // "No more undo levels!".
        int q_end = text_right_end(pressed, STATUS_LINE), undo_end = text_right_end(no_undo, STATUS_LINE),
            saved_end = text_right_end(saved, STATUS_LINE);
        EXPECT_LT(saved_end, q_end);
        EXPECT_LT(q_end, undo_end);
        EXPECT_GT(saved_end, 0);

        for (const char* name : saved_files) {
            if (!strcmp(name, "decals") && !decals) continue;
            EXPECT_TRUE(file_exists(track_home + "/" + name)) << name << " not saved";
        }

        // Out of the editor: the chase view, and the race goes on with the
        // bikes on the ground.
        g.key("Tab");
        XwdScreen chase = g.keep_moving("editor_07_chase_view");
        EXPECT_LT(share_alike(chase, top), 0.5) << "Tab left the editor view on screen";
        EXPECT_LT(share_alike(chase, top, 0, line_top(1), PANEL_X1, line_bottom(PANEL_LINES)), 0.5)
            << "the panel is still drawn";
        EXPECT_GT(brightness_spread(chase, 0, 0, W, H), 8.0) << "the chase view is uniform";
        // The viewed bike once a second.
        size_t wanted = bike_lines_before + 5;
        for (int i = 0; i < 300 && bike_lines(read_file(env.log())).size() < wanted; i++) g.pause_ms(100);
        std::vector<BikeLine> lines = bike_lines(read_file(env.log()));
        ASSERT_GE(lines.size(), wanted) << "the race did not go on after the editor";
        int on_ground = riding_on_ground(lines, bike_lines_before, wanted);
        EXPECT_GE(on_ground, 3) << "the viewed bike is off the ground after the editor";

        int status = g.quit_from_closed_menu();
        std::string log = read_file(env.log());
        EXPECT_EQ(status, 0) << tail(log);
        for (const std::string& line : log_complaints(log, complaints)) ADD_FAILURE() << line;
    }

    // The second run, same home folder, no editor: the saved copies come
    // before the data folder's.  A harmless change to the saved timing gates
    // (one more line end) shows in the track digest.
    write_file(track_home + "/timing_gates", read_file(track_home + "/timing_gates") + "\n");
    write_file(env.log(), "");
    EditorScreen g(env);
    ASSERT_TRUE(g.start({"--track", "rabbithill", "--debug"})) << tail(read_file(env.log()));
    ASSERT_TRUE(wait_for_text(env.log(), " MB texture memory used", 120)) << tail(read_file(env.log()));
    g.key("Escape");
    std::string home_digest = g.track_digest();
    EXPECT_FALSE(home_digest.empty());
    EXPECT_NE(home_digest, data_digest) << "the home folder's track files were not read";
    g.keep_moving("editor_08_race_on_saved_track");
    for (int i = 0; i < 600 && bike_lines(read_file(env.log())).size() < 3; i++) g.pause_ms(100);
    std::vector<BikeLine> lines = bike_lines(read_file(env.log()));
    ASSERT_GE(lines.size(), 3u) << "no race on the saved track";
    EXPECT_GT(lines.back().tick, lines.front().tick);
    // The saved heights are the track's: the bike stands on the ground the
    // track was made with.
    EXPECT_GE(riding_on_ground(lines, 0, lines.size()), (int)lines.size() - 1);
    int status = g.quit_from_closed_menu();
    std::string log = read_file(env.log());
    EXPECT_EQ(status, 0) << tail(log);
    for (const std::string& line : log_complaints(log, complaints)) ADD_FAILURE() << line;
}

