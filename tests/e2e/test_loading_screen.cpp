// While a track loads the player sees the loading screen: the game started on
// the default track is held in its load (the home copy of "flaggers" is a FIFO
// nobody writes yet), the screen is read from the X server's frame buffer, and
// the load goes on once the file is fed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/game_run.h"
#include "tests/e2e/xwd_screen.h"
#include "tests/test_env.h"

namespace {

bool lit(const unsigned char* p) { return p[0] + p[1] + p[2] > 60; }
bool bright(const unsigned char* p) { return p[0] > 160 && p[1] > 160 && p[2] > 160; }

}  // namespace

TEST(LoadingScreen, ShowsTheTitleAndMessageWhileTheTrackLoads)
{
    TestEnv env;
    std::string fb = env.root.path + "/fb";
    mkdir(fb.c_str(), 0755);
    OwnXServer x("640x480x24", fb.c_str());
    if (x.display.empty()) GTEST_SKIP() << "no Xvfb";
    std::string flaggers = read_file(std::string(SK_GAME_DIR) + "/rabbithill/flaggers");
    ASSERT_FALSE(flaggers.empty());
    std::string held = env.home() + "/rabbithill";
    write_file(held + "/placeholder", "");
    ASSERT_EQ(mkfifo((held + "/flaggers").c_str(), 0644), 0);

    pid_t pid = spawn_game(env, x.display, {"--nosound", "--track", "rabbithill", "--debug"});
    ASSERT_GT(pid, 0);

    // Held in the load: the ground is in, the flaggers are not.
    bool held_in_load = wait_for_text(env.log(), "after hf creation", 60);
    EXPECT_TRUE(held_in_load) << read_file(env.log());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    XwdScreen s;
    bool shot = s.read(fb + "/Xvfb_screen0");
    EXPECT_TRUE(shot);
    EXPECT_EQ(read_file(env.log()).find("after flagger creation"), std::string::npos);

    // Feeding the file lets the load go on.
    int fd = open((held + "/flaggers").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, flaggers.data(), flaggers.size()), (ssize_t)flaggers.size());
    close(fd);
    EXPECT_TRUE(wait_for_text(env.log(), " MB texture memory used", 60)) << read_file(env.log());
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ASSERT_TRUE(shot && s.w == 640 && s.h == 480);
    // The title picture: a square half the window high in the middle.
    EXPECT_GT(s.count(220, 140, 420, 340, lit), 200 * 200 / 4);
    // "Loading track..." in white at the top left, where nothing else is drawn.
    EXPECT_GT(s.count(0, 0, 200, 30, bright), 60);
    // Left and right of the title the screen is black but for the text.
    EXPECT_EQ(s.count(0, 200, 150, 300, lit), 0);
}
