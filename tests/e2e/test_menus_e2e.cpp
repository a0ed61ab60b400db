// The menus and the console of the real game, driven the way a player does:
// keys and the mouse sent with xdotool to its window on an X server of the
// test's own, the screen read back from that server's frame buffer after every
// step (each kept as a PNG in <build>/menu_screens), and the settings file,
// the demo and the track information file it leaves in the home folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <GL/gl.h>

#include "base/files/fs.h"
#include "base/gl/draw2d.h"
#include "base/gl/font.h"
#include "base/image/image.h"
#include "frontend/game.h"
#include "frontend/ui/menu.h"
#include "frontend/ui/menu_screens.h"
#include "frontend/ui/settings_items.h"
#include "platform/kesp_window.h"
#include "racing/demo/demo.h"
#include "racing/race/series.h"
#include "tests/e2e/game_run.h"
#include "tests/e2e/game_screen.h"
#include "tests/e2e/xwd_screen.h"
#include "tests/frontend/overlay_window.h"
#include "tests/test_env.h"

namespace {

using game_screen::H;
using game_screen::share_alike;
using game_screen::tail;
using game_screen::W;

std::string shots_dir() { return game_screen::shots_dir("menu_screens"); }

bool lit(const unsigned char* p) { return p[0] + p[1] + p[2] > 60; }
bool white(const unsigned char* p) { return p[0] > 150 && p[1] > 150 && p[2] > 150; }

// The game on its own X server, with what the menu tests do to it: console
// commands, pointing and clicking, and keeping each step's picture.
struct GameScreen : game_screen::GameScreen {
    using game_screen::GameScreen::GameScreen;
    std::string last_name;

    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
        return n;
    }
    // A line typed into the console and run; true when the log then holds
    // reply once more.  A busy game can take a key while the screen is still
    // changing (where it is dropped) or before its start-up menu is up: when
    // no reply comes, Escape and the Chat key open the console afresh and the
    // line is typed again.
    bool command(const std::string& line, const std::string& reply)
    {
        size_t before = count(read_file(env.log()), reply);
        for (int tries = 0; tries < 3; tries++) {
            if (tries > 0) {
                key("Escape");
                pause_ms(1000);
                key("t");
                pause_ms(1000);
            }
            type(line);
            key("Return");
            for (int i = 0; i < 150; i++) {
                if (count(read_file(env.log()), reply) > before) return true;
                pause_ms(100);
            }
        }
        return false;
    }
    void point(int px, int py)
    {
        xdo({"mousemove", "--window", window, std::to_string(px), std::to_string(py)});
        pause_ms(300);
    }
    void click(int px, int py)
    {
        point(px, py);
        xdo({"click", "1"});
        pause_ms(250);
    }
    // Keeps the screen as <name>.png and checks that it differs from the
    // read-back kept before it.
    XwdScreen keep(const std::string& name, bool settle = true)
    {
        XwdScreen s;
        if (settle)
            s = settled(true);
        else
            read(&s);
        save_png(shots_dir(), name, s);
        if (!last.rgb.empty()) {
            EXPECT_LT(share_alike(s, last), 0.9999) << name << ".png shows the same as " << last_name << ".png";
        }
        last = s;
        last_name = name;
        return s;
    }
};

// The in-process picture of the menus in a window the game's size: every
// screen drawn once, each widget's rectangle read off its record.
struct Layout {
    UiRect rect[32];
    int count = 0;
    int volume_bar_x0 = -1, volume_bar_x1 = -1;
    UiRect volume{-1, -1, -1, -1};
};

struct Step {
    int screen;           // the screen the rectangle is on
    const UiRect* item;   // the widget's rectangle record
    const char* shot;     // the read-back kept after the click, or none
};

const Step mouse_steps[] = {
    {0, &button_new_race.rect, "mouse_01_new_race"},
    {1, &setting_track.rect, "mouse_02_chooser"},
    {2, &button_cancel.rect, nullptr},
    {1, &button_back_main_new_race.rect, nullptr},
    {0, &button_playback_race.rect, "mouse_03_playback_race"},
    {3, &button_back_main_playback.rect, nullptr},
    {0, &button_points_series.rect, "mouse_04_points_series"},
    {4, &series_row_items[0].rect, "mouse_05_series_event"},
    {5, &button_back_series_list.rect, nullptr},
    {4, &button_back_main_series.rect, nullptr},
    {0, &button_time_trial.rect, "mouse_06_time_trial"},
    {6, &button_back_main_time_trial.rect, nullptr},
    {0, &button_bike_setup.rect, "mouse_07_bike_setup"},
    {7, &button_suspension_gearing.rect, "mouse_08_suspension_gearing"},
    {8, &button_back_bike_setup_suspension.rect, nullptr},
    {7, &button_advanced_stability.rect, "mouse_09_advanced_stability"},
    {9, &button_back_bike_setup_stability.rect, nullptr},
    {7, &button_back_main_bike_setup.rect, nullptr},
    {0, &button_customize_controls.rect, "mouse_10_customize_controls"},
    {10, &button_back_main_controls.rect, nullptr},
    {0, &button_graphics_sound_setup.rect, "mouse_11_graphics_sound"},
    {11, &button_back_main_graphics.rect, nullptr},
    {0, &button_multiplayer.rect, "mouse_12_multiplayer"},
    {12, &button_back_main_multiplayer.rect, nullptr},
    {0, &button_quit.rect, "mouse_17_quit"},
};
constexpr int mouse_step_count = (int)(sizeof mouse_steps / sizeof mouse_steps[0]);

// Draws the screens with the default data's fonts, a "Rabbit Hill Cup" series
// on the Points Series list and as the chosen series, and puts back every
// global it touched.  False when no window opens.
bool draw_layout(Layout* out)
{
    std::string saved_home = getenv("SK_HOME") ? getenv("SK_HOME") : "";
    setenv("SK_HOME", SK_GAME_DIR, 1);
    fs_reset();
    OverlayWindow overlay;
    if (!overlay.open("Skidmoor layout", W, H)) {
        setenv("SK_HOME", saved_home.c_str(), 1);
        fs_reset();
        return false;
    }
    // The game's own view.
    overlay.fov = setting_field_of_view.value;
    int saved_screen = menu_screen, saved_selection = menu_selection;
    const char* saved_title = chooser_title;
    SeriesDef* saved_list = series_list;
    int saved_count = series_count, saved_chosen = series_chosen, saved_page = series_page;
    const char* saved_row = series_rows[0];
    const char* saved_row_label = series_row_items[0].label;

    SeriesDef cup{};
    cup.name = "Rabbit Hill Cup";
    series_list = &cup;
    series_count = 1;
    series_chosen = 0;
    series_page = 0;
    series_rows[0] = "Rabbit Hill Cup";
    series_row_items[0].label = "Rabbit Hill Cup";
    chooser_title = "Choose Track";

    for (int i = 0; i < mouse_step_count; i++) {
        kesp_frame_begin(overlay.window);
        view_set_projection(W, H);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        menu_screen = mouse_steps[i].screen;
        menu_selection = 0;
        menu_draw_screen();
        out->rect[i] = *mouse_steps[i].item;
        if (menu_screen == 11) {
            out->volume = setting_volume.rect;
            out->volume_bar_x0 = setting_volume.bar_x0;
            out->volume_bar_x1 = setting_volume.bar_x1;
        }
        kesp_frame_end(overlay.window);
    }
    out->count = mouse_step_count;

    overlay.close();
    menu_screen = saved_screen;
    menu_selection = saved_selection;
    chooser_title = saved_title;
    series_list = saved_list;
    series_count = saved_count;
    series_chosen = saved_chosen;
    series_page = saved_page;
    series_rows[0] = saved_row;
    series_row_items[0].label = saved_row_label;
    setenv("SK_HOME", saved_home.c_str(), 1);
    fs_reset();
    return true;
}

bool on_screen(const UiRect& r) { return r.x0 >= 0 && r.y0 >= 0 && r.x1 > r.x0 + 1 && r.y1 > r.y0 + 1 && r.x1 <= W && r.y1 <= H; }

std::string config_line(const std::string& config, const std::string& key)
{
    size_t at = ("\n" + config).find("\n" + key + "=");
    if (at == std::string::npos) return "";
    size_t end = config.find('\n', at);
    return config.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace

// From the title, every menu screen by keys alone and then by the mouse
// alone, the two ways showing the same screens; the console by the Chat key
// with its offline replies; a key and a click changing 'Laps' and 'Volume',
// and the quit screen ending the game, with the settings file holding the
// new values.
TEST(MenuE2E, EveryScreenByKeysAndByMouseConsoleRepliesAndSettingsKept)
{
    TestEnv env;
    GameScreen g(env);
    if (!g.usable()) GTEST_SKIP() << "needs Xvfb and xdotool";
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display for the layout (run under Xvfb)";
    Layout layout;
    ASSERT_TRUE(draw_layout(&layout)) << "no OpenGL window for the layout";
    bool layout_ok = on_screen(layout.volume) && layout.volume_bar_x1 > layout.volume_bar_x0;
    for (int i = 0; i < layout.count; i++)
        if (!on_screen(layout.rect[i])) {
            ADD_FAILURE() << "screen " << mouse_steps[i].screen << " draws no rectangle for step " << i;
            layout_ok = false;
        }

    write_file(env.home() + "/config", "video_mode=Windowed\n");
    ASSERT_TRUE(g.start({})) << tail(read_file(env.log()));
    XwdScreen title = g.settled(false);
    ASSERT_GT(title.count(0, 0, W, H, lit), W * H / 100) << "the title never showed";
    g.keep("keys_00_main_menu", false);
    // The notice under the menu fades out 9 to 10 seconds into the run: the
    // keys start once it has gone, so that every change seen is theirs.
    auto notice_lit = [](const XwdScreen& s) { return s.count(240, 660, 720, 700, white) > 0; };
    for (int i = 0; i < 100 && notice_lit(g.last); i++) {
        g.pause_ms(200);
        g.read(&g.last);
    }
    g.last = g.settled(false);

    // Keys: every screen opens with its first item selected.
    std::vector<XwdScreen> by_keys(18);
    auto open = [&](int downs, const char* shot, int screen) {
        g.key("Down", downs);
        g.key("Return");
        by_keys[screen] = g.keep(shot);
    };
    // The first key of the run already counts.
    g.key("Return");
    if (share_alike(g.settled(true), g.last) > 0.9999) {
        ADD_FAILURE() << "the first key on the title (Return on \"New Race\") was dropped";
        g.key("Return");
    }
    by_keys[1] = g.keep("keys_01_new_race");
    open(2, "keys_02_chooser", 2);          // "Track"
    g.key("Return");                        // "Cancel": back on New Race
    g.key("Down", 6);                       // "Laps"
    g.key("Right");
    g.key("Escape", 2);                     // closed, then the main menu
    open(1, "keys_03_playback_race", 3);
    g.key("Return");                        // "Back to Main Menu"
    open(2, "keys_04_points_series", 4);
    open(1, "keys_05_series_event", 5);     // the first series row ("Prev Page" is skipped)
    g.key("Return");                        // "Back to Points Series List"
    g.pause_ms(300);
    g.key("Return");
    open(3, "keys_06_time_trial", 6);
    g.key("Return");
    open(5, "keys_07_bike_setup", 7);
    open(1, "keys_08_suspension_gearing", 8);
    g.key("Return");                        // "Back to Bike Setup Menu"
    open(2, "keys_09_advanced_stability", 9);
    g.key("Return");
    g.pause_ms(300);
    g.key("Return");
    open(7, "keys_10_customize_controls", 10);
    g.key("Escape", 2);
    open(6, "keys_11_graphics_sound", 11);
    g.key("Return");
    open(4, "keys_12_multiplayer", 12);
    g.key("Escape", 2);
    open(8, "keys_17_quit", 17);
    g.key("Escape");                        // keeps playing: the menu closes
    g.key("Escape");

    // The mouse: the pointer on each widget's centre and a left click.
    auto mouse_step = [&](int i) {
        const UiRect& r = layout.rect[i];
        g.click((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
        if (!mouse_steps[i].shot) return;
        XwdScreen s = g.keep(mouse_steps[i].shot);
        int screen = atoi(mouse_steps[i].shot + 6);
        // The same screen as by keys (the changed 'Laps' and the message
        // lines aside).
        if (!by_keys[screen].rgb.empty()) {
            EXPECT_GT(share_alike(s, by_keys[screen]), 0.98)
                << mouse_steps[i].shot << ".png is not the screen the keys opened";
        }
        if (screen == 11) {
            // 'Volume' (0..10): a click on its bar a fifth of the way along.
            g.click(layout.volume_bar_x0 + (layout.volume_bar_x1 - layout.volume_bar_x0) / 5,
                    (layout.volume.y0 + layout.volume.y1) / 2);
            g.keep("mouse_11_volume_set");
        }
    };
    if (layout_ok)
        for (int i = 0; i < layout.count - 1; i++) mouse_step(i);

    // The console: the Chat key opens it only with no menu open.
    XwdScreen main_menu = g.settled(false);
    g.key("t");
    EXPECT_GT(share_alike(g.settled(false), main_menu), 0.9999) << "the Chat key acted over the main menu";
    g.key("Escape");
    g.key("t");
    g.keep("console_open");
    EXPECT_TRUE(g.command("/namedemo x", "Not currently recording a demo"));
    EXPECT_TRUE(g.command("/fov abc", "Usage: fov <degrees>"));
    EXPECT_TRUE(g.command("/fov 75", "fov set"));
    EXPECT_TRUE(g.command("hello", "Not connected to server"));
    // The same line again from the history, at once.
    g.key("Up");
    g.key("Return");
    EXPECT_TRUE(wait_for_text(env.log(), "No one likes a spammer", 10));
    g.type("/savetrackinfo");
    g.key("Return");
    g.keep("console_replies");
    g.key("Escape", 2);
    if (layout_ok) {
        mouse_step(layout.count - 1);  // "Quit"
    } else {
        g.key("Down", 8);
        g.key("Return");
    }
    g.pause_ms(300);
    g.key("space");
    int status = g.wait_exit();
    std::string log = read_file(env.log());
    EXPECT_EQ(status, 0) << tail(log);

    // The settings written at exit.
    std::string config = read_file(env.home() + "/config");
    EXPECT_EQ(config_line(config, "laps"), "laps=6.000000");
    EXPECT_EQ(config_line(config, "fov"), "fov=75.000000");
    if (layout_ok) {
        EXPECT_EQ(config_line(config, "volume"), "volume=2.000000");
    }
    // Without a track there is no track information to save.
    EXPECT_FALSE(file_exists(env.home() + "/rabbithill.trackinfo"));
    EXPECT_FALSE(file_exists(env.home() + "/.trackinfo"));
}

// A New Race recorded into the default demo: the race start clears the slots
// ("Deallocating bikes"), the throttle moves the own rider after the gate drop, the demo
// holds frames after its header, and a second run plays it from the
// Playback Race list.
TEST(MenuE2E, ARecordedNewRaceIsPlayedFromThePlaybackList)
{
    TestEnv env;
    std::string demo = env.home() + "/demos/default.skdemo";
    {
        GameScreen g(env);
        if (!g.usable()) GTEST_SKIP() << "needs Xvfb and xdotool";
        write_file(env.home() + "/config", "video_mode=Windowed\n");
        ASSERT_TRUE(g.start({})) << tail(read_file(env.log()));
        g.settled(false);
        // A first key that changes nothing: the first test checks that the
        // first key of a run counts.
        g.key("Up");
        g.key("Return");  // New Race
        g.pause_ms(500);
        g.key("Down", 3);       // "Record Demo"
        g.key("Right");         // "Yes"
        g.key("Up", 2);         // "Start"
        g.keep("race_new_race_record_yes");
        g.key("Return");
        EXPECT_TRUE(wait_for_text(env.log(), "Deallocating bikes", 60)) << tail(read_file(env.log()));
        EXPECT_TRUE(wait_for_text(env.log(), " MB texture memory used", 120)) << tail(read_file(env.log()));
        // The gates drop 13 to 15 seconds after the start.
        g.pause_ms(18000);
        g.keep("race_before_throttle", false);
        g.xdo({"keydown", "x"});
        g.pause_ms(3000);
        g.xdo({"keyup", "x"});
        g.keep("race_after_throttle", false);
        int status = g.quit_from_closed_menu();
        std::string log = read_file(env.log());
        EXPECT_EQ(status, 0) << tail(log);
        EXPECT_EQ(log.find("false start"), std::string::npos) << "the throttle came before the gate drop";
    }

    // The header: "SK05 riders ..." and the track's line, then two lines a
    // rider; whole frames of every rider after it.
    std::string bytes = read_file(demo);
    int riders = -1;
    ASSERT_EQ(sscanf(bytes.c_str(), "SK05 %d", &riders), 1) << bytes.substr(0, 200);
    size_t header = 0;
    for (int line = 0; line < 2 + 2 * riders && header != std::string::npos; line++) {
        header = bytes.find('\n', header);
        if (header != std::string::npos) header++;
    }
    ASSERT_NE(header, std::string::npos);
    ASSERT_GT(riders, 0);
    EXPECT_GT(bytes.size(), header) << "no frames after the header";
    EXPECT_EQ((bytes.size() - header) % (size_t)(riders * demo_frame_size(5)), 0u);

    // The second run: Playback Race, the first demo row (item 3).
    write_file(env.log(), "");
    GameScreen g(env);
    ASSERT_TRUE(g.start({})) << tail(read_file(env.log()));
    g.settled(false);
    g.key("Up");
    g.key("Down");
    g.key("Return");
    g.keep("playback_list");
    g.key("Down", 3);
    g.key("Return");
    EXPECT_TRUE(wait_for_text(env.log(), " MB texture memory used", 120)) << tail(read_file(env.log()));
    g.pause_ms(2000);
    g.keep("playback_running", false);
    g.pause_ms(2000);
    g.keep("playback_later", false);
    int status = g.quit_from_closed_menu();
    std::string log = read_file(env.log());
    EXPECT_EQ(status, 0) << tail(log);
    EXPECT_EQ(log.find("Can't play demo"), std::string::npos) << tail(log);
}

// The console in a race on a track given on the command line: the camera
// angle command wants two numbers, and the track information file names the
// track with its lap lengths and digest.
TEST(MenuE2E, ConsoleCommandsInARace)
{
    TestEnv env;
    GameScreen g(env);
    if (!g.usable()) GTEST_SKIP() << "needs Xvfb and xdotool";
    write_file(env.home() + "/config", "video_mode=Windowed\n");
    ASSERT_TRUE(g.start({"--track", "rabbithill"})) << tail(read_file(env.log()));
    ASSERT_TRUE(wait_for_text(env.log(), " MB texture memory used", 120)) << tail(read_file(env.log()));
    g.key("Escape");  // the start-up menu
    g.key("t");
    g.pause_ms(500);
    g.keep("race_console", false);
    EXPECT_TRUE(g.command("/camangle 1", "Usage: camangle <yaw> <pitch>"));
    EXPECT_TRUE(g.command("/camangle 30 10", "Camera aimed"));
    EXPECT_TRUE(g.command("/savetrackinfo", "Track info saved to rabbithill.trackinfo"));
    g.keep("race_console_replies", false);
    g.key("Escape");
    int status = g.quit_from_closed_menu();
    std::string log = read_file(env.log());
    EXPECT_EQ(status, 0) << tail(log);

    std::string info = read_file(env.home() + "/rabbithill.trackinfo");
    EXPECT_TRUE(std::regex_match(info, std::regex("dir=rabbithill\nlongname=Rabbit Hill\nfirstlap=[1-9][0-9]*\n"
                                                  "normallap=[1-9][0-9]*\nhash=[0-9a-f]{40}\n")))
        << info;
}
