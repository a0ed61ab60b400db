#include "platform/kesp_input.h"
#include "platform/kesp_log.h"
#include "platform/kesp_window_internal.h"
#include "tests/test_env.h"

#include <GL/gl.h>
#include <SDL.h>
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

#ifndef GL_CONTEXT_PROFILE_MASK
#define GL_CONTEXT_PROFILE_MASK 0x9126
#define GL_CONTEXT_CORE_PROFILE_BIT 0x1
#endif

// ---------------------------------------------------------------- pure parts

TEST(DisplayModes, ListKeepsOneRowPerSizeAndDepth)
{
    TestEnv env;
    KespDriverMode registry = {1024, 768, 32, 60};
    KespDriverMode driver[] = {
        {1024, 768, 32, 75},  // the desktop again, other rate
        {800, 600, 32, 60},  {800, 600, 32, 75}, {640, 480, 4, 60},
        {800, 600, 16, 60},  {1280, 1024, 12, 60},
    };
    KespDisplayMode out[8];
    int n = kesp_display_modes_fill(out, &registry, driver, 6);
    KespDisplayMode want[] = {{1024, 768, 32}, {800, 600, 32}, {800, 600, 16}, {0, 0, 0}};
    ASSERT_EQ(n, 3);
    for (int i = 0; i <= n; i++) {
        EXPECT_EQ(out[i].width, want[i].width) << i;
        EXPECT_EQ(out[i].height, want[i].height) << i;
        EXPECT_EQ(out[i].bits, want[i].bits) << i;
    }

    // A desktop of an odd depth is not listed; the driver's modes still are.
    KespDriverMode odd = {1024, 768, 12, 60};
    n = kesp_display_modes_fill(out, &odd, driver, 2);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(out[0].width, 1024);
    EXPECT_EQ(out[1].width, 800);
    EXPECT_EQ(kesp_display_modes_fill(out, nullptr, nullptr, 0), 0);
    EXPECT_EQ(out[0].width, 0);
}

TEST(DisplayModes, FullscreenPickIsTheSmallestModeThatFits)
{
    const KespDisplayMode list[] = {{1024, 768, 32}, {800, 600, 32}, {1280, 720, 32}, {720, 1280, 32}, {0, 0, 0}};
    struct {
        int w, h, want_w, want_h;
    } cases[] = {
        {800, 600, 800, 600},     {900, 600, 1024, 768},   {5000, 5000, 1920, 1080},
        {640, 480, 800, 600},     {1024, 768, 1024, 768},  {1100, 700, 1280, 720},
        {700, 1000, 720, 1280},   // only the tall mode is tall enough
        {1, 1, 800, 600},
    };
    for (auto& c : cases) {
        int w = 0, h = 0;
        kesp_display_pick(list, c.w, c.h, 1920, 1080, &w, &h);
        EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h;
    }
    // On a tie of width + height the first listed wins.
    const KespDisplayMode tie[] = {{1280, 720, 32}, {720, 1280, 32}, {0, 0, 0}};
    int w, h;
    kesp_display_pick(tie, 700, 700, 1920, 1080, &w, &h);
    EXPECT_EQ(w, 1280);
    kesp_display_pick(nullptr, 800, 600, 1920, 1080, &w, &h);
    EXPECT_EQ(w, 1920);
}

static long long clock_ms()
{
    int s, u;
    kesp_time(&s, &u);
    EXPECT_EQ(u % 1000, 0);
    return (long long)s * 1000 + u / 1000;
}

TEST(Delay, WaitsUntilTheClockHasMovedOn)
{
    for (int i = 0; i < 3; i++) {
        long long before = clock_ms();
        kesp_delay(0, 500);
        EXPECT_GT(clock_ms(), before);
    }
    long long before = clock_ms();
    kesp_delay(0, 30000);
    EXPECT_GE(clock_ms() - before, 30);
}

// ---------------------------------------------------------------- the window

static bool have_display()
{
    const char* d = getenv("DISPLAY");
    return d && *d;
}

static void pump_until(KespWindow* w, const std::function<bool()>& done)
{
    for (int i = 0; i < 200 && !done(); i++) {
        kesp_pump_messages(w);
        kesp_delay(0, 5000);
    }
}

static void push_window_event(KespWindow* w, int what)
{
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = what;
    ev.window.windowID = SDL_GetWindowID(kesp_window_sdl(w));
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
}

static void frame_size(KespWindow* w, int* width, int* height)
{
    *width = *height = -1;
    KespFrame* f = kesp_frame_begin(w);
    if (!f) return;
    *width = f->width;
    *height = f->height;
    kesp_frame_end(w);
}

// Fullscreen follows the keyboard focus, and every window another program opens
// on a shared display takes it away: fullscreen tests get an X server of their own.
// Its one screen is the desktop, and Xvfb lists that size as its only mode.
struct PrivateDisplay : OwnDisplay {
    static constexpr int WIDTH = 1280, HEIGHT = 1024;
    PrivateDisplay() : OwnDisplay("1280x1024x24") {}
};

class Window : public ::testing::Test {
protected:
    TestEnv env;
    KespWindow* w = nullptr;
    void SetUp() override
    {
        if (!have_display()) GTEST_SKIP() << "needs a display (run under Xvfb)";
        w = kesp_gl_window_open("Skidmoor test", 640, 480, 24, 0, 16, 0, 0);
        ASSERT_NE(w, nullptr);
    }
    void TearDown() override { kesp_gl_window_close(w); }
};

TEST_F(Window, FramesCarryTheSizeAndACompatibilityContext)
{
    ASSERT_NE(kesp_window_sdl(w), nullptr);
    EXPECT_EQ(kesp_window_handle(w), (void*)kesp_window_sdl(w));
    for (int i = 0; i < 2; i++) {
        KespFrame* f = kesp_frame_begin(w);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->pixels, nullptr);
        EXPECT_EQ(f->width, 640);
        EXPECT_EQ(f->height, 480);
        EXPECT_EQ(f->reserved0 | f->reserved1, 0);
        EXPECT_NE(glGetString(GL_VERSION), nullptr);
        GLint mask = 0;
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
        glGetError();  // a 2.x context does not know the query
        EXPECT_FALSE(mask & GL_CONTEXT_CORE_PROFILE_BIT);
        // Display lists, immediate mode and fixed-function state.
        GLuint list = glGenLists(1);
        glNewList(list, GL_COMPILE);
        glBegin(GL_TRIANGLES);
        glColor3f(1, 0, 0);
        glVertex3f(0, 0, -1);
        glVertex3f(1, 0, -1);
        glVertex3f(0, 1, -1);
        glEnd();
        glEndList();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glCallList(list);
        glDeleteLists(list, 1);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        GLint depth = 0;
        glGetIntegerv(GL_DEPTH_BITS, &depth);
        EXPECT_GE(depth, 16);
        EXPECT_EQ(kesp_frame_end(w), 1);
    }
    EXPECT_NE(kesp_gl_proc_address("glActiveTextureARB"), nullptr);
}

// Every event the window queued, as code * 2 + pressed.
static std::vector<int> take_events(KespWindow* w)
{
    std::vector<int> got;
    int code, pressed;
    while (kesp_event_get(w, &code, &pressed)) got.push_back(code * 2 + pressed);
    return got;
}

TEST_F(Window, CloseButtonAndQuitQueueTheClosePressOnly)
{
    take_events(w);
    push_window_event(w, SDL_WINDOWEVENT_CLOSE);
    EXPECT_EQ(take_events(w), std::vector<int>{KESP_EVENT_CLOSE * 2 + 1});
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_EQ(take_events(w), std::vector<int>{KESP_EVENT_CLOSE * 2 + 1});
    // The window stays until the game closes it.
    int width, height;
    frame_size(w, &width, &height);
    EXPECT_EQ(width, 640);
}

TEST_F(Window, NoFramesWhileMinimisedOrBusy)
{
    push_window_event(w, SDL_WINDOWEVENT_MINIMIZED);
    kesp_pump_messages(w);
    EXPECT_EQ(kesp_frame_begin(w), nullptr);
    push_window_event(w, SDL_WINDOWEVENT_RESTORED);
    kesp_pump_messages(w);
    ASSERT_NE(kesp_frame_begin(w), nullptr);
    kesp_frame_end(w);

    kesp_window_set_busy(w, 1);
    EXPECT_EQ(kesp_frame_begin(w), nullptr);
    kesp_window_set_busy(w, 0);

    // Another thread cannot mark the window busy in the middle of a frame.
    ASSERT_NE(kesp_frame_begin(w), nullptr);
    std::atomic<int> marked{0};
    std::thread t([&] {
        kesp_window_set_busy(w, 1);
        marked = 1;
    });
    kesp_delay(0, 50000);
    EXPECT_EQ(marked.load(), 0);
    kesp_frame_end(w);
    t.join();
    EXPECT_EQ(kesp_frame_begin(w), nullptr);
    kesp_window_set_busy(w, 0);
}

class WindowAlone : public ::testing::Test {
protected:
    TestEnv env;
    PrivateDisplay display;
    KespWindow* open(int width, int height, int flags)
    {
        if (!display.up()) return nullptr;
        return kesp_gl_window_open("Skidmoor test", width, height, flags, 0, 16, 0, 0);
    }
};

TEST_F(WindowAlone, ModeRequestsAreHandledWhenMessagesArePumped)
{
    if (!display.up()) GTEST_SKIP() << "needs Xvfb";
    KespWindow* w = open(640, 480, 24);
    ASSERT_NE(w, nullptr);
    int width, height;
    kesp_window_set_mode(w, 800, 600, 0);
    frame_size(w, &width, &height);
    EXPECT_EQ(width, 640);  // nothing happens before the pump
    pump_until(w, [&] {
        frame_size(w, &width, &height);
        return width == 800 && height == 600;
    });
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);

    // Fullscreen takes the smallest listed mode that holds the request: the
    // server's only one.
    const int desk_w = PrivateDisplay::WIDTH, desk_h = PrivateDisplay::HEIGHT;
    kesp_window_set_mode(w, 320, 240, KESP_WINDOW_FULLSCREEN);
    pump_until(w, [&] {
        frame_size(w, &width, &height);
        return width == desk_w && height == desk_h;
    });
    EXPECT_EQ(width, desk_w);
    EXPECT_EQ(height, desk_h);
    EXPECT_TRUE(SDL_GetWindowFlags(kesp_window_sdl(w)) & SDL_WINDOW_FULLSCREEN);

    // Losing the focus leaves fullscreen; getting it back re-enters it.
    push_window_event(w, SDL_WINDOWEVENT_FOCUS_LOST);
    kesp_pump_messages(w);
    EXPECT_FALSE(SDL_GetWindowFlags(kesp_window_sdl(w)) & SDL_WINDOW_FULLSCREEN);
    push_window_event(w, SDL_WINDOWEVENT_FOCUS_GAINED);
    kesp_pump_messages(w);
    EXPECT_TRUE(SDL_GetWindowFlags(kesp_window_sdl(w)) & SDL_WINDOW_FULLSCREEN);

    kesp_window_set_mode(w, 640, 480, 0);
    pump_until(w, [&] {
        frame_size(w, &width, &height);
        return width == 640 && height == 480;
    });
    EXPECT_EQ(width, 640);
    EXPECT_FALSE(SDL_GetWindowFlags(kesp_window_sdl(w)) & SDL_WINDOW_FULLSCREEN);

    // Windowed at 0 x 0: the desktop (this server has no window frames).
    kesp_window_set_mode(w, 0, 0, 0);
    pump_until(w, [&] {
        frame_size(w, &width, &height);
        return width == desk_w && height == desk_h;
    });
    EXPECT_EQ(width, desk_w);
    EXPECT_EQ(height, desk_h);
    kesp_gl_window_close(w);
}

TEST(WindowThreaded, MessageThreadPumpsWhileTheGameThreadDraws)
{
    TestEnv env;
    if (!have_display()) GTEST_SKIP() << "needs a display (run under Xvfb)";
    KespWindow* w = open_test_window(true, 640, 480, 32);
    ASSERT_NE(w, nullptr);

    KespFrame* f = kesp_frame_begin(w);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->width, 640);
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(kesp_frame_end(w), 1);

    take_events(w);
    push_window_event(w, SDL_WINDOWEVENT_CLOSE);
    int width = 0, height = 0, closes = 0;
    kesp_window_set_mode(w, 800, 600, 0);
    pump_until(w, [&] {
        for (int e : take_events(w)) closes += e == KESP_EVENT_CLOSE * 2 + 1;
        frame_size(w, &width, &height);
        return closes == 1 && width == 800;
    });
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    kesp_gl_window_close(w);
}

TEST_F(WindowAlone, FullscreenTakesTheChosenModeAndZeroMeansTheDesktop)
{
    if (!display.up()) GTEST_SKIP() << "needs Xvfb";
    KespWindow* w = open(800, 600, 24 | KESP_WINDOW_FULLSCREEN);
    ASSERT_NE(w, nullptr);
    int width, height;
    frame_size(w, &width, &height);
    EXPECT_EQ(width, PrivateDisplay::WIDTH);  // the only mode that holds 800 x 600
    EXPECT_EQ(height, PrivateDisplay::HEIGHT);
    EXPECT_TRUE(SDL_GetWindowFlags(kesp_window_sdl(w)) & SDL_WINDOW_FULLSCREEN);
    kesp_gl_window_close(w);

    // Windowed at 0 x 0: a client the size of the desktop.
    w = open(0, 0, 24);
    ASSERT_NE(w, nullptr);
    frame_size(w, &width, &height);
    EXPECT_EQ(width, PrivateDisplay::WIDTH);
    EXPECT_EQ(height, PrivateDisplay::HEIGHT);
    EXPECT_FALSE(SDL_GetWindowFlags(kesp_window_sdl(w)) & SDL_WINDOW_FULLSCREEN);
    kesp_gl_window_close(w);
}

// The out-of-memory path closes the window in the middle of a frame, maybe while
// the message thread waits for that frame to end; and nothing the window was
// sent may outlive it in the event queue, which the sound code keeps going.
TEST(WindowThreaded, ClosingInsideAFrameLeavesNothingBehind)
{
    TestEnv env;
    if (!have_display()) GTEST_SKIP() << "needs a display (run under Xvfb)";
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    for (int threaded = 0; threaded < 2; threaded++) {
        KespWindow* w = open_test_window(threaded, 640, 480, 32);
        ASSERT_NE(w, nullptr) << threaded;
        ASSERT_NE(kesp_frame_begin(w), nullptr) << threaded;
        // Threaded, this request stops the message thread on the frame lock.
        kesp_window_set_mode(w, 800, 600, 0);
        kesp_delay(0, 50000);
        kesp_window_set_mode(w, 640, 480, 0);
        kesp_gl_window_close(w);
        EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_USEREVENT, SDL_LASTEVENT), 0) << threaded;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}
