// The console: chat and its anti-spam rule, the chat history, the commands
// and their replies, the ".trackinfo" file, and the log view with its
// scroll-back read back from a window under Xvfb.
#include "frontend/ui/console_screen.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/files/fs.h"
#include "base/gl/draw2d.h"
#include "base/gl/font.h"
#include "base/util/console.h"
#include "frontend/bindings.h"
#include "frontend/camera.h"
#include "frontend/game.h"
#include "frontend/net/net.h"
#include "frontend/sound/engine_sound.h"
#include "frontend/ui/hud.h"
#include "frontend/ui/menu.h"
#include "frontend/ui/settings_items.h"
#include "platform/kesp_window.h"
#include "tests/frontend/overlay_window.h"
#include "racing/bike/bike.h"
#include "racing/demo/demo.h"
#include "racing/race/race.h"
#include "tests/test_env.h"
#include "track/objects/gates.h"
#include "track/objects/track_load.h"
#include "track/terrain/terrain.h"

namespace {

// The fixture saves and restores the rider slot and engine sound of this one slot, so tests must
// leave the others alone.
const int SLOT = 3;

// Everything the console reads or changes, saved and put back; the chat line,
// history and log start empty, the UI keys get codes of their own.
struct Console : ::testing::Test {
    TestEnv env;
    int saved_keys[UI_KEY_COUNT];
    std::unique_ptr<MessageLog> saved_log{new MessageLog(message_log)};
    std::string saved_line = setting_chat_line.text;
    // Braces around two char pointers pick the iterator constructor, since a pointer does not
    // convert to char. The elements are chars, so adding sizeof reaches one past the last byte of
    // the whole two-dimensional array.
    std::vector<char> saved_history{&chat_history[0][0], &chat_history[0][0] + sizeof chat_history};
    int saved_count = chat_history_count, saved_cursor = chat_history_cursor, saved_back = console_scrollback;
    double saved_chat_time = last_chat_time, saved_clock = game_clock, saved_fov = setting_field_of_view.value;
    int saved_spy = spy, saved_bbopt = billboard_optimize_lookahead, saved_stats = hud_draw_render_stats;
    int saved_viewed = viewed_slot, saved_selection = menu_selection;
    RiderSlot saved_slot = rider_slots[SLOT];
    FreeCamera saved_camera = free_camera;
    EngineConfig saved_engine = engine_sounds[SLOT].config;
    int saved_histogram[8];
    RaceState saved_race = race_state;
    // The fixture owns the bike and the slot only points to it. TearDown puts the old slot back
    // before the members are destroyed, so rider_slots keeps no dangling pointer.
    std::unique_ptr<Bike> bike{new Bike()};

    void SetUp() override
    {
        fs_reset();
        memcpy(saved_keys, ui_keys, sizeof saved_keys);
        // Codes from 0x7000 up lie beyond the range of an unsigned char, so a character sent by
        // type cannot be taken for one of these keys.
        for (int i = 0; i < UI_KEY_COUNT; i++) ui_keys[i] = 0x7000 + i;
        memcpy(saved_histogram, frame_time_histogram, sizeof saved_histogram);
        message_log_clear();
        memset(chat_history, 0, sizeof chat_history);
        // Entry 0 is the line being edited, so an empty history still counts one.
        chat_history_count = 1;
        chat_history_cursor = console_scrollback = 0;
        // Far enough back that the first chat line of a test is outside the two-second limit at
        // clock 100.
        last_chat_time = -1e9;
        game_clock = 100;
        ui_text_set(&setting_chat_line, "");
        setting_chat_line.caret = 0;
        viewed_slot = SLOT;
        rider_slots[SLOT] = RiderSlot{nullptr, SLOT_LOCAL};
        race_state = RaceState{};
    }
    void TearDown() override
    {
        memcpy(ui_keys, saved_keys, sizeof saved_keys);
        message_log = *saved_log;
        set_line(saved_line);
        memcpy(chat_history, saved_history.data(), sizeof chat_history);
        chat_history_count = saved_count;
        chat_history_cursor = saved_cursor;
        console_scrollback = saved_back;
        last_chat_time = saved_chat_time;
        game_clock = saved_clock;
        setting_field_of_view.value = saved_fov;
        spy = saved_spy;
        billboard_optimize_lookahead = saved_bbopt;
        hud_draw_render_stats = saved_stats;
        viewed_slot = saved_viewed;
        menu_selection = saved_selection;
        rider_slots[SLOT] = saved_slot;
        free_camera = saved_camera;
        engine_sounds[SLOT].config = saved_engine;
        memcpy(frame_time_histogram, saved_histogram, sizeof saved_histogram);
        race_state = saved_race;
        fs_reset();
    }

    static void set_line(const std::string& s)
    {
        ui_text_set(&setting_chat_line, s.c_str());
        setting_chat_line.caret = (int)strlen(setting_chat_line.text);
    }
    static std::string line() { return setting_chat_line.text; }
    static void key(int which) { console_handle_key(ui_keys[which]); }
    static void type(const std::string& s)
    {
        // Plain char may be signed; without the cast a byte above 127 would arrive as a negative
        // code.
        for (char c : s) console_handle_key((unsigned char)c);
    }
    // Runs a line; the newest log line afterwards, "" when nothing was printed.
    static std::string run(const std::string& s)
    {
        set_line(s);
        // A moved write index is the sign that the command printed something; the newest log line
        // alone would not do, as it may be left from an earlier command.
        int w = message_log.write_index;
        console_execute_line();
        return message_log.write_index == w ? "" : message_log_line(0);
    }
    void with_bike(const char* engine_class)
    {
        bike->def.class_name = engine_class;
        rider_slots[SLOT].bike = bike.get();
    }
};

// Each command's reply, whether the line stays, and what it changed.
TEST_F(Console, Commands)
{
    // Each row is a line to run, with before setting the state and after reading it back as text
    // to compare with want. stays separates an unrecognised line, which is left in place, from a
    // recognised command, which empties the line even when its argument is refused, as /fov nan
    // does.
    struct Case {
        const char* line;
        const char* reply;
        bool stays;
        std::function<void()> before;
        std::function<std::string()> after;
        const char* want;
    } cases[] = {
        {"/togglespy", "Spy mode ON\n", false, [] { spy = 0; }, [] { return std::to_string(spy); }, "1"},
        {"\\togglespy", "Spy mode OFF\n", false, [] { spy = 1; }, [] { return std::to_string(spy); }, "0"},
        {"/togglespy ", "", true, [] { spy = 0; }, [] { return std::to_string(spy); }, "0"},
        {"/renderstats", "", false, [] { hud_draw_render_stats = 0; },
         [] { return std::to_string(hud_draw_render_stats); }, "1"},
        // Whole words only: a longer word is no command and changes nothing.
        {"/renderstatsx", "", true, [] { hud_draw_render_stats = 0; },
         [] { return std::to_string(hud_draw_render_stats); }, "0"},
        {"/nosuch 1", "", true, [] {}, [] { return std::string(); }, ""},
        {"/", "", true, [] {}, [] { return std::string(); }, ""},
        {"/bbopt 12", "Billboard optimization window is now 12\n", false, [] { billboard_optimize_lookahead = 8; },
         [] { return std::to_string(billboard_optimize_lookahead); }, "12"},
        {"/bbopt", "Billboard optimization window is now 8\n", false, [] { billboard_optimize_lookahead = 8; },
         [] { return std::to_string(billboard_optimize_lookahead); }, "8"},
        {"/bbopt 99999999999", "Billboard optimization window is now 8\n", false,
         [] { billboard_optimize_lookahead = 8; }, [] { return std::to_string(billboard_optimize_lookahead); }, "8"},
        // Prefix words: the word's letters are enough.
        {"/fov 90", "fov set\n", false, [] { setting_field_of_view.value = 110; },
         [] { return std::to_string((int)setting_field_of_view.value); }, "90"},
        {"/fovx 75", "fov set\n", false, [] { setting_field_of_view.value = 110; },
         [] { return std::to_string((int)setting_field_of_view.value); }, "75"},
        {"/fov 1000", "fov set\n", false, [] { setting_field_of_view.value = 110; },
         [] { return std::to_string((int)setting_field_of_view.value); }, "170"},
        {"/fov", "Usage: fov <degrees>\n", false, [] { setting_field_of_view.value = 110; },
         [] { return std::to_string((int)setting_field_of_view.value); }, "110"},
        {"/fov nan", "Usage: fov <degrees>\n", false, [] { setting_field_of_view.value = 110; },
         [] { return std::to_string((int)setting_field_of_view.value); }, "110"},
        {"/fov -inf", "Usage: fov <degrees>\n", false, [] { setting_field_of_view.value = 110; },
         [] { return std::to_string((int)setting_field_of_view.value); }, "110"},
        {"/fpshist", "128=3 64=0 32=1 16=0 8=0 4=0 2=0 1=7 \n", false,
         [] {
             // Counter i is printed under the label 128 >> i, so the 1 at index 2 appears as 32=1.
             // The command also clears the counters once it has printed them.
             int h[8] = {3, 0, 1, 0, 0, 0, 0, 7};
             memcpy(frame_time_histogram, h, sizeof h);
         },
         [] {
             std::string s;
             for (int v : frame_time_histogram) s += std::to_string(v);
             return s;
         },
         "00000000"},
    };
    for (const Case& c : cases) {
        c.before();
        EXPECT_EQ(run(c.line), c.reply) << c.line;
        EXPECT_EQ(line(), c.stays ? c.line : "") << c.line;
        EXPECT_EQ(c.after(), c.want) << c.line;
    }
}

// The camera and pipe commands need a bike in the viewed slot; without one
// they do nothing and the line stays.
TEST_F(Console, CameraAngles)
{
    free_camera.yaw = free_camera.pitch = 1;
    free_camera.yaw_rate = free_camera.pitch_rate = 2;
    EXPECT_EQ(run("/camangle 90 -45"), "");
    EXPECT_EQ(line(), "/camangle 90 -45");
    EXPECT_EQ(run("/pipe 4"), "");
    EXPECT_EQ(line(), "/pipe 4");
    EXPECT_EQ(free_camera.yaw, 1);

    with_bike("250f");
    // Both angles have to be present and finite. With a bike in the slot, bad angles bring up the
    // usage text and empty the line, unlike the silent runs without a bike above.
    for (const char* bad : {"/camangle nan 0", "/camangle 10", "/camangle", "/camangle 0 inf"}) {
        EXPECT_EQ(run(bad), "Usage: camangle <yaw> <pitch>\n") << bad;
        EXPECT_EQ(line(), "") << bad;
    }
    EXPECT_EQ(free_camera.yaw, 1);
    EXPECT_EQ(free_camera.yaw_rate, 2);
    // Degrees come in and radians are stored: 90 becomes pi/2 and -45 becomes -pi/4. The turning
    // rates drop to 0 as well, so no earlier turn carries on from the new angles.
    EXPECT_EQ(run("/camangle 90 -45"), "Camera aimed\n");
    EXPECT_FLOAT_EQ(free_camera.yaw, (float)M_PI / 2);
    EXPECT_FLOAT_EQ(free_camera.pitch, -(float)M_PI / 4);
    EXPECT_EQ(free_camera.yaw_rate, 0);
    EXPECT_EQ(free_camera.pitch_rate, 0);
}

// The pipe's taps against engine_sound_set_pipe with the values the command
// should have taken: defaults by engine class, numbers that are not finite
// or out of range keep their default.
TEST_F(Console, Pipe)
{
    // The numbers are the arguments expected once defaults are filled in. One that is not finite
    // or does not fit still uses up its place: /pipe 4 nan 0.5 3 leaves spread at 0.9182 and takes
    // gain 0.5 and first 3. A word that is no number ends the reading: in /pipe 3 x 1 the 1 goes
    // unused and the gain stays -0.85.
    struct Case {
        const char* engine_class;
        const char* line;
        float length, spread, gain;
        int first, last;
    } cases[] = {
        {"250f", "/pipe 4", 4, 0.9182f, -0.85f, 0, 15},
        {"125", "/pipe 4", 4, 0.3f, -0.75f, 0, 15},
        {"50", "/pipe", 1.75f, 0.3f, -0.75f, 0, 15},
        {"250f", "/pipe 3 1 -1 2 9", 3, 1, -1, 2, 9},
        {"250f", "/pipes 2", 2, 0.9182f, -0.85f, 0, 15},
        {"250f", "/pipe inf 0.5", 5, 0.5f, -0.85f, 0, 15},
        {"250f", "/pipe 4 nan 0.5 3", 4, 0.9182f, 0.5f, 3, 15},
        {"250f", "/pipe 1e39 0.5", 5, 0.5f, -0.85f, 0, 15},
        {"250f", "/pipe 3 1 -1 99999999999 7", 3, 1, -1, 0, 7},
        {"250f", "/pipe 3 x 1", 3, 0.9182f, -0.85f, 0, 15},
    };
    for (const Case& c : cases) {
        with_bike(c.engine_class);
        EngineConfig& got = engine_sounds[SLOT].config;
        // Fills the live configuration with settings that no case expects, so a command that
        // changed nothing would be caught.
        engine_sound_set_pipe(&got, 77, 1, 9, 0, 15);
        // want starts as a copy of the same configuration and gets its pipe from a direct call, so
        // no tap values need writing out and the comparison tests how the command read its
        // arguments.
        EngineConfig want = got;
        engine_sound_set_pipe(&want, c.length, c.spread, c.gain, c.first, c.last);
        EXPECT_EQ(run(c.line), "Pipe updated\n") << c.line;
        EXPECT_EQ(line(), "") << c.line;
        for (int i = 0; i < ENGINE_PIPE_TAPS; i++) {
            EXPECT_EQ(got.pipe_delay[i], want.pipe_delay[i]) << c.line << " tap " << i;
            EXPECT_EQ(got.pipe_gain[i], want.pipe_gain[i]) << c.line << " tap " << i;
        }
    }
}

TEST_F(Console, NameDemo)
{
    EXPECT_EQ(run("/namedemo myrace"), "Not currently recording a demo\n");
    demo_set_pending_name("");
    demo_record_open();
    ASSERT_TRUE(demo_recording());

    // The name ends at the first space, and .skdemo is added unless the name already ends with it.
    // The extension takes 7 characters, so 1016 gives 1023, the longest name taken here; 1017 is
    // refused and the pending name stays empty.
    struct Case {
        std::string line, reply, pending;
    } cases[] = {
        {"/namedemo myrace", "Demo name updated\n", "myrace.skdemo"},
        {"/namedemo   lap.skdemo and more", "Demo name updated\n", "lap.skdemo"},
        {"/namedemo x.skdem", "Demo name updated\n", "x.skdem.skdemo"},
        {"/namedemo " + std::string(1016, 'n'), "Demo name updated\n", std::string(1016, 'n') + ".skdemo"},
        {"/namedemo " + std::string(1017, 'n'), "Name too long\n", ""},
    };
    // The chat line holds 119 characters: longer names need a longer buffer.
    std::vector<char> big(2001, 0);
    TextItem saved = setting_chat_line;
    setting_chat_line.text = big.data();
    setting_chat_line.max_length = 2000;
    for (const Case& c : cases) {
        demo_set_pending_name("");
        EXPECT_EQ(run(c.line), c.reply) << c.line.substr(0, 40);
        EXPECT_EQ(demo_pending_name(), c.pending) << c.line.substr(0, 40);
    }
    // Has to come before big is freed at the end of the test: TearDown writes the chat line
    // through this item's text pointer.
    setting_chat_line = saved;

    // The recording is still open here; the time trial alone makes the command refuse.
    race_state.time_trial = 1;
    demo_set_pending_name("");
    EXPECT_EQ(run("/namedemo myrace"), "Not currently recording a demo\n");
    EXPECT_STREQ(demo_pending_name(), "");
    demo_record_close();
}

// Chat: offline it says so, a second line within 2 seconds is refused and
// stays, online it goes out as a reliable chat message.
TEST_F(Console, Chat)
{
    EXPECT_EQ(run("hello"), "Not connected to server\n");
    EXPECT_EQ(line(), "");
    // An offline attempt counts for the limit too, so the wait for the next line starts at 100.
    EXPECT_EQ(last_chat_time, 100);
    // Exactly 2.0 seconds is still refused, while the line sent at 102.01 below passes. That also
    // shows that a refused line does not restart the wait, or 102.01 would come only 0.01 after
    // the last one.
    for (double t : {101.5, 102.0}) {
        game_clock = t;
        EXPECT_EQ(run("again"), "No one likes a spammer\n") << t;
        EXPECT_EQ(line(), "again") << t;
    }
    EXPECT_STREQ(chat_history[1], "hello");

    ReliableMessage* saved_queue = net_out_queue;
    uint32_t saved_seq = net_out_seq;
    int saved_socket = net_socket;
    net_out_queue = nullptr;
    net_out_seq = 41;
    net_socket = 1 << 20;  // never read: queuing only appends
    game_clock = 102.01;
    std::string reply = run("hi there");
    // Takes the message and restores the network globals before the first ASSERT, which on failure
    // would leave the test at once and skip the restoring.
    ReliableMessage* m = net_out_queue;
    net_out_queue = saved_queue;
    net_out_seq = saved_seq;
    net_socket = saved_socket;

    EXPECT_EQ(reply, "");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->next, nullptr);
    EXPECT_EQ(m->seq, 41u);
    EXPECT_EQ(m->bytes[0], NET_C_RELIABLE);
    EXPECT_EQ(m->bytes[13], NET_R_CHAT);
    // The chat text starts at byte 14 and runs to the end of the message without a terminating
    // zero, so this one has a length of 14 + 8 = 22.
    EXPECT_EQ(std::string((const char*)m->bytes + 14, (size_t)(m->length - 14)), "hi there");
    free(m);
    EXPECT_STREQ(chat_history[1], "hi there");
    EXPECT_STREQ(chat_history[2], "hello");
}

// Up and Down walk the history, the edited line kept in entry 0; Up before
// any line ran stays on the edited line.
TEST_F(Console, History)
{
    type("draft");
    key(UI_KEY_UP);
    EXPECT_EQ(line(), "draft");
    EXPECT_EQ(chat_history_cursor, 0);
    key(UI_KEY_DOWN);
    EXPECT_EQ(line(), "draft");

    run("/bbopt 1");
    run("/bbopt 2");
    EXPECT_EQ(chat_history_count, 3);
    type("dr");
    std::vector<std::string> seen;
    // The third Up stops at the oldest line and the third Down at entry 0. The caret is recorded
    // with each line and has to land at its end, which is 8 for /bbopt 2.
    for (int k : {UI_KEY_UP, UI_KEY_UP, UI_KEY_UP, UI_KEY_DOWN, UI_KEY_DOWN, UI_KEY_DOWN}) {
        key(k);
        seen.push_back(line() + "|" + std::to_string(setting_chat_line.caret));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"/bbopt 2|8", "/bbopt 1|8", "/bbopt 1|8", "/bbopt 2|8", "dr|2", "dr|2"}));

    // An edited entry is kept when moving away from it.
    key(UI_KEY_UP);
    type("0");
    key(UI_KEY_DOWN);
    key(UI_KEY_UP);
    EXPECT_EQ(line(), "/bbopt 20");

    // The history keeps the newest 99 lines besides entry 0.
    for (int i = 0; i < 150; i++) run("/bbopt " + std::to_string(i));
    EXPECT_EQ(chat_history_count, CHAT_HISTORY_LINES);
    EXPECT_STREQ(chat_history[0], "");
    EXPECT_STREQ(chat_history[1], "/bbopt 149");
    // Entry 1 is run 149, so entry 99 is run 149 - 98 = 51; the older lines fell out.
    EXPECT_STREQ(chat_history[99], "/bbopt 51");
}

TEST_F(Console, TypingAndScrolling)
{
    type(std::string(500, 'x'));
    EXPECT_EQ(line(), std::string(CHAT_LINE_LENGTH, 'x'));
    key(UI_KEY_PAGE_DOWN);
    EXPECT_EQ(console_scrollback, 0);
    for (int i = 0; i < 1000; i++) key(UI_KEY_PAGE_UP);
    EXPECT_EQ(console_scrollback, CONSOLE_SCROLLBACK_MAX);
    // One Page Down takes effect at once, so the presses beyond the limit were not stored up.
    key(UI_KEY_PAGE_DOWN);
    EXPECT_EQ(console_scrollback, CONSOLE_SCROLLBACK_MAX - 1);
}

// ".trackinfo" of a loaded track (a faked one: a name and heights).
TEST_F(Console, TrackInfo)
{
    char saved_name[TRACK_NAME_MAX];
    memcpy(saved_name, track_current_name, sizeof saved_name);
    TrackDigest saved_digest = track_digest;
    TrackEntry* saved_list = track_list;
    int saved_tracks = track_count, saved_first = first_lap_count, saved_normal = normal_lap_count;
    float* saved_heights = terrain_current->heights;
    float height = 0;
    TrackEntry tracks[] = {{"ct03", "CT 03"}};

    // No track: nothing written, nothing said, the command done.
    track_current_name[0] = 0;
    EXPECT_EQ(run("/savetrackinfo"), "");
    EXPECT_EQ(line(), "");

    snprintf(track_current_name, sizeof track_current_name, "%s", "ct03");
    terrain_current->heights = &height;
    track_list = tracks;
    track_count = 1;
    first_lap_count = 4;
    normal_lap_count = 6;
    // The bytes run from 00, 0d and 1a up to 19 * 13 = 247, which is f7. The small ones check that
    // each byte is written as two hex digits.
    for (int i = 0; i < 20; i++) track_digest.bytes[i] = (unsigned char)(i * 13);
    const std::string hash = "000d1a2734414e5b6875828f9ca9b6c3d0ddeaf7";
    const std::string path = env.home() + "/ct03.trackinfo";

    EXPECT_EQ(run("/savetrackinfo"), "Track info saved to ct03.trackinfo\n");
    EXPECT_EQ(read_file(path), "dir=ct03\nlongname=CT 03\nfirstlap=4\nnormallap=6\nhash=" + hash + "\n");
    EXPECT_FALSE(file_exists(path + ".new"));

    track_count = 0;  // not listed: the folder is its long name
    EXPECT_EQ(run("/savetrackinfo"), "Track info saved to ct03.trackinfo\n");
    EXPECT_EQ(read_file(path), "dir=ct03\nlongname=ct03\nfirstlap=4\nnormallap=6\nhash=" + hash + "\n");

    // A file that cannot be made: no message, the old file untouched.
    track_count = 1;
    mkdir((path + ".new").c_str(), 0755);
    EXPECT_EQ(run("/savetrackinfo"), "");
    // The track is listed again, so a save that went through would write longname=CT 03 and differ
    // from the longname=ct03 left by the previous one.
    EXPECT_EQ(read_file(path), "dir=ct03\nlongname=ct03\nfirstlap=4\nnormallap=6\nhash=" + hash + "\n");
    rmdir((path + ".new").c_str());

    memcpy(track_current_name, saved_name, sizeof saved_name);
    track_digest = saved_digest;
    track_list = saved_list;
    track_count = saved_tracks;
    first_lap_count = saved_first;
    normal_lap_count = saved_normal;
    // The heights point at a local variable until here, so they must be put back before the test
    // returns.
    terrain_current->heights = saved_heights;
}

// The log view read back: for each of the 50 rows, '.' when dark, 'L' for text
// from the row's left edge, 'C' for text that starts further right (the
// centred scroll-back marker).
struct ConsoleDraw : Console {
    static const int W = 1280, H = 960;
    OverlayWindow overlay;

    void SetUp() override
    {
        Console::SetUp();
        setenv("SK_HOME", SK_GAME_DIR, 1);
        fs_reset();
        // A skip leaves out the test body but TearDown still runs, so overlay.close is also called
        // when no window opened.
        if (!overlay.open("Skidmoor console test", W, H)) GTEST_SKIP() << "needs an OpenGL display (run under Xvfb)";
        menu_selection = 0;
    }
    void TearDown() override
    {
        overlay.close();
        Console::TearDown();
    }

    std::string rows()
    {
        glClear(GL_COLOR_BUFFER_BIT);
        console_draw();
        glFinish();
        // glReadPixels pads rows to a multiple of 4 bytes by default; 1280 * 3 = 3840 already is
        // one, so the buffer needs no padding. Another width has to keep this or set the pack
        // alignment.
        std::vector<unsigned char> rgb((size_t)W * H * 3);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        UiVec2 pen, ppu;
        // Called just for the pen position and the pixels per unit that it hands back, which place
        // the rows on the screen; nothing is drawn between it and ui_end.
        ui_begin_menu(53, 0.67f, -1, &pen, &ppu);
        ui_end();
        std::string out;
        for (int i = 0; i < CONSOLE_LINES; i++) {
            // ppu.y has to be negative, or top would lie past bottom and nothing would be scanned.
            // With pen.y -1 and ppu.y -18, for example, row 0 covers pixels 2 to 16 and row 1
            // covers 20 to 34; the 2 pixels cut at each edge keep the neighbouring rows out.
            int top = (int)((pen.y - i + 1) * ppu.y) + 2, bottom = (int)((pen.y - i) * ppu.y) - 2;
            int left = W;
            for (int py = top; py <= bottom; py++)
                for (int px = 0; px < W; px++) {
                    // OpenGL returns the bottom row first, so screen row 0 is found at row 959 of
                    // the buffer.
                    const unsigned char* p = &rgb[((size_t)(H - 1 - py) * W + px) * 3];
                    if (p[0] > 100 && px < left) left = px;
                }
            out += left == W ? '.' : left < (pen.x + 2) * ppu.x ? 'L' : 'C';
        }
        return out;
    }
    static std::string pattern(std::initializer_list<std::pair<int, char>> marks)
    {
        std::string s(CONSOLE_LINES, '.');
        for (auto [row, c] : marks) s[row] = c;
        return s;
    }
};

TEST_F(ConsoleDraw, ScrollBackAndWrap)
{
    ASSERT_NE(font_main.texture, 0u);
    // The write index below 50: the top rows come from the end of the ring.
    message_log.write_index = 10;
    for (int k : {7, 9, 960}) snprintf(message_log.lines[k], MESSAGE_LOG_WIDTH, "%s", "####################");
    struct Case {
        int back;
        std::string want;
    } cases[] = {
        {0, pattern({{0, 'L'}, {47, 'L'}, {49, 'L'}})},
        // One back: every line one row lower, the newest gone, the marker last.
        {1, pattern({{1, 'L'}, {48, 'L'}, {49, 'C'}})},
        {950, pattern({{49, 'C'}})},
    };
    for (const Case& c : cases) {
        console_scrollback = c.back;
        EXPECT_EQ(rows(), c.want) << c.back;
    }
}

}  // namespace
