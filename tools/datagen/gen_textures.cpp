// Head-up display textures and the title picture, drawn from code: a
// tachometer dial, the gear digits, a pit board and a title scene.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/datagen/datagen.h"

namespace {

struct Canvas {
    int w, h;
    std::vector<float> px;  // RGBA, 0..1
    Canvas(int w_, int h_) : w(w_), h(h_), px((size_t)w_ * h_ * 4, 0.0f) {}
    // Blends a colour over pixel (x, y) with coverage a.
    void blend(int x, int y, float r, float g, float b, float a)
    {
        if (x < 0 || y < 0 || x >= w || y >= h || a <= 0) return;
        if (a > 1) a = 1;
        float* p = &px[((size_t)y * w + x) * 4];
        float out_a = a + p[3] * (1 - a);
        if (out_a > 0) {
            p[0] = (r * a + p[0] * p[3] * (1 - a)) / out_a;
            p[1] = (g * a + p[1] * p[3] * (1 - a)) / out_a;
            p[2] = (b * a + p[2] * p[3] * (1 - a)) / out_a;
        }
        p[3] = out_a;
    }
};

// Coverage of a pixel by a shape given as a signed distance (negative inside).
float cover(float d) { return d < -0.5f ? 1 : d > 0.5f ? 0 : 0.5f - d; }

void disc(Canvas& c, float cx, float cy, float radius, float r, float g, float b, float a = 1)
{
    for (int y = (int)(cy - radius - 1); y <= (int)(cy + radius + 1); y++)
        for (int x = (int)(cx - radius - 1); x <= (int)(cx + radius + 1); x++) {
            float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) - radius;
            c.blend(x, y, r, g, b, a * cover(d));
        }
}

void ring(Canvas& c, float cx, float cy, float radius, float width, float r, float g, float b)
{
    for (int y = (int)(cy - radius - width); y <= (int)(cy + radius + width); y++)
        for (int x = (int)(cx - radius - width); x <= (int)(cx + radius + width); x++) {
            float d = std::fabs(std::hypot(x + 0.5f - cx, y + 0.5f - cy) - radius) - width / 2;
            c.blend(x, y, r, g, b, cover(d));
        }
}

void segment(Canvas& c, float x0, float y0, float x1, float y1, float width, float r, float g, float b)
{
    float minx = std::fmin(x0, x1) - width, maxx = std::fmax(x0, x1) + width;
    float miny = std::fmin(y0, y1) - width, maxy = std::fmax(y0, y1) + width;
    float dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    for (int y = (int)miny; y <= (int)maxy; y++)
        for (int x = (int)minx; x <= (int)maxx; x++) {
            float px = x + 0.5f - x0, py = y + 0.5f - y0;
            float t = len2 > 0 ? (px * dx + py * dy) / len2 : 0;
            t = t < 0 ? 0 : t > 1 ? 1 : t;
            float d = std::hypot(px - t * dx, py - t * dy) - width / 2;
            c.blend(x, y, r, g, b, cover(d));
        }
}

void rect(Canvas& c, int x0, int y0, int x1, int y1, float r, float g, float b, float a = 1)
{
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) c.blend(x, y, r, g, b, a);
}

unsigned char byte(float v) { return (unsigned char)std::lround((v < 0 ? 0 : v > 1 ? 1 : v) * 255); }

int write_png(DataOut* out, const char* name, const Canvas& c)
{
    std::vector<unsigned char> rgba(c.px.size());
    for (size_t i = 0; i < rgba.size(); i++) rgba[i] = byte(c.px[i]);
    return data_write_png_rgba(out, name, c.w, c.h, rgba.data());
}

// A dial of 270 degrees with ticks and a red zone at the top end; the needle is
// the game's to draw.
Canvas draw_tach()
{
    const int n = 256;
    const float pi = 3.14159265f;
    Canvas c(n, n);
    float cx = n / 2.0f, cy = n / 2.0f;
    disc(c, cx, cy, 124, 0.08f, 0.08f, 0.09f, 0.85f);
    ring(c, cx, cy, 121, 5, 0.75f, 0.75f, 0.78f);
    for (int i = 0; i <= 40; i++) {
        float a = (135 + 270.0f * i / 40) * pi / 180;
        bool major = i % 4 == 0;
        bool red = i >= 32;
        float r0 = major ? 88 : 100, r1 = 112;
        segment(c, cx + r0 * std::cos(a), cy + r0 * std::sin(a), cx + r1 * std::cos(a), cy + r1 * std::sin(a),
                major ? 5.0f : 2.0f, red ? 0.9f : 0.95f, red ? 0.1f : 0.95f, red ? 0.1f : 0.95f);
    }
    disc(c, cx, cy, 12, 0.6f, 0.6f, 0.62f);
    return c;
}

// A box with rounded corners, radius r, from (x0, y0) to (x1, y1).
void rounded_rect(Canvas& c, float x0, float y0, float x1, float y1, float r, float cr, float cg, float cb, float a = 1)
{
    float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hx = (x1 - x0) / 2 - r, hy = (y1 - y0) / 2 - r;
    for (int y = (int)y0 - 1; y <= (int)y1 + 1; y++)
        for (int x = (int)x0 - 1; x <= (int)x1 + 1; x++) {
            float qx = std::fmax(std::fabs(x + 0.5f - cx) - hx, 0.0f), qy = std::fmax(std::fabs(y + 0.5f - cy) - hy, 0.0f);
            c.blend(x, y, cr, cg, cb, a * cover(std::hypot(qx, qy) - r));
        }
}

// A seven-segment digit 0..9 of height h centred on (cx, cy), strokes of width stroke.
void digit(Canvas& c, int d, float cx, float cy, float h, float stroke, float r, float g, float b)
{
    // Segments a (top), b, c (right, top to bottom), d (bottom), e, f (left,
    // bottom to top), g (middle), one bit each.
    static const unsigned char lit[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};
    float w = h * 0.55f, l = cx - w / 2, rt = cx + w / 2, top = cy - h / 2, mid = cy, bot = cy + h / 2;
    const float ends[7][4] = {{l, top, rt, top}, {rt, top, rt, mid}, {rt, mid, rt, bot}, {l, bot, rt, bot},
                              {l, mid, l, bot},  {l, top, l, mid},   {l, mid, rt, mid}};
    for (int s = 0; s < 7; s++)
        if (lit[d] >> s & 1) segment(c, ends[s][0], ends[s][1], ends[s][2], ends[s][3], stroke, r, g, b);
}

// The gear indicator, an atlas of 3 x 3 cells: cell g (column g mod 3, row
// g / 3 from the top left) shows gear g + 1 as a light digit on a dark plate.
// The last three cells stay empty.
Canvas draw_shifter()
{
    const int n = 256;
    Canvas c(n, n);
    const float cell = n / 3.0f, margin = 6;
    for (int g = 0; g < 6; g++) {
        float x0 = (g % 3) * cell, y0 = (g / 3) * cell;
        rounded_rect(c, x0 + margin, y0 + margin, x0 + cell - margin, y0 + cell - margin, 12, 0.08f, 0.08f, 0.1f, 0.9f);
        digit(c, g + 1, x0 + cell / 2, y0 + cell / 2, cell * 0.56f, 8, 0.97f, 0.96f, 0.88f);
    }
    return c;
}

// A pit board on a pole: a light board (where the game prints the rider's
// number, lap, position and times in black) in a dark frame.
Canvas draw_pitboard()
{
    const int n = 256;
    Canvas c(n, n);
    // The game shows rows 48..224; its text covers columns 46..251 and rows 59..189.
    rect(c, 136, 196, 152, 224, 0.45f, 0.45f, 0.47f);
    rounded_rect(c, 30, 48, 256, 202, 8, 0.12f, 0.12f, 0.13f);
    rounded_rect(c, 38, 54, 253, 196, 4, 0.97f, 0.95f, 0.86f);
    return c;
}

// The title scene: sky, rolling dirt hills, a jump and a bike in the air.
std::string draw_title()
{
    const int n = 256;
    Canvas c(n, n);
    for (int y = 0; y < n; y++) rect(c, 0, y, n, y + 1, 0.25f + 0.4f * y / n, 0.5f + 0.35f * y / n, 0.9f);
    disc(c, 200, 52, 22, 1.0f, 0.95f, 0.7f);
    for (int x = 0; x < n; x++) {
        float far_hill = 150 + 14 * std::sin(x * 0.031f) + 8 * std::sin(x * 0.077f + 1);
        float near_hill = 196 + 10 * std::sin(x * 0.047f + 2);
        for (int y = (int)far_hill; y < n; y++) c.blend(x, y, 0.3f, 0.5f, 0.22f, 1);
        for (int y = (int)near_hill; y < n; y++) c.blend(x, y, 0.55f, 0.38f, 0.2f, 1);
        // The take-off ramp.
        if (x > 20 && x < 110) {
            float top = 196 - (x - 20) * 0.5f;
            for (int y = (int)top; y < 200; y++) c.blend(x, y, 0.5f, 0.34f, 0.18f, 1);
        }
    }
    // The bike: two wheels, a frame, forks, a rider.
    float bx = 160, by = 110;
    ring(c, bx - 22, by + 14, 11, 4, 0.1f, 0.1f, 0.1f);
    ring(c, bx + 22, by + 8, 11, 4, 0.1f, 0.1f, 0.1f);
    segment(c, bx - 22, by + 14, bx - 2, by + 2, 4, 0.3f, 0.3f, 0.3f);
    segment(c, bx - 8, by, bx + 14, by - 4, 6, 0.9f, 0.35f, 0.1f);
    segment(c, bx + 14, by - 6, bx + 22, by + 8, 3, 0.75f, 0.75f, 0.75f);
    segment(c, bx - 4, by - 6, bx + 4, by - 24, 7, 0.15f, 0.25f, 0.7f);
    segment(c, bx + 4, by - 22, bx + 14, by - 10, 4, 0.15f, 0.25f, 0.7f);
    disc(c, bx + 6, by - 30, 6, 0.9f, 0.9f, 0.9f);
    // Flying dirt behind the rear wheel.
    for (int i = 0; i < 14; i++) disc(c, bx - 40 - i * 4.5f, by + 22 + (i * 7 % 9), 1.6f, 0.45f, 0.3f, 0.15f);
    std::string out = "P6\n256 256\n255\n";
    for (size_t i = 0; i < (size_t)n * n; i++)
        for (int k = 0; k < 3; k++) out += (char)byte(c.px[i * 4 + k]);
    return out;
}

}  // namespace

int gen_textures(DataOut* out)
{
    std::string title = draw_title();
    return write_png(out, "tach.png", draw_tach()) && write_png(out, "shifter.png", draw_shifter()) &&
           write_png(out, "pitboard.png", draw_pitboard()) && data_write(out, "title.ppm", title.data(), title.size());
}
