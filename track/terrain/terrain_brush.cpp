// The smooth height brush of the earth the roost moves, and the dithered
// shading paint that keeps a brushed vertex lit for its new slope.
#include "track/terrain/terrain_brush.h"

#include <cmath>

#include "racing/race/race.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_shading.h"

namespace {

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

size_t vertex_at(const Terrain* t, int x, int z)
{
    return (size_t)clampi(x, 0, t->n - 1) + (size_t)t->n * (size_t)clampi(z, 0, t->n - 1);
}

// The painted offset of a vertex: its stored shading less its lit colour.
void painted_offset(const Terrain* t, int x, int z, int offset[3])
{
    unsigned char lit[3];
    terrain_vertex_shade(t, x, z, lit);
    const unsigned char* s = t->shading + vertex_at(t, x, z) * 3;
    for (int c = 0; c < 3; c++) offset[c] = (int)s[c] - (int)lit[c];
}

}  // namespace

void terrain_paint_shading(Terrain* t, int x, int z, float fraction, const int target[3])
{
    if (!t || !t->shading || !t->heights || t->n <= 0) return;
    if (!std::isfinite(fraction)) return;
    x = clampi(x, 0, t->n - 1);
    z = clampi(z, 0, t->n - 1);
    int offset[3];
    painted_offset(t, x, z, offset);
    unsigned seed = (unsigned)x + (unsigned)race_state.tick + (unsigned)z;
    float r = (float)(((seed * 1103515245u + 12345u) >> 16) & 0xFFFu) / 4095.0f;
    unsigned char* s = t->shading + vertex_at(t, x, z) * 3;
    for (int c = 0; c < 3; c++) {
        float d = (float)(target[c] - offset[c]) * fraction;
        // Any step of 256 or more saturates the byte: clamping here changes
        // nothing but keeps the conversion defined.
        d = d < -256.0f ? -256.0f : d > 256.0f ? 256.0f : d;
        float whole = std::floor(d);
        int step = (int)whole + (r < d - whole ? 1 : 0);
        s[c] = (unsigned char)clampi((int)s[c] + step, 0, 255);
    }
}

void terrain_brush(Terrain* t, float x, float z, float amount)
{
    if (!t || !t->heights || t->n <= 0 || !(t->spacing > 0)) return;
    if (amount == 0 || !std::isfinite(amount)) return;
    float inv = 1.0f / t->spacing;
    float fx = x * inv, fz = z * inv;
    // Only a point whose 4 x 4 vertices reach into the field moves any ground;
    // this also keeps NaN and huge coordinates away from the conversions.
    float reach = (float)(t->n + 1);
    if (!(fx >= -2.0f && fx < reach && fz >= -2.0f && fz < reach)) return;
    int i0 = (int)std::floor(fx) - 1, j0 = (int)std::floor(fz) - 1;

    float weight[4][4];
    float total = 0;
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            float dx = (float)(i0 + i) - fx, dz = (float)(j0 + j) - fz;
            float d = std::sqrt(dx * dx + dz * dz);
            float w = 0;
            if (d <= 2.0f) {
                float e = d * 0.5f;
                w = 1.0f - 3.0f * e * e + 2.0f * e * e * e;
            }
            weight[j][i] = w;
            total += w;
        }
    if (!(total > 0)) return;

    static const int darken[3] = {-32, -64, -64};
    const int last = t->n - 1;
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            int vx = i0 + i, vz = j0 + j;
            float f = weight[j][i] / total;
            // The painted offsets round the vertex, kept while the slope changes.
            int offsets[3][3][3];
            if (t->shading)
                for (int dz = 0; dz < 3; dz++)
                    for (int dx = 0; dx < 3; dx++) painted_offset(t, vx + dx - 1, vz + dz - 1, offsets[dz][dx]);

            float h = t->heights[vertex_at(t, vx, vz)] + amount * f;
            if (vx >= 0 && vx <= last && vz >= 0 && vz <= last && !t->read_only && std::isfinite(h)) {
                t->modified = 1;
                if (h < t->min_height) t->min_height = h;
                if (h > t->max_height) t->max_height = h;
                t->heights[(size_t)vx + (size_t)t->n * (size_t)vz] = h;
            }

            if (!t->shading) continue;
            for (int dz = 0; dz < 3; dz++)
                for (int dx = 0; dx < 3; dx++) terrain_paint_shading(t, vx + dx - 1, vz + dz - 1, 1.0f, offsets[dz][dx]);
            // Disturbed ground darkens, more in green and blue than in red.
            terrain_paint_shading(t, vx, vz, f / 16.0f, darken);
        }
}
