// The number-plate painter the texture manager calls for tex_from_text.  The
// font module provides the real one; the weak stand-in here paints nothing.
#pragma once

// Paints text in the digit font into an RGBA buffer of w x h, blended with (r, g, b, a).
void font_render_plate_number(unsigned char* pixels, int w, int h, float r, float g, float b, float a,
                              const char* text);
