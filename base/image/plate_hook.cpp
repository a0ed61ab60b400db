// Stand-in for the font module's plate painter: a plate stays blank, as with an
// empty digit font.  The font module's definition replaces this one.
#include "base/image/plate_hook.h"

__attribute__((weak)) void font_render_plate_number(unsigned char*, int, int, float, float, float, float,
                                                    const char*)
{
}
