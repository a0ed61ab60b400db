// The window with its OpenGL context, the frame lock and the display modes.
// Opened once by the front end at start-up and closed at shutdown.
#pragma once
// The clock and delay lived here once; their callers still come through this header.
#include "platform/kesp_time.h"

struct KespWindow;

struct KespFrame {
    void* pixels;  // always null for an OpenGL window
    int width;     // client size in pixels
    int height;
    int reserved0;
    int reserved1;
};

struct KespDisplayMode {
    int width;   // pixels; 0 ends a list
    int height;  // pixels
    int bits;    // bits per pixel: 8, 15, 16, 24 or 32
};

enum {
    KESP_WINDOW_FULLSCREEN = 0x200,
};

// Opens the window and makes its OpenGL context current on the calling thread.
// flags: colour-depth bits in the low byte (16, 24; 32 means 24; 0 any) |
// KESP_WINDOW_FULLSCREEN; width, height in pixels, 0 for the desktop size; the
// other buffers' sizes in bits (accum_bits for all four channels together).
// Returns null on failure, the reason logged and written to standard error.
KespWindow* kesp_gl_window_open(const char* title, int width, int height, int flags, int alpha_bits,
                                int depth_bits, int stencil_bits, int accum_bits);
// Deletes the context, closes the input devices and the window; null is ignored.
void kesp_gl_window_close(KespWindow* w);
// Takes the frame lock for drawing; the frame gives the client size.  Null (and
// no lock) when there is no context, the window is hidden or minimised, or a mode
// switch is under way.
KespFrame* kesp_frame_begin(KespWindow* w);
// Swaps the buffers and lets go of the frame lock.  Returns 1, or 0 without a
// window or context.
int kesp_frame_end(KespWindow* w);
// Asks for fullscreen (flags & KESP_WINDOW_FULLSCREEN) in the smallest listed
// mode of at least width x height (else the desktop's), or for a window of that
// client size; width or height 0 for the desktop size, 0..65535 each.  Carried
// out when the messages are next pumped.  Returns 1.
int kesp_window_set_mode(KespWindow* w, int width, int height, int flags);
// The display's modes, the desktop mode first, ended by a row of zeros; built on
// the first call.  Only the zero row when the display cannot be asked.
const KespDisplayMode* kesp_display_modes();
// The SDL_Window behind w, or null.
void* kesp_window_handle(KespWindow* w);
// Handles the window's pending messages on the calling thread (the game thread);
// with the message thread it only yields.  Null is ignored.
void kesp_pump_messages(KespWindow* w);

// The OpenGL entry point of that name, or null.
void* kesp_gl_proc_address(const char* name);
