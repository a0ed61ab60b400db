// The ground of "rabbithill": the height field and its PNG, the shadows and
// vertex shading lit by the track's sun, the tile definitions and tile map,
// and the decals on the start straight.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/datagen/datagen.h"
#include "tools/datagen/rabbithill_ground.h"

namespace {

using namespace rabbithill;

const char* const FOLDER = "rabbithill/";

// Heights as the game will hold them: quantised to the 16-bit samples of
// "terrain.png" and decoded again, so the shading matches a re-shade in game.
struct Field {
    std::vector<unsigned short> samples;
    std::vector<float> heights;
    float highest = MIN_H;
};

Field make_field()
{
    Field f;
    f.samples.resize((size_t)N * N);
    f.heights.resize((size_t)N * N);
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++) {
            float h = rabbithill_height(i, j);
            long v = std::lround((h - MIN_H) / (MAX_H - MIN_H) * 65535.0f);
            size_t at = (size_t)i + (size_t)N * j;
            f.samples[at] = (unsigned short)std::clamp(v, 0L, 65535L);
            f.heights[at] = MIN_H + (float)f.samples[at] * (MAX_H - MIN_H) / 65535.0f;
            f.highest = std::max(f.highest, f.heights[at]);
        }
    return f;
}

float sample(const Field& f, int i, int j)
{
    i = std::clamp(i, 0, N - 1);
    j = std::clamp(j, 0, N - 1);
    return f.heights[(size_t)i + (size_t)N * j];
}

// Height between vertices, bilinear: close enough for finding what hides the sun.
float sample_between(const Field& f, float fi, float fj)
{
    float bi = std::floor(fi), bj = std::floor(fj);
    int i = (int)bi, j = (int)bj;
    float u = fi - bi, v = fj - bj;
    float a = sample(f, i, j) + (sample(f, i + 1, j) - sample(f, i, j)) * u;
    float b = sample(f, i, j + 1) + (sample(f, i + 1, j + 1) - sample(f, i, j + 1)) * u;
    return a + (b - a) * v;
}

// "shadows.pgm" grey values: 255 where the sun is seen, darker where ground
// toward the sun rises above it.  The edge of a shadow is spread over a few
// degrees of the ground's horizon so it does not end in a hard stair.
std::vector<unsigned char> make_shadows(const Field& f)
{
    float sun[3];
    sun_direction(sun);
    float flat = std::sqrt(sun[0] * sun[0] + sun[2] * sun[2]);
    std::vector<unsigned char> grey((size_t)N * N, 255);
    if (flat < 1e-6f) return grey;
    float ux = sun[0] / flat, uz = sun[2] / flat;  // toward the sun, per vertex step
    float elevation = std::atan2(sun[1], flat);
    const float soft = 2.5f * 3.14159265f / 180;
    const float reach = std::tan(elevation + soft);
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++) {
            float h0 = sample(f, i, j);
            float horizon = -1e9f;  // steepest rise seen toward the sun, as a slope
            for (int step = 1;; step++) {
                float fi = i + ux * step, fj = j + uz * step;
                if (fi < 0 || fj < 0 || fi > N - 1 || fj > N - 1) break;
                float run = step * L;
                if (h0 + run * reach > f.highest) break;
                horizon = std::max(horizon, (sample_between(f, fi, fj) - h0) / run);
            }
            if (horizon < -1e8f) continue;
            float over = std::atan(horizon) - elevation;
            float t = std::clamp((over + soft) / (2 * soft), 0.0f, 1.0f);
            float shade = t * t * (3 - 2 * t);
            grey[(size_t)i + (size_t)N * j] = (unsigned char)std::lround(255 * (1 - shade));
        }
    return grey;
}

// The lit colour of a vertex at half intensity, as the game shades a vertex:
// the mean of the unit normals of the eight triangles round it, the sun through
// the shadow, the ambient on top.
void vertex_shade(const Field& f, const std::vector<unsigned char>& grey, int x, int z, unsigned char out[3])
{
    static const int around[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
    float sun[3];
    sun_direction(sun);
    float h = sample(f, x, z);
    float nx = 0, ny = 0, nz = 0;
    for (int k = 0; k < 8; k++) {
        const int* a = around[k];
        const int* b = around[(k + 1) % 8];
        float ax = a[0] * L, ay = sample(f, x + a[0], z + a[1]) - h, az = a[1] * L;
        float bx = b[0] * L, by = sample(f, x + b[0], z + b[1]) - h, bz = b[1] * L;
        // b x a points up for neighbours taken in this order.
        float cx = by * az - bz * ay, cy = bz * ax - bx * az, cz = bx * ay - by * ax;
        float len = std::sqrt(cx * cx + cy * cy + cz * cz);
        nx += cx / len, ny += cy / len, nz += cz / len;
    }
    float len = std::sqrt(nx * nx + ny * ny + nz * nz);
    nx /= len, ny /= len, nz /= len;
    float shadow = (float)(255 - grey[(size_t)x + (size_t)N * z]);
    float d = std::clamp(nx * sun[0] + ny * sun[1] + nz * sun[2], 0.0f, 1.0f) * (1 - shadow / 255);
    for (int c = 0; c < 3; c++) {
        float light = SUN_COLOR[c] * d + AMBIENT[c];
        out[c] = (unsigned char)std::clamp((int)(light * 0.5f * 255), 0, 255);
    }
}

std::string pnm_header(const char* magic)
{
    return std::string(magic) + "\n" + std::to_string(N) + " " + std::to_string(N) + "\n255\n";
}

struct DecalRecord {
    float x, z, angle, length, width;
    const char* texture;
};

// The gate line, and dark rubber where riders brake and land.
const DecalRecord DECALS[] = {
    {GATE_X, START_Z, 0, 2 * PAD_HALF_WIDTH, 1.0f / 80, "@ground/startline.png"},
    {505, 814, 1.5707963f, 48, 0.6f / 48, "@ground/tyremark.png"},
    {512, 826, 1.5707963f, 40, 0.6f / 40, "@ground/tyremark.png"},
    {601, 672, 0.04f, 34, 0.6f / 34, "@ground/tyremark.png"},
    {821, 603, 1.5707963f, 28, 0.6f / 28, "@ground/tyremark.png"},
    {616, 158, 1.5707963f, 44, 0.6f / 44, "@ground/tyremark.png"},
};

}  // namespace

int gen_rabbithill_ground(DataOut* out)
{
    std::string folder = FOLDER;
    // An older data set lit the ground with "shading.ppm"; with both present
    // it would be ambiguous which light the track was saved with.
    std::remove((out->root + "/" + folder + "shading.ppm").c_str());

    Field f = make_field();
    char head[96];
    snprintf(head, sizeof head, "%d %f %f %f\n", K, L, MIN_H, MAX_H);
    int ok = data_write_text(out, folder + "terrain.hf", head);
    ok = ok && data_write_png_gray16(out, folder + "terrain.png", N, N, f.samples.data());

    std::vector<unsigned char> grey = make_shadows(f);
    std::string pgm = pnm_header("P5");
    pgm.append((const char*)grey.data(), grey.size());
    ok = ok && data_write_text(out, folder + "shadows.pgm", pgm);

    std::string ppm = pnm_header("P6");
    ppm.reserve(ppm.size() + (size_t)N * N * 3);
    for (int z = 0; z < N; z++)
        for (int x = 0; x < N; x++) {
            unsigned char rgb[3];
            vertex_shade(f, grey, x, z, rgb);
            ppm.append((const char*)rgb, 3);
        }
    ok = ok && data_write_text(out, folder + "shadingx2.ppm", ppm);

    std::string tilemap((size_t)T * T, '\0');
    for (int tz = 0; tz < T; tz++)
        for (int tx = 0; tx < T; tx++) {
            int t = rabbithill_tile(tx, tz);
            if (t < 0) {
                fprintf(stderr, "rabbithill: no tile for the corners of tile %d %d\n", tx, tz);
                return 0;
            }
            tilemap[(size_t)tz * T + tx] = (char)t;
        }
    ok = ok && data_write_text(out, folder + "tilemap", tilemap);
    ok = ok && data_write_text(out, folder + "tileinfo", rabbithill_tileinfo());

    std::string decals;
    for (const DecalRecord& d : DECALS) {
        char line[256];
        snprintf(line, sizeof line, "[%f %f] %f %f %f %s\n", d.x, d.z, d.angle, d.length, d.width, d.texture);
        decals += line;
    }
    ok = ok && data_write_text(out, folder + "decals", decals);
    return ok && gen_ground_textures(out);
}
