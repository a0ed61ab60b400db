// The window with its OpenGL context, the frame lock, display modes, and the
// millisecond clock and delay the game loop paces itself with.  Opened once by
// the front end at start-up and closed at shutdown.
#pragma once

struct KespWindow;

struct KespFrame {
    void* pixels;  // always null for an OpenGL window
    int width;
    int height;
    int reserved0;
    int reserved1;
};

struct KespDisplayMode {
    int width;
    int height;
    int bits;
};

enum {
    KESP_WINDOW_FULLSCREEN = 0x200,
};

KespWindow* kesp_gl_window_open(const char* title, int width, int height, int flags, int alpha_bits,
                                int depth_bits, int stencil_bits, int accum_bits);
void kesp_gl_window_close(KespWindow* w);
KespFrame* kesp_frame_begin(KespWindow* w);
int kesp_frame_end(KespWindow* w);
int kesp_window_set_mode(KespWindow* w, int width, int height, int flags);
const KespDisplayMode* kesp_display_modes();
void* kesp_window_handle(KespWindow* w);
void kesp_pump_messages(KespWindow* w);

int kesp_time(int* seconds, int* microseconds);
void kesp_delay(int seconds, int microseconds);
// The same clock as one double in seconds (convenience for the game loop).
double kesp_time_seconds();
// The OpenGL entry point of that name, or null.
void* kesp_gl_proc_address(const char* name);
