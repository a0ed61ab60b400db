// What the platform library's own modules see of the window record.  Nothing
// outside platform/ includes this.
#pragma once
#include "platform/kesp_window.h"

struct SDL_Window;
struct KespInputState;

// The SDL window behind a KespWindow (null before it exists).
SDL_Window* kesp_window_sdl(KespWindow* w);
// The input state (event queue, devices, axis names) that the input module keeps
// for this window.
KespInputState* kesp_window_input(KespWindow* w);
