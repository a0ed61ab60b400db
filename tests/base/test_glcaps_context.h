// A hidden SDL window with a compatibility OpenGL context for the GL tests;
// the tests skip themselves when no display is there.
#pragma once
#include <SDL.h>

struct TestGlContext {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool open()
    {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        window = SDL_CreateWindow("test", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) return false;
        context = SDL_GL_CreateContext(window);
        return context != nullptr;
    }
    ~TestGlContext()
    {
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

#define NEED_GL(ctx) \
    if (!(ctx).open()) GTEST_SKIP() << "no OpenGL display"
