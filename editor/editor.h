// The track editor: its view, its input and its per-tick step.
#pragma once

struct KespWindow;
struct Terrain;

extern int editor_enabled;

// Starts the editor on a loaded track's terrain, and stops it.
void editor_init(KespWindow* window, Terrain* terrain);
void editor_free();

void editor_render();
void editor_step();
int editor_handle_event(int code, int pressed);
