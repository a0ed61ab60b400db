// A small game window with its compatibility OpenGL context for the GL tests,
// opened and closed the way the game does it; the tests skip themselves when
// no display is there.
#pragma once
#include "platform/kesp_window.h"

struct TestGlContext {
    KespWindow* window = nullptr;
    bool open()
    {
        window = kesp_gl_window_open("Skidmoor GL test", 64, 64, 24, 0, 16, 0, 0);
        return window != nullptr;
    }
    TestGlContext() = default;
    TestGlContext(const TestGlContext&) = delete;
    TestGlContext& operator=(const TestGlContext&) = delete;
    ~TestGlContext() { kesp_gl_window_close(window); }
};

#define NEED_GL(ctx) \
    if (!(ctx).open()) GTEST_SKIP() << "no OpenGL display"
