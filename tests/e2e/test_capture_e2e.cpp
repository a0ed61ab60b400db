// Getting pictures and sound out of the real game the way a player or a
// video maker does: the Screenshot key's numbered PNGs in the home folder,
// "--record-video" frames read from standard output by another program, and
// "--record-audio" sound of the robot race.  The rider view with its
// tachometer and pit board is read back from the X server.
#include <gtest/gtest.h>
#include <png.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/image/image.h"
#include "tests/e2e/game_run.h"
#include "tests/e2e/xwd_screen.h"
#include "tests/test_env.h"

namespace {

const std::vector<std::string> start_args = {"--nosound", "--track", "rabbithill", "--width", "1280", "--height",
                                             "720"};

// A started game on a server of the test's own, with the keys sent to its
// window.
struct Session {
    std::string xdotool;
    std::vector<std::string> xenv;
    bool key(const char* name)
    {
        std::string out, err;
        return run_program({xdotool, "key", name}, xenv, &out, &err, 10) == 0;
    }
    bool focus()
    {
        std::string out, err;
        return run_program({xdotool, "search", "--sync", "--name", "Skidmoor", "windowfocus", "--sync"}, xenv, &out,
                           &err, 30) == 0;
    }
};

int end_game(pid_t pid)
{
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

bool exited_cleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// An RGB picture read with libpng itself, rows top first.
bool libpng_read(const std::string& path, int* w, int* h, std::vector<unsigned char>* rgb)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    rgb->resize(PNG_IMAGE_SIZE(image));
    *w = (int)image.width, *h = (int)image.height;
    bool ok = png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// Share of the pixels of two w-wide pictures that lie within 2 of each other
// in every channel, leaving out the message lines in the top-left corner,
// which go away one by one on the clock even while the race is paused.
double share_within_2(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int w)
{
    if (a.size() != b.size() || a.empty()) return 0;
    size_t near = 0, counted = 0, n = a.size() / 3;
    for (size_t i = 0; i < n; i++) {
        if ((int)(i % w) < 640 && (int)(i / w) < 80) continue;
        bool same = true;
        for (int k = 0; k < 3; k++) same &= std::abs((int)a[i * 3 + k] - (int)b[i * 3 + k]) <= 2;
        near += same;
        counted++;
    }
    return (double)near / (double)counted;
}

bool dark(const unsigned char* p) { return p[0] < 60 && p[1] < 60 && p[2] < 60; }
bool light(const unsigned char* p) { return p[0] > 170 && p[1] > 150; }

// Presses the Screenshot key and waits for the game to say which file it saved.
bool screenshot(Session& s, TestEnv& env, const std::string& name)
{
    if (!s.key("s")) return false;
    return wait_for_text(env.log(), "Saved \"" + name + "\"", 30);
}

}  // namespace

// A first screenshot in a fresh home is 001 and the next 002, each the window
// as it is on screen; in a later run with screenshot007.png and
// screenshot012.ppm about, numbering goes on from 013.
TEST(CaptureGame, ScreenshotsAreNumberedPicturesOfTheWindow)
{
    Session s{find_program("xdotool"), {}};
    if (s.xdotool.empty()) GTEST_SKIP() << "needs xdotool";
    TestEnv env;
    std::string fb = env.root.path + "/fb";
    mkdir(fb.c_str(), 0755);
    OwnXServer x("1280x720x24", fb.c_str());
    if (x.display.empty()) GTEST_SKIP() << "no Xvfb";
    s.xenv = {"DISPLAY=" + x.display};

    pid_t pid = spawn_game(env, x.display, start_args);
    ASSERT_GT(pid, 0);
    bool loaded = wait_for_text(env.log(), " MB texture memory used", 120);
    EXPECT_TRUE(s.focus());
    // The start-up menu goes, then the race holds still so that the screen
    // and the saved frame show the same moment.
    EXPECT_TRUE(s.key("Escape"));
    EXPECT_TRUE(s.key("Pause"));
    // The ground's textures go on sharpening for a while after the start: wait
    // until two looks a second apart agree.
    XwdScreen grab;
    bool grabbed = false;
    for (int tries = 0; loaded && tries < 30 && !grabbed; tries++) {
        XwdScreen before;
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        if (!before.read(fb + "/Xvfb_screen0")) continue;
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        grabbed = grab.read(fb + "/Xvfb_screen0") && share_within_2(before.rgb, grab.rgb, grab.w) > 0.9999;
    }
    bool first = loaded && screenshot(s, env, "screenshot001.png");
    bool second = first && screenshot(s, env, "screenshot002.png");
    int status = end_game(pid);
    std::string log = read_file(env.log());
    ASSERT_TRUE(loaded) << log;
    EXPECT_TRUE(exited_cleanly(status)) << status;
    ASSERT_TRUE(grabbed) << "the screen never settled";
    ASSERT_TRUE(first) << log;
    EXPECT_TRUE(second) << log;

    // The game's reader and libpng agree on the picture, and it is the window.
    std::string path = env.home() + "/screenshot001.png";
    MipImage* img = nullptr;
    int iw = 0, ih = 0, bpp = 0;
    ASSERT_TRUE(img_read_png(path.c_str(), &img, &iw, &ih, &bpp));
    EXPECT_EQ(iw, 1280);
    EXPECT_EQ(ih, 720);
    EXPECT_EQ(bpp, 3);
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    ASSERT_TRUE(libpng_read(path, &w, &h, &rgb));
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(h, 720);
    if (bpp == 3) {
        EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), img)) << "the two readers differ";
    }
    free(img);
    EXPECT_GT(share_within_2(rgb, grab.rgb, w), 0.999) << "the screenshot is not the window";
    EXPECT_TRUE(file_exists(env.home() + "/screenshot002.png"));

    // The rider view: the tachometer's dark dial fills the bottom-right
    // square, the pit board's light slate the bottom-left.
    EXPECT_GT(grab.count(1140, 580, 1250, 690, dark), 110 * 110 / 2) << "no tachometer";
    EXPECT_GT(grab.count(50, 560, 210, 650, light), 160 * 90 / 2) << "no pit board";

    // Another run with older pictures about carries on after the highest.
    write_file(env.home() + "/screenshot007.png", read_file(path));
    write_file(env.home() + "/screenshot012.ppm", "P6\n1 1\n255\n\x10\x20\x30");
    pid = spawn_game(env, x.display, start_args);
    ASSERT_GT(pid, 0);
    loaded = wait_for_text(env.log(), " MB texture memory used", 120);
    EXPECT_TRUE(s.focus());
    EXPECT_TRUE(s.key("Escape"));
    bool thirteenth = loaded && screenshot(s, env, "screenshot013.png");
    status = end_game(pid);
    EXPECT_TRUE(exited_cleanly(status)) << status;
    EXPECT_TRUE(thirteenth) << read_file(env.log());
    EXPECT_TRUE(file_exists(env.home() + "/screenshot013.png"));
}

// "--record-video" writes one PPM frame per drawn frame; a reader that takes
// two frames and goes away leaves the game running, and it still shuts down
// as usual.
TEST(CaptureGame, VideoFramesGoToStandardOutputUntilTheReaderLeaves)
{
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under Xvfb)";
    TestEnv env;
    write_file(env.home() + "/config", "video_mode=Windowed\n");
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    pid_t pid = spawn_game(env, getenv("DISPLAY"),
                           {"--nosound", "--track", "rabbithill", "--width", "640", "--height", "480",
                            "--record-video", "--lock-fps", "30"},
                           fds[1]);
    close(fds[1]);
    ASSERT_GT(pid, 0);
    FILE* in = fdopen(fds[0], "rb");
    ASSERT_NE(in, nullptr);
    const std::string header = "P6\n640 480\n255\n";
    std::vector<unsigned char> frame(921600);
    int frames = 0;
    for (int i = 0; i < 2; i++) {
        char got[16] = {};
        if (fread(got, 1, header.size(), in) != header.size()) break;
        EXPECT_EQ(std::string(got, header.size()), header);
        if (fread(frame.data(), 1, frame.size(), in) != frame.size()) break;
        frames++;
    }
    // The frames show something, not an empty buffer.
    size_t lit = std::count_if(frame.begin(), frame.end(), [](unsigned char c) { return c > 16; });
    fclose(in);
    // Drawing goes on into the closed pipe for a while.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    int status = end_game(pid);
    std::string log = read_file(env.log());
    EXPECT_EQ(frames, 2) << log;
    EXPECT_GT(lit, frame.size() / 4);
    EXPECT_TRUE(exited_cleanly(status)) << status << log;
    EXPECT_TRUE(file_exists(env.home() + "/config")) << "the settings were not written";
}

// "--record-audio" takes the robot race's sound tick by tick: whole ticks of
// 1380 bytes, engines to be heard, and nothing while the race is paused.
TEST(CaptureGame, AudioRecordingFollowsTheRaceTicks)
{
    Session s{find_program("xdotool"), {}};
    if (s.xdotool.empty()) GTEST_SKIP() << "needs xdotool";
    TestEnv env;
    OwnXServer x("1024x768x24");
    if (x.display.empty()) GTEST_SKIP() << "no Xvfb";
    s.xenv = {"DISPLAY=" + x.display};
    std::string raw = env.root.file("out.raw");
    pid_t pid = spawn_game(env, x.display, {"--record-audio", raw, "--track", "rabbithill"});
    ASSERT_GT(pid, 0);
    bool loaded = wait_for_text(env.log(), " MB texture memory used", 120);
    EXPECT_TRUE(s.focus());
    EXPECT_TRUE(s.key("Escape"));
    // Let the race run a few seconds, then hold it.
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    EXPECT_TRUE(s.key("Pause"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    struct stat a {}, b {};
    stat(raw.c_str(), &a);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    stat(raw.c_str(), &b);
    int status = end_game(pid);
    ASSERT_TRUE(loaded) << read_file(env.log());
    EXPECT_TRUE(exited_cleanly(status)) << status;
    EXPECT_EQ(a.st_size, b.st_size) << "the recording grew while paused";

    std::string sound = read_file(raw);
    EXPECT_GT(sound.size(), 0u);
    EXPECT_EQ(sound.size() % 1380, 0u);
    size_t loud = std::count_if(sound.begin(), sound.end(),
                                [](char c) { return std::abs((int)(unsigned char)c - 128) > 2; });
    EXPECT_GT(loud, sound.size() / 100) << "the recording is silent";
}
