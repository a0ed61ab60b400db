// The race on screen as a new player sees it: the game started on the default
// track shows its robot race from the rider's eye, and Tab goes on to the
// orbit camera round the robot, the free camera and back to the rider's eye.
// Each view is read back from the X server's frame buffer and kept as a
// picture for the eye.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/image/image.h"
#include "tests/e2e/game_run.h"
#include "tests/e2e/xwd_screen.h"
#include "tests/test_env.h"

namespace {

// The open sky of the default track: bright blue (the haze and the clouds
// nearer the horizon are paler, the steel of the start gates darker).
bool sky(const unsigned char* p) { return p[2] > 150 && p[2] > p[0] + 40 && p[2] > p[1] + 10; }

// A bike's paint: one strong colour channel far from the weakest, brighter
// than the shaded dirt and grass of the track.
bool paint(const unsigned char* p)
{
    int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
    return hi > 140 && hi - lo > 110 && !sky(p);
}

void keep_picture(const XwdScreen& s, const std::string& name)
{
    std::string dir = std::string(SK_GAME_DIR) + "/../scene_views";
    mkdir(dir.c_str(), 0755);
    std::vector<unsigned char> flipped(s.rgb.size());
    size_t row = (size_t)s.w * 3;
    for (int y = 0; y < s.h; y++) std::copy_n(&s.rgb[(size_t)y * row], row, &flipped[(size_t)(s.h - 1 - y) * row]);
    img_write_png_rgb8((dir + "/" + name + ".png").c_str(), flipped.data(), s.w, s.h);
}

}  // namespace

TEST(SceneViews, RiderOrbitFreeAndBackOnTheDefaultTrack)
{
    std::string xdotool = find_program("xdotool");
    if (xdotool.empty()) GTEST_SKIP() << "needs xdotool";
    TestEnv env;
    std::string fb = env.root.path + "/fb";
    mkdir(fb.c_str(), 0755);
    OwnXServer x("1280x720x24", fb.c_str());
    if (x.display.empty()) GTEST_SKIP() << "no Xvfb";
    pid_t pid = spawn_game(env, x.display,
                           {"--nosound", "--track", "rabbithill", "--width", "1280", "--height", "720"});
    ASSERT_GT(pid, 0);
    std::vector<std::string> xenv = {"DISPLAY=" + x.display};
    std::string out, err;
    bool loaded = wait_for_text(env.log(), " MB texture memory used", 120);
    EXPECT_EQ(run_program({xdotool, "search", "--sync", "--name", "Skidmoor", "windowfocus", "--sync"}, xenv, &out,
                          &err, 30),
              0)
        << err;
    EXPECT_EQ(run_program({xdotool, "key", "Escape"}, xenv, &out, &err, 10), 0) << err;

    const char* names[] = {"rider", "orbit", "free", "rider_again"};
    XwdScreen shots[4];
    bool shot[4] = {};
    for (int i = 0; i < 4 && loaded; i++) {
        if (i > 0) {
            EXPECT_EQ(run_program({xdotool, "key", "Tab"}, xenv, &out, &err, 10), 0) << err;
        }
        // A few frames to show the new view, even on a slow software renderer.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        shot[i] = shots[i].read(fb + "/Xvfb_screen0");
        if (shot[i]) keep_picture(shots[i], names[i]);
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    std::string log = read_file(env.log());
    ASSERT_TRUE(loaded) << log;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    for (int i = 0; i < 4; i++) {
        ASSERT_TRUE(shot[i]) << names[i];
        const XwdScreen& s = shots[i];
        ASSERT_EQ(s.w, 1280);
        ASSERT_EQ(s.h, 720);
        EXPECT_GT(s.count(0, 0, 1280, 12, sky), 1280 * 12 / 2) << names[i] << ": no sky along the top";
        EXPECT_LT(s.count(0, 708, 1280, 720, sky), 1280 * 12 / 50) << names[i] << ": sky along the bottom";
    }
    // The orbit camera looks at the robot's bike from behind and above.
    EXPECT_GT(shots[1].count(540, 260, 740, 460, paint), 300) << "no bike paint near the middle of the orbit view";
    for (const std::string& line : log_complaints(log, {"Can't open", "Bad ", "Framebuffer error"}))
        ADD_FAILURE() << line;
}
