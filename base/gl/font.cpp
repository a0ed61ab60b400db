// Bitmap fonts.  (Not built yet.)
#include "base/gl/font.h"

int font_init() { return 0; }
void font_draw_centered_shadowed(const char*, float, float, float, float, float, float) {}
