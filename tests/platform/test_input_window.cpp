// A real X key press on a real window reaches the event queue (under Xvfb).
#include "platform/kesp_input.h"
#include "platform/kesp_keys.h"
#include "platform/kesp_log.h"
#include "platform/kesp_window_internal.h"
#include "tests/test_env.h"

#include <cstdlib>
#include <unistd.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
// After gtest: the X11 headers behind it define macros such as None.
#include <SDL.h>
#include <SDL_syswm.h>

namespace {

double now_seconds()
{
    int s, u;
    kesp_time(&s, &u);
    return s + u * 1e-6;
}

struct Taken {
    int code, pressed;
    double time;
};

// Everything queued within the given time, until the release of the code.
std::vector<Taken> collect_until_release(KespWindow* w, int code, double seconds)
{
    std::vector<Taken> got;
    double end = now_seconds() + seconds;
    while (now_seconds() < end) {
        Taken t;
        int s, u;
        while (kesp_event_get_timed(w, &t.code, &t.pressed, &s, &u)) {
            t.time = s + u * 1e-6;
            got.push_back(t);
            if (t.code == code && !t.pressed) return got;
        }
        kesp_delay(0, 10000);
    }
    return got;
}

// With and without the message thread: whichever thread pumps feeds the queue.
class InputWindow : public ::testing::TestWithParam<bool> {};

TEST_P(InputWindow, RealKeyPressReachesTheQueueInOrderWithGameClockStamps)
{
    OwnDisplay own;  // no other test's window can take the focus or the pointer
    TestEnv env;
    const char* display = getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs a display (run under Xvfb)";
    std::string xdotool = find_program("xdotool"), out, err;
    if (xdotool.empty()) GTEST_SKIP() << "needs xdotool";
    setenv("KESP_OPTIONS", GetParam() ? "[threaded:on]" : "[threaded:off]", 1);
    kesp_options_reset();
    kesp_window_options_reset();
    KespWindow* w = kesp_gl_window_open("Skidmoor input test", 320, 240, 24, 0, 16, 0, 0);
    unsetenv("KESP_OPTIONS");
    kesp_options_reset();
    kesp_window_options_reset();
    if (!w) GTEST_SKIP() << "no window";
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(kesp_window_sdl(w), &info));
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    std::string id = std::to_string((unsigned long)info.info.x11.window);
    collect_until_release(w, -1, 0.3);  // let the window map and settle

    // Without a server of its own, other tests may open windows on the same
    // display and take the focus: a few tries.
    double before = 0, after = 0;
    std::vector<Taken> got;
    for (int attempt = 0; attempt < 3 && got.empty(); attempt++) {
        before = now_seconds();
        ASSERT_EQ(run_program({xdotool, "windowfocus", "--sync", id}, {}, &out, &err, 10), 0) << err;
        ASSERT_EQ(run_program({xdotool, "keydown", "x", "sleep", "0.05", "keyup", "x"}, {}, &out, &err, 10), 0) << err;
        got = collect_until_release(w, 0x102d, 2);
        after = now_seconds();
    }

    int press = -1, release = -1, typed = -1;
    for (int i = 0; i < (int)got.size(); i++) {
        if (got[i].code == 0x102d && got[i].pressed && press < 0) press = i;
        if (got[i].code == 0x102d && !got[i].pressed) release = i;
        if (got[i].code == 'x' && typed < 0) typed = i;
    }
    std::string seen;
    for (const Taken& t : got) seen += std::to_string(t.code) + (t.pressed ? "+ " : "- ");
    ASSERT_GE(press, 0) << seen;
    ASSERT_GT(release, press) << seen;
    EXPECT_GT(typed, press);  // the typed character follows its key
    for (int i : {press, release}) {
        EXPECT_GE(got[i].time, before - 0.002);
        EXPECT_LE(got[i].time, after);
    }
    EXPECT_GE(got[release].time, got[press].time);

    // With the keyboard's own layout names every key still reads back.
    EXPECT_STREQ(kesp_layout_key_name(0x2d), "X");
    EXPECT_STREQ(kesp_layout_key_name(0x148), "");  // arrows are not printable
    for (int code = 0x1000; code <= 0x11ff; code++) {
        const char* name = kesp_key_name(w, code);
        int back = 0;
        ASSERT_NE(name, nullptr);
        EXPECT_TRUE(kesp_key_parse(w, &back, name) && back == code) << name;
    }

    // The cursor axes give the position in the window.  SDL learns of the
    // pointer from the window's events, so the test waits for them; on a shared
    // display a window of another test can lie over this one and keep them away.
    KespAxis* x = kesp_axis_open(w, "cursor-x");
    KespAxis* y = kesp_axis_open(w, "cursor-y");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    ASSERT_EQ(run_program({xdotool, "mousemove", "--window", id, "30", "40"}, {}, &out, &err, 10), 0) << err;
    for (int i = 0; i < 100 && !(SDL_GetMouseFocus() == kesp_window_sdl(w) && kesp_axis_read(x) == 30); i++)
        collect_until_release(w, -1, 0.02);
    if (own.up() || SDL_GetMouseFocus() == kesp_window_sdl(w)) {
        EXPECT_EQ(kesp_axis_read(x), 30);
        EXPECT_EQ(kesp_axis_read(y), 40);
    }
    kesp_axis_close(x);
    kesp_axis_close(y);
    kesp_gl_window_close(w);
}

// Pushes a key press behind whatever was pushed before and takes events until
// it comes out: then the pumping thread has handled everything before it.
bool pumped_through(KespWindow* w)
{
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_F12;
    if (SDL_PushEvent(&key) != 1) return false;
    double end = now_seconds() + 5;
    while (now_seconds() < end) {
        int code, pressed;
        while (kesp_event_get(w, &code, &pressed))
            if (code == KESP_EVENT_KEY + 0x58 && pressed) return true;
        kesp_delay(0, 2000);
    }
    return false;
}

struct Cursor {
    int x, y;
};

Cursor read_cursor(KespAxis* x, KespAxis* y) { return {kesp_axis_read(x), kesp_axis_read(y)}; }

// The cursor axes give what the window's last motion event said, kept by
// whichever thread pumps the events: SDL's mouse state belongs to that thread.
TEST_P(InputWindow, CursorAxesFollowTheWindowsMotionEvents)
{
    OwnDisplay own;  // no other test moves the pointer over this window
    TestEnv env;
    const char* display = getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs a display (run under Xvfb)";
    KespWindow* w = open_test_window(GetParam(), 320, 240, 24);
    if (!w) GTEST_SKIP() << "no window";
    KespAxis* x = kesp_axis_open(w, "cursor-x");
    KespAxis* y = kesp_axis_open(w, "cursor-y");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    collect_until_release(w, -1, 0.3);  // let the window map and settle
    Uint32 ours = SDL_GetWindowID(kesp_window_sdl(w));

    // Motion events as SDL queues them; SDL's own mouse state never hears of
    // these, so only the events themselves can give the readings.
    struct {
        Uint32 window;
        int x, y;
        Cursor want;
    } moves[] = {
        {ours, 17, 23, {17, 23}},
        {ours, 319, 0, {319, 0}},
        {ours, -40, 260, {-40, 260}},      // dragged out past the edges
        {ours + 100, 90, 91, {-40, 260}},  // another window's: not this one's position
        {ours, 5, 6, {5, 6}},
    };
    for (auto& m : moves) {
        SDL_Event ev{};
        ev.type = SDL_MOUSEMOTION;
        ev.motion.windowID = m.window;
        ev.motion.x = m.x;
        ev.motion.y = m.y;
        ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError();
        ASSERT_TRUE(pumped_through(w));
        Cursor c = read_cursor(x, y);
        EXPECT_EQ(c.x, m.want.x) << "motion to " << m.x << "," << m.y << " of window " << m.window;
        EXPECT_EQ(c.y, m.want.y) << "motion to " << m.x << "," << m.y << " of window " << m.window;
    }

    // The real pointer, moved by the X server: into the window, out of it and
    // back.  Outside, the reading stays at the window's edge where it left
    // (SDL makes the leaving a motion to there).
    std::string xdotool = find_program("xdotool"), out, err;
    if (xdotool.empty() || !own.up()) {
        kesp_axis_close(x);
        kesp_axis_close(y);
        kesp_gl_window_close(w);
        GTEST_SKIP() << "the real pointer needs xdotool and an X server of the test's own";
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(kesp_window_sdl(w), &info));
    std::string id = std::to_string((unsigned long)info.info.x11.window);
    struct {
        Cursor at, want;
    } real[] = {
        {{30, 40}, {30, 40}},
        {{400, 300}, {319, 239}},  // out past the bottom right corner
        {{100, 120}, {100, 120}},
        {{150, 500}, {150, 239}},  // out past the bottom edge
    };
    for (auto& r : real) {
        std::vector<std::string> move = {xdotool, "mousemove", "--window", id, std::to_string(r.at.x),
                                         std::to_string(r.at.y)};
        ASSERT_EQ(run_program(move, {}, &out, &err, 10), 0) << err;
        Cursor c = read_cursor(x, y);
        for (int i = 0; i < 200 && (c.x != r.want.x || c.y != r.want.y); i++) {
            collect_until_release(w, -1, 0.01);
            c = read_cursor(x, y);
        }
        EXPECT_EQ(c.x, r.want.x) << "pointer moved to " << r.at.x << "," << r.at.y;
        EXPECT_EQ(c.y, r.want.y) << "pointer moved to " << r.at.x << "," << r.at.y;
    }
    kesp_axis_close(x);
    kesp_axis_close(y);
    kesp_gl_window_close(w);
}

INSTANTIATE_TEST_SUITE_P(Threads, InputWindow, ::testing::Values(false, true));

}  // namespace

namespace {

// The frame loop's way of taking events: each tick takes those stamped no later
// than its time, so a press and a release inside one frame act on their ticks.
TEST(InputWindowQueue, EventsUpToEachTickTime)
{
    TestEnv env;
    const char* display = getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs a display (run under Xvfb)";
    KespWindow* w = kesp_gl_window_open("Skidmoor input test", 320, 240, 24, 0, 16, 0, 0);
    if (!w) GTEST_SKIP() << "no window";
    int code, pressed;
    while (kesp_event_get(w, &code, &pressed)) {
    }
    int s, u;
    kesp_time(&s, &u);
    s += 10;  // stamps ahead of anything the window itself queues meanwhile
    kesp_event_push(w, 0x102d, 0, s, u + 9000);
    kesp_event_push(w, 0x102d, 1, s, u + 2000);
    EXPECT_FALSE(kesp_event_get_until(w, &code, &pressed, s, u + 1999));
    ASSERT_TRUE(kesp_event_get_until(w, &code, &pressed, s, u + 7812));
    EXPECT_EQ(code, 0x102d);
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(kesp_event_get_until(w, &code, &pressed, s, u + 7812));
    ASSERT_TRUE(kesp_event_get_until(w, &code, &pressed, s, u + 15625));
    EXPECT_EQ(pressed, 0);
    kesp_event_push_now(w, KESP_EVENT_CLOSE, 1);
    int es, eu;
    ASSERT_TRUE(kesp_event_get_timed(w, &code, &pressed, &es, &eu));
    EXPECT_EQ(code, 0xdead);
    EXPECT_LE(es, s);
    kesp_gl_window_close(w);
}

}  // namespace
