// The track as a POV-Ray scene description.  (Not built yet: "p" writes
// nothing.)
#include "editor/editor.h"

int editor_pov_export() { return 1; }
void editor_pov_identifier(VFile*, const char*) {}
