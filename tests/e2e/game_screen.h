// The real game on an X server of the test's own, 1280 x 720 like its window,
// driven with xdotool and read back from the server's frame buffer as an XWD
// picture, for the end-to-end tests that look at what a player sees.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/image/image.h"
#include "tests/e2e/game_run.h"
#include "tests/e2e/xwd_screen.h"
#include "tests/test_env.h"

namespace game_screen {

constexpr int W = 1280, H = 720;
inline const std::vector<std::string> window_args = {"--nosound", "--width", "1280", "--height", "720"};

// Share of the pixels of the rectangle that lie within 2 of each other in
// every channel in the two screens (0 unless both are the window's size).
inline double share_alike(const XwdScreen& a, const XwdScreen& b, int x0 = 0, int y0 = 0, int x1 = W, int y1 = H)
{
    if (a.w != W || b.w != W || a.h != H || b.h != H) return 0;
    size_t near = 0, n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            const unsigned char *p = &a.rgb[((size_t)y * W + x) * 3], *q = &b.rgb[((size_t)y * W + x) * 3];
            bool same = true;
            for (int k = 0; k < 3; k++) same &= std::abs((int)p[k] - (int)q[k]) <= 2;
            near += same;
            n++;
        }
    return n ? (double)near / (double)n : 0;
}

// The last lines of the log, each cut short (the driver's extension list is
// one very long line).
inline std::string tail(const std::string& log)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        lines.push_back(log.substr(at, std::min<size_t>(end - at, 160)));
        at = end + 1;
    }
    std::string out;
    for (size_t i = lines.size() > 30 ? lines.size() - 30 : 0; i < lines.size(); i++) out += lines[i] + "\n";
    return out;
}

// The value of "key=value" in a settings-style text, "" when absent.
inline std::string config_value(const std::string& text, const std::string& key)
{
    size_t at = ("\n" + text).find("\n" + key + "=");
    if (at == std::string::npos) return "";
    at += key.size() + 1;
    size_t end = text.find('\n', at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The folder <build>/<name> the kept pictures go to.
inline std::string shots_dir(const std::string& name)
{
    std::string d = std::string(SK_GAME_DIR) + "/../" + name;
    mkdir(d.c_str(), 0755);
    return d;
}

struct GameScreen {
    TestEnv& env;
    std::string fb;
    OwnXServer x;
    std::string xdotool = find_program("xdotool");
    pid_t pid = -1;
    std::string window;
    XwdScreen last;  // the read-back kept last

    static std::string fb_dir(TestEnv& e)
    {
        std::string d = e.root.path + "/fb";
        mkdir(d.c_str(), 0755);
        return d;
    }
    explicit GameScreen(TestEnv& e) : env(e), fb(fb_dir(e)), x("1280x720x24", fb.c_str()) {}
    ~GameScreen()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    bool usable() const { return !x.display.empty() && !xdotool.empty(); }

    int xdo(std::vector<std::string> args, std::string* out = nullptr)
    {
        args.insert(args.begin(), xdotool);
        std::string o, err;
        int rc = run_program(args, {"DISPLAY=" + x.display}, &o, &err, 30);
        if (out) *out = o;
        return rc;
    }
    static void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    // Starts the game with the pointer out of the way in the bottom-right
    // corner (over no widget), finds its window and gives it the focus.
    bool start(std::vector<std::string> args)
    {
        std::vector<std::string> all = window_args;
        all.insert(all.end(), args.begin(), args.end());
        pid = spawn_game(env, x.display, all);
        if (pid <= 0) return false;
        std::string out;
        if (xdo({"search", "--sync", "--name", "^Skidmoor$"}, &out) != 0 || out.empty()) return false;
        window = out.substr(0, out.find('\n'));
        // The server puts the pointer back in the middle when its last
        // client goes: it moves once the game is connected.
        xdo({"mousemove", "1279", "719"});
        return xdo({"windowfocus", "--sync", window}) == 0;
    }
    // A key (xdotool's name), then time for the game to take it in a frame of
    // its own.
    void key(const std::string& name, int times = 1)
    {
        for (int i = 0; i < times; i++) {
            xdo({"key", name});
            pause_ms(250);
        }
    }
    void type(const std::string& text)
    {
        xdo({"type", "--delay", "150", text});
        pause_ms(250);
    }
    bool read(XwdScreen* s) { return s->read(fb + "/Xvfb_screen0"); }
    // The screen once it holds still (two looks 200 ms apart agree), and, when
    // a change is awaited, once it no longer shows the last kept read-back; at
    // most the seconds given.
    XwdScreen settled(bool changed, int seconds = 10)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        XwdScreen prev, cur;
        bool have = false;
        while (std::chrono::steady_clock::now() < end) {
            pause_ms(200);
            if (!read(&cur)) continue;
            if (changed && !last.rgb.empty() && share_alike(cur, last) > 0.9999) {
                have = false;
                continue;
            }
            if (have && share_alike(prev, cur) > 0.9999) break;
            prev = cur;
            have = true;
        }
        return cur;
    }
    // Writes the read-back as <dir>/<name>.png, top row first.
    static void save_png(const std::string& dir, const std::string& name, const XwdScreen& s)
    {
        EXPECT_EQ(s.w, W) << name;
        if (s.w != W || s.h != H) return;
        std::vector<unsigned char> flipped(s.rgb.size());
        size_t row = (size_t)W * 3;
        for (int y = 0; y < H; y++) memcpy(&flipped[(size_t)y * row], &s.rgb[(size_t)(H - 1 - y) * row], row);
        img_write_png_rgb8((dir + "/" + name + ".png").c_str(), flipped.data(), W, H);
    }
    // The exit status once the game ends by itself (within 60 seconds; then
    // it is ended and -1 returned).
    int wait_exit()
    {
        for (int i = 0; i < 600 && pid > 0; i++) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            pause_ms(100);
        }
        return -1;
    }
    // Main menu "Quit" (item 8) by keys from a closed menu, then any key.
    int quit_from_closed_menu()
    {
        key("Escape");
        key("Down", 8);
        key("Return");
        pause_ms(300);
        key("space");
        return wait_exit();
    }
};

}  // namespace game_screen
