// The window's log lines, seen from a fresh process: the log file and the window
// options are taken once per process, so each case runs the child test below in
// a new copy of this test program.
#include "platform/kesp_log.h"
#include "platform/kesp_window.h"
#include "tests/test_env.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

// Run only as a child (see run_child); disabled in ordinary runs.
TEST(WindowChild, DISABLED_OpenDrawClose)
{
    const char* mode = getenv("SK_WINDOW_CHILD");
    ASSERT_NE(mode, nullptr);
    if (strcmp(mode, "nodisplay") == 0) unsetenv("DISPLAY");
    KespWindow* w = kesp_gl_window_open("Skidmoor test", 320, 200, 16, 0, 16, 0, 0);
    if (strcmp(mode, "nodisplay") == 0) {
        EXPECT_EQ(w, nullptr);
        kesp_gl_window_close(w);
        return;
    }
    ASSERT_NE(w, nullptr);
    ASSERT_NE(kesp_frame_begin(w), nullptr);
    EXPECT_EQ(kesp_frame_end(w), 1);
    kesp_window_set_mode(w, 400, 300, 0);
    // The size messages come from the X server, and on a busy server a stale
    // one from the first raise can still come in after the resize and stand in
    // front of it: draw and pump until the resize itself has been seen.
    const char* path = getenv("KESP_LOGFILE");
    ASSERT_NE(path, nullptr);
    for (int i = 0; i < 1000 && read_file(path).find("WM_SIZE message 400x300\n") == std::string::npos; i++) {
        kesp_pump_messages(w);
        if (kesp_frame_begin(w)) kesp_frame_end(w);
        kesp_delay(0, 10000);
    }
    kesp_gl_window_close(w);
}

// The child's log; its standard error into err when given.
static std::string run_child(const TestEnv& env, const char* mode, const char* options, std::string* err_out = nullptr)
{
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    EXPECT_GT(n, 0);
    exe[n > 0 ? n : 0] = 0;
    // SDL and the driver keep a little memory to the end; the child is not
    // where leaks are looked for.
    const char* asan = getenv("ASAN_OPTIONS");
    std::string asan_options = std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0";
    std::string out, err;
    int status = run_program({exe, "--gtest_filter=WindowChild.DISABLED_OpenDrawClose", "--gtest_also_run_disabled_tests"},
                             {std::string("SK_WINDOW_CHILD=") + mode, std::string("KESP_OPTIONS=") + options, asan_options}, &out,
                             &err);
    EXPECT_EQ(status, 0) << out << err;
    if (err_out) *err_out = err;
    return read_file(env.log());
}

// Each line must appear, in this order.
static void expect_in_order(const std::string& log, const std::vector<std::string>& lines)
{
    size_t at = 0;
    for (auto& l : lines) {
        size_t found = log.find(l, at);
        EXPECT_NE(found, std::string::npos) << "missing after offset " << at << ": " << l << "\n" << log;
        if (found != std::string::npos) at = found + l.size();
    }
}

static bool have_display()
{
    const char* d = getenv("DISPLAY");
    return d && *d;
}

TEST(WindowLog, OpenAndCloseOnTheGameThread)
{
    TestEnv env;
    if (!have_display()) GTEST_SKIP() << "needs a display (run under Xvfb)";
    std::string log = run_child(env, "plain", "");
    expect_in_order(log, {"] Options:\n", "]  threaded: [off]\n", "] Creating window\n",
                          "] Choosing pixel format\n", "] Setting pixel format ", "] Creating OpenGL context\n",
                          "] WM_SIZE message 400x300\n", "] Deleting OpenGL context\n",
                          "] Closing input devices\n", "] Destroying window\n", "] Window shutdown complete\n"});
    EXPECT_EQ(log.find("Starting message processing thread"), std::string::npos);
    EXPECT_EQ(log.find("Setting pixel format 0\n"), std::string::npos) << "no visual found:\n" << log;
}

TEST(WindowLog, OpenAndCloseWithAMessageThread)
{
    TestEnv env;
    if (!have_display()) GTEST_SKIP() << "needs a display (run under Xvfb)";
    std::string log = run_child(env, "threaded", "[dsnd:no] [threaded:on]");
    expect_in_order(log, {"]  threaded: [on]\n", "] Starting message processing thread\n", "] Creating window\n",
                          "] Creating OpenGL context\n", "] WM_SIZE message 400x300\n",
                          "] Deleting OpenGL context\n", "] Setting close flag\n", "] Closing input devices\n",
                          "] Destroying window\n", "] Window shutdown complete\n",
                          "] Message processing thread done\n"});
}

TEST(WindowLog, WithoutADisplayOpenFailsCleanlyAndSaysWhyOnStandardError)
{
    // The reason goes to the terminal too, from the message thread as well.
    for (const char* options : {"", "[threaded:on]"}) {
        TestEnv env;
        std::string err;
        std::string log = run_child(env, "nodisplay", options, &err);
        expect_in_order(log, {"] Options:\n", "] Can't start SDL video: "});
        EXPECT_EQ(log.find("Creating window"), std::string::npos) << log;
        EXPECT_NE(err.find("Can't start SDL video: "), std::string::npos) << options << "\n" << err;
    }
}
