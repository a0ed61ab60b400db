// What the platform library's own modules (and its tests) see of the window
// record and of the display-mode code.  Nothing outside platform/ includes this.
#pragma once
#include "platform/kesp_window.h"

struct SDL_Window;
struct KespInputState;

// The SDL window behind a KespWindow (null before it exists).
SDL_Window* kesp_window_sdl(KespWindow* w);
// The input state (event queue, devices, axis names) that the input module keeps
// for this window.
KespInputState* kesp_window_input(KespWindow* w);

// One mode as the display driver reports it, refresh rate included.
struct KespDriverMode {
    int width;
    int height;
    int bits;
    int refresh;
};

// Builds a display-mode list into out (room for count + 2 rows): the desktop mode
// first when its depth is usable, then the driver's modes in order without
// repeats of the same size and depth, then a row of zeros.  Logs every mode
// looked at.  registry may be null.  Returns the number of rows kept.
int kesp_display_modes_fill(KespDisplayMode* out, const KespDriverMode* registry, const KespDriverMode* modes,
                            int count);
// The fullscreen size for a request of width x height: the listed mode at least
// that large with the smallest width + height (the first on a tie), else the
// desktop size.
void kesp_display_pick(const KespDisplayMode* list, int width, int height, int desktop_width, int desktop_height,
                       int* out_width, int* out_height);

// Sets or clears the busy flag under the frame lock; frames are refused while
// it is set.
void kesp_window_set_busy(KespWindow* w, int on);
// Forgets the window options so that the next open reads KESP_OPTIONS again
// (for tests; the game reads them once per process).
void kesp_window_options_reset();
