// What stands on and over "rabbithill": the timing gates, the lighting with its
// fog and sun flare, the sky box and environment map, the billboards (trees,
// spectators, flags) and the statues (hay bales, tyre stacks, banners, a sign,
// steel drums) with their models, textures and collision shapes.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/datagen/datagen.h"
#include "tools/datagen/km_writer.h"
#include "tools/datagen/rabbithill_objects.h"

namespace {

using namespace km;
namespace rh = rabbithill;

const char* const FOLDER = "rabbithill/";

struct Col {
    float r, g, b;
};
Col mix(Col a, Col b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// ---------------------------------------------------------------- timing gates

std::string timing_gates_text()
{
    std::string t = "startinggate:\n";
    for (int g = 0; g < rh::START_GATES; g++) {
        float x, z;
        rh::start_gate(g, &x, &z);
        // The y of a starting gate is the height of its gate statue above the ground.
        t += fmt("[%f %f %f]", rh::on_grid(x), 0.0f, rh::on_grid(z));
        t += fmt(" %f\n", rh::START_HEADING);
    }
    t += "checkpoints:\n";
    for (int i = 0; i < rh::CHECKPOINTS; i++) {
        rh::Checkpoint c = rh::checkpoint(i);
        t += fmt("%f ", c.radius);
        t += fmt("[%f %f %f]", c.x, c.y, c.z);
        t += " ";
        t += fmt("[%f %f %f]", c.dx, 0.0f, c.dz);
        t += "\n";
    }
    t += "firstlap:\n";
    for (int k = 0; k < rh::FIRST_LAP_ENTRIES; k++) t += fmt("%d ", rh::first_lap_entry(k));
    t += "\nnormallap:\n";
    for (int k = 0; k < rh::NORMAL_LAP_ENTRIES; k++) t += fmt("%d ", rh::normal_lap_entry(k));
    t += "\n";
    return t;
}

// ---------------------------------------------------------------- sky

// The haze at the horizon; the fog has its colour, so far ground melts into the sky.
const Col HAZE{0.76f, 0.8f, 0.86f};
constexpr float FOG_DENSITY = 0.0008f;
const Col ZENITH{0.28f, 0.48f, 0.85f};

V3 sun_dir()
{
    float s[3];
    rh::sun_direction(s);
    return {s[0], s[1], s[2]};
}

// The sky seen along unit direction d: a blue gradient into the haze, soft
// clouds, two ranges of distant hills, the sun with its glow, and hazy ground
// below the horizon.  A function of the direction only, so the faces of the
// box and the environment map meet without seams.
Col sky_colour(V3 d)
{
    float y = d.y;
    Col c;
    if (y >= 0) {
        float t = std::pow(1 - y, 3.0f);
        c = mix(ZENITH, HAZE, t);
        if (y > 0.03f) {
            // Clouds on a flat layer overhead: large above, crowding toward the horizon.
            float px = d.x / y * 160, pz = d.z / y * 160;
            float n = 0.6f * smooth_noise(px, pz, 60, 0, 501) + 0.3f * smooth_noise(px, pz, 23, 0, 502) +
                      0.1f * smooth_noise(px, pz, 9, 0, 503);
            float cover = std::clamp((n - 0.55f) / 0.2f, 0.0f, 1.0f) * std::clamp((y - 0.05f) / 0.2f, 0.0f, 1.0f);
            // A clear patch round the sun, so its flare is seen.
            float from_sun = std::acos(std::clamp(dot(d, sun_dir()), -1.0f, 1.0f));
            cover *= std::clamp((from_sun - 0.15f) / 0.2f, 0.0f, 1.0f);
            c = mix(c, Col{0.96f, 0.96f, 0.97f}, cover * 0.85f);
        }
        float az = std::atan2(d.z, d.x), el = std::asin(std::clamp(y, -1.0f, 1.0f));
        float far_hills =
            0.05f + 0.018f * std::sin(3 * az + 1) + 0.01f * std::sin(7 * az + 2) + 0.005f * std::sin(17 * az + 0.5f);
        float near_hills =
            0.028f + 0.01f * std::sin(5 * az + 3) + 0.006f * std::sin(11 * az + 1) + 0.003f * std::sin(23 * az);
        if (el < far_hills) c = mix(Col{0.38f, 0.48f, 0.52f}, HAZE, 0.5f);
        if (el < near_hills) c = mix(Col{0.3f, 0.42f, 0.28f}, HAZE, 0.3f);
    } else {
        c = mix(mix(Col{0.36f, 0.42f, 0.3f}, HAZE, 0.4f), Col{0.3f, 0.32f, 0.26f}, std::clamp(-y * 3, 0.0f, 1.0f));
    }
    V3 s = sun_dir();
    float ang = std::acos(std::clamp(dot(d, s), -1.0f, 1.0f));
    float glow = 0.35f * std::exp(-ang * ang / (2 * 0.2f * 0.2f)) + 0.4f * std::exp(-ang * ang / (2 * 0.05f * 0.05f));
    c = Col{c.r + glow, c.g + glow * 0.92f, c.b + glow * 0.75f};
    // The disc itself is white enough for the lens flare's brightness test.
    float disc = std::clamp((0.055f - ang) / 0.01f, 0.0f, 1.0f);
    c = mix(c, Col{1, 1, 0.96f}, disc);
    return c;
}

// A face of the sky box.  The game draws the texture from 1/128 to 127/128 over
// the face, so the picture reaches a little beyond the cube's edge.
Picture sky_face(int face)
{
    const int n = 256;
    Picture p(n, n);
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            float u = (i + 0.5f) / n, t = (j + 0.5f) / n;
            float cu = (u - 1.0f / 128) * (128.0f / 126) * 2 - 1, ct = (t - 1.0f / 128) * (128.0f / 126) * 2 - 1;
            V3 d;
            switch (face) {
                case 0:
                    d = {cu, -ct, -1};
                    break;  // north
                case 1:
                    d = {1, -ct, cu};
                    break;  // east
                case 2:
                    d = {-cu, -ct, 1};
                    break;  // south
                case 3:
                    d = {-1, -ct, -cu};
                    break;  // west
                default:
                    d = {cu, 1, -ct};
                    break;  // up
            }
            Col c = sky_colour(normalize(d));
            p.set(i, j, c.r, c.g, c.b);
        }
    return p;
}

// The polar environment map: straight up at the centre, the horizon at a
// quarter of the width from it, straight down on the inscribed circle.
Picture sky_env()
{
    const int n = 256;
    Picture p(n, n);
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            float a = (i + 0.5f) / n - 0.5f, b = (j + 0.5f) / n - 0.5f;
            float th = std::min(std::sqrt(a * a + b * b), 0.5f);
            float len = std::sqrt(a * a + b * b);
            float ring = std::sin(2 * PI * th);
            V3 d{len > 0 ? ring * a / len : 0, std::cos(2 * PI * th), len > 0 ? ring * b / len : 0};
            Col c = sky_colour(normalize(d));
            p.set(i, j, c.r, c.g, c.b);
        }
    return p;
}

// Lens flare sprites, white: a glow, a ring and a soft disc.
Picture flare_sprite(int kind)
{
    const int n = 64;
    Picture p(n, n);
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            float r = std::hypot(i + 0.5f - n / 2.0f, j + 0.5f - n / 2.0f) / (n / 2.0f);
            float a;
            if (kind == 0)
                a = std::exp(-r * r * 6) + 0.15f * std::max(0.0f, 1 - r);
            else if (kind == 1)
                a = std::exp(-(r - 0.75f) * (r - 0.75f) / (2 * 0.06f * 0.06f)) * 0.8f;
            else
                a = std::clamp((0.85f - r) / 0.15f, 0.0f, 1.0f) * 0.5f;
            a = std::clamp(a, 0.0f, 1.0f);
            p.set(i, j, 1, 1, 1, a);
        }
    return p;
}

std::string lighting_text()
{
    std::string t;
    auto vec = [&](const char* key, const float* v) { t += fmt("%s [ %g %g %g ]\n", key, v[0], v[1], v[2]); };
    vec("sun_vector", rh::SUN_VECTOR);
    vec("sun_color", rh::SUN_COLOR);
    vec("ambient", rh::AMBIENT);
    const float global_ambient[3] = {0.2f, 0.2f, 0.22f};
    vec("global_ambient", global_ambient);
    t += "sky_n @sky-n.ppm\nsky_e @sky-e.ppm\nsky_s @sky-s.ppm\nsky_w @sky-w.ppm\nsky_u @sky-u.ppm\n";
    t += "sky_env @sky-env.ppm\n";
    t += fmt("fog [ %g %g %g ] %g\n", HAZE.r, HAZE.g, HAZE.b, FOG_DENSITY);
    // The sun's flare: a glow on the sun, then sprites along the line through
    // the middle of the view.
    t += "flare_element [ 0 1 ] [ 1 0.95 0.85 ] 0.35 @flare1.png\n";
    t += "flare_element [ 0 0.55 ] [ 0.5 0.6 0.4 ] 0.06 @flare3.png\n";
    t += "flare_element [ 0 0.2 ] [ 0.35 0.45 0.6 ] 0.1 @flare2.png\n";
    t += "flare_element [ 0 -0.3 ] [ 0.5 0.35 0.25 ] 0.05 @flare3.png\n";
    t += "flare_element [ 0 -0.65 ] [ 0.3 0.4 0.55 ] 0.16 @flare2.png\n";
    t += "flare_element [ 0 -1 ] [ 0.4 0.3 0.5 ] 0.09 @flare3.png\n";
    vec("flare_vector", rh::SUN_VECTOR);
    return t;
}

// ---------------------------------------------------------------- block letters

const char* glyph(char c)
{
    switch (c) {
        case 'A':
            return " ### #   ##   #######   ##   ##   #";
        case 'B':
            return "#### #   ##   ##### #   ##   ##### ";
        case 'D':
            return "#### #   ##   ##   ##   ##   ##### ";
        case 'H':
            return "#   ##   ##   #######   ##   ##   #";
        case 'I':
            return " ###   #    #    #    #    #   ### ";
        case 'K':
            return "#   ##  # # #  ##   # #  #  # #   #";
        case 'L':
            return "#    #    #    #    #    #    #####";
        case 'M':
            return "#   ### ### # ## # ##   ##   ##   #";
        case 'O':
            return " ### #   ##   ##   ##   ##   # ### ";
        case 'R':
            return "#### #   ##   ##### # #  #  # #   #";
        case 'S':
            return " ### #   ##     ###     ##   # ### ";
        case 'T':
            return "#####  #    #    #    #    #    #  ";
        default:
            return "                                   ";
    }
}

// Text in 5 by 7 block letters centred in a box of the picture.
void block_text(Picture& p, const char* text, float x0, float y0, float x1, float y1, Col c)
{
    int n = 0;
    while (text[n]) n++;
    float cell = std::min((x1 - x0) / (n * 6 - 1), (y1 - y0) / 7);
    float w = cell * (n * 6 - 1), left = x0 + ((x1 - x0) - w) / 2, top = y0 + ((y1 - y0) - cell * 7) / 2;
    for (int k = 0; k < n; k++) {
        const char* g = glyph(text[k]);
        for (int row = 0; row < 7; row++)
            for (int col = 0; col < 5; col++)
                if (g[row * 5 + col] == '#')
                    p.rect(left + (k * 6 + col) * cell, top + row * cell, left + (k * 6 + col + 1) * cell,
                           top + (row + 1) * cell, c.r, c.g, c.b);
    }
}

// ---------------------------------------------------------------- billboard textures

Picture conifer()
{
    Picture p(128, 256);
    p.rect(59, 200, 69, 256, 0.32f, 0.22f, 0.14f);
    for (int k = 0; k < 5; k++) {
        float top = 8 + k * 36.0f, bottom = top + 70, half = 22 + k * 9.0f;
        p.polygon({{64, top}, {64 + half, bottom}, {64 - half, bottom}}, 0.12f, 0.3f, 0.14f);
    }
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 128; x++) {
            float* c = p.at(x, y);
            if (c[3] <= 0 || y >= 200) continue;
            float k = 0.75f + 0.35f * noise01(x / 3, y / 3, 61) + (64 - x) * 0.004f;
            for (int i = 0; i < 3; i++) c[i] = std::clamp(c[i] * k, 0.0f, 1.0f);
        }
    bleed(p);
    return p;
}

Picture broadleaf()
{
    Picture p(256, 256);
    p.polygon({{118, 256}, {138, 256}, {134, 150}, {122, 150}}, 0.3f, 0.22f, 0.15f);
    p.polygon({{126, 170}, {131, 172}, {95, 120}, {90, 124}}, 0.3f, 0.22f, 0.15f);
    p.polygon({{128, 165}, {133, 162}, {165, 115}, {160, 112}}, 0.3f, 0.22f, 0.15f);
    for (int k = 0; k < 40; k++) {
        float a = 2 * PI * noise01(k, 1, 62), r = 70 * std::sqrt(noise01(k, 2, 62));
        float cx = 128 + r * std::cos(a), cy = 92 + r * 0.8f * std::sin(a);
        float g = 0.8f + 0.4f * noise01(k, 3, 62);
        p.disc(cx, cy, 22 + 10 * noise01(k, 4, 62), 0.2f * g, 0.42f * g, 0.15f * g);
    }
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            float* c = p.at(x, y);
            if (c[3] <= 0 || y > 175) continue;
            float k = 0.8f + 0.3f * noise01(x / 4, y / 4, 63) + (92 - y) * 0.002f;
            for (int i = 0; i < 3; i++) c[i] = std::clamp(c[i] * k, 0.0f, 1.0f);
        }
    bleed(p);
    return p;
}

// A spectator: shirt colour and whether the arms are up.
Picture spectator(Col shirt, Col legs, bool cheering, Col hat)
{
    Picture p(64, 128);
    const Col skin{0.85f, 0.66f, 0.52f};
    p.rect(22, 72, 31, 122, legs.r, legs.g, legs.b);
    p.rect(33, 72, 42, 122, legs.r, legs.g, legs.b);
    p.rect(20, 120, 32, 127, 0.15f, 0.12f, 0.1f);
    p.rect(32, 120, 44, 127, 0.15f, 0.12f, 0.1f);
    p.polygon({{20, 30}, {44, 30}, {43, 76}, {21, 76}}, shirt.r, shirt.g, shirt.b);
    if (cheering) {
        p.polygon({{20, 32}, {25, 36}, {14, 4}, {9, 7}}, shirt.r, shirt.g, shirt.b);
        p.polygon({{44, 32}, {39, 36}, {50, 4}, {55, 7}}, shirt.r, shirt.g, shirt.b);
        p.disc(11, 5, 4, skin.r, skin.g, skin.b);
        p.disc(53, 5, 4, skin.r, skin.g, skin.b);
    } else {
        p.polygon({{20, 31}, {26, 33}, {22, 68}, {16, 66}}, shirt.r, shirt.g, shirt.b);
        p.polygon({{44, 31}, {38, 33}, {42, 68}, {48, 66}}, shirt.r, shirt.g, shirt.b);
        p.disc(19, 69, 4, skin.r, skin.g, skin.b);
        p.disc(45, 69, 4, skin.r, skin.g, skin.b);
    }
    p.rect(29, 24, 35, 31, skin.r, skin.g, skin.b);
    p.disc(32, 16, 9, skin.r, skin.g, skin.b);
    p.polygon({{22, 13}, {42, 13}, {40, 6}, {24, 6}}, hat.r, hat.g, hat.b);
    p.rect(20, 11, 46, 14, hat.r, hat.g, hat.b);
    bleed(p);
    return p;
}

// A flag on a pole: plain white cloth for tinting, or black and white checks.
Picture flag(bool chequered)
{
    Picture p(128, 256);
    p.rect(8, 4, 13, 256, 0.55f, 0.55f, 0.58f);
    for (int y = 10; y < 92; y++)
        for (int x = 13; x < 122; x++) {
            float wave = 0.85f + 0.15f * std::sin((x - 13) * 0.12f + y * 0.02f);
            float k = wave;
            if (chequered && (((x - 13) / 18 + (y - 10) / 18) % 2)) k *= 0.08f;
            p.set(x, y, k, k, k);
        }
    bleed(p);
    return p;
}

// ---------------------------------------------------------------- statue models

Part plain_part(float shininess, float specular) { return Part{shininess, 1, specular, specular, specular, {}, {}}; }

Model haybale_model()
{
    Part straw = plain_part(6, 0.08f);
    Builder b(straw);
    b.box({0, 0.875f, 0}, {2.0f, 0.875f, 1.0f});
    Model m;
    m.parts = {straw};
    return m;
}
std::vector<Sphere> haybale_shape()
{
    return {{{-1.1f, 0.9f, 0}, 1.0f}, {{0, 0.9f, 0}, 1.0f}, {{1.1f, 0.9f, 0}, 1.0f}};
}

Picture haybale_texture()
{
    Picture p(128, 128);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            float streak = smooth_noise(x * 4.0f, y, 8, 64, 71);
            float k = 0.75f + 0.35f * streak + 0.1f * noise01(x, y, 72);
            bool twine = std::abs(x - 40) < 2 || std::abs(x - 88) < 2;
            if (twine)
                p.set(x, y, 0.85f, 0.35f, 0.15f);
            else
                p.set(x, y, 0.82f * k, 0.7f * k, 0.38f * k);
        }
    return p;
}

// Straw runs along the bale: the normals tilt across the stalks.
Picture haybale_normals()
{
    Picture p(128, 128);
    auto height = [](int x, int y) { return smooth_noise(x * 4.0f, (float)y, 8, 64, 71); };
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            float dx = (height((x + 1) & 127, y) - height((x + 127) & 127, y)) * 1.5f;
            float dy = (height(x, (y + 1) & 127) - height(x, (y + 127) & 127)) * 1.5f;
            V3 n = normalize(V3{-dx, dy, 1});
            p.set(x, y, n.x * 0.5f + 0.5f, n.y * 0.5f + 0.5f, n.z * 0.5f + 0.5f);
        }
    return p;
}

Model tyres_model()
{
    Part rubber = plain_part(8, 0.1f);
    Builder b(rubber);
    for (int k = 0; k < 3; k++) {
        b.xf = compose(translation({0, 0.33f + 0.66f * k, 0}), rotation_z(PI / 2));
        b.torus_x(0.75f, 0.33f, 0.33f, 20, 8);
    }
    Model m;
    m.parts = {rubber};
    return m;
}
std::vector<Sphere> tyres_shape() { return {{{0, 0.6f, 0}, 1.05f}, {{0, 1.5f, 0}, 1.05f}}; }

Picture tyres_texture()
{
    Picture p(128, 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 128; x++) {
            float k = 0.14f + 0.03f * noise01(x, y, 81);
            bool tread = y > 20 && y < 44 && (x % 8) < 4;
            if (tread) k *= 0.6f;
            if (y >= 4 && y < 12)
                p.set(x, y, 0.92f, 0.92f, 0.9f);  // the painted band
            else
                p.set(x, y, k, k, k * 1.05f);
        }
    return p;
}

// A banner between two posts, printed on both sides.
Model banner_model()
{
    Part cloth = plain_part(4, 0.05f);
    Builder b(cloth);
    b.uv = UvRect{0.0f, 0.95f, 0.02f, 1.0f};  // the dark border
    for (int sx = -1; sx <= 1; sx += 2) b.cylinder({sx * 5.05f, 0, 0}, {sx * 5.05f, 4.3f, 0}, 0.08f, 0.08f, 6);
    b.uv = UvRect{};
    b.flat_quad({-5, 1.5f, 0.02f}, {5, 1.5f, 0.02f}, {5, 4, 0.02f}, {-5, 4, 0.02f}, {0, 0, 1});
    b.flat_quad({5, 1.5f, -0.02f}, {-5, 1.5f, -0.02f}, {-5, 4, -0.02f}, {5, 4, -0.02f}, {0, 0, -1});
    Model m;
    m.parts = {cloth};
    return m;
}
std::vector<Sphere> banner_shape()
{
    std::vector<Sphere> s;
    for (int sx = -1; sx <= 1; sx += 2)
        for (float y : {0.6f, 1.6f}) s.push_back({{sx * 5.05f, y, 0}, 0.4f});
    for (float x : {-3.75f, -1.25f, 1.25f, 3.75f}) s.push_back({{x, 2.75f, 0}, 1.25f});
    return s;
}

Picture banner_texture()
{
    Picture p(256, 64);
    p.rect(0, 0, 256, 64, 0.1f, 0.1f, 0.12f);
    p.rect(4, 4, 252, 60, 0.95f, 0.55f, 0.08f);
    block_text(p, "RABBIT HILL", 14, 10, 242, 54, Col{0.1f, 0.1f, 0.12f});
    return p;
}

// A sign on a post that turns to face the camera (its face is +z).
Model sign_model()
{
    Part board = plain_part(16, 0.2f);
    Builder b(board);
    b.uv = UvRect{0.0f, 0.0f, 0.02f, 0.04f};  // the dark edge
    b.cylinder({0, 0, -0.1f}, {0, 2.2f, -0.1f}, 0.12f, 0.12f, 6);
    b.box({0, 3.5f, -0.1f}, {3.05f, 1.55f, 0.06f});
    b.uv = UvRect{};
    b.flat_quad({-3, 2, -0.02f}, {3, 2, -0.02f}, {3, 5, -0.02f}, {-3, 5, -0.02f}, {0, 0, 1});
    Model m;
    m.parts = {board};
    return m;
}
std::vector<Sphere> sign_shape()
{
    return {{{0, 1.0f, -0.1f}, 0.45f}, {{-2, 3.5f, -0.1f}, 1.0f}, {{0, 3.5f, -0.1f}, 1.0f}, {{2, 3.5f, -0.1f}, 1.0f}};
}

Picture sign_texture()
{
    Picture p(256, 128);
    p.rect(0, 0, 256, 128, 0.12f, 0.12f, 0.14f);
    p.rect(6, 6, 250, 122, 0.95f, 0.95f, 0.93f);
    p.rect(6, 92, 250, 104, 0.1f, 0.26f, 0.82f);
    p.rect(6, 104, 250, 116, 1.0f, 0.5f, 0.05f);
    block_text(p, "SKIDMOOR", 16, 18, 240, 86, Col{0.82f, 0.07f, 0.07f});
    return p;
}

// A steel drum, its metal drawn again in the shiny pass.
Model barrel_model()
{
    auto drum = [](Builder& b) {
        b.cylinder({0, 0, 0}, {0, 2.9f, 0}, 0.95f, 0.95f, 16);
        for (float y : {0.95f, 1.95f}) b.cylinder({0, y - 0.05f, 0}, {0, y + 0.05f, 0}, 0.98f, 0.98f, 16, false);
    };
    Part paint = plain_part(50, 0.6f), shine = Part{-1, 0.45f, 1, 1, 1, {}, {}};
    Builder a(paint), c(shine);
    drum(a);
    drum(c);
    Model m;
    m.parts = {paint, shine};
    return m;
}
std::vector<Sphere> barrel_shape() { return {{{0, 0.95f, 0}, 0.95f}, {{0, 1.95f, 0}, 0.95f}}; }

Picture barrel_texture()
{
    Picture p(128, 128);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            float k = 0.5f + 0.1f * smooth_noise((float)x, (float)y, 16, 8, 91);
            float rust = std::clamp((smooth_noise((float)x, (float)y, 12, 0, 92) - 0.7f) * 4, 0.0f, 1.0f);
            Col c = mix(Col{0.45f * k * 1.6f, 0.5f * k * 1.6f, 0.55f * k * 1.6f}, Col{0.45f, 0.25f, 0.12f}, rust);
            p.set(x, y, c.r, c.g, c.b);
        }
    return p;
}

// ---------------------------------------------------------------- placing

struct Placed {
    float x, z;
};

// The lap's point, direction and left normal at lap distance s.
struct Along {
    float x, z, dx, dz;
    float lx() const { return -dz; }
    float lz() const { return dx; }
};
Along along(float s)
{
    Along a;
    rh::lap_at(s, &a.x, &a.z, &a.dx, &a.dz);
    return a;
}
// Heading that lays a model's x axis along (dx, dz).
float heading_along(float dx, float dz) { return rh::on_grid(std::atan2(-dz, dx)); }
float track_edge_distance(float x, float z) { return rh::detail::nearest(x, z).edge; }
bool clear_of(const std::vector<Placed>& others, float x, float z, float gap)
{
    for (const Placed& o : others)
        if ((o.x - x) * (o.x - x) + (o.z - z) * (o.z - z) < gap * gap) return false;
    return true;
}

struct Objects {
    std::string billboards, statues;
    int billboard_count = 0, statue_count = 0;
    std::vector<Placed> taken;  // everything placed, kept apart from new trees

    void billboard(float x, float y, float z, float height, float aspect, const char* tex, const char* tint = nullptr)
    {
        x = rh::on_grid(x), z = rh::on_grid(z);
        billboards += fmt("[%f %f %f] %f %f ", x, rh::on_grid(y), z, rh::on_grid(height), rh::on_grid(aspect));
        billboards += tint ? fmt("#%s#%s\n", tint, tex) : fmt("%s\n", tex);
        billboard_count++;
        taken.push_back({x, z});
    }
    void statue(float x, float z, float angle, const char* name)
    {
        x = rh::on_grid(x), z = rh::on_grid(z);
        statues += fmt("[%f %f %f] %f @%s.km @%s.png @%s.shp\n", x, 0.0f, z, angle, name, name, name);
        statue_count++;
        taken.push_back({x, z});
    }
};

void place_statues(Objects& o)
{
    const rh::detail::Lap& lp = rh::detail::lap();
    // Hay bales round the outside of every corner.
    for (int c = 0; c < rh::CORNER_COUNT; c++) {
        float mid = (lp.arc_s0[c] + lp.arc_s1[c]) / 2;
        for (int k = -1; k <= 1; k++) {
            float s = mid + k * 5.5f;
            Along a = along(s);
            float out = -lp.corner_turn[c], off = rh::half_width_at(s) + 2.5f;
            float x = a.x + a.lx() * out * off, z = a.z + a.lz() * out * off;
            if (track_edge_distance(x, z) < 1.5f) continue;
            o.statue(x, z, heading_along(a.dx, a.dz), "haybale");
        }
    }
    // Tyre stacks along both edges of the start straight.
    for (int side = -1; side <= 1; side += 2)
        for (float x = 150; x <= 330; x += 30) {
            float z = rh::START_Z + side * (rh::PAD_HALF_WIDTH + 2.5f);
            if (track_edge_distance(x, z) < 1.5f) continue;
            o.statue(x, z, 0, "tyres");
        }
    // Banners: beside the start straight, outside the first turn, by the double.
    o.statue(270, rh::START_Z + rh::PAD_HALF_WIDTH + 8, 0, "banner");
    for (float s : {(lp.arc_s0[2] + lp.arc_s1[2]) / 2, lp.placed[3].s0 - 10}) {
        Along a = along(s);
        float off = rh::half_width_at(s) + 14;
        o.statue(a.x - a.lx() * off, a.z - a.lz() * off, heading_along(a.dx, a.dz), "banner");
    }
    // The sign by the finish line turns to whoever looks at it from afar.
    o.statue(rh::FINISH_X + 5, rh::START_Z - rh::PAD_HALF_WIDTH - 16, 5.0f, "sign");
    // Steel drums behind the start.
    for (Placed p : {Placed{96, 866}, Placed{99, 869.5f}, Placed{94.5f, 871}}) o.statue(p.x, p.z, 0, "barrel");
}

void place_billboards(Objects& o)
{
    const rh::detail::Lap& lp = rh::detail::lap();
    const char* tints[] = {"ff8000", "ffe020", "30c0ff", "ff3030", "40ff60"};
    // A flag outside every corner, behind the bales; chequered ones at the line.
    for (int c = 0; c < rh::CORNER_COUNT; c++) {
        float s = (lp.arc_s0[c] + lp.arc_s1[c]) / 2;
        Along a = along(s);
        float out = -lp.corner_turn[c], off = rh::half_width_at(s) + 7;
        float x = a.x + a.lx() * out * off, z = a.z + a.lz() * out * off;
        if (track_edge_distance(x, z) < 4) continue;  // the last turn's outside is the start pad
        o.billboard(x, 0, z, 8, 0.5f, "@flag.png", tints[c % 5]);
    }
    for (int side = -1; side <= 1; side += 2)
        o.billboard(rh::FINISH_X, 0, rh::START_Z + side * (rh::PAD_HALF_WIDTH + 6), 8, 0.5f, "@chequer.png");
    // Spectators in groups by the jumps, the whoops and the berms, and along the start straight.
    const char* people[] = {"@spectator1.png", "@spectator2.png", "@spectator3.png"};
    const char* shirts[] = {"ffd8b0", "c0e0ff", "ffffc0"};
    int n = 0;
    for (int f = 0; f < rh::FEATURE_COUNT; f++) {
        float s0, s1;
        rh::feature_span(f, &s0, &s1);
        float side = f % 2 ? 1.0f : -1.0f;
        for (int j = 0; j < 5; j++) {
            float s = (s0 + s1) / 2 + (j - 2) * 3.5f;
            Along a = along(s);
            float off = rh::half_width_at(s) + 14 + (j % 2) * 2.5f;
            float x = a.x + a.lx() * side * off, z = a.z + a.lz() * side * off;
            if (track_edge_distance(x, z) < 10) continue;
            float h = 5.75f + 0.25f * (n % 3);
            o.billboard(x, 0, z, h, 0.5f, people[n % 3], n % 4 == 3 ? shirts[n % 3] : nullptr);
            n++;
        }
    }
    for (int j = 0; j < 6; j++) {
        float h = 5.75f + 0.25f * (n % 3);
        o.billboard(250 + j * 9.0f, 0, rh::START_Z + rh::PAD_HALF_WIDTH + 13 + (j % 2) * 2, h, 0.5f, people[n % 3],
                    n % 4 == 3 ? shirts[n % 3] : nullptr);
        n++;
    }
    // Trees over the field, well clear of the track and of each other.
    int trees = 0;
    for (int i = 0; trees < 36 && i < 4000; i++) {
        float x = 40 + 944 * noise01(i, 0, 77), z = 40 + 944 * noise01(i, 1, 77);
        if (track_edge_distance(x, z) < 28 || !clear_of(o.taken, x, z, 30)) continue;
        bool pine = noise01(i, 2, 77) < 0.5f;
        float h = 18 + 14 * noise01(i, 3, 77);
        o.billboard(x, -0.25f, z, h, pine ? 0.5f : 1.0f, pine ? "@tree1.png" : "@tree2.png");
        trees++;
    }
}

}  // namespace

std::string rabbithill_lighting_text() { return lighting_text(); }

int gen_rabbithill_objects(DataOut* out)
{
    std::string folder = FOLDER;
    int ok = data_write_text(out, folder + "timing_gates", timing_gates_text());
    ok = ok && data_write_text(out, folder + "lighting", rabbithill_lighting_text());
    const char* faces[5] = {"sky-n.ppm", "sky-e.ppm", "sky-s.ppm", "sky-w.ppm", "sky-u.ppm"};
    for (int f = 0; f < 5; f++) ok = ok && write_ppm(out, faces[f], sky_face(f));
    ok = ok && write_ppm(out, "sky-env.ppm", sky_env());
    for (int k = 0; k < 3; k++) ok = ok && write_png_rgba(out, fmt("flare%d.png", k + 1), flare_sprite(k));

    ok = ok && write_png_rgba(out, "tree1.png", conifer()) && write_png_rgba(out, "tree2.png", broadleaf());
    ok = ok && write_png_rgba(out, "spectator1.png",
                              spectator({0.85f, 0.15f, 0.12f}, {0.2f, 0.25f, 0.45f}, false, {0.1f, 0.1f, 0.1f}));
    ok = ok && write_png_rgba(out, "spectator2.png",
                              spectator({0.95f, 0.95f, 0.92f}, {0.25f, 0.22f, 0.2f}, true, {0.1f, 0.3f, 0.8f}));
    ok = ok && write_png_rgba(out, "spectator3.png",
                              spectator({0.2f, 0.55f, 0.25f}, {0.3f, 0.3f, 0.35f}, false, {0.9f, 0.5f, 0.1f}));
    ok = ok && write_png_rgba(out, "flag.png", flag(false)) && write_png_rgba(out, "chequer.png", flag(true));

    ok = ok && write_km(out, "haybale.km", haybale_model()) && write_shp(out, "haybale.shp", haybale_shape()) &&
         write_png_rgb(out, "haybale.png", haybale_texture()) &&
         write_png_rgb(out, "haybale_norm.png", haybale_normals());
    ok = ok && write_km(out, "tyres.km", tyres_model()) && write_shp(out, "tyres.shp", tyres_shape()) &&
         write_png_rgb(out, "tyres.png", tyres_texture());
    ok = ok && write_km(out, "banner.km", banner_model()) && write_shp(out, "banner.shp", banner_shape()) &&
         write_png_rgb(out, "banner.png", banner_texture());
    ok = ok && write_km(out, "sign.km", sign_model()) && write_shp(out, "sign.shp", sign_shape()) &&
         write_png_rgb(out, "sign.png", sign_texture());
    ok = ok && write_km(out, "barrel.km", barrel_model()) && write_shp(out, "barrel.shp", barrel_shape()) &&
         write_png_rgb(out, "barrel.png", barrel_texture());

    Objects o;
    place_statues(o);
    place_billboards(o);
    if (o.billboard_count != rh::BILLBOARDS || o.statue_count != rh::STATUES) {
        fprintf(stderr, "rabbithill: placed %d billboards and %d statues, rabbithill_objects.h says %d and %d\n",
                o.billboard_count, o.statue_count, rh::BILLBOARDS, rh::STATUES);
        return 0;
    }
    ok = ok && data_write_text(out, folder + "billboards", o.billboards);
    ok = ok && data_write_text(out, folder + "statues", o.statues);
    return ok;
}
