// Track editor.  (Not built yet.)
#include "editor/editor.h"

int editor_enabled = 0;

void editor_init(KespWindow*, Terrain*) {}
void editor_free() {}

void editor_render() {}
void editor_step() {}
int editor_handle_event(int, int) { return 0; }
