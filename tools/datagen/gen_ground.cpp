// The ground of "rabbithill": the height field and its PNG, the shadows and
// vertex shading lit by the track's sun, the tile definitions and tile map,
// the editor's gradient up a jump, and the decals (placed by gen_decals.cpp).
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
// "terrain.png" over the range that "terrain.hf" states, and decoded again the
// game's way, so the shading matches a re-shade in game.  The range is the
// lowest and the highest height of the field, as a save from the editor would
// write it, so the samples use all 16 bits and whatever scales by the range
// (the editor's scene export) fits the ground as it was generated.
struct Field {
    std::vector<unsigned short> samples;
    std::vector<float> heights;
    float lowest = 0, highest = 0;  // the range as "terrain.hf" gives it to the game
    float top = 0;                  // the highest height as decoded
    std::string header;             // "terrain.hf"
};

Field make_field()
{
    Field f;
    f.samples.resize((size_t)N * N);
    f.heights.resize((size_t)N * N);
    std::vector<float> exact((size_t)N * N);
    float lo = 1e30f, hi = -1e30f;
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++) {
            float h = rabbithill_height(i, j);
            exact[(size_t)i + (size_t)N * j] = h;
            lo = std::min(lo, h);
            hi = std::max(hi, h);
        }
    // The game reads the range back from the text; quantise with what it reads.
    char head[96];
    snprintf(head, sizeof head, "%d %f %f %f\n", K, L, lo, hi);
    f.header = head;
    int k;
    float spacing;
    if (sscanf(head, "%d %f %f %f", &k, &spacing, &f.lowest, &f.highest) != 4 || !(f.highest > f.lowest)) {
        f.header.clear();
        return f;
    }
    // The game scales each sample by one step.
    const float step = (f.highest - f.lowest) / 65535.0f;
    for (size_t at = 0; at < exact.size(); at++) {
        long v = std::lround((exact[at] - f.lowest) / (f.highest - f.lowest) * 65535.0f);
        f.samples[at] = (unsigned short)std::clamp(v, 0L, 65535L);
        f.heights[at] = f.lowest + (float)f.samples[at] * step;
        f.top = at ? std::max(f.top, f.heights[at]) : f.heights[at];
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
                if (h0 + run * reach > f.top) break;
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

// "edinfo": one gradient for the editor, up the first table-top along the
// lap, its profile the ground's own heights along the centreline: the run-in,
// the face, the top and the landing, and the run-out.  The jump's edges are
// rounded over ROUNDING feet either side of each break; those stretches are
// Curve segments, the faces and the top Line segments.  Empty when the jump
// does not lie on one straight with room for the run-in and run-out.
std::string edinfo_text()
{
    const int JUMP = 1;            // the table-top after the first turn
    const float RUN = 8.0f;        // flat ground before and after it
    const float ROUNDING = 2.0f;   // as the ground's profile rounds its breaks
    const detail::Lap& lp = detail::lap();
    const detail::Placed& jump = lp.placed[JUMP];
    int corner = FEATURES[JUMP].corner;
    float s0 = jump.s0 - RUN, s1 = jump.s1 + RUN;
    if (FEATURES[JUMP].kind != TABLE_TOP || s0 < lp.straight_s0[corner] ||
        s1 > lp.arc_s0[(corner + 1) % CORNER_COUNT])
        return "";
    float x0, z0, x1, z1, dx, dz;
    lap_at(s0, &x0, &z0, &dx, &dz);
    lap_at(s1, &x1, &z1, &dx, &dz);
    auto height = [&](float d) {
        float x, z, ux, uz;
        lap_at(s0 + d, &x, &z, &ux, &uz);
        return detail::height_at(x, z);
    };
    std::string text = fmt("add_gradient %f %f %f %f\n", x0, z0, x1, z1);
    text += fmt("add_point 0 %f %f\n", 0.0f, height(0));
    for (int b = 0; b < jump.breaks; b++) {
        float d = RUN + jump.u[b];
        text += fmt("add_point 1 %f %f\n", d - ROUNDING, height(d - ROUNDING));
        text += fmt("add_point 0 %f %f\n", d + ROUNDING, height(d + ROUNDING));
    }
    text += fmt("add_point 0 %f %f\n", s1 - s0, height(s1 - s0));
    return text;
}

}  // namespace

int gen_rabbithill_ground(DataOut* out)
{
    std::string folder = FOLDER;
    // An older data set lit the ground with "shading.ppm"; with both present
    // it would be ambiguous which light the track was saved with.
    std::remove((out->root + "/" + folder + "shading.ppm").c_str());

    Field f = make_field();
    if (f.header.empty()) {
        fprintf(stderr, "rabbithill: the ground is flat\n");
        return 0;
    }
    int ok = data_write_text(out, folder + "terrain.hf", f.header);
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

    std::string edinfo = edinfo_text();
    if (edinfo.empty()) {
        fprintf(stderr, "rabbithill: the table-top for \"edinfo\" is not on one straight\n");
        return 0;
    }
    ok = ok && data_write_text(out, folder + "edinfo", edinfo);

    std::string decals = rabbithill_decals_text();
    if (decals.empty()) return 0;
    ok = ok && data_write_text(out, folder + "decals", decals);
    return ok && gen_ground_textures(out);
}
