// The default track "rabbithill": a rolling field with an oval of dirt, a few
// table-top jumps and a line of whoops.
#include "tools/datagen/datagen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const int K = 7;            // T = 128 tiles a side
const int T = 1 << K;
const int N = 2 * T + 1;    // vertices a side
const float SPACING = 4.0f; // feet between vertices
const float MIN_H = 0.0f, MAX_H = 80.0f;

// Distance from (x, z) to the oval the track follows, in feet, and the position
// along it (0..1).
void oval(float x, float z, float* dist, float* along)
{
    const float cx = 512, cz = 512, rx = 300, rz = 200;
    float dx = (x - cx) / rx, dz = (z - cz) / rz;
    float a = std::atan2(dz, dx);
    float ex = cx + rx * std::cos(a), ez = cz + rz * std::sin(a);
    *dist = std::hypot(x - ex, z - ez);
    *along = (a + 3.14159265f) / (2 * 3.14159265f);
}

float height_at(float x, float z)
{
    float h = 20 + 6 * std::sin(x * 0.011f) * std::cos(z * 0.013f) + 4 * std::sin((x + z) * 0.006f);
    float dist, along;
    oval(x, z, &dist, &along);
    float w = std::clamp(1.0f - dist / 40.0f, 0.0f, 1.0f);  // blend the track bed in
    float bed = 18;
    // Table-tops at three points of the lap, whoops along one straight.
    for (float at : {0.1f, 0.45f, 0.7f}) {
        float d = std::fabs(along - at) * 2000;  // ~feet along the lap
        if (d < 60) bed += 6 * std::clamp((60 - d) / 20, 0.0f, 1.0f);
    }
    if (along > 0.2f && along < 0.3f) bed += 1.5f * std::sin(along * 2000 / 12);
    h = h * (1 - w) + bed * w;
    // A hill in the middle, the one the track is named after.
    float r = std::hypot(x - 512, z - 512);
    h += 25 * std::exp(-r * r / (2 * 90.0f * 90.0f));
    return std::clamp(h, MIN_H, MAX_H);
}

}  // namespace

int gen_tracks(DataOut* out)
{
    std::string hf;
    char head[128];
    snprintf(head, sizeof head, "%d %f %f %f\n:", K, SPACING, MIN_H, MAX_H);
    hf = head;
    std::vector<float> heights((size_t)N * N);
    for (int z = 0; z < N; z++)
        for (int x = 0; x < N; x++) {
            float h = height_at(x * SPACING, z * SPACING);
            heights[(size_t)z * N + x] = h;
            int v = (int)std::lround((h - MIN_H) / (MAX_H - MIN_H) * 65535);
            hf.push_back((char)(v & 255));
            hf.push_back((char)(v >> 8));
        }
    int ok = data_write_text(out, "rabbithill/terrain.hf", hf);
    ok = ok && data_write_text(out, "rabbithill/desc", "Rabbit Hill\n");

    // Vertex shading from a low sun in the south-west, as a binary PPM.
    std::string ppm = "P6\n" + std::to_string(N) + " " + std::to_string(N) + "\n255\n";
    for (int z = 0; z < N; z++)
        for (int x = 0; x < N; x++) {
            float hx = heights[(size_t)z * N + std::min(x + 1, N - 1)] - heights[(size_t)z * N + std::max(x - 1, 0)];
            float hz = heights[(size_t)std::min(z + 1, N - 1) * N + x] - heights[(size_t)std::max(z - 1, 0) * N + x];
            float nx = -hx, ny = 4 * SPACING, nz = -hz;
            float len = std::sqrt(nx * nx + ny * ny + nz * nz);
            float lit = std::clamp((0.5f * nx + 0.7f * ny - 0.5f * nz) / len, 0.0f, 1.0f);
            unsigned char c = (unsigned char)std::lround(90 + 160 * lit);
            ppm.push_back((char)c);
            ppm.push_back((char)c);
            ppm.push_back((char)c);
        }
    ok = ok && data_write_text(out, "rabbithill/shading.ppm", ppm);

    // Tile 0 grass, tile 1 dirt along the oval.
    std::string tilemap((size_t)T * T, '\0');
    for (int z = 0; z < T; z++)
        for (int x = 0; x < T; x++) {
            float dist, along;
            oval((x + 0.5f) * 2 * SPACING, (z + 0.5f) * 2 * SPACING, &dist, &along);
            tilemap[(size_t)z * T + x] = dist < 24 ? 1 : 0;
        }
    ok = ok && data_write_text(out, "rabbithill/tilemap", tilemap);
    return ok;
}
