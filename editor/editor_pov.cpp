// The track as a POV-Ray scene description.  (Not built yet: "p" writes
// nothing.)
#include "editor/editor.h"

void editor_pov_export() {}
