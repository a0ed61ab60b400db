// Bitmap fonts cut out of atlas images, their text layout and drawing, and the
// number plates painted with the digit fonts.
#include "base/gl/font.h"

#include "base/image/image.h"
#include "base/image/texture.h"
#include "base/util/util.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

// Cuts atlas images into glyph tables, draws text from them as quads one unit high, and paints
// digits on the CPU into number-plate pictures. Building finds the cells by marker pixels and
// makes the mip chain; uploading then trades a font's pixels for a texture. Screen text needs that
// texture, plates need the pixels. Measuring, direct drawing and batching share one layout walk,
// so they agree on positions; batched quads collect in file-level state until the outermost
// font_batch_end.
Font font_main, font_numbers, font_numbers_condensed;

static void font_clear(Font* f)
{
    f->texture = 0;
    f->pixels = nullptr;
    f->width = f->height = 0;
    memset(f->glyph, 0, sizeof f->glyph);
    // Characters the atlas does not supply keep this width, so they still move the pen in screen
    // text.
    for (float& a : f->advance) a = 2.0f / 3.0f;
}

void font_free(Font* f)
{
    if (f->texture) glDeleteTextures(1, &f->texture);
    free(f->pixels);
    font_clear(f);
}

// ---------------------------------------------------------------- atlas

struct Atlas {
    unsigned char* p;
    int w, h;
    // The RGBA value of the atlas's top-left pixel. The same value in column 0 starts a row of
    // cells, and along a row's top line it starts a cell.
    unsigned char marker[4];
};

static int is_marker(const Atlas* a, int x, int y)
{
    return memcmp(a->p + ((size_t)y * a->w + x) * 4, a->marker, 4) == 0;
}

static int next_marker_x(const Atlas* a, int y, int after)
{
    for (int x = after + 1; x < a->w; x++)
        if (is_marker(a, x, y)) return x;
    return a->w;
}

static int next_marker_y(const Atlas* a, int after)
{
    for (int y = after + 1; y < a->h; y++)
        if (is_marker(a, 0, y)) return y;
    return a->h;
}

void font_build_from_pixels(Font* font, unsigned char* pixels, int width, int height, const char* chars)
{
    // The font must be zeroed or built before, since its old pixels are freed here. The new block
    // must not be that same memory; it is owned from here on, even when the size is rejected.
    free(font->pixels);
    font_clear(font);
    if (!pixels || width < 1 || height < 1) {
        free(pixels);
        return;
    }
    Atlas a = {pixels, width, height, {pixels[0], pixels[1], pixels[2], pixels[3]}};
    int y0 = 0, y1 = next_marker_y(&a, 0);
    int x0 = 0, x1 = next_marker_x(&a, 0, 0);
    for (const unsigned char* s = (const unsigned char*)chars; *s; s++) {
        // No marker is left to close a cell, so the strip after the last one is skipped and the
        // next row begins. In a 32-pixel row with markers at 0, 10 and 20 the cells are 0-10 and
        // 10-20. Characters beyond the last row start again at the first.
        if (x1 >= width) {
            y0 = y1 >= height ? 0 : y1;
            x0 = 0;
            x1 = next_marker_x(&a, y0, 0);
            y1 = next_marker_y(&a, y0);
        }
        float* g = font->glyph[*s];
        g[0] = (float)x0 / width;
        g[1] = (float)y0 / height;
        g[2] = (float)x1 / width;
        g[3] = (float)y1 / height;
        // Text is one unit high, so a cell 10 wide and 16 high advances the pen by 0.625.
        font->advance[*s] = (float)(x1 - x0) / (float)(y1 - y0);
        x0 = x1;
        x1 = next_marker_x(&a, y0, x0);
    }
    // The main font's list starts at '!', so the space has no cell and borrows the dash's width.
    font->advance[(unsigned char)' '] = font->advance[(unsigned char)'-'];

    // Blank the markers of every cell-row top row; the rows are found first,
    // since blanking column 0 removes what marks them.
    int* rows = (int*)xmalloc(sizeof(int) * (size_t)height);
    int nrows = 0;
    rows[nrows++] = 0;
    for (int y = 1; y < height; y++)
        if (is_marker(&a, 0, y)) rows[nrows++] = y;
    // Clear but white, so filtering at a glyph's edge does not mix in a dark colour.
    static const unsigned char blank[4] = {255, 255, 255, 0};
    for (int i = 0; i < nrows; i++)
        for (int x = 0; x < width; x++) {
            if (x == 0 && rows[i] == 0) continue;
            if (is_marker(&a, x, rows[i])) memcpy(pixels + ((size_t)rows[i] * width + x) * 4, blank, 4);
        }
    memcpy(pixels, blank, 4);
    free(rows);
    // Only after the blanking, or the marker colour would be averaged into the smaller levels.
    img_mip_chain_rgba(pixels, width, height);
    font->pixels = pixels;
    font->width = width;
    font->height = height;
}

int font_build(Font* font, const char* name, const char* chars)
{
    free(font->pixels);
    font_clear(font);
    unsigned char* level0 = nullptr;
    int w = 0, h = 0;
    if (!img_load_rgba(name, &level0, &w, &h) || !level0 || w < 1 || h < 1) {
        free(level0);
        return 0;
    }
    // The reader may hand back level 0 alone; the font keeps a whole chain.
    unsigned char* block = (unsigned char*)xmalloc(img_mip_chain_bytes(w, h, 4));
    memcpy(block, level0, (size_t)w * h * 4);
    free(level0);
    font_build_from_pixels(font, block, w, h, chars);
    return 1;
}

void font_upload(Font* font)
{
    if (!font->pixels) return;
    font->texture = tex_upload_flags(font->pixels, font->width, font->height, 4);
    free(font->pixels);
    font->pixels = nullptr;
}

int font_init()
{
    char chars[0x7f - 0x21 + 1];
    for (int c = 0x21; c <= 0x7e; c++) chars[c - 0x21] = (char)c;
    chars[0x7f - 0x21] = 0;
    font_build(&font_main, "@font.png", chars);
    font_upload(&font_main);
    // The digit fonts are not uploaded: that would free the pixels font_render_plate_number copies
    // from.
    font_build(&font_numbers, "@numbers.png", "0123456789");
    font_build(&font_numbers_condensed, "@numbers-condensed.png", "0123456789");
    return font_main.texture != 0;
}

// ---------------------------------------------------------------- layout

// Walks the text as the layout rules say, handing each drawn character's
// quad to emit (when given); returns the pen x at the end.
static float layout(const char* text, void (*emit)(const float* glyph, float x, float y, float w))
{
    const Font* f = &font_main;
    float space = f->advance[(unsigned char)' '];
    float tab = 8 * space;
    float x = 0, y = 0;
    for (const unsigned char* s = (const unsigned char*)(text ? text : ""); *s; s++) {
        unsigned char c = *s;
        if (c == '\t') {
            // Goes to the next multiple of 8 spaces, even from a stop: with stops every 4 units, x
            // = 3 moves to 4 and x = 4 to 8.
            if (tab > 0) x = (floorf(x / tab) + 1) * tab;
        } else if (c == '\n') {
            x = 0;
            y -= 1;
        } else if (c == '\r') {
            x = 0;
        } else if (c == ' ') {
            x += space;
        } else {
            if (emit) emit(f->glyph[c], x, y, f->advance[c]);
            x += f->advance[c];
        }
    }
    // Only the last line counts, so a text ending in a newline measures 0, and centred or
    // right-aligned text is placed by its last line.
    return x;
}

float font_text_width(const char* text) { return layout(text, nullptr); }

static void emit_quad(const float* g, float x, float y, float w)
{
    // Texture rows run downward and units upward, so the glyph's bottom, g[3], goes with the lower
    // edge y.
    glTexCoord2f(g[0], g[3]);
    glVertex3f(x, y, 0);
    glTexCoord2f(g[2], g[3]);
    glVertex3f(x + w, y, 0);
    glTexCoord2f(g[2], g[1]);
    glVertex3f(x + w, y + 1, 0);
    glTexCoord2f(g[0], g[1]);
    glVertex3f(x, y + 1, 0);
}

// Texts drawn inside a batch wait here as quads already placed by the
// modelview of their call, each vertex with its colour, and go out in one draw.
struct BatchVertex {
    // font_batch_end hands GL pointers to s, x and rgba with this struct's size as stride; keep
    // the field order and float types in step with it.
    float s, t, x, y, z, rgba[4];
};
static std::vector<BatchVertex> batch;
static int batch_depth = 0;
static float batch_matrix[16], batch_rgba[4];

static void batch_vertex(float s, float t, float x, float y)
{
    const float* m = batch_matrix;
    // The matrix is column-major with the translation in m[12] to m[14]. The text's z is 0, so the
    // third column drops out, and w is taken as 1, so the modelview must have no perspective part.
    BatchVertex v = {s, t, m[0] * x + m[4] * y + m[12], m[1] * x + m[5] * y + m[13], m[2] * x + m[6] * y + m[14],
                     {batch_rgba[0], batch_rgba[1], batch_rgba[2], batch_rgba[3]}};
    batch.push_back(v);
}

static void batch_quad(const float* g, float x, float y, float w)
{
    batch_vertex(g[0], g[3], x, y);
    batch_vertex(g[2], g[3], x + w, y);
    batch_vertex(g[2], g[1], x + w, y + 1);
    batch_vertex(g[0], g[1], x, y + 1);
}

static void text_state()
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, font_main.texture);
}

void font_batch_begin() { batch_depth++; }

void font_batch_end()
{
    // An inner end only lowers the count, and an end without a begin does nothing.
    if (batch_depth == 0 || --batch_depth > 0) return;
    if (batch.empty() || !font_main.texture) {
        batch.clear();
        return;
    }
    text_state();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // The vertices already carry their modelview; the current one would move them a second time.
    glLoadIdentity();
    // From arrays: thousands of vertices one call at a time cost more than
    // the drawing.
    const GLsizei stride = sizeof(BatchVertex);
    // These point into the vector's storage, which moves as it grows, so they are set afresh for
    // every draw.
    glTexCoordPointer(2, GL_FLOAT, stride, &batch[0].s);
    glVertexPointer(3, GL_FLOAT, stride, &batch[0].x);
    glColorPointer(4, GL_FLOAT, stride, batch[0].rgba);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glDrawArrays(GL_QUADS, 0, (GLsizei)batch.size());
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glPopMatrix();
    batch.clear();
}

void font_draw_text(float r, float g, float b, float a, const char* text)
{
    if (!font_main.texture) return;
    if (batch_depth > 0) {
        // The matrix is copied now, so the caller may pop it before the batch ends. The projection
        // is not: the one current at font_batch_end applies to the whole batch.
        glGetFloatv(GL_MODELVIEW_MATRIX, batch_matrix);
        batch_rgba[0] = r, batch_rgba[1] = g, batch_rgba[2] = b, batch_rgba[3] = a;
        layout(text, batch_quad);
        return;
    }
    text_state();
    glColor4f(r, g, b, a);
    glBegin(GL_QUADS);
    layout(text, emit_quad);
    glEnd();
}

void font_draw_white(const char* text) { font_draw_text(1, 1, 1, 1, text); }

void font_draw_shadowed(float r, float g, float b, float a, const char* text)
{
    glPushMatrix();
    glTranslatef(1.0f / 16, -1.0f / 16, 0);
    // The shadow goes first so the text covers it; a batch keeps this order too.
    font_draw_text(0, 0, 0, a / 2, text);
    glPopMatrix();
    font_draw_text(r, g, b, a, text);
}

void font_draw_shadowed_white(const char* text) { font_draw_shadowed(1, 1, 1, 1, text); }

static void draw_at(float x, float r, float g, float b, float a, const char* text, int shadow)
{
    glPushMatrix();
    glTranslatef(x, 0, 0);
    if (shadow)
        font_draw_shadowed(r, g, b, a, text);
    else
        font_draw_text(r, g, b, a, text);
    glPopMatrix();
}

void font_draw_centered(float r, float g, float b, float a, float x0, float x1, const char* text)
{
    // A text 4 wide between 0 and 10 starts at 3; one 14 wide starts at -2 and overhangs both
    // sides equally.
    draw_at(x0 + ((x1 - x0) - font_text_width(text)) / 2, r, g, b, a, text, 0);
}

void font_draw_centered_shadowed(float r, float g, float b, float a, float x0, float x1, const char* text)
{
    draw_at(x0 + ((x1 - x0) - font_text_width(text)) / 2, r, g, b, a, text, 1);
}

void font_draw_right_shadowed(float r, float g, float b, float a, float x, const char* text)
{
    draw_at(x - font_text_width(text), r, g, b, a, text, 1);
}

// ---------------------------------------------------------------- number plates

struct PixelRect {
    int x0, y0, x1, y1;
};

static PixelRect glyph_pixels(const Font* f, unsigned char c)
{
    // x1 and y1 are exclusive. A character without a cell has an all-zero rectangle, so on a plate
    // it paints nothing and takes no room.
    const float* g = f->glyph[c];
    return {(int)(g[0] * f->width), (int)(g[1] * f->height), (int)(g[2] * f->width), (int)(g[3] * f->height)};
}

static void measure(const Font* f, const char* text, int* w, int* h)
{
    *w = *h = 0;
    for (const unsigned char* s = (const unsigned char*)text; *s; s++) {
        PixelRect r = glyph_pixels(f, *s);
        *w += r.x1 - r.x0;
        if (r.y1 - r.y0 > *h) *h = r.y1 - r.y0;
    }
}

static void blend_pixel(unsigned char* d, const unsigned char* s, float r, float g, float b, float a)
{
    float alpha = s[3] / 255.0f * a;
    float src[4] = {s[0] / 255.0f * r, s[1] / 255.0f * g, s[2] / 255.0f * b, alpha};
    // Alpha is blended with the same weights as the colours: an alpha of 0.5 over a clear pixel
    // stores 63, a quarter of full. The tints must lie in 0..1 for the result to fit a byte.
    for (int c = 0; c < 4; c++) d[c] = (unsigned char)(int)(255 * (src[c] * alpha + d[c] / 255.0f * (1 - alpha)));
}

void font_render_plate_number(unsigned char* pixels, int W, int H, float r, float g, float b, float a,
                              const char* text)
{
    if (!font_numbers.pixels || !pixels || !text || W < 1 || H < 1) return;
    const Font* f = &font_numbers;
    int tw, th;
    measure(f, text, &tw, &th);
    // The regular digits may overrun the width by an eighth before the condensed ones are used.
    // For W = 64 the limit is 72: a text 70 wide stays regular, starts at x = -3 and is clipped at
    // both sides by the loops below.
    if (9 * W / 8 < tw && font_numbers_condensed.pixels) {
        f = &font_numbers_condensed;
        measure(f, text, &tw, &th);
    }
    int x = W / 2 - tw / 2, y = H / 2 - th / 2;
    for (const unsigned char* s = (const unsigned char*)text; *s; s++) {
        PixelRect gr = glyph_pixels(f, *s);
        for (int sy = gr.y0; sy < gr.y1; sy++) {
            int dy = y + (sy - gr.y0);
            if (sy < 0 || sy >= f->height || dy < 0 || dy >= H) continue;
            for (int sx = gr.x0; sx < gr.x1; sx++) {
                int dx = x + (sx - gr.x0);
                if (sx < 0 || sx >= f->width || dx < 0 || dx >= W) continue;
                blend_pixel(pixels + ((size_t)dy * W + dx) * 4, f->pixels + ((size_t)sy * f->width + sx) * 4, r, g,
                            b, a);
            }
        }
        x += gr.x1 - gr.x0;
    }
}

unsigned tex_from_text(const char* text, int w, int h)
{
    int fw = w & TEX_REPEAT, fh = h & TEX_REPEAT;
    // The repeat flag must be off before the range check and the size computation, which take
    // plain pixel counts.
    w &= ~TEX_REPEAT;
    h &= ~TEX_REPEAT;
    if (w <= 0 || h <= 0 || w > img_side_limit || h > img_side_limit) return 0;
    size_t bytes = img_mip_chain_bytes(w, h, 4);
    MipImage* p = (MipImage*)xmalloc(bytes);
    for (size_t i = 0; i < bytes; i += 4) {
        p[i] = p[i + 1] = p[i + 2] = 255;
        p[i + 3] = 0;
    }
    font_render_plate_number(p, w, h, 1, 1, 1, 1, text ? text : "");
    img_mip_chain_rgba(p, w, h);
    // Clear the outermost rows and columns of every level so no level bleeds at its edge.
    unsigned char* level = p;
    int lw = w, lh = h;
    for (;;) {
        for (int y = 0; y < lh; y++)
            for (int x = 0; x < lw; x++) {
                // Keeps interior pixels. A level with a side of 1 or 2 has none, so it is cleared
                // entirely.
                if (y != 0 && y != lh - 1 && x != 0 && x != lw - 1) continue;
                unsigned char* px = level + ((size_t)y * lw + x) * 4;
                px[0] = px[1] = px[2] = 255;
                px[3] = 0;
            }
        if (lw == 1 && lh == 1) break;
        // Levels lie back to back, largest first, each side halving but never below 1: 64x32 ends
        // with 2x1 and 1x1.
        level += (size_t)lw * lh * 4;
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
    unsigned id = tex_upload(p, w, h, 4, fw, fh);
    free(p);
    return id;
}
