// The track editor: its view, its input and its per-tick step.
#pragma once

extern int editor_enabled;

void editor_render();
void editor_step();
int editor_handle_event(int code, int pressed);
