// What the benchmarks of the 2D overlays (head-up display, menus, console)
// share: a window of their own on the generated data, its projection and
// the game's fonts.
#pragma once
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/files/fs.h"
#include "base/gl/draw2d.h"
#include "base/gl/font.h"
#include "base/gl/glcaps.h"
#include "bench/bench_files.h"
#include "platform/kesp_window.h"

// The window, or null (with a line on standard error) without a display.
inline KespWindow* bench_overlay_window(const char* title, int width, int height)
{
    std::string game_dir = bench_game_dir();
    setenv("SK_HOME", game_dir.c_str(), 1);
    fs_reset();
    KespWindow* window = kesp_gl_window_open(title, width, height, 24, 0, 16, 0, 0);
    if (!window) {
        fprintf(stderr, "no window (run under Xvfb)\n");
        return nullptr;
    }
    gl_ext_init();
    view_options.window_width = width;
    view_options.window_height = height;
    view_set_projection((float)width, (float)height);
    glDisable(GL_DEPTH_TEST);
    if (!font_init()) fprintf(stderr, "no font: the texts are not drawn\n");
    return window;
}
