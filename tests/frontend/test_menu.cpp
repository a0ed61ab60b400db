// Menu navigation: the screen transitions and selection steps as a table, the
// chooser and page lists, the mouse, and the actions that start races,
// playback and series events and that join or leave the server.
#include "frontend/ui/menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/util/console.h"
#include "frontend/bindings.h"
#include "frontend/game.h"
#include "frontend/net/net.h"
#include "frontend/ui/settings_items.h"
#include "racing/bike/bike_controls.h"
#include "racing/demo/demo.h"
#include "racing/race/race.h"
#include "racing/race/series.h"
#include "tests/net/race_server.h"
#include "tests/racing/race_track.h"

namespace {

enum { K_UP = 5001, K_DOWN, K_LEFT, K_RIGHT, K_ENTER, K_KP_ENTER, K_ESC, K_PGUP, K_PGDN, K_CLICK };

// The menu globals a test changes, put back when it ends; the UI keys get
// codes of their own.
struct MenuState {
    int saved_keys[UI_KEY_COUNT];
    int screen = menu_screen, selection = menu_selection, changed = menu_changed, quit = quit_requested;
    ChoiceItem saved_track = setting_track, saved_bike = setting_bike, saved_graphics = setting_bike_graphics;
    ChoiceItem saved_gates[GATE_COUNT];
    ChoiceItem saved_mode = setting_playback_mode, saved_record = setting_record_demo;
    SeriesDef* saved_series = series_list;
    int saved_series_count = series_count, saved_chosen = series_chosen;
    DemoEntry* saved_demos = demo_list;
    int saved_demo_count = demo_count;
    int saved_rotate = rotate_lineup;
    char saved_server[SERVER_HISTORY_LENGTH + 1];
    char saved_history[SERVER_HISTORY_COUNT][SERVER_HISTORY_LENGTH + 1];
    int mx = ui_mouse_x, my = ui_mouse_y;

    MenuState()
    {
        memcpy(saved_keys, ui_keys, sizeof saved_keys);
        memcpy(saved_gates, setting_gates, sizeof saved_gates);
        memcpy(saved_server, setting_server.text, sizeof saved_server);
        memcpy(saved_history, server_history, sizeof saved_history);
        const int codes[][2] = {{UI_KEY_UP, K_UP},       {UI_KEY_DOWN, K_DOWN},          {UI_KEY_LEFT, K_LEFT},
                                {UI_KEY_RIGHT, K_RIGHT}, {UI_KEY_ENTER, K_ENTER},        {UI_KEY_KEYPAD_ENTER, K_KP_ENTER},
                                {UI_KEY_ESC, K_ESC},     {UI_KEY_PAGE_UP, K_PGUP},       {UI_KEY_PAGE_DOWN, K_PGDN},
                                {UI_KEY_CURSOR_LEFT, K_CLICK}};
        for (auto& c : codes) ui_keys[c[0]] = c[1];
        menu_changed = 0;
        quit_requested = 0;
        net_info_changed = 0;
    }
    ~MenuState()
    {
        memcpy(ui_keys, saved_keys, sizeof saved_keys);
        menu_screen = screen;
        menu_selection = selection;
        menu_changed = changed;
        quit_requested = quit;
        setting_track = saved_track;
        setting_bike = saved_bike;
        setting_bike_graphics = saved_graphics;
        memcpy(setting_gates, saved_gates, sizeof saved_gates);
        setting_playback_mode = saved_mode;
        setting_record_demo = saved_record;
        series_list = saved_series;
        series_count = saved_series_count;
        series_chosen = saved_chosen;
        menu_fill_series_rows(0);
        demo_list = saved_demos;
        demo_count = saved_demo_count;
        menu_fill_demo_rows(0);
        // The chooser's rows may point into a test's own choice texts.
        for (ButtonItem& r : chooser_rows) r.label = nullptr;
        chooser_target = nullptr;
        rotate_lineup = saved_rotate;
        memcpy(setting_server.text, saved_server, sizeof saved_server);
        memcpy(server_history, saved_history, sizeof saved_history);
        ui_mouse_x = mx;
        ui_mouse_y = my;
        net_info_changed = 0;
    }
};

// One key on a screen in a frame of its own (a new frame clears menu_changed).
void press(int screen, int selection, int key)
{
    menu_changed = 0;
    menu_screen = screen;
    menu_selection = selection;
    menu_handle_key(key);
}

// A list of n choice texts "entry 0" .. "entry n-1".
struct ChoiceList {
    std::vector<std::string> texts;
    std::vector<const char*> ptrs;
    explicit ChoiceList(int n)
    {
        for (int i = 0; i < n; i++) texts.push_back("entry " + std::to_string(i));
        for (auto& t : texts) ptrs.push_back(t.c_str());
    }
};

// Series with names only (the list screen needs no more).
struct SeriesNames {
    std::vector<SeriesDef> defs;
    explicit SeriesNames(int n) : defs((size_t)n)
    {
        for (int i = 0; i < n; i++) defs[(size_t)i].name = str_intern(("series " + std::to_string(i)).c_str());
        series_list = defs.data();
        series_count = n;
        menu_fill_series_rows(0);
    }
};

}  // namespace

TEST(MenuNav, ScreenTransitionsAndSelectionSteps)
{
    MenuState keep;
    SeriesNames series(1);
    struct Case {
        int screen, selection, key;
        int want_screen, want_selection;
    } cases[] = {
        // The main menu's buttons open their screens at item 0.
        {0, 0, K_ENTER, 1, 0},
        {0, 1, K_ENTER, 3, 0},
        {0, 2, K_KP_ENTER, 4, 0},
        {0, 3, 32, 6, 0},
        {0, 4, K_ENTER, 12, 0},
        {0, 5, K_ENTER, 7, 0},
        {0, 6, K_ENTER, 11, 0},
        {0, 7, K_ENTER, 10, 0},
        {0, 8, K_ENTER, 17, 0},
        // Up on item 0 stays there (and tries the key on it); down from "Quit" stays.
        {0, 0, K_UP, 0, 0},
        {0, 8, K_DOWN, 0, 8},
        {0, 3, K_DOWN, 0, 4},
        {0, 3, 'q', 0, 3},
        // "Back to Main Menu" on every screen that has it.
        {1, 0, K_ENTER, 0, 0},
        {3, 0, K_ENTER, 0, 0},
        {4, 0, K_ENTER, 0, 0},
        {6, 0, K_ENTER, 0, 0},
        {7, 0, K_ENTER, 0, 0},
        {10, 0, K_ENTER, 0, 0},
        {11, 0, K_ENTER, 0, 0},
        {12, 0, K_ENTER, 0, 0},
        // The series list's row, the event screen's way back.
        {4, 2, K_ENTER, 5, 0},
        {5, 0, K_ENTER, 4, 0},
        // Bike Setup's own screens and their way back; "*" on 'Stability'.
        {7, 1, K_ENTER, 8, 0},
        {7, 2, K_ENTER, 9, 0},
        {7, 10, '*', 9, 0},
        {8, 0, K_ENTER, 7, 0},
        {9, 0, K_ENTER, 7, 0},
        // The choosers open from their choices (other keys only step them).
        {1, 2, K_ENTER, 2, 0},
        {6, 2, 32, 2, 0},
        {7, 6, K_ENTER, 2, 0},
        {7, 7, K_ENTER, 2, 0},
        {7, 8, K_ENTER, 2, 0},
        {7, 9, K_ENTER, 2, 0},
        {1, 2, K_RIGHT, 1, 2},
        // Walking a long screen, both ends.
        {1, 46, K_DOWN, 1, 46},
        {1, 6, K_DOWN, 1, 7},
        {11, 18, K_DOWN, 11, 18},
        {12, 3, K_DOWN, 12, 3},
        // Nothing for ids without a screen.
        {13, 0, K_ENTER, 13, 0},
    };
    for (const Case& c : cases) {
        press(c.screen, c.selection, c.key);
        EXPECT_EQ(menu_screen, c.want_screen) << "screen " << c.screen << " item " << c.selection << " key " << c.key;
        EXPECT_EQ(menu_selection, c.want_selection)
            << "screen " << c.screen << " item " << c.selection << " key " << c.key;
    }
    EXPECT_EQ(quit_requested, 0);
    // The chooser goes back where it came from.
    press(7, 8, K_ENTER);
    press(2, 0, K_ENTER);
    EXPECT_EQ(menu_screen, 7);
    // Any key on the quit screen ends the game.
    press(17, 0, 'x');
    EXPECT_EQ(quit_requested, 1);
}

TEST(MenuNav, KeysWaitWhileTheScreenJustChanged)
{
    MenuState keep;
    // "Quit" opens the quit screen and drops the rest of the frame's keys,
    // so the key that chose it does not also end the game.
    press(0, 8, K_ENTER);
    EXPECT_EQ(menu_screen, 17);
    EXPECT_EQ(menu_changed, 1);
    menu_handle_key(K_ENTER);
    EXPECT_EQ(quit_requested, 0);
    menu_screen = 0;
    menu_selection = 0;
    menu_changed = 1;
    menu_handle_key(K_ENTER);
    menu_handle_key(K_DOWN);
    EXPECT_EQ(menu_screen, 0);
    EXPECT_EQ(menu_selection, 0);
}

TEST(MenuNav, ChooserPagesAndRows)
{
    MenuState keep;
    ChoiceList list(25);
    setting_track.choices = list.ptrs.data();
    setting_track.count = 25;
    // Index 20 is the first entry of page 1, yet the chooser opens on page 0.
    setting_track.index = 20;
    press(1, 2, K_ENTER);
    ASSERT_EQ(menu_screen, 2);
    EXPECT_EQ(chooser_page, 0);
    EXPECT_STREQ(chooser_title, "Choose Track");
    EXPECT_STREQ(chooser_rows[19].label, "entry 19");
    setting_track.index = 21;
    press(1, 2, K_ENTER);
    EXPECT_EQ(chooser_page, 1);
    // Page 1 holds five entries: down from the fifth row skips the empty ones.
    EXPECT_STREQ(chooser_rows[4].label, "entry 24");
    EXPECT_EQ(chooser_rows[5].label, nullptr);
    press(2, 6, K_DOWN);
    EXPECT_EQ(menu_selection, 22);
    press(2, 22, K_UP);
    EXPECT_EQ(menu_selection, 6);
    // "Next Page" on the last page stays there.
    press(2, 22, K_ENTER);
    EXPECT_EQ(chooser_page, 1);
    EXPECT_EQ(menu_selection, 22);
    // "Prev Page", then a row: the index is page x 20 + row, back at item 0.
    press(2, 1, K_ENTER);
    EXPECT_EQ(chooser_page, 0);
    EXPECT_EQ(menu_selection, 1);
    press(2, 1, K_ENTER);
    EXPECT_EQ(chooser_page, 0);
    press(2, 2 + 7, K_ENTER);
    EXPECT_EQ(setting_track.index, 7);
    EXPECT_EQ(menu_screen, 1);
    EXPECT_EQ(menu_selection, 0);
    // The Bike Setup choosers always start on page 0 and have their own titles.
    ChoiceList gear(45);
    ChoiceItem saved = setting_helmet;
    setting_helmet.choices = gear.ptrs.data();
    setting_helmet.count = 45;
    setting_helmet.index = 44;
    press(7, 7, K_ENTER);
    EXPECT_EQ(chooser_page, 0);
    EXPECT_STREQ(chooser_title, "Choose Helmet");
    press(2, 22, K_ENTER);
    press(2, 22, K_ENTER);
    EXPECT_EQ(chooser_page, 2);
    press(2, 2, K_ENTER);
    EXPECT_EQ(setting_helmet.index, 40);
    EXPECT_EQ(net_info_changed, 1);
    setting_helmet = saved;
}

TEST(MenuNav, SeriesListSkipsHiddenPageButtons)
{
    MenuState keep;
    {
        SeriesNames one(1);
        // Page 0 of one page: no "Prev Page", no "Next Page", one row.
        press(4, 0, K_DOWN);
        EXPECT_EQ(menu_selection, 2);
        press(4, 2, K_DOWN);
        EXPECT_EQ(menu_selection, 2);
        press(4, 2, K_UP);
        EXPECT_EQ(menu_selection, 0);
    }
    SeriesNames many(21);
    press(4, 21, K_DOWN);
    EXPECT_EQ(menu_selection, 22);
    press(4, 22, K_ENTER);
    EXPECT_EQ(series_page, 1);
    EXPECT_STREQ(series_rows[0], "series 20");
    EXPECT_EQ(series_rows[1], nullptr);
    // "Next Page" is gone on the last page: the selection moves up to a row.
    EXPECT_EQ(menu_selection, 2);
    press(4, 2, K_UP);
    EXPECT_EQ(menu_selection, 1);
    press(4, 2, K_ENTER);
    EXPECT_EQ(series_chosen, 20);
    EXPECT_EQ(menu_screen, 5);
}

TEST(MenuNav, MouseSelectsAndClicks)
{
    MenuState keep;
    menu_screen = 0;
    menu_selection = 0;
    for (ButtonItem* b : {&button_new_race, &button_playback_race, &button_points_series})
        ui_rect_clear(&b->rect);
    button_playback_race.rect = UiRect{10, 10, 100, 30};
    ui_mouse_x = 50;
    ui_mouse_y = 20;
    menu_track_mouse();
    EXPECT_EQ(menu_selection, 1);
    // Off every widget the selection stays; an unmoved mouse changes nothing.
    ui_mouse_x = 500;
    menu_track_mouse();
    EXPECT_EQ(menu_selection, 1);
    menu_selection = 4;
    menu_track_mouse();
    EXPECT_EQ(menu_selection, 4);
    // A waiting binding keeps the mouse out.
    ui_mouse_x = 50;
    binding_capture = &binding_chat;
    menu_track_mouse();
    EXPECT_EQ(menu_selection, 4);
    binding_capture = nullptr;
    menu_track_mouse();
    EXPECT_EQ(menu_selection, 1);
    menu_handle_key(K_CLICK);
    EXPECT_EQ(menu_screen, 3);
    // Screens without a hit list take no mouse selection.
    menu_screen = 17;
    menu_selection = 0;
    ui_mouse_x = 51;
    menu_track_mouse();
    EXPECT_EQ(menu_selection, 0);
    ui_rect_clear(&button_playback_race.rect);
}

TEST(MenuNav, ServerHistory)
{
    MenuState keep;
    for (auto& h : server_history) h[0] = 0;
    const char* saved_address = net_server_address;
    // Connecting twice to the same server adds it once.
    ui_text_set(&setting_server, "one.test");
    press(12, 1, K_ENTER);
    EXPECT_EQ(menu_screen, -1);
    ASSERT_NE(net_server_address, nullptr);
    EXPECT_STREQ(net_server_address, "one.test");
    net_server_address = nullptr;
    press(12, 1, K_ENTER);
    net_server_address = nullptr;
    EXPECT_STREQ(server_history[0], "one.test");
    EXPECT_STREQ(server_history[1], "");
    // Sixteen entries are kept, the newest first.
    for (int i = 0; i < 20; i++) {
        ui_text_set(&setting_server, ("s" + std::to_string(i)).c_str());
        press(12, 1, K_ENTER);
        net_server_address = nullptr;
    }
    EXPECT_STREQ(server_history[0], "s19");
    EXPECT_STREQ(server_history[15], "s4");
    // Page up walks back, skipping entry 0 while the text equals it; page
    // down walks forward and leaves the history from entry 0.
    press(12, 3, K_PGUP);
    EXPECT_STREQ(setting_server.text, "s18");
    EXPECT_EQ(server_history_cursor, 1);
    press(12, 3, K_PGUP);
    EXPECT_STREQ(setting_server.text, "s17");
    press(12, 3, K_PGDN);
    EXPECT_STREQ(setting_server.text, "s18");
    press(12, 3, K_PGDN);
    EXPECT_STREQ(setting_server.text, "s19");
    press(12, 3, K_PGDN);
    EXPECT_EQ(server_history_cursor, -1);
    EXPECT_STREQ(setting_server.text, "s19");
    for (int i = 0; i < 20; i++) press(12, 3, K_PGUP);
    EXPECT_EQ(server_history_cursor, 15);
    EXPECT_STREQ(setting_server.text, "s4");
    EXPECT_LE(setting_server.caret, (int)strlen(setting_server.text));
    // An empty entry undoes the step.
    server_history[3][0] = 0;
    server_history_cursor = 2;
    press(12, 3, K_PGUP);
    EXPECT_EQ(server_history_cursor, 2);
    // "Request Restart" offline only closes the menu.
    int lines = message_log.write_index;
    press(12, 2, K_ENTER);
    EXPECT_EQ(menu_screen, -1);
    EXPECT_EQ(message_log.write_index, lines);
    net_server_address = saved_address;
}

// ---------------------------------------------------------------- actions on the default track

namespace {

struct MenuRace : RaceTrack {
    MenuState* keep = nullptr;
    void SetUp() override
    {
        RaceTrack::SetUp();
        keep = new MenuState;
    }
    void TearDown() override
    {
        delete keep;
        net_reset();
        RaceTrack::TearDown();
    }
    static void gates(std::initializer_list<std::pair<int, int>> choices)
    {
        for (ChoiceItem& g : setting_gates) g.index = 0;
        for (auto [gate, index] : choices) setting_gates[gate].index = index;
    }
};

}  // namespace

TEST_F(MenuRace, NewRaceStartsTheGateRosterLeavesTheServerAndTurnsTheLineUp)
{
    TestRaceServer srv;
    ASSERT_TRUE(srv.ok());
    std::string address = srv.address();
    net_server_address = address.c_str();
    net_update();  // the socket opens and the first hello goes out
    ASSERT_NE(net_socket, -1);
    srv.poll();
    srv.clear_log();

    gates({{19, 1}, {17, 2}, {22, 3}, {39, 4}});
    rotate_lineup = 2;
    setting_record_demo.index = 0;
    press(1, 1, K_ENTER);
    EXPECT_EQ(menu_screen, -1);
    for (int i = 0; i < RACE_SLOTS; i++) {
        int want = i == 19 ? 1 : i == 17 ? 2 : i == 22 ? 3 : i == 39 ? 4 : 0;
        EXPECT_EQ(race_roster.code[i], want) << "slot " << i;
    }
    EXPECT_EQ(rider_slots[19].kind, SLOT_LOCAL);
    EXPECT_EQ(rider_slots[17].kind, SLOT_ROBOT);
    // The goodbye: 9 bytes of type 15, and the client is offline.
    srv.poll();
    ASSERT_EQ(srv.goodbyes(), 1);
    EXPECT_EQ(srv.received(15)[0].bytes.size(), 9u);
    EXPECT_EQ(net_socket, -1);
    EXPECT_TRUE(said("Disconnecting"));
    // Gate i + 2 took gate i's choice (40 wraps to 0).
    EXPECT_EQ(setting_gates[21].index, 1);
    EXPECT_EQ(setting_gates[19].index, 2);
    EXPECT_EQ(setting_gates[24].index, 3);
    EXPECT_EQ(setting_gates[1].index, 4);
    EXPECT_EQ(setting_gates[17].index, 0);
}

TEST_F(MenuRace, PlaybackRowRacesAgainstOrOnlyWatches)
{
    // Rows whose demos cannot be read: the race runs without demo riders.
    DemoEntry demos[2] = {{"demos/missing.skdemo", "missing"}, {"demos/default.skdemo", "default"}};
    demo_list = demos;
    demo_count = 2;
    menu_fill_demo_rows(0);
    EXPECT_STREQ(demo_rows[1].label, "default");
    EXPECT_EQ(demo_rows[2].label, nullptr);

    gates({{5, 2}, {12, 1}, {30, 1}});
    setting_playback_mode.index = 1;  // "Race Against"
    setting_record_demo.index = 1;
    press(3, 3, K_ENTER);
    EXPECT_EQ(menu_screen, -1);
    EXPECT_EQ(race_roster.code[12], ROSTER_PLAYER);
    for (int i = 0; i < RACE_SLOTS; i++)
        if (i != 12) {
            EXPECT_EQ(race_roster.code[i], 0) << "slot " << i;
        }
    EXPECT_EQ(rider_slots[12].kind, SLOT_LOCAL);
    EXPECT_TRUE(demo_recording());
    EXPECT_EQ(race_state.laps, 10);
    EXPECT_EQ(demo_playback_path(), nullptr);

    // Playing the file we would record into records nothing.
    press(3, 4, K_ENTER);
    EXPECT_TRUE(said("Can't record and play from same file - recording disabled"));
    EXPECT_FALSE(demo_recording());

    // Without a "Human" gate the player takes gate 0; "Playback Only" records nothing.
    gates({});
    press(3, 3, K_ENTER);
    EXPECT_EQ(race_roster.code[0], ROSTER_PLAYER);
    EXPECT_TRUE(demo_recording());
    setting_playback_mode.index = 0;
    press(3, 3, K_ENTER);
    EXPECT_FALSE(demo_recording());
    EXPECT_EQ(race_roster.code[0], ROSTER_ROBOT);  // an empty roster gets its robot
}

TEST_F(MenuRace, SeriesGridsOfFirstAndLaterEvents)
{
    for (int riders : {4, 16}) {
        SeriesDef s{};
        s.name = "Grid Cup";
        s.rider_count = riders;
        s.event_count = 2;
        SeriesEvent events[2] = {};
        for (SeriesEvent& e : events) {
            e.name = "heat";
            e.track = 0;
            e.laps = 2;
        }
        s.events = events;
        for (int k = 0; k < riders; k++) s.numbers[k] = 10 + k;
        series_list = &s;
        series_count = 1;
        series_chosen = 0;
        SCOPED_TRACE(riders);

        // The first event: rider k at gate k, the player after them.
        ASSERT_EQ(menu_series_enter_event(), 1);
        for (int k = 0; k < riders; k++) EXPECT_EQ(race_roster.code[k], 1000 + 10 + k);
        EXPECT_EQ(race_roster.code[riders], ROSTER_PLAYER);
        EXPECT_EQ(race_state.laps, 2);

        // A later event: the last of the previous one takes the grid's first
        // gate, the winner the last; equal places go in rider order, the
        // player after the riders.
        s.events_done = 1;
        for (int k = 0; k <= riders; k++) events[0].finish[k] = k;
        events[0].finish[0] = riders;      // rider 0 not placed: last
        events[0].finish[riders] = 0;      // the player won
        events[0].finish[1] = riders + 7;  // beyond the field counts as not placed
        ASSERT_EQ(menu_series_enter_event(), 1);
        const int* order = menu_series_grid_order(riders);
        std::vector<int> want;  // codes in grid order
        want.push_back(1000 + 10);
        want.push_back(1000 + 11);
        for (int p = riders - 1; p >= 1; p--)
            if (p >= 2) want.push_back(1000 + 10 + p);
        want.push_back(ROSTER_PLAYER);
        for (size_t g = 0; g < want.size(); g++) EXPECT_EQ(race_roster.code[order[g]], want[g]) << "grid place " << g;
        int used = 0;
        for (int c : race_roster.code) used += c != 0;
        EXPECT_EQ(used, riders + 1);

        // Nothing is left after the last event.
        s.events_done = 2;
        EXPECT_EQ(menu_series_enter_event(), 0);
        series_list = nullptr;
        series_count = 0;
    }
    // The two grid orders: a small field on every second gate, a big one packed.
    EXPECT_EQ(menu_series_grid_order(14)[1], 2);
    EXPECT_EQ(menu_series_grid_order(15)[1], 1);
}

TEST_F(MenuRace, EnterNextEventRunsTheSeriesPracticeDoesNot)
{
    SeriesDef s{};
    s.name = "Cup";
    s.rider_count = 2;
    s.numbers[0] = 5;
    s.numbers[1] = 6;
    s.event_count = 1;
    SeriesEvent e{};
    e.name = "only";
    e.laps = 1;
    s.events = &e;
    series_list = &s;
    series_count = 1;
    series_chosen = 0;
    press(5, 2, K_ENTER);
    EXPECT_EQ(menu_screen, -1);
    EXPECT_EQ(series_running, -1);
    press(5, 1, K_ENTER);
    EXPECT_EQ(series_running, 0);
    EXPECT_EQ(series_running_event, 0);
    // "Reset Points" starts the count over.
    s.events_done = 1;
    series_running = -1;
    press(5, 3, K_ENTER);
    EXPECT_EQ(s.events_done, 0);
    series_running = series_running_event = -1;
    series_list = nullptr;
    series_count = 0;
}

TEST_F(MenuRace, BikeChoiceRebuildsItsGraphics)
{
    // The generated data offers "alt1" and "alt2" for the 250s, none for the 125s.
    setting_bike.index = 0;
    settings_rebuild_bike_graphics();
    ASSERT_GE(setting_bike_graphics.count, 2);
    setting_bike_graphics.index = 1;
    setting_bike.index = 12;  // "yz250f_se(2006)"; the next is "cr125"
    press(7, 3, K_RIGHT);
    EXPECT_STREQ(setting_bike.choices[setting_bike.index], "cr125");
    EXPECT_EQ(setting_bike_graphics.index, 0);
    EXPECT_STREQ(setting_bike_graphics.choices[0], "default");
    EXPECT_EQ(net_info_changed, 1);
    // A key that leaves the bike as it is keeps the graphics.
    setting_bike.index = 0;
    settings_rebuild_bike_graphics();
    setting_bike_graphics.index = 2;
    press(7, 3, 'q');
    EXPECT_EQ(setting_bike_graphics.index, 2);
}

TEST_F(MenuRace, TimeTrialAndSetupKeysReachTheLocalBike)
{
    press(6, 1, K_ENTER);
    EXPECT_EQ(menu_screen, -1);
    ASSERT_TRUE(race_state.time_trial);
    ASSERT_EQ(rider_slots[viewed_slot].kind, SLOT_LOCAL);
    Bike* b = rider_slots[viewed_slot].bike;
    ASSERT_NE(b, nullptr);
    // A stability slider goes straight to the bike; so does a choice.
    double was = setting_leveling.value;
    press(9, 1, K_RIGHT);
    EXPECT_EQ(setting_leveling.value, was + 1);
    EXPECT_FLOAT_EQ(bike_get_leveling(b), (float)setting_leveling.value);
    setting_leveling.value = was;
    int wheelies = setting_stop_wheelies.index;
    setting_stop_wheelies.index = 0;
    press(7, 18, K_RIGHT);
    EXPECT_EQ(bike_get_stop_wheelies(b), 3);
    press(7, 18, K_RIGHT);
    EXPECT_EQ(bike_get_stop_wheelies(b), 2);
    setting_stop_wheelies.index = wheelies;
    // Arcade physics stays off while the server forbids it.
    int arcade = setting_arcade_physics.index;
    net_no_arcade = 1;
    setting_arcade_physics.index = 0;
    press(7, 15, K_RIGHT);
    EXPECT_EQ(setting_arcade_physics.index, 1);
    EXPECT_EQ(bike_get_arcade_physics(b), 0);
    net_no_arcade = 0;
    setting_arcade_physics.index = arcade;
}
