// Head-up display textures and the title picture.  (Not made yet.)
#include "tools/datagen/datagen.h"

int gen_textures(DataOut*) { return 1; }
