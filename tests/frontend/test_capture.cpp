// Screenshots and video capture, read back from a window of our own: the
// screenshot numbering over the data files, the picture the right way up, the
// PPM frames on standard output and a reader that goes away.
#include <GL/gl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/files/fs.h"
#include "base/gl/draw2d.h"
#include "base/image/image.h"
#include "base/util/console.h"
#include "frontend/capture.h"
#include "platform/kesp_log.h"
#include "platform/kesp_window.h"
#include "tests/test_env.h"

namespace {

const unsigned char TOP[3] = {230, 20, 30};      // the top half
const unsigned char BOTTOM[3] = {20, 40, 200};   // the bottom half
const unsigned char CORNER[3] = {10, 220, 40};   // the top left corner

// A window of w x h with a picture that is wrong turned over or mirrored: a
// red top half with a green top left corner over a blue bottom half.
struct CaptureWindow : ::testing::Test {
    TestEnv env;
    KespWindow* window = nullptr;
    ViewOptions saved_view = view_options;
    int w = 0, h = 0;

    void open_window(int width, int height)
    {
        w = width;
        h = height;
        window = kesp_gl_window_open("Skidmoor capture test", w, h, 24, 0, 16, 0, 0);
        if (!window) GTEST_SKIP() << "no OpenGL display";
        view_options.window_width = w;
        view_options.window_height = h;
        // The reader must not count on the game's tight packing.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glEnable(GL_SCISSOR_TEST);
        fill(0, 0, w, h / 2, BOTTOM);
        fill(0, h / 2, w, h - h / 2, TOP);
        fill(0, h - h / 4, w / 4, h / 4, CORNER);
        glDisable(GL_SCISSOR_TEST);
        glFinish();
    }
    static void fill(int x, int y, int fw, int fh, const unsigned char* c)
    {
        glScissor(x, y, fw, fh);
        glClearColor(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // The colour drawn at (x, y), counted from the top left.
    const unsigned char* expected(int x, int y) const
    {
        if (y < h / 4 && x < w / 4) return CORNER;
        return y < h - h / 2 ? TOP : BOTTOM;
    }
    // Compares rows top first, 3 bytes a pixel, with the picture drawn.
    void expect_picture(const unsigned char* rgb) const
    {
        int wrong = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const unsigned char* p = rgb + ((size_t)y * w + x) * 3;
                const unsigned char* e = expected(x, y);
                if (p[0] != e[0] || p[1] != e[1] || p[2] != e[2]) wrong++;
            }
        EXPECT_EQ(wrong, 0);
    }

    void SetUp() override
    {
        fs_reset();
        screenshot_counter = 0;
        message_log_clear();
    }
    void TearDown() override
    {
        view_options = saved_view;
        if (window) kesp_gl_window_close(window);
        screenshot_counter = 0;
        record_video = 0;
        fs_reset();
    }
};

// Runs fn with standard output sent to fd.
template <typename F>
void with_stdout(int fd, F fn)
{
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    fn();
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
}

}  // namespace

TEST_F(CaptureWindow, ScreenshotsNumberOnFromTheDataFilesAndStandUpright)
{
    open_window(101, 60);  // an odd width: rows of 303 bytes
    if (!window) return;
    write_file(env.data() + "/screenshot007.png", "x");
    write_file(env.data() + "/screenshot012.ppm", "x");
    write_file(env.data() + "/screenshots.txt", "x");  // no number
    write_file(env.data() + "/myscreenshot999.png", "x");  // not at the start
    write_file(env.data() + "/screenshot99999999999.png", "x");  // past any counter

    screenshot_save();
    EXPECT_STREQ(message_log_line(0), "Saved \"screenshot013.png\"");
    screenshot_save();
    EXPECT_STREQ(message_log_line(0), "Saved \"screenshot014.png\"");
    EXPECT_EQ(screenshot_counter, 15);

    MipImage* p = nullptr;
    int pw = 0, ph = 0, bpp = 0;
    std::string path = env.home() + "/screenshot013.png";
    ASSERT_EQ(img_read_png(path.c_str(), &p, &pw, &ph, &bpp), 1);
    EXPECT_EQ(pw, w);
    EXPECT_EQ(ph, h);
    ASSERT_EQ(bpp, 3);
    expect_picture(p);
    free(p);
    EXPECT_TRUE(file_exists(env.home() + "/screenshot014.png"));
}

TEST_F(CaptureWindow, TheFirstScreenshotIsOne)
{
    open_window(64, 48);
    if (!window) return;
    screenshot_save();
    EXPECT_STREQ(message_log_line(0), "Saved \"screenshot001.png\"");
    EXPECT_TRUE(file_exists(env.home() + "/screenshot001.png"));
}

TEST_F(CaptureWindow, AScreenshotThatCannotBeWrittenSaysNothing)
{
    open_window(64, 48);
    if (!window) return;
    // Files where the home and the data folder should be: a screenshot goes
    // to the first folder that takes it, and neither does.
    write_file(env.home(), "not a folder");
    rmdir(env.data().c_str());
    write_file(env.data(), "not a folder");
    fs_reset();
    screenshot_save();
    EXPECT_STREQ(message_log_line(0), "");
}

TEST_F(CaptureWindow, AVideoFrameIsAPpmPictureTopRowFirst)
{
    open_window(640, 480);
    if (!window) return;
    record_video = 1;
    std::string path = env.root.file("frames.ppm");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    with_stdout(fd, [] {
        capture_video_frame();
        capture_video_frame();
    });
    close(fd);
    EXPECT_EQ(record_video, 1);

    std::string bytes = read_file(path);
    const std::string header = "P6\n640 480\n255\n";
    const size_t frame = header.size() + 921600;
    ASSERT_EQ(header.size(), 15u);
    ASSERT_EQ(bytes.size(), 2 * frame);
    for (size_t at : {(size_t)0, frame}) {
        EXPECT_EQ(bytes.compare(at, header.size(), header), 0);
        expect_picture((const unsigned char*)bytes.data() + at + header.size());
    }
}

TEST_F(CaptureWindow, AReaderThatGoesAwayStopsTheVideo)
{
    open_window(640, 480);
    if (!window) return;
    kesp_log_reset();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    void (*saved)(int) = signal(SIGPIPE, SIG_IGN);
    record_video = 1;
    with_stdout(fds[1], [] { capture_video_frame(); });
    signal(SIGPIPE, saved);
    close(fds[1]);
    EXPECT_EQ(record_video, 0);
    kesp_log_close();
    EXPECT_NE(read_file(env.log()).find("Video capture stopped"), std::string::npos);
    kesp_log_reset();
}
