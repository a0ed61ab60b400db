// Font atlases.  (Not made yet.)
#include "tools/datagen/datagen.h"

int gen_fonts(DataOut*) { return 1; }
