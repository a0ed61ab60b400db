// A new player starts the game on the default track with "--warp" and closes
// the menu: the race behind it runs far ahead of the clock.  The game runs in
// an X server of the test's own, keys come through xdotool, and "--debug"
// logs the viewed bike once a second.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/game_run.h"
#include "tests/test_env.h"

namespace {

struct BikeLine {
    double clock;  // the log's seconds
    int tick;
    float x, y, z, mph, rpm;
    int gear, crash;
};

std::vector<BikeLine> bike_lines(const std::string& log)
{
    std::vector<BikeLine> out;
    size_t at = 0;
    while ((at = log.find("bike 0 tick ", at)) != std::string::npos) {
        BikeLine l;
        size_t line = log.rfind('\n', at);
        line = line == std::string::npos ? 0 : line + 1;
        int h = 0, m = 0, sec = 0, cs = 0;
        l.clock = sscanf(log.c_str() + line, "[%d:%d:%d.%d]", &h, &m, &sec, &cs) == 4
                      ? h * 3600.0 + m * 60.0 + sec + cs / 100.0
                      : -1;
        if (sscanf(log.c_str() + at, "bike 0 tick %d [%f %f %f] %f mph %f rpm gear %d crash %d", &l.tick, &l.x, &l.y,
                   &l.z, &l.mph, &l.rpm, &l.gear, &l.crash) == 8)
            out.push_back(l);
        at++;
    }
    return out;
}

bool wait_until(const std::string& log_path, int seconds, bool (*ready)(const std::vector<BikeLine>&))
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (ready(bike_lines(read_file(log_path)))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Starts the game on the default track with args in its own X server, waits
// for the track and closes the menu with Escape; loaded tells whether the
// race start was logged.
pid_t start_and_close_menu(TestEnv& env, const OwnXServer& x, const std::string& xdotool,
                           std::vector<std::string> args, bool* loaded)
{
    write_file(env.home() + "/config", "video_mode=Windowed\n");
    std::vector<std::string> all = {"--track", "rabbithill", "--nosound", "--debug"};
    all.insert(all.end(), args.begin(), args.end());
    pid_t pid = spawn_game(env, x.display, all);
    *loaded = false;
    if (pid <= 0) return pid;
    for (int i = 0; i < 900 && !*loaded; i++) {
        *loaded = read_file(env.log()).find("MB texture memory used") != std::string::npos;
        if (!*loaded) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!*loaded) return pid;
    std::string out, err;
    std::vector<std::string> xenv = {"DISPLAY=" + x.display};
    EXPECT_EQ(
        run_program({xdotool, "search", "--sync", "--name", "Skidmoor", "windowfocus", "--sync"}, xenv, &out, &err, 20),
        0)
        << err;
    EXPECT_EQ(run_program({xdotool, "key", "Escape"}, xenv, &out, &err, 10), 0) << err;
    return pid;
}

}  // namespace

// With "--warp" every frame runs 100 ticks: the race runs far ahead of the
// clock.
TEST(Ride, WarpRunsTheRaceAheadOfTheClock)
{
    std::string xdotool = find_program("xdotool");
    if (xdotool.empty()) GTEST_SKIP() << "needs xdotool";
    OwnXServer x("800x600x24");
    if (x.display.empty()) GTEST_SKIP() << "no Xvfb";
    TestEnv env;
    bool loaded = false;
    pid_t pid = start_and_close_menu(env, x, xdotool, {"--warp"}, &loaded);
    ASSERT_GT(pid, 0);
    bool ran = false;
    if (loaded) {
        ran = wait_until(env.log(), 60, [](const std::vector<BikeLine>& l) { return l.size() >= 20; });
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    std::string log = read_file(env.log());
    ASSERT_TRUE(loaded) << log;
    ASSERT_TRUE(ran) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::vector<BikeLine> lines = bike_lines(log);
    const BikeLine &first = lines.front(), &last = lines.back();
    ASSERT_GE(first.clock, 0);
    double race_seconds = (last.tick - first.tick) / 128.0, log_seconds = last.clock - first.clock;
    printf("warp: %.1f race seconds in %.2f seconds of the log\n", race_seconds, log_seconds);
    EXPECT_GT(race_seconds, 2 * log_seconds);
}
