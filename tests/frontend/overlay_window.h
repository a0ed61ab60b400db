// A window of a test's own for drawing the 2D overlays (menus, console, head-up
// display) and reading them back: the projection for its size, no depth test,
// culling or lighting, and freshly built fonts.  The fonts and view options the
// test binary had are put back when it closes.
#pragma once
#include <GL/gl.h>

#include <cstdlib>

#include "base/gl/draw2d.h"
#include "base/gl/font.h"
#include "platform/kesp_window.h"

struct OverlayWindow {
    KespWindow* window = nullptr;
    ViewOptions saved_view = view_options;
    Font saved_fonts[3] = {font_main, font_numbers, font_numbers_condensed};
    double fov = 90;

    // false without a display (the caller skips).
    bool open(const char* title, int w, int h)
    {
        const char* d = getenv("DISPLAY");
        if (!d || !*d) return false;
        window = kesp_gl_window_open(title, w, h, 24, 0, 16, 0, 0);
        if (!window) return false;
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        view_options.window_width = w;
        view_options.window_height = h;
        view_options.field_of_view = &fov;
        view_set_projection((float)w, (float)h);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_LIGHTING);
        glClearColor(0, 0, 0, 1);
        // font_init frees what the fonts hold: keep the saved ones out of its way.
        font_main = font_numbers = font_numbers_condensed = Font{};
        font_init();
        return true;
    }
    void close()
    {
        if (!window) return;
        font_free(&font_main);
        font_free(&font_numbers);
        font_free(&font_numbers_condensed);
        font_main = saved_fonts[0];
        font_numbers = saved_fonts[1];
        font_numbers_condensed = saved_fonts[2];
        kesp_gl_window_close(window);
        window = nullptr;
        view_options = saved_view;
    }
    ~OverlayWindow() { close(); }
};
