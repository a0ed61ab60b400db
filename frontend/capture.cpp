// Screenshots and capture: numbered PNG screenshots in the home folder, PPM
// video frames on standard output and the read-back sound of a recording.
#include "frontend/capture.h"

#include <GL/gl.h>
#include <errno.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/files/fs.h"
#include "base/files/vfile.h"
#include "base/gl/draw2d.h"
#include "base/image/image.h"
#include "base/util/console.h"
#include "frontend/game.h"
#include "platform/kesp_audio.h"
#include "platform/kesp_log.h"

int record_video = 0;
int screenshot_counter = 0;
int screenshot_requested = 0;

namespace {

// The largest window we read back; anything bigger is a broken size.
const int MAX_SIDE = 32768;

// The whole window, bottom row first, 3 bytes a pixel, into a malloc'ed
// buffer of w x h x 3 bytes; null (nothing read) without memory or a window.
unsigned char* read_window(int* w, int* h)
{
    *w = view_options.window_width;
    *h = view_options.window_height;
    if (*w <= 0 || *h <= 0 || *w > MAX_SIDE || *h > MAX_SIDE) return nullptr;
    unsigned char* pixels = (unsigned char*)malloc((size_t)*w * *h * 3);
    if (!pixels) return nullptr;
    // Rows packed tight, whatever the width: the buffer has no padding.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, *w, *h, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    return pixels;
}

// The number of an index name "screenshot<digits>...", or -1.  Numbers too
// big for the counter do not count.
long long screenshot_number(const char* name)
{
    const char prefix[] = "screenshot";
    if (strncmp(name, prefix, sizeof prefix - 1) != 0) return -1;
    const char* p = name + sizeof prefix - 1;
    if (*p < '0' || *p > '9') return -1;
    long long n = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        n = n * 10 + (*p - '0');
        if (n > INT_MAX - 2) return -1;
    }
    return n;
}

// The number of this screenshot; moves the counter on.
int next_screenshot_number()
{
    if (screenshot_counter > 0) {
        int n = screenshot_counter;
        if (screenshot_counter < INT_MAX) screenshot_counter++;
        return n;
    }
    long long largest = 0;
    for (const char* const* name = fs_index_names(); *name; name++) {
        long long n = screenshot_number(*name);
        if (n > largest) largest = n;
    }
    screenshot_counter = (int)(largest + 2);
    return (int)(largest + 1);
}

// Writes all of bytes to standard output; 0 with errno set when it fails.
int write_stdout(const unsigned char* bytes, size_t size)
{
    while (size > 0) {
        ssize_t n = write(STDOUT_FILENO, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        if (n == 0) {
            errno = EIO;
            return 0;
        }
        bytes += n;
        size -= (size_t)n;
    }
    return 1;
}

}  // namespace

void screenshot_save()
{
    int w, h;
    unsigned char* pixels = read_window(&w, &h);
    if (!pixels) return;
    int n = next_screenshot_number();
    char name[64];
    snprintf(name, sizeof name, "@screenshot%03d.png", n);
    if (img_write_png_rgb8(name, pixels, w, h)) console_printf("Saved \"screenshot%03d.png\"", n);
    free(pixels);
}

void capture_video_frame()
{
    if (!record_video) return;
    int w, h;
    unsigned char* pixels = read_window(&w, &h);
    if (!pixels) return;
    char header[48];
    int header_size = snprintf(header, sizeof header, "P6\n%d %d\n255\n", w, h);
    size_t row = (size_t)w * 3, size = (size_t)header_size + row * h;
    unsigned char* frame = (unsigned char*)malloc(size);
    if (!frame) {
        free(pixels);
        return;
    }
    memcpy(frame, header, (size_t)header_size);
    // glReadPixels gives the bottom row first; the picture starts at the top.
    for (int y = 0; y < h; y++) memcpy(frame + header_size + row * y, pixels + row * (h - 1 - y), row);
    free(pixels);
    // Text printed through stdio goes out before the frame, not into it.
    fflush(stdout);
    if (!write_stdout(frame, size)) {
        int error = errno;
        record_video = 0;
        kesp_log("Video capture stopped: standard output cannot be written (%s)\n", strerror(error));
    }
    free(frame);
}

void capture_audio_tick(VFile* out)
{
    if (!game_audio) return;
    unsigned char* block = kesp_audio_read(game_audio);
    if (block) vfile_write(out, block, CAPTURE_AUDIO_FRAMES * 2);
}
