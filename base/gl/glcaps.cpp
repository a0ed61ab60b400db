// OpenGL capabilities and shader programs.  (Not built yet.)
#include "base/gl/glcaps.h"

GlCaps gl_caps;

void gl_ext_init() {}
int shader_init() { return 0; }
