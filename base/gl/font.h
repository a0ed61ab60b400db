// Bitmap fonts built from image atlases, and the number plates.
#pragma once

int font_init();
void font_draw_centered_shadowed(const char* text, float x0, float x1, float r, float g, float b, float a);
