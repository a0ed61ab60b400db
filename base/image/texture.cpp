// Texture manager.  (Not built yet.)
#include "base/image/texture.h"

unsigned tex_load(const char*) { return 0; }
