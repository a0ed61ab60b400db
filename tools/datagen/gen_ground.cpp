// The ground of "rabbithill": the height field and its PNG, the shadows and
// vertex shading lit by the track's sun, the tile definitions and tile map,
// and the decals (placed by gen_decals.cpp).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/files/vfile.h"
#include "tools/datagen/datagen.h"
#include "tools/datagen/rabbithill_ground.h"
#include "track/objects/lighting.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_shading.h"

namespace {

using namespace rabbithill;

const char* const FOLDER = "rabbithill/";

// Heights as the game will hold them: quantised to the 16-bit samples of
// "terrain.png" and decoded again the game's way, so the shading matches a
// re-shade in game.
struct Field {
    std::vector<unsigned short> samples;
    std::vector<float> heights;
    float highest = MIN_H;
};

Field make_field()
{
    Field f;
    // The game reads the range from "terrain.hf" and scales each sample by one step.
    const float step = (MAX_H - MIN_H) / 65535.0f;
    f.samples.resize((size_t)N * N);
    f.heights.resize((size_t)N * N);
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++) {
            float h = rabbithill_height(i, j);
            long v = std::lround((h - MIN_H) / (MAX_H - MIN_H) * 65535.0f);
            size_t at = (size_t)i + (size_t)N * j;
            f.samples[at] = (unsigned short)std::clamp(v, 0L, 65535L);
            f.heights[at] = MIN_H + (float)f.samples[at] * step;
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

std::string pnm_header(const char* magic)
{
    return std::string(magic) + "\n" + std::to_string(N) + " " + std::to_string(N) + "\n255\n";
}

// "shadingx2.ppm": every vertex lit by the game's own vertex shading, under
// the lighting the game will have once it has read the track's "lighting".
std::string make_shading(const Field& f, const std::vector<unsigned char>& grey)
{
    std::string ppm = pnm_header("P6");
    std::vector<unsigned char> shadows(grey.size());
    for (size_t i = 0; i < grey.size(); i++) shadows[i] = (unsigned char)(255 - grey[i]);  // as the game stores them
    std::unique_ptr<Terrain> t(new Terrain());  // over 1 MiB: not on the stack
    t->k = K;
    t->n = N;
    t->spacing = L;
    t->tile_size = 2 * L;
    t->field_size = FIELD;
    t->heights = const_cast<float*>(f.heights.data());
    t->shadows = shadows.data();

    unsigned (*saved_loader)(const char*) = lighting_texture_loader;
    lighting_texture_loader = [](const char*) { return 0u; };  // no sky textures, no OpenGL
    lighting_reset();
    std::string text = rabbithill_lighting_text();
    VFile* file = vfile_open_memory(text.data(), (int)text.size());
    if (file) {
        lighting_file_read(file);
        vfile_fclose(file);
    }
    ppm.resize(ppm.size() + (size_t)N * N * 3);
    unsigned char* out = (unsigned char*)&ppm[ppm.size() - (size_t)N * N * 3];
    for (int z = 0; z < N; z++)
        for (int x = 0; x < N; x++) terrain_vertex_shade(t.get(), x, z, out + ((size_t)x + (size_t)N * z) * 3);
    lighting_free();
    lighting_texture_loader = saved_loader;
    if (!file) ppm.clear();
    return ppm;
}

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

    std::string ppm = make_shading(f, grey);
    ok = ok && !ppm.empty() && data_write_text(out, folder + "shadingx2.ppm", ppm);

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

    std::string decals = rabbithill_decals_text();
    if (decals.empty()) return 0;
    ok = ok && data_write_text(out, folder + "decals", decals);
    return ok && gen_ground_textures(out);
}
