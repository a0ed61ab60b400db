// A new player starts the game on the default track, closes the menu and
// holds the throttle: the bike rides off.  The game runs in an X server of
// the test's own, keys come through xdotool, and "--debug" logs the viewed
// bike once a second.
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

std::string which(const char* name)
{
    std::string out, err;
    if (run_program({"/bin/sh", "-c", std::string("command -v ") + name}, {}, &out, &err, 10) != 0) return "";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace

TEST(Ride, ThrottleHeldRidesTheBikeOffItsSpot)
{
    std::string xdotool = which("xdotool");
    if (xdotool.empty()) GTEST_SKIP() << "needs xdotool";
    OwnXServer x("800x600x24");
    if (x.display.empty()) GTEST_SKIP() << "no Xvfb";
    TestEnv env;
    write_file(env.home() + "/config", "video_mode=Windowed\n");

    pid_t pid = spawn_game(env, x.display, {"--track", "rabbithill", "--nosound", "--debug"});
    ASSERT_GT(pid, 0);

    // The race runs once the menu is closed: standing on its spot for two
    // seconds, then the throttle held for five.
    bool loaded = false;
    for (int i = 0; i < 900 && !loaded; i++) {
        loaded = read_file(env.log()).find("MB texture memory used") != std::string::npos;
        if (!loaded) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::string out, err;
    std::vector<std::string> xenv = {"DISPLAY=" + x.display};
    bool standing = false;
    if (loaded) {
        EXPECT_EQ(run_program({xdotool, "search", "--sync", "--name", "Skidmoor", "windowfocus", "--sync"}, xenv, &out,
                              &err, 20),
                  0)
            << err;
        EXPECT_EQ(run_program({xdotool, "key", "Escape"}, xenv, &out, &err, 10), 0) << err;
        standing = wait_until(env.log(), 60, [](const std::vector<BikeLine>& l) { return l.size() >= 2; });
    }
    if (standing) {
        EXPECT_EQ(run_program({xdotool, "keydown", "x", "sleep", "5", "keyup", "x"}, xenv, &out, &err, 20), 0) << err;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    std::vector<BikeLine> before = bike_lines(read_file(env.log()));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    std::string log = read_file(env.log());
    ASSERT_TRUE(loaded) << log;
    ASSERT_TRUE(standing) << log;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    std::vector<BikeLine> lines = bike_lines(log);
    ASSERT_GE(lines.size(), 2u) << log;
    const BikeLine& spot = lines[0];
    EXPECT_LT(lines[1].mph, 1.0f) << "moving before the key";
    bool rode = false;
    for (const BikeLine& l : before) {
        float d = std::hypot(l.x - spot.x, l.z - spot.z);
        if (l.mph > 20 && l.gear >= 2 && d >= 50) rode = true;
    }
    EXPECT_TRUE(rode) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
}
