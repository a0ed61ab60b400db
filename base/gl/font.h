// Bitmap fonts cut out of atlas images: the main font every on-screen text is
// drawn with, and the two digit fonts that paint rider numbers into
// number-plate textures.  font_init runs once after the GL context.
#pragma once

struct Font {
    unsigned texture;        // GL texture name, 0 when none
    unsigned char* pixels;   // RGBA with its mip chain, or null
    int width, height;       // atlas size in pixels
    float glyph[256][4];     // left, top, right, bottom in texture coordinates
    float advance[256];      // width in units of the text height
};

extern Font font_main, font_numbers, font_numbers_condensed;

// Builds the three fonts from "@font.png", "@numbers.png" and
// "@numbers-condensed.png" and uploads the main font.  1 when the main font
// has a texture.
int font_init();
// Loads the named atlas and cuts it into the characters of `chars` in cell
// order.  1 when the image loaded.
int font_build(Font* font, const char* name, const char* chars);
// The same from RGBA pixels already in memory: `pixels` is a block sized for
// the whole mip chain of width x height (level 0 filled) and is taken over by
// the font.
void font_build_from_pixels(Font* font, unsigned char* pixels, int width, int height, const char* chars);
// Uploads a font's pixels as a texture with their mip levels and frees them.
void font_upload(Font* font);
// Frees a font's texture and pixels and clears it.
void font_free(Font* font);

// Width in units of the text's last line with the main font.
float font_text_width(const char* text);
void font_draw_text(float r, float g, float b, float a, const char* text);
// Texts drawn between these go out together in one draw at the end, placed
// where each call's modelview put it and over whatever else was drawn between
// (a table of many short texts costs one draw, not one per text).  Nestable.
void font_batch_begin();
void font_batch_end();
void font_draw_white(const char* text);
void font_draw_shadowed(float r, float g, float b, float a, const char* text);
void font_draw_shadowed_white(const char* text);
void font_draw_centered(float r, float g, float b, float a, float x0, float x1, const char* text);
void font_draw_centered_shadowed(float r, float g, float b, float a, float x0, float x1, const char* text);
void font_draw_right_shadowed(float r, float g, float b, float a, float x, const char* text);

// Paints the text with the digit fonts, centred, into an RGBA buffer of W x H.
void font_render_plate_number(unsigned char* pixels, int width, int height, float r, float g, float b, float a,
                              const char* text);
// A number-plate texture: the text painted in white on a clear w x h picture
// (TEX_REPEAT may be or'ed into either side), edges of every mip level kept
// clear.  0 when a side is not 1..the image side limit.
unsigned tex_from_text(const char* text, int w, int h);
