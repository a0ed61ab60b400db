// The menu screens: the points-series standings (totals, tie order, cells),
// and the screens drawn into a 1280 x 720 window under Xvfb: hit rectangles
// against the layout, rectangles of left-out widgets, the driver status box,
// the fading notice, and every screen id drawing cleanly (or not at all).
#include "frontend/ui/menu_screens.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/files/fs.h"
#include "base/gl/draw2d.h"
#include "base/gl/font.h"
#include "base/util/console.h"
#include "frontend/bindings.h"
#include "frontend/game.h"
#include "frontend/net/net.h"
#include "frontend/ui/menu.h"
#include "frontend/ui/settings_items.h"
#include "platform/kesp_window.h"
#include "tests/frontend/overlay_window.h"
#include "racing/race/series.h"

namespace {

// Two robots (numbers 7 and 12) and the player over six events: rounds of
// events {0}, {1, 2}, {3, 4} and {5}; four events done.  Event points 10, 5,
// 2 by finish, round points 20, 10, 5.
//   event 0: finishes 0 1 2               -> round 1 standings 0 1 2
//   event 1: finishes 2 0 1, event 2: 2 1 0 -> round totals 4 15 15, the tie
//            to the player's better finish: standings 2 1 0
//   event 3: finishes 0 2 1 (the first of round 3 only)
// Totals 25, 20, 25: the player ahead of robot 0 by the last round.
struct SeriesFixture {
    std::vector<SeriesEvent> events = std::vector<SeriesEvent>(6);
    SeriesDef s{};
    SeriesFixture()
    {
        s.name = "Fixture Cup";
        s.rider_count = 2;
        s.numbers[0] = 7;
        s.numbers[1] = 12;
        s.event_count = 6;
        s.events = events.data();
        const int finishes[4][3] = {{0, 1, 2}, {2, 0, 1}, {2, 1, 0}, {0, 2, 1}};
        for (int e = 0; e < 6; e++) {
            SeriesEvent& ev = events[e];
            ev = SeriesEvent{};
            ev.name = e == 4 ? "Fifth" : "Event";
            ev.points[0] = 10, ev.points[1] = 5, ev.points[2] = 2;
            if (e == 0 || e == 2 || e == 4 || e == 5) ev.round_points[0] = 20, ev.round_points[1] = 10, ev.round_points[2] = 5;
            for (int r = 0; r < 3 && e < 4; r++) ev.finish[r] = finishes[e][r];
        }
        s.events_done = 4;
        series_compute_rounds(&s);
    }
};

struct Standings : ::testing::Test, SeriesFixture {};

std::string cell(const SeriesDef* s, int rider, int round)
{
    char out[64];
    menu_standings_cell(s, rider, round, out, sizeof out);
    return out;
}

TEST_F(Standings, TotalsCountOnlyTheRoundsRunAndTiesGoToTheLastRound)
{
    int rounds[6];
    ASSERT_EQ(menu_standings_rounds(&s, rounds), 4);
    EXPECT_EQ(rounds[0], 0);
    EXPECT_EQ(rounds[1], 2);
    EXPECT_EQ(rounds[2], 4);
    EXPECT_EQ(rounds[3], 5);

    StandingsRow rows[3];
    ASSERT_EQ(menu_standings_rows(&s, rows), 3);
    // Rounds not yet run add nothing (their standings are still 0).
    const StandingsRow want[3] = {{2, 25, 0}, {0, 25, 2}, {1, 20, 1}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(rows[i].rider, want[i].rider) << i;
        EXPECT_EQ(rows[i].total, want[i].total) << i;
        EXPECT_EQ(rows[i].last, want[i].last) << i;
        EXPECT_EQ(rows[i].total, series_rider_points(&s, rows[i].rider)) << i;
    }

    s.events_done = 0;
    ASSERT_EQ(menu_standings_rows(&s, rows), 3);
    for (auto& r : rows) EXPECT_EQ(r.total, 0);
}

TEST_F(Standings, CellsShowEachKindOfRound)
{
    struct {
        int rider, round;
        const char* text;
    } cases[] = {
        {0, 0, "20 (1)"},    {2, 0, "5 (3)"},                        // one event: round points (standing)
        {0, 1, "5 (3-3)"},   {1, 1, "10 (1-2)"}, {2, 1, "20 (2-1)"},  // two: points (both finishes)
        {0, 2, "- (1-)"},    {1, 2, "- (3-)"},                        // only the first of two run
        {0, 3, "-"},         {2, 3, "-"},                             // not run
        {0, 4, "-"},         {3, 0, "-"},        {-1, 0, "-"},        // no such round or rider
    };
    for (auto& c : cases) EXPECT_EQ(cell(&s, c.rider, c.round), c.text) << c.rider << "," << c.round;

    // Rounds of three and of four events (events 1..3, then 1..4).
    events[2].round_points[0] = events[4].round_points[0] = 0;
    events[3].round_points[0] = 20, events[3].round_points[1] = 10, events[3].round_points[2] = 5;
    series_compute_rounds(&s);
    EXPECT_EQ(cell(&s, 0, 1), "5 (3-3-1)");
    events[3].round_points[0] = 0;
    events[4].round_points[0] = 20;
    events[4].finish[0] = 1;
    s.events_done = 5;
    series_compute_rounds(&s);
    std::string four = cell(&s, 0, 1);
    EXPECT_EQ(four.substr(four.find('(')), "(3-3-1-2)");
    // A cell never overruns its buffer.
    char small[6];
    memset(small, 'x', sizeof small);
    menu_standings_cell(&s, 0, 1, small, sizeof small);
    EXPECT_EQ(strlen(small), 5u);
}

// ---------------------------------------------------------------- drawing

struct MenuDraw : ::testing::Test {
    static constexpr int W = 1280, H = 720;
    OverlayWindow overlay;
    int saved_screen = menu_screen, saved_selection = menu_selection;
    double saved_clock = game_clock;
    int saved_fbo = game_fbo_supported, saved_shaders = game_shaders_supported;
    SeriesDef* saved_list = series_list;
    int saved_count = series_count, saved_page = series_page, saved_chosen = series_chosen;
    const char* saved_rows[SERIES_ROW_MAX];
    ButtonItem saved_chooser[MENU_PAGE_ROWS], saved_demos[MENU_PAGE_ROWS];
    const char* saved_title = chooser_title;
    int saved_socket = net_socket, saved_state = net_state;
    RaceRoster saved_roster = net_roster;
    std::string saved_home = getenv("SK_HOME") ? getenv("SK_HOME") : "";

    void SetUp() override
    {
        memcpy(saved_rows, series_rows, sizeof saved_rows);
        memcpy(saved_chooser, chooser_rows, sizeof saved_chooser);
        memcpy(saved_demos, demo_rows, sizeof saved_demos);
        // Page rows of our own: what other tests leave there may point at
        // texts long gone.
        static const char* const rows[3] = {"first", "second", "third"};
        for (int i = 0; i < MENU_PAGE_ROWS; i++) {
            const char* label = i < 3 ? rows[i] : nullptr;
            chooser_rows[i] = demo_rows[i] = ButtonItem{label, {-1, -1, -1, -1}};
            series_rows[i] = label;
        }
        series_count = 3;
        series_page = 0;
        chooser_title = "Choose Track";
        // The font from the game folder.
        setenv("SK_HOME", SK_GAME_DIR, 1);
        fs_reset();
        if (!overlay.open("Skidmoor menu test", W, H)) GTEST_SKIP() << "needs an OpenGL display (run under Xvfb)";
        menu_selection = 0;
        game_clock = 100;
    }
    void TearDown() override
    {
        memcpy(series_rows, saved_rows, sizeof saved_rows);
        memcpy(chooser_rows, saved_chooser, sizeof saved_chooser);
        memcpy(demo_rows, saved_demos, sizeof saved_demos);
        menu_screen = saved_screen;
        menu_selection = saved_selection;
        game_clock = saved_clock;
        game_fbo_supported = saved_fbo;
        game_shaders_supported = saved_shaders;
        series_list = saved_list;
        series_count = saved_count;
        series_page = saved_page;
        series_chosen = saved_chosen;
        chooser_title = saved_title;
        net_socket = saved_socket;
        net_state = saved_state;
        net_roster = saved_roster;
        overlay.close();
        setenv("SK_HOME", saved_home.c_str(), 1);
        fs_reset();
    }
    void draw(int screen)
    {
        menu_screen = screen;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        menu_draw_screen();
        glFinish();
    }
    // Pixels of a block given from the window's top-left corner (y down).
    std::vector<unsigned char> read(int x, int y, int w, int h) const
    {
        std::vector<unsigned char> rgb((size_t)w * h * 3);
        glReadPixels(x, H - y - h, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return rgb;
    }
    static int brightest(const std::vector<unsigned char>& p)
    {
        int m = 0;
        for (unsigned char c : p) m = c > m ? c : m;
        return m;
    }
};

void expect_rect(const UiRect& r, int x0, int y0, int x1, int y1, const char* what)
{
    // Within a pixel: the layout's edges may fall on pixel boundaries.
    EXPECT_NEAR(r.x0, x0, 1) << what;
    EXPECT_NEAR(r.y0, y0, 1) << what;
    EXPECT_NEAR(r.x1, x1, 1) << what;
    EXPECT_NEAR(r.y1, y1, 1) << what;
}

void expect_cleared(const UiRect& r, const char* what)
{
    EXPECT_EQ(r.x0, -1) << what;
    EXPECT_EQ(r.y0, -1) << what;
    EXPECT_EQ(r.x1, -1) << what;
    EXPECT_EQ(r.y1, -1) << what;
}

// At 1280 x 720 the 4:3 menu area of 32 units is 960 pixels wide from x 160,
// 22.5 pixels a unit; New Race's gates are in an area of 42 units (17.14 a
// unit), the gates' left edge 14 units in.
TEST_F(MenuDraw, RectanglesFollowTheLayout)
{
    struct {
        int screen;
        const UiRect* rect;
        int x0, y0, x1, y1;
        const char* what;
    } cases[] = {
        {0, &button_new_race.rect, 160, 78, 497, 101, "main: New Race"},
        {0, &button_quit.rect, 160, 326, 497, 348, "main: Quit"},
        {1, &button_back_main_new_race.rect, 160, 47, 497, 70, "new race: Back"},
        {1, &button_start.rect, 160, 78, 497, 101, "new race: Start"},
        {1, &setting_track.rect, 508, 47, 1119, 70, "new race: Track"},
        {1, &setting_laps.rect, 508, 171, 1119, 194, "new race: Laps"},
        {1, &setting_gates[0].rect, 240, 214, 560, 231, "new race: Gate 1"},
        {1, &setting_gates[20].rect, 720, 214, 1040, 231, "new race: Gate 21"},
        {1, &setting_gates[39].rect, 720, 662, 1040, 679, "new race: Gate 40"},
        {11, &button_back_main_graphics.rect, 160, 47, 497, 70, "graphics: Back"},
        {11, &setting_video_mode.rect, 654, 28, 1112, 50, "graphics: Video Mode"},
        {11, &button_switch_mode_now.rect, 654, 59, 1112, 81, "graphics: Switch"},
        {11, &setting_ground_geometric_detail.rect, 167, 101, 1112, 123, "graphics: first full row"},
        {11, &setting_use_framebuffer_objects.rect, 167, 225, 880, 247, "graphics: Use Framebuffer Objects"},
        {11, &setting_volume.rect, 167, 565, 1112, 587, "graphics: Volume"},
    };
    for (auto& c : cases) {
        draw(c.screen);
        expect_rect(*c.rect, c.x0, c.y0, c.x1, c.y1, c.what);
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(MenuDraw, LeftOutWidgetsHaveNoRectangle)
{
    const UiRect junk = {1, 2, 3, 4};
    // The series list, first of two pages, three series on it.
    const char* names[SERIES_ROW_MAX] = {"A", "B", "C"};
    memcpy(series_rows, names, sizeof names);
    series_count = 25;
    series_page = 0;
    button_prev_page_series.rect = button_next_page_series.rect = junk;
    for (auto& r : series_row_items) r.rect = junk;
    draw(4);
    expect_cleared(button_prev_page_series.rect, "Prev Page on the first page");
    EXPECT_GT(button_next_page_series.rect.x1, 0) << "Next Page before the last page";
    for (int i = 0; i < 3; i++) EXPECT_GT(series_row_items[i].rect.x1, 0) << i;
    for (int i = 3; i < MENU_PAGE_ROWS; i++) expect_cleared(series_row_items[i].rect, "empty series row");
    // The last page.
    series_page = 1;
    draw(4);
    EXPECT_GT(button_prev_page_series.rect.x1, 0);
    expect_cleared(button_next_page_series.rect, "Next Page on the last page");
    series_count = 0;
    series_page = 0;
    draw(4);
    expect_cleared(button_next_page_series.rect, "Next Page with no series");

    // A chooser page of 13 entries.
    static const char* const labels[13] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
    for (int i = 0; i < MENU_PAGE_ROWS; i++) chooser_rows[i] = ButtonItem{i < 13 ? labels[i] : nullptr, junk};
    chooser_title = "Choose Track";
    draw(2);
    for (int i = 0; i < 13; i++) EXPECT_GT(chooser_rows[i].rect.x1, 0) << i;
    for (int i = 13; i < MENU_PAGE_ROWS; i++) expect_cleared(chooser_rows[i].rect, "chooser row past the list");
    EXPECT_GT(button_next_page_chooser.rect.y0, chooser_rows[12].rect.y1);
}

TEST_F(MenuDraw, DriverStatusBoxShowsWhatTheDriverOffers)
{
    // Left of the centred text inside the box beside item 7 ("Use Framebuffer
    // Objects"): 32.375 units right of the area's left edge, rows 225..247.
    const int x = 160 + (int)((0.33f + 31.67f + 0.375f + 0.5f) * 22.5f), y = 236;
    for (int offered : {0, 1}) {
        game_fbo_supported = offered;
        draw(11);
        std::vector<unsigned char> p = read(x, y, 1, 1);
        if (offered) {
            EXPECT_GT(p[1], 100) << "green";
            EXPECT_LT(p[0], 40);
        } else {
            EXPECT_GT(p[0], 100) << "red: Not Detected";
            EXPECT_LT(p[1], 40);
        }
    }
}

TEST_F(MenuDraw, MainMenuNoticeFadesOutInTheTenthSecond)
{
    ASSERT_NE(font_main.texture, 0u) << "the notice needs the font";
    // Its two lines, 37 and 38 lines down a window 40 lines high, over the
    // left 960 pixels.
    struct {
        double clock;
        bool shown;
    } cases[] = {{0, true}, {9, true}, {10, false}, {1e9, false}};
    for (auto& c : cases) {
        game_clock = c.clock;
        draw(0);
        int b = brightest(read(0, 666, 960, 36));
        if (c.shown)
            EXPECT_GT(b, 200) << c.clock;
        else
            EXPECT_LT(b, 40) << c.clock;
    }
}

TEST_F(MenuDraw, EveryScreenDrawsCleanlyAndOthersNothing)
{
    SeriesFixture fixture;
    series_list = &fixture.s;
    series_count = 1;
    series_chosen = 0;
    // Connected and racing: the Multiplayer screen's table.
    net_socket = 99;
    net_state = NET_RACING;
    net_roster.code[0] = 1;
    net_roster.code[3] = 5;
    GLint depth0 = 0, depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth0);
    for (int screen : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 17}) {
        for (int selected : {0, 3}) {
            menu_selection = selected;
            draw(screen);
            EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << screen;
            glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
            EXPECT_EQ(depth, depth0) << screen;
        }
    }
    EXPECT_STREQ(button_connect.label, "Connect");
    for (int screen : {-1, 13, 14, 16, 18}) {
        draw(screen);
        EXPECT_EQ(brightest(read(0, 0, W, H)), 0) << screen;
    }
}

}  // namespace
