// Textures of the "rabbithill" ground: the hard-pack, loam and grass tiles,
// their corner blends and their variants, the puddle's muddy water, the dirt and grass clods the
// wheels throw, and the markings painted over the ground (start and finish
// lines, ruts, skids, braking and landing scuffs, wet ground, loose dirt).
//
// The ground composition shows a tile image only from pixel 16 to pixel 240;
// every pattern therefore repeats every 224 pixels, and the border outside
// that window repeats it too, so that neighbouring tiles meet without a seam
// and the smaller mip levels see the same ground.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/datagen.h"
#include "tools/datagen/rabbithill_ground.h"

namespace {

const int PERIOD = 224;
const int SIDE = 256;
const int BORDER = 16;

struct Rgb {
    float r, g, b;
};

Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb scale(Rgb a, float s) { return {a.r * s, a.g * s, a.b * s}; }

uint32_t hash(uint32_t x, uint32_t y, uint32_t seed) { return rabbithill::detail::hash((int32_t)x, (int32_t)y, seed); }

int wrap(int v, int n) { return ((v % n) + n) % n; }

// Value noise in -1..1 that repeats every PERIOD pixels, with `cells` lattice
// cells per period.
float noise(float x, float y, int cells, uint32_t seed)
{
    float fx = x * cells / PERIOD, fy = y * cells / PERIOD;
    float bx = std::floor(fx), by = std::floor(fy);
    int ix = (int)bx, iy = (int)by;
    float u = fx - bx, v = fy - by;
    u = u * u * u * (u * (u * 6 - 15) + 10);
    v = v * v * v * (v * (v * 6 - 15) + 10);
    auto at = [&](int i, int j) {
        return (float)(hash((uint32_t)wrap(ix + i, cells), (uint32_t)wrap(iy + j, cells), seed) >> 8) *
                   (2.0f / 16777216.0f) -
               1;
    };
    float a = at(0, 0) + (at(1, 0) - at(0, 0)) * u;
    float b = at(0, 1) + (at(1, 1) - at(0, 1)) * u;
    return a + (b - a) * v;
}

// Octaves of noise, each twice as fine and half as strong; about -1..1.
float fbm(float x, float y, int cells, int octaves, uint32_t seed)
{
    float sum = 0, amp = 0.5f, norm = 0;
    for (int o = 0; o < octaves; o++, cells *= 2, amp *= 0.5f) {
        sum += amp * noise(x, y, cells, seed + 101 * o);
        norm += amp;
    }
    return sum / norm;
}

// Per-pixel grain in -1..1, repeating with the period.
float grain(int x, int y, uint32_t seed)
{
    return (float)(hash((uint32_t)wrap(x, PERIOD), (uint32_t)wrap(y, PERIOD), seed) >> 8) * (2.0f / 16777216.0f) - 1;
}

// One period of a ground pattern; drawing wraps round its edges.
struct Pattern {
    std::vector<Rgb> px = std::vector<Rgb>((size_t)PERIOD * PERIOD);
    Rgb& at(int x, int y) { return px[(size_t)wrap(y, PERIOD) * PERIOD + wrap(x, PERIOD)]; }
    void blend(int x, int y, Rgb c, float a)
    {
        if (a <= 0) return;
        Rgb& p = at(x, y);
        p = mix(p, c, std::min(a, 1.0f));
    }
};

// A stone seen from above at a random place, lit from the top left (where the
// track's sun is) with its shadow to the bottom right.  `lumpy` roughens its
// outline.
void stone(Pattern& p, DataRng& rng, float rmin, float rmax, Rgb c, float lumpy)
{
    // One draw per statement: the order of draws fixes the picture.
    float cx = rng.range(0, PERIOD);
    float cy = rng.range(0, PERIOD);
    float radius = rng.range(rmin, rmax);
    float seed = (float)(rng.next() % 7);
    int r = (int)std::ceil(radius * (1 + lumpy)) + 2;
    for (int y = (int)cy - r; y <= (int)cy + r; y++)
        for (int x = (int)cx - r; x <= (int)cx + r; x++) {
            float dx = x + 0.5f - cx - 0.8f, dy = y + 0.5f - cy - 0.8f;
            float d = std::sqrt(dx * dx + dy * dy);
            p.blend(x, y, {0.1f, 0.08f, 0.06f}, 0.3f * std::clamp(radius - d + 0.5f, 0.0f, 1.0f));
        }
    for (int y = (int)cy - r; y <= (int)cy + r; y++)
        for (int x = (int)cx - r; x <= (int)cx + r; x++) {
            float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            float d = std::sqrt(dx * dx + dy * dy);
            float a = std::atan2(dy, dx);
            float edge = radius * (1 + lumpy * 0.5f * (std::sin(3 * a + seed) + std::sin(5 * a + 2.0f * seed)));
            float cover = std::clamp(edge - d + 0.5f, 0.0f, 1.0f);
            if (cover <= 0) continue;
            float lit = 0.85f + 0.45f * std::clamp(-(dx + dy) * 0.7071f / std::max(edge, 0.5f), -1.0f, 1.0f);
            p.blend(x, y, scale(c, lit), cover);
        }
}

// An anti-aliased stroke, for grass blades.
void stroke(Pattern& p, float x0, float y0, float x1, float y1, float width, Rgb c, float alpha)
{
    float dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    int minx = (int)std::floor(std::min(x0, x1) - width), maxx = (int)std::ceil(std::max(x0, x1) + width);
    int miny = (int)std::floor(std::min(y0, y1) - width), maxy = (int)std::ceil(std::max(y0, y1) + width);
    for (int y = miny; y <= maxy; y++)
        for (int x = minx; x <= maxx; x++) {
            float px = x + 0.5f - x0, py = y + 0.5f - y0;
            float t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f) : 0;
            float d = std::hypot(px - t * dx, py - t * dy) - width / 2;
            // Blades thin out toward their tips.
            p.blend(x, y, mix(c, scale(c, 1.25f), t), alpha * std::clamp(0.5f - d, 0.0f, 1.0f) * (1 - 0.4f * t));
        }
}

// Each surface's pattern comes in variants: variant 0 is the plain tile, any
// other the same ground laid out afresh.
const uint32_t VARIANT_SEED = 1000;

Pattern hardpack(uint32_t variant = 0)
{
    Pattern p;
    const Rgb base = {0.60f, 0.48f, 0.34f};
    const uint32_t v = variant * VARIANT_SEED;
    for (int y = 0; y < PERIOD; y++)
        for (int x = 0; x < PERIOD; x++) {
            float broad = fbm(x, y, 3, 4, 1 + v), fine = fbm(x, y, 24, 2, 2 + v);
            Rgb c = scale(base, 1 + 0.10f * broad + 0.05f * fine + 0.04f * grain(x, y, 3 + v));
            c.r += 0.025f * fbm(x, y, 5, 2, 4 + v);  // redder and yellower patches
            p.at(x, y) = c;
        }
    DataRng rng{0x51a7e + v};
    for (int i = 0; i < 500; i++) {  // crumbs of darker soil
        int x = (int)rng.range(0, PERIOD), y = (int)rng.range(0, PERIOD);
        float a = rng.range(0.3f, 0.7f);
        p.blend(x, y, {0.36f, 0.28f, 0.2f}, a);
    }
    for (int i = 0; i < 150; i++) {
        float g = rng.range(0.45f, 0.75f);
        Rgb c = {g, g * 0.95f, g * 0.88f};
        stone(p, rng, 0.7f, 2.2f, c, 0.2f);
    }
    for (int i = 0; i < 6; i++) {
        float g = rng.range(0.5f, 0.65f);
        stone(p, rng, 3.0f, 4.2f, {g, g * 0.93f, g * 0.85f}, 0.25f);
    }
    return p;
}

Pattern loam(uint32_t variant = 0)
{
    Pattern p;
    const Rgb base = {0.42f, 0.29f, 0.19f};
    const uint32_t v = variant * VARIANT_SEED;
    for (int y = 0; y < PERIOD; y++)
        for (int x = 0; x < PERIOD; x++) {
            float clumps = fbm(x, y, 7, 4, 11 + v), broad = fbm(x, y, 3, 2, 12 + v);
            Rgb c = scale(base, 1 + 0.2f * clumps + 0.08f * broad + 0.06f * grain(x, y, 13 + v));
            p.at(x, y) = c;
        }
    DataRng rng{0x10a3 + v};
    for (int i = 0; i < 170; i++) {  // clods turned up by the wheels
        float g = rng.range(0.75f, 1.1f);
        stone(p, rng, 1.5f, 4.5f, {0.36f * g, 0.24f * g, 0.16f * g}, 0.35f);
    }
    for (int i = 0; i < 40; i++) {
        float g = rng.range(0.5f, 0.7f);
        stone(p, rng, 0.6f, 1.4f, {g, g * 0.94f, g * 0.86f}, 0.2f);
    }
    return p;
}

Pattern grass(uint32_t variant = 0)
{
    Pattern p;
    const uint32_t v = variant * VARIANT_SEED;
    for (int y = 0; y < PERIOD; y++)
        for (int x = 0; x < PERIOD; x++) {
            float patch = fbm(x, y, 4, 4, 21 + v), dry = fbm(x, y, 3, 2, 22 + v);
            Rgb c = mix({0.2f, 0.34f, 0.12f}, {0.3f, 0.45f, 0.16f}, 0.5f + 0.5f * patch);
            c = mix(c, {0.42f, 0.44f, 0.2f}, std::clamp(dry, 0.0f, 1.0f) * 0.5f);
            p.at(x, y) = scale(c, 1 + 0.05f * grain(x, y, 23 + v));
        }
    DataRng rng{0x9a55 + v};
    for (int i = 0; i < 4200; i++) {
        float x = rng.range(0, PERIOD), y = rng.range(0, PERIOD);
        float a = rng.range(0, 6.2831853f), len = rng.range(3, 8);
        float t = rng.uniform();
        Rgb c = mix({0.14f, 0.28f, 0.08f}, {0.44f, 0.58f, 0.22f}, t);
        if (rng.uniform() < 0.06f) c = {0.56f, 0.55f, 0.28f};  // dry stalks
        float width = rng.range(0.8f, 1.3f);
        stroke(p, x, y, x + len * std::cos(a), y + len * std::sin(a), width, c, 0.85f);
    }
    return p;
}

// Muddy standing water: silt clouds under a dull surface with shallow ripples,
// the pale sky glinting off their crests, a few bits of grass afloat.  The
// ripples run a whole number of times across a period, so tiles meet cleanly.
Pattern puddle()
{
    Pattern p;
    const Rgb mud = {0.3f, 0.25f, 0.17f}, silt = {0.43f, 0.36f, 0.25f}, sky = {0.62f, 0.66f, 0.7f};
    const float TWO_PI = 6.2831853f;
    for (int y = 0; y < PERIOD; y++)
        for (int x = 0; x < PERIOD; x++) {
            float cloud = fbm(x, y, 4, 4, 71);
            Rgb c = mix(mud, silt, std::clamp(0.45f + 0.6f * cloud, 0.0f, 1.0f));
            float u = (float)x / PERIOD, v = (float)y / PERIOD;
            float ripple = 0.6f * std::sin(TWO_PI * (3 * u + 8 * v) + 2.5f * fbm(x, y, 6, 2, 72)) +
                           0.4f * std::sin(TWO_PI * (5 * u + 7 * v) + 1.3f);
            float glint = std::clamp((ripple - 0.55f) / 0.45f, 0.0f, 1.0f);
            c = mix(c, sky, 0.15f + 0.3f * glint * glint);
            p.at(x, y) = scale(c, 1 + 0.025f * grain(x, y, 73));
        }
    DataRng rng{0x9dd1e};
    for (int i = 0; i < 60; i++) {
        float x = rng.range(0, PERIOD), y = rng.range(0, PERIOD);
        float a = rng.range(0, 6.2831853f), len = rng.range(2, 5);
        stroke(p, x, y, x + len * std::cos(a), y + len * std::sin(a), 0.9f, {0.3f, 0.38f, 0.16f}, 0.6f);
    }
    return p;
}

// Roughens the boundary of a corner blend; one period of it serves every tile.
const std::vector<float>& blend_roughness()
{
    static const std::vector<float> rough = [] {
        std::vector<float> r((size_t)PERIOD * PERIOD);
        for (int y = 0; y < PERIOD; y++)
            for (int x = 0; x < PERIOD; x++)
                r[(size_t)y * PERIOD + x] =
                    std::clamp(fbm(x, y, 12, 3, 31) + 0.3f * grain(x, y, 32), -1.0f, 1.0f) * 0.22f;
        return r;
    }();
    return rough;
}

// A variant of a surface: the plain pattern along the tile's edges, so that it
// meets its neighbours as the plain tile does, and in its middle the other
// layout of the same ground, the two parted along a ragged line.
Pattern variant_of(Pattern& plain, Pattern& other)
{
    Pattern p;
    const float PI = 3.14159265f;
    for (int y = 0; y < PERIOD; y++)
        for (int x = 0; x < PERIOD; x++) {
            float sx = std::sin(PI * (x + 0.5f) / PERIOD), sy = std::sin(PI * (y + 0.5f) / PERIOD);
            float m = sx * sy;  // 1 in the middle, 0 along the edges
            float rough = blend_roughness()[(size_t)y * PERIOD + x];
            float t = std::clamp((m + rough - 0.42f) / 0.16f, 0.0f, 1.0f);
            p.at(x, y) = mix(plain.at(x, y), other.at(x, y), t * t * (3 - 2 * t));
        }
    return p;
}

// The 256 x 256 image of a pattern: pixel 16 is the pattern's origin.  A
// non-zero tint brightens (or darkens) the middle of the tile by up to that
// share, fading to nothing at the tile's edges and repeating with the
// pattern, so that tiles meet as before.
std::vector<unsigned char> tile_image(Pattern& a, Pattern* b, int bits, float tint = 0)
{
    std::vector<unsigned char> rgb((size_t)SIDE * SIDE * 3);
    float c[4] = {(float)((bits >> 3) & 1), (float)((bits >> 2) & 1), (float)((bits >> 1) & 1), (float)(bits & 1)};
    for (int y = 0; y < SIDE; y++)
        for (int x = 0; x < SIDE; x++) {
            int px = x - BORDER, py = y - BORDER;
            Rgb v = a.at(px, py);
            if (b) {
                // Corner weights spread bilinearly over the shown window, the
                // boundary roughened by noise that repeats with the tiles, so
                // that neighbours sharing a corner agree along their edge.
                float fx = std::clamp((px + 0.5f) / PERIOD, 0.0f, 1.0f);
                float fy = std::clamp((py + 0.5f) / PERIOD, 0.0f, 1.0f);
                float top = c[0] + (c[1] - c[0]) * fx, bottom = c[2] + (c[3] - c[2]) * fx;
                float m = top + (bottom - top) * fy;
                float rough = blend_roughness()[(size_t)wrap(py, PERIOD) * PERIOD + wrap(px, PERIOD)];
                float t = std::clamp((m + rough - 0.42f) / 0.16f, 0.0f, 1.0f);
                v = mix(v, b->at(px, py), t * t * (3 - 2 * t));
            }
            if (tint != 0) {
                float sx = std::sin(3.14159265f * (wrap(px, PERIOD) + 0.5f) / PERIOD);
                float sy = std::sin(3.14159265f * (wrap(py, PERIOD) + 0.5f) / PERIOD);
                v = scale(v, 1 + tint * sx * sx * sy * sy);
            }
            unsigned char* o = &rgb[((size_t)y * SIDE + x) * 3];
            o[0] = (unsigned char)std::lround(std::clamp(v.r, 0.0f, 1.0f) * 255);
            o[1] = (unsigned char)std::lround(std::clamp(v.g, 0.0f, 1.0f) * 255);
            o[2] = (unsigned char)std::lround(std::clamp(v.b, 0.0f, 1.0f) * 255);
        }
    return rgb;
}

unsigned char byte(float v) { return (unsigned char)std::lround(std::clamp(v, 0.0f, 1.0f) * 255); }

// A roost particle: a soft round clump with a ragged rim.  Its colour stays
// light so that the tile's roost tint decides what it looks like.
std::vector<unsigned char> clump(int n, Rgb c, int blades, uint32_t seed)
{
    std::vector<unsigned char> rgba((size_t)n * n * 4);
    float centre = n / 2.0f, radius = n * 0.36f;
    Pattern strands;  // only the blades' coverage is used
    for (Rgb& p : strands.px) p = {0, 0, 0};
    DataRng rng{seed};
    for (int i = 0; i < blades; i++) {
        float a = rng.range(0, 6.2831853f), r0 = radius * 0.5f, r1 = radius * rng.range(1.1f, 1.35f);
        stroke(strands, centre + r0 * std::cos(a), centre + r0 * std::sin(a), centre + r1 * std::cos(a),
               centre + r1 * std::sin(a), 1.6f, {1, 1, 1}, 1);
    }
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            float dx = x + 0.5f - centre, dy = y + 0.5f - centre;
            float d = std::sqrt(dx * dx + dy * dy);
            float a = std::atan2(dy, dx);
            float rim = radius * (1 + 0.05f * std::sin(3 * a + 1) + 0.03f * std::sin(7 * a + 4) +
                                  0.04f * grain(x, y, seed));
            float alpha = std::clamp((rim - d) / (radius * 0.35f), 0.0f, 1.0f);
            alpha = std::max(alpha, strands.at(x, y).r * 0.9f);
            // Lit like a lump: brighter up and to the left.
            float lit = 0.8f + 0.3f * std::clamp(-(dx + dy) / (radius * 1.4f), -1.0f, 1.0f) +
                        0.08f * grain(x, y, seed + 1);
            unsigned char* o = &rgba[((size_t)y * n + x) * 4];
            o[0] = byte(c.r * lit), o[1] = byte(c.g * lit), o[2] = byte(c.b * lit);
            o[3] = byte(alpha);
        }
    return rgba;
}


// ---------------------------------------------------------------- markings
//
// A marking's picture is stretched over its rectangle: x runs across its
// width, y along its length (row 0 at the rear end).  Every picture is clear
// at its outermost pixels and fades in from there, so no rectangle shows its
// outline; the ends of the pieces laid along a curve fade so that they overlap
// without a seam.

float smooth(float a, float b, float x)
{
    float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// 0 on the outermost pixels of a w x h picture, 1 from mx pixels in across
// and my pixels in along.
float rim(int x, int y, int w, int h, float mx, float my)
{
    float across = std::min(x, w - 1 - x) / mx, along = std::min(y, h - 1 - y) / my;
    return smooth(0, 1, std::min(across, along));
}

// Pixel (x, y) of a w x h picture as -1..1 across and along.
void centred(int x, int y, int w, int h, float* u, float* v)
{
    *u = (x + 0.5f) / w * 2 - 1;
    *v = (y + 0.5f) / h * 2 - 1;
}

// Noise over a picture: fx, fy in 0..1, `cells` lattice cells over the side.
float pic_noise(float fx, float fy, int cells, uint32_t seed) { return noise(fx * PERIOD, fy * PERIOD, cells, seed); }
float pic_fbm(float fx, float fy, int cells, uint32_t seed) { return fbm(fx * PERIOD, fy * PERIOD, cells, 3, seed); }

// A picture drawn in floating point, then made clear at its rim.
struct Picture {
    int w, h;
    std::vector<Rgb> c;
    std::vector<float> a;
    Picture(int w_, int h_) : w(w_), h(h_), c((size_t)w_ * h_, Rgb{0, 0, 0}), a((size_t)w_ * h_, 0.0f) {}
    void set(int x, int y, Rgb colour, float alpha)
    {
        c[(size_t)y * w + x] = colour;
        a[(size_t)y * w + x] = std::clamp(alpha, 0.0f, 1.0f);
    }
    // Paints over what is there.
    void over(int x, int y, Rgb colour, float alpha)
    {
        if (x < 0 || y < 0 || x >= w || y >= h || alpha <= 0) return;
        alpha = std::min(alpha, 1.0f);
        size_t i = (size_t)y * w + x;
        float under = a[i] * (1 - alpha), total = alpha + under;
        c[i] = {(colour.r * alpha + c[i].r * under) / total, (colour.g * alpha + c[i].g * under) / total,
                (colour.b * alpha + c[i].b * under) / total};
        a[i] = total;
    }
    // A round clod of radius r at (cx, cy), lit from the top left.
    void clod(float cx, float cy, float r, Rgb colour, float alpha)
    {
        int x0 = (int)std::floor(cx - r - 1), x1 = (int)std::ceil(cx + r + 1);
        int y0 = (int)std::floor(cy - r - 1), y1 = (int)std::ceil(cy + r + 1);
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++) {
                float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
                float cover = std::clamp(r - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f);
                float lit = 0.85f + 0.35f * std::clamp(-(dx + dy) / (r * 1.4f + 0.5f), -1.0f, 1.0f);
                over(x, y, scale(colour, lit), alpha * cover);
            }
    }
    // Calls f(x, y, u, v, fx, fy) for every pixel: u, v from -1 to 1 across
    // and along (centred), fx, fy from 0 to 1.
    template <class F>
    void each(F f)
    {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                float u, v;
                centred(x, y, w, h, &u, &v);
                f(x, y, u, v, (x + 0.5f) / w, (y + 0.5f) / h);
            }
    }
    std::vector<unsigned char> rgba(float mx, float my) const
    {
        std::vector<unsigned char> out((size_t)w * h * 4);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                size_t i = (size_t)y * w + x;
                unsigned char* o = &out[i * 4];
                o[0] = byte(c[i].r), o[1] = byte(c[i].g), o[2] = byte(c[i].b);
                o[3] = byte(a[i] * rim(x, y, w, h, mx, my));
            }
        return out;
    }
};

// The painted gate line and the lane stripes behind the gates.
std::vector<unsigned char> start_line()
{
    Picture p(32, 256);
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) {
            float across = std::fabs(x + 0.5f - p.w / 2.0f) / (p.w / 2.0f);
            float ragged = 0.82f + 0.06f * noise(y * 0.875f, x * 7.0f, 32, 41);
            float alpha = std::clamp((ragged - across) * 8, 0.0f, 1.0f) * 0.9f;
            alpha *= 1 - 0.35f * std::clamp(grain(x, y, 42), 0.0f, 1.0f);  // worn by boots and tyres
            p.set(x, y, {245 / 255.0f, 244 / 255.0f, 236 / 255.0f}, alpha);
        }
    return p.rgba(2, 6);
}

// The finish line: four rows of black and white squares, worn.
std::vector<unsigned char> finish_line()
{
    Picture p(32, 512);
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) {
            bool white = ((x / 8) + (y / 8)) & 1;
            Rgb c = white ? Rgb{0.94f, 0.94f, 0.9f} : Rgb{0.1f, 0.1f, 0.11f};
            float alpha = 0.92f * (1 - 0.3f * std::clamp(grain(x, y, 81), 0.0f, 1.0f));
            alpha *= 1 - 0.25f * std::clamp(pic_fbm(x / 32.0f, y / 512.0f, 16, 82), 0.0f, 1.0f);
            p.set(x, y, c, alpha);
        }
    return p.rgba(3, 8);
}

// One knobby tyre's print, faint: skids and the wider of the lines in a turn.
std::vector<unsigned char> tyre_mark()
{
    Picture p(32, 256);
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) {
            float across = std::fabs(x + 0.5f - p.w / 2.0f) / (p.w / 2.0f);
            // Knobs in staggered rows, as a knobby tyre prints them.
            int row = y / 8;
            bool knob = ((y % 8) < 5) && ((x + (row & 1) * 5) % 10 < 6);
            float alpha = knob ? 0.45f : 0.18f;
            alpha *= std::clamp((1 - across) * 4, 0.0f, 1.0f);
            float along = std::min(y + 0.5f, p.h - y - 0.5f) / 48;  // fades in and out
            alpha *= std::clamp(along, 0.0f, 1.0f) * (0.8f + 0.2f * grain(x, y, 51));
            p.set(x, y, {48 / 255.0f, 34 / 255.0f, 24 / 255.0f}, alpha);
        }
    return p.rgba(2, 2);
}

// A rut worn along the racing line: a dark trough with the knobs' prints,
// between lips of lighter dirt it pushed aside.  It wanders a little.
std::vector<unsigned char> rut()
{
    Picture p(32, 256);
    const Rgb trough = {0.2f, 0.145f, 0.1f}, lip = {0.6f, 0.47f, 0.34f};
    p.each([&](int x, int y, float u, float, float, float fy) {
        float wander = 0.12f * pic_noise(0.5f, fy, 4, 91);
        float a = std::fabs(u - wander);
        float deep = 1 - smooth(0.1f, 0.45f, a);
        float raised = std::exp(-(a - 0.64f) * (a - 0.64f) / (0.15f * 0.15f));
        int row = y / 6;
        bool knob = (y % 6) < 3 && ((x + (row & 1) * 4) % 8) < 5;
        Rgb c = mix(lip, scale(trough, knob ? 0.8f : 1.0f), deep / std::max(deep + raised, 1e-3f));
        float alpha = std::max(deep * (knob ? 0.66f : 0.52f), raised * 0.36f);
        alpha *= smooth(0, 1, std::min(y + 0.5f, p.h - y - 0.5f) / 44);  // ends overlap the next piece
        alpha *= 0.85f + 0.15f * grain(x, y, 92);
        p.set(x, y, c, alpha);
    });
    return p.rgba(2, 2);
}

// Where riders brake: streaks along the length that darken toward the corner.
std::vector<unsigned char> braking()
{
    Picture p(64, 256);
    p.each([&](int x, int y, float u, float v, float fx, float fy) {
        float streak = 0.5f + 0.5f * pic_noise(fx, fy * 0.06f, 28, 101);  // long along, fine across
        float envelope = 1 - smooth(0.55f, 1.0f, std::sqrt(u * u + v * v * 0.9f) + 0.1f * pic_noise(fx, fy, 6, 102));
        float alpha = envelope * (0.4f + 0.6f * fy) * (0.16f + 0.44f * streak * streak);
        Rgb c = scale({0.25f, 0.18f, 0.12f}, 0.9f + 0.2f * pic_noise(fx, fy, 12, 103));
        p.set(x, y, c, alpha);
    });
    return p.rgba(3, 6);
}

// A round patch with a ragged edge: the radius is warped by `warp` of coarse
// noise and the patch fades out between `inner` and `outer` of it; `fill`
// colours pixel (x, y) under that envelope.
template <class Fill>
std::vector<unsigned char> patch(int w, int h, float warp, int cells, uint32_t seed, float inner, float outer, int rim_x,
                                 int rim_y, Fill fill)
{
    Picture p(w, h);
    p.each([&](int x, int y, float u, float v, float fx, float fy) {
        float r = std::sqrt(u * u + v * v) + warp * pic_fbm(fx, fy, cells, seed);
        fill(p, x, y, fx, fy, 1 - smooth(inner, outer, r));
    });
    return p.rgba(rim_x, rim_y);
}

// A landing: the ground churned dark and light where the bikes come down.
std::vector<unsigned char> landing()
{
    return patch(64, 128, 0.18f, 5, 111, 0.5f, 0.95f, 3, 3, [](Picture& p, int x, int y, float fx, float fy, float envelope) {
        float churn = pic_fbm(fx, fy, 10, 112);
        Rgb c = mix({0.24f, 0.16f, 0.11f}, {0.5f, 0.38f, 0.27f}, std::clamp(0.5f + churn, 0.0f, 1.0f));
        p.set(x, y, c, envelope * (0.45f + 0.3f * std::fabs(churn)) * (0.85f + 0.15f * grain(x, y, 113)));
    });
}

// Damp ground: a dark patch with a ragged edge.
std::vector<unsigned char> wet()
{
    return patch(128, 128, 0.2f, 4, 121, 0.45f, 0.9f, 4, 4, [](Picture& p, int x, int y, float fx, float fy, float envelope) {
        p.set(x, y, scale({0.17f, 0.13f, 0.095f}, 1 + 0.1f * grain(x, y, 123)),
              envelope * (0.42f + 0.12f * pic_fbm(fx, fy, 12, 122)));
    });
}

// Water standing in a rut or a dip: a long dark streak with the sky's sheen
// on the wettest parts.
std::vector<unsigned char> wet_streak()
{
    Picture p(64, 256);
    const Rgb mud = {0.15f, 0.12f, 0.085f}, sheen = {0.34f, 0.36f, 0.38f};
    p.each([&](int x, int y, float u, float v, float fx, float fy) {
        float r = std::sqrt(u * u + v * v) + 0.25f * pic_fbm(fx, fy * 0.5f, 6, 131);
        float envelope = 1 - smooth(0.4f, 0.9f, r);
        float water = smooth(0.1f, 0.45f, pic_fbm(fx, fy, 8, 132) + 0.5f * (1 - r));
        Rgb c = mix(mud, sheen, 0.45f * water);
        float alpha = envelope * (0.45f + 0.25f * water);
        p.set(x, y, c, alpha);
    });
    return p.rgba(3, 6);
}

// Loose dirt piled along the outside of a corner: a pale band strewn with clods.
std::vector<unsigned char> berm_edge()
{
    Picture p(64, 256);
    p.each([&](int x, int y, float u, float v, float fx, float fy) {
        float band = 1 - smooth(0.3f, 0.85f, std::fabs(u + 0.15f * pic_noise(0.5f, fy, 6, 141)));
        float ends = smooth(0, 1, std::min(y + 0.5f, p.h - y - 0.5f) / 40);
        Rgb c = scale({0.62f, 0.5f, 0.37f}, 0.9f + 0.2f * pic_fbm(fx, fy, 10, 142));
        p.set(x, y, c, band * ends * 0.5f);
    });
    DataRng rng{0xbe4e};
    for (int i = 0; i < 160; i++) {
        float across = rng.range(-1, 1), along = rng.range(20, p.h - 20.0f);
        across = across * std::fabs(across);  // more near the middle of the band
        float r = rng.range(0.8f, 2.6f), g = rng.range(0.7f, 1.05f);
        p.clod(p.w / 2.0f + across * p.w * 0.4f, along, r, {0.42f * g, 0.31f * g, 0.21f * g}, 0.85f);
    }
    return p.rgba(3, 4);
}

// The hole a rear wheel digs behind a starting gate, its dirt thrown back
// (toward row 0, the rear of the rectangle).
std::vector<unsigned char> gate_scuff()
{
    Picture p(32, 64);
    p.each([&](int x, int y, float u, float v, float fx, float fy) {
        float hole = 1 - smooth(0.45f, 0.85f, std::sqrt(u * u * 1.6f + (v - 0.35f) * (v - 0.35f) * 4));
        float spray = (1 - smooth(0.4f, 0.9f, std::fabs(u) + 0.3f * pic_noise(fx, fy, 8, 151))) *
                      smooth(-1.0f, -0.4f, v) * (1 - smooth(0.0f, 0.35f, v));
        Rgb c = mix({0.36f, 0.27f, 0.19f}, {0.19f, 0.14f, 0.1f}, hole);
        float alpha = std::max(hole * 0.7f, spray * 0.3f * (0.7f + 0.3f * grain(x, y, 152)));
        p.set(x, y, c, alpha);
    });
    DataRng rng{0x9a7e};
    for (int i = 0; i < 28; i++) {
        float along = rng.range(5, 38), spread = (38 - along) / 38;  // wider farther back
        float x = p.w / 2.0f + rng.range(-1, 1) * (4 + 8 * spread), g = rng.range(0.75f, 1.05f);
        p.clod(x, along, rng.range(0.6f, 1.5f), {0.33f * g, 0.24f * g, 0.16f * g}, 0.85f);
    }
    return p.rgba(3, 3);
}

// Pale dust settled on the hard-pack.
std::vector<unsigned char> dust()
{
    return patch(128, 128, 0.25f, 3, 161, 0.3f, 0.9f, 4, 4, [](Picture& p, int x, int y, float fx, float fy, float envelope) {
        p.set(x, y, {0.82f, 0.74f, 0.61f}, envelope * (0.38f + 0.12f * pic_fbm(fx, fy, 14, 162)));
    });
}

// Clods thrown off the outside of a corner's exit, thinning out away from it.
std::vector<unsigned char> roost_spray()
{
    Picture p(128, 128);
    p.each([&](int x, int y, float u, float v, float, float) {
        float envelope = 1 - smooth(0.4f, 0.95f, std::sqrt(u * u + v * v));
        p.set(x, y, {0.3f, 0.22f, 0.15f}, envelope * 0.12f);
    });
    DataRng rng{0x5b2a7};
    for (int i = 0; i < 170; i++) {
        float a = rng.range(0, 6.2831853f), d = std::sqrt(rng.uniform()) * 0.85f;
        float r = rng.range(0.7f, 2.4f) * (1.2f - 0.5f * d), g = rng.range(0.7f, 1.1f);
        p.clod(p.w / 2.0f * (1 + d * std::cos(a)), p.h / 2.0f * (1 + d * std::sin(a)), r,
               {0.36f * g, 0.26f * g, 0.18f * g}, 0.9f);
    }
    return p.rgba(4, 4);
}

struct Marking {
    const char* name;
    int w, h;
    std::vector<unsigned char> (*draw)();
};

// Every picture the "decals" of rabbithill name, in "ground/".
const Marking MARKINGS[] = {
    {"startline.png", 32, 256, start_line}, {"finishline.png", 32, 512, finish_line},
    {"tyremark.png", 32, 256, tyre_mark},   {"rut.png", 32, 256, rut},
    {"braking.png", 64, 256, braking},      {"landing.png", 64, 128, landing},
    {"wet.png", 128, 128, wet},             {"wet_streak.png", 64, 256, wet_streak},
    {"berm_edge.png", 64, 256, berm_edge},  {"gate_scuff.png", 32, 64, gate_scuff},
    {"dust.png", 128, 128, dust},           {"roost_spray.png", 128, 128, roost_spray},
};

// The mean colour of a tile image over the part the ground composition
// shows, to the byte.
std::array<long, 3> shown_mean(const std::vector<unsigned char>& rgb)
{
    double sum[3] = {0, 0, 0};
    for (int y = BORDER; y < SIDE - BORDER; y++)
        for (int x = BORDER; x < SIDE - BORDER; x++)
            for (int c = 0; c < 3; c++) sum[c] += rgb[((size_t)y * SIDE + x) * 3 + c];
    std::array<long, 3> mean;
    for (int c = 0; c < 3; c++) mean[c] = std::lround(sum[c] / ((double)PERIOD * PERIOD));
    return mean;
}

}  // namespace

int gen_ground_textures(DataOut* out)
{
    using namespace rabbithill;
    Pattern surfaces[3] = {hardpack(), loam(), grass()};
    Pattern others[3] = {hardpack(1), loam(1), grass(1)};
    Pattern variants[3] = {variant_of(surfaces[0], others[0]), variant_of(surfaces[1], others[1]),
                           variant_of(surfaces[2], others[2])};
    Pattern water = puddle();
    int ok = 1;
    std::vector<std::array<long, 3>> means;
    for (int t = 0; ok && t < TILE_COUNT; t++) {
        std::vector<unsigned char> rgb;
        if (t == PUDDLE) {
            rgb = tile_image(water, nullptr, 0);
        } else if (t < HARDPACK_GRASS_FIRST) {
            rgb = tile_image(surfaces[t], nullptr, 0);
        } else {
            // A blend turned a quarter from another, or a variant, may show
            // the mean colour of another tile to the byte; such a one is
            // tinted a little in its middle until it has a colour of its own.
            // A variant starts a shade darker, so that it shows as a patch.
            int variant = t >= ALT_FIRST;
            for (int step = 0;; step++) {
                float tint = (step & 1 ? 1 : -1) * 0.025f * ((step + 1) / 2) - 0.06f * variant;
                if (variant)
                    rgb = tile_image(variants[t - ALT_FIRST], nullptr, 0, tint);
                else
                    rgb = tile_image(surfaces[HARDPACK], &surfaces[t < HARDPACK_LOAM_FIRST ? GRASS : LOAM],
                                     tile_corner_bits(t), tint);
                if (std::find(means.begin(), means.end(), shown_mean(rgb)) == means.end() || step == 16) break;
            }
        }
        means.push_back(shown_mean(rgb));
        ok = data_write_png_rgb(out, "ground/" + tile_file_name(t), SIDE, SIDE, rgb.data());
    }
    std::vector<unsigned char> dirt = clump(64, {0.82f, 0.68f, 0.52f}, 0, 61);
    std::vector<unsigned char> turf = clump(64, {0.86f, 0.9f, 0.78f}, 14, 62);
    ok = ok && data_write_png_rgba(out, "roost.png", 64, 64, dirt.data());
    ok = ok && data_write_png_rgba(out, "ground/roost_grass.png", 64, 64, turf.data());
    for (const Marking& m : MARKINGS) {
        std::vector<unsigned char> rgba = m.draw();
        ok = ok && rgba.size() == (size_t)m.w * m.h * 4 &&
             data_write_png_rgba(out, std::string("ground/") + m.name, m.w, m.h, rgba.data());
    }
    return ok;
}
