// Font atlases made in memory for the font and plate tests.
#pragma once
#include "base/gl/font.h"
#include "base/util/util.h"

#include <cstring>

// The marker colour that starts a cell (the atlas's first pixel).
inline constexpr unsigned char ATLAS_MARK[4] = {255, 0, 255, 255};

// An RGBA atlas in a block sized for its whole mip chain, every pixel
// transparent white; mark() starts a cell (a left edge in a cell row whose top
// row holds the markers), fill() paints a rectangle [x0, x1) x [y0, y1).
struct AtlasMaker {
    int w, h;
    unsigned char* p;
    AtlasMaker(int w_, int h_) : w(w_), h(h_)
    {
        size_t n = 0;
        for (int a = w, b = h;; a = a > 1 ? a / 2 : 1, b = b > 1 ? b / 2 : 1) {
            n += (size_t)a * b * 4;
            if (a == 1 && b == 1) break;
        }
        p = (unsigned char*)xcalloc(1, n);
        for (int i = 0; i < w * h; i++) memcpy(p + i * 4, "\xff\xff\xff\x00", 4);
    }
    unsigned char* at(int x, int y) { return p + ((size_t)y * w + x) * 4; }
    void mark(int x, int y) { memcpy(at(x, y), ATLAS_MARK, 4); }
    void fill(int x0, int y0, int x1, int y1, unsigned char v, unsigned char alpha = 255)
    {
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                unsigned char* q = at(x, y);
                q[0] = q[1] = q[2] = v;
                q[3] = alpha;
            }
    }
};

// A digit font "0".."9" whose cells are digit_width x digit_height: column 0
// of a cell is its marker (transparent once the font is built) and so is row
// 0; the rest of the cell is opaque white.
static inline void make_digits(Font* f, int digit_width, int digit_height)
{
    AtlasMaker a(digit_width * 10 + 2, digit_height);
    for (int i = 0; i <= 10; i++) a.mark(i * digit_width, 0);
    for (int i = 0; i < 10; i++) a.fill(i * digit_width + 1, 1, (i + 1) * digit_width, digit_height, 255);
    font_build_from_pixels(f, a.p, a.w, a.h, "0123456789");
}
