// The editor's input: keys and clicks on the map and on the tool panel.  (Not
// built yet: the editor takes no event.)
#include "editor/editor.h"

int editor_handle_event(int, int) { return 0; }
void editor_panel_click(int) {}
void editor_step() {}
void editor_save() {}
