// The game started with a windowed "config": the window has the configured
// size, the title view shows the title picture and the build text, and the
// settings written at exit hold every key.
#include "base/image/image.h"
#include "tests/frontend/test_config_keys.h"
#include "tests/test_env.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
// After gtest: the X headers define None, Status and the like as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

// The game's window read back from the X server.  libX11 is opened at run
// time so the tests need no X link of their own.
struct WindowShot {
    int found = 0;
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;  // rows top-down
    int at(int x, int y, int c) const { return rgb[((size_t)y * width + x) * 3 + c]; }
};

struct X11 {
    void* lib = dlopen("libX11.so.6", RTLD_NOW);
    Display* (*open)(const char*) = lib ? (Display * (*)(const char*)) dlsym(lib, "XOpenDisplay") : nullptr;
    int (*close)(Display*) = lib ? (int (*)(Display*))dlsym(lib, "XCloseDisplay") : nullptr;
    Status (*query_tree)(Display*, Window, Window*, Window*, Window**, unsigned*) =
        lib ? (Status(*)(Display*, Window, Window*, Window*, Window**, unsigned*))dlsym(lib, "XQueryTree") : nullptr;
    Status (*fetch_name)(Display*, Window, char**) =
        lib ? (Status(*)(Display*, Window, char**))dlsym(lib, "XFetchName") : nullptr;
    Status (*attributes)(Display*, Window, XWindowAttributes*) =
        lib ? (Status(*)(Display*, Window, XWindowAttributes*))dlsym(lib, "XGetWindowAttributes") : nullptr;
    XImage* (*get_image)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) =
        lib ? (XImage * (*)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int))
                  dlsym(lib, "XGetImage")
            : nullptr;
    int (*free)(void*) = lib ? (int (*)(void*))dlsym(lib, "XFree") : nullptr;
    typedef int (*ErrorHandler)(Display*, XErrorEvent*);
    ErrorHandler (*set_error_handler)(ErrorHandler) =
        lib ? (ErrorHandler(*)(ErrorHandler))dlsym(lib, "XSetErrorHandler") : nullptr;
    ~X11()
    {
        if (lib) dlclose(lib);
    }
    int ok() const
    {
        return open && close && query_tree && fetch_name && attributes && get_image && free && set_error_handler;
    }
};

Window find_named(X11& x, Display* d, Window w, const char* name)
{
    char* n = nullptr;
    if (x.fetch_name(d, w, &n) && n) {
        int same = strcmp(n, name) == 0;
        x.free(n);
        if (same) return w;
    }
    Window root, parent, *kids = nullptr;
    unsigned count = 0;
    if (!x.query_tree(d, w, &root, &parent, &kids, &count)) return 0;
    Window hit = 0;
    for (unsigned i = 0; i < count && !hit; i++) hit = find_named(x, d, kids[i], name);
    if (kids) x.free(kids);
    return hit;
}

int grab_window(const char* display, const char* name, WindowShot* shot)
{
    X11 x;
    if (!x.ok()) return 0;
    Display* d = x.open(display);
    if (!d) return 0;
    // The window may change size or go between the look at it and the read
    // (the game sizes it after opening it): the read then fails, and is tried
    // again, instead of Xlib's default handler ending the test.
    X11::ErrorHandler saved = x.set_error_handler([](Display*, XErrorEvent*) { return 0; });
    Window w = find_named(x, d, DefaultRootWindow(d), name);
    XWindowAttributes a;
    if (w && x.attributes(d, w, &a) && a.map_state == IsViewable) {
        XImage* im = x.get_image(d, w, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
        if (im && im->bits_per_pixel == 32) {
            shot->width = a.width;
            shot->height = a.height;
            shot->rgb.resize((size_t)a.width * a.height * 3);
            for (int y = 0; y < a.height; y++)
                for (int xx = 0; xx < a.width; xx++) {
                    unsigned long p = *(const unsigned*)(im->data + (size_t)y * im->bytes_per_line + xx * 4);
                    unsigned char* o = &shot->rgb[((size_t)y * a.width + xx) * 3];
                    o[0] = (unsigned char)((p & im->red_mask) >> 16);
                    o[1] = (unsigned char)((p & im->green_mask) >> 8);
                    o[2] = (unsigned char)(p & im->blue_mask);
                }
            shot->found = 1;
        }
        if (im) im->f.destroy_image(im);
    }
    x.close(d);
    x.set_error_handler(saved);
    return shot->found;
}

std::vector<std::string> keys_of(const std::string& text)
{
    std::vector<std::string> keys;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        keys.push_back(line.substr(0, line.find('=')));
        start = end + 1;
    }
    return keys;
}

}  // namespace

TEST(TitleView, WindowedConfigTitlePictureBuildTextAndSettingsAtExit)
{
    OwnXServer x;
    if (x.display.empty()) GTEST_SKIP() << "needs Xvfb";
    TestEnv env;
    write_file(env.home() + "/config", "video_mode=Windowed\nxres=720\nyres=540\nlaps=7\n");
    WindowShot shot;
    std::atomic<int> done{0};
    std::thread grabber([&] {
        // The first frames wait for the fonts and textures: grab until the
        // middle of the window is lit, or until the game is about to be ended.
        for (int tries = 0; tries < 26 && !done; tries++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            WindowShot s;
            if (tries < 4 || !grab_window(x.display.c_str(), "Skidmoor", &s)) continue;
            shot = s;
            if (s.at(s.width / 2, s.height / 2, 0) + s.at(s.width / 2, s.height / 2, 2) > 60) return;
        }
    });
    std::string out, err;
    int status = run_program({SK_GAME_EXE, "--nosound"},
                             {"SK_HOME=" SK_GAME_DIR, "HOME=" + env.root.path, "XDG_DATA_HOME=" + env.root.path + "/xdg",
                              "KESP_LOGFILE=" + env.log(), "SK_NO_MESSAGE_BOX=1", "SDL_AUDIODRIVER=dummy",
                              "DISPLAY=" + x.display},
                             &out, &err, 120, 7000);
    done = 1;
    grabber.join();
    EXPECT_EQ(status, 0) << err;

    ASSERT_TRUE(shot.found) << "no window named Skidmoor";
    EXPECT_EQ(shot.width, 720);
    EXPECT_EQ(shot.height, 540);
    if (const char* keep = getenv("SK_TITLE_SHOT")) {
        // For looking at it: PNG rows bottom-up as the writer takes them.
        std::vector<unsigned char> flipped(shot.rgb.size());
        size_t row = (size_t)shot.width * 3;
        for (int y = 0; y < shot.height; y++)
            memcpy(&flipped[(size_t)y * row], &shot.rgb[(size_t)(shot.height - 1 - y) * row], row);
        img_write_png_rgb8(keep, flipped.data(), shot.width, shot.height);
    }
    if (shot.width == 720 && shot.height == 540) {
        // The title picture: a centred square half the window high (225..495
        // across, 135..405 down), under the main menu's backdrop; its buttons
        // run down the left 255 pixels.  Right of the square only the
        // backdrop shows: black under 20% grey at half cover.
        long inside = 0, lit_inside = 0, off_backdrop = 0;
        for (int y = 0; y < 540; y++)
            for (int x = 0; x < 720; x++) {
                int sum = shot.at(x, y, 0) + shot.at(x, y, 1) + shot.at(x, y, 2);
                if (x >= 260 && x < 490 && y >= 140 && y < 400) {
                    inside++;
                    lit_inside += sum > 100;
                } else if (x >= 500 && y < 500) {
                    for (int c = 0; c < 3; c++) off_backdrop += abs(shot.at(x, y, c) - 26) > 3;
                }
            }
        EXPECT_GT(lit_inside, inside / 4) << "no title picture";
        // A picture, not a flat quad: many colours inside the square.
        std::vector<int> seen;
        for (int y = 140; y < 400 && seen.size() < 64; y += 3)
            for (int x = 260; x < 490 && seen.size() < 64; x += 3) {
                int c = shot.at(x, y, 0) << 16 | shot.at(x, y, 1) << 8 | shot.at(x, y, 2);
                if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
            }
        EXPECT_GE(seen.size(), 64u) << "the title square is flat";
        EXPECT_EQ(off_backdrop, 0);
        // The main menu's first button, selected: a light box at the top left.
        EXPECT_GT(shot.at(200, 68, 0) + shot.at(200, 68, 1) + shot.at(200, 68, 2), 3 * 180) << "no main menu";
        // The build text: grey, in the bottom-right corner, 1/32 of the
        // window high (about 17 pixels), ending at the right edge (right of
        // the notice centred along the bottom).
        int grey = 0, right_most = -1, top_most = 540;
        for (int y = 500; y < 540; y++)
            for (int x = 600; x < 720; x++) {
                int r = shot.at(x, y, 0), g = shot.at(x, y, 1), b = shot.at(x, y, 2);
                if (r > 120 && abs(r - g) < 8 && abs(g - b) < 8) {
                    grey++;
                    right_most = std::max(right_most, x);
                    top_most = std::min(top_most, y);
                }
            }
        EXPECT_GT(grey, 50) << "no build text";
        EXPECT_GT(right_most, 700);
        EXPECT_GE(top_most, 540 - 20);
    }

    // The settings written at exit: every key, the window size kept.
    std::string config = read_file(env.home() + "/config");
    EXPECT_EQ(keys_of(config), complete_config_keys());
    EXPECT_EQ(config.rfind("xres=720\nyres=540\n", 0), 0u) << config.substr(0, 200);
    EXPECT_NE(config.find("\nlaps=7.000000\n"), std::string::npos);
    EXPECT_NE(config.find("\nvideo_mode=Windowed\n"), std::string::npos);
}
