// The terrain record and its height queries.  Every query picks the ground
// triangle under a point the same way, so heights, normals and the wheel
// contacts agree on one surface.
#include "track/terrain/terrain.h"

#include <cmath>

Terrain terrain_storage;
Terrain* terrain_current = &terrain_storage;

int terrain_tile_at(const Terrain* t, float x, float z)
{
    if (!t->tile_map) return 0;
    int tiles = terrain_tiles(t);
    float size = 2.0f * t->spacing;
    float top = (float)(tiles - 1);
    float fx = x / size, fz = z / size;
    fx = fx > 0 ? (fx < top ? fx : top) : 0;
    fz = fz > 0 ? (fz < top ? fz : top) : 0;
    return t->tile_map[(int)fz * tiles + (int)fx];
}

int terrain_vertex_index(float cells, int n)
{
    // Clamp before converting: NaN and values beyond int are undefined as ints.
    if (!(cells > 0)) return 0;
    if (cells > (float)(n - 1)) return n - 1;
    return (int)cells;
}

namespace {

// The triangle under a point: right-angle corner A, B beside it in x, C in z,
// and the point's weights t (toward B) and s (toward C).
struct GroundTriangle {
    int ai, aj, bi, bj, ci, cj;
    float t, s;
};

// Vertex coordinate of a world coordinate, kept to one vertex beyond the edge:
// further out every index clamps to the edge anyway, and NaN reads the edge at 0.
inline float vertex_coord(float world, float inv_spacing, int n)
{
    float f = world * inv_spacing;
    if (!(f > -1.0f)) return f != f ? 0.0f : -1.0f;
    if (f > (float)n) return (float)n;
    return f;
}

inline GroundTriangle pick_triangle(const Terrain* t, float x, float z)
{
    float inv = 1.0f / t->spacing;
    float fx = vertex_coord(x, inv, t->n), fz = vertex_coord(z, inv, t->n);
    float flx = std::floor(fx), flz = std::floor(fz);
    int i = (int)flx, j = (int)flz;
    float u = fx - flx, v = fz - flz;
    GroundTriangle g;
    if ((i + j) & 1) {
        // Diagonal from (i+1, j) to (i, j+1).
        if (u + v <= 1.0f) {
            g = {i, j, i + 1, j, i, j + 1, u, v};
        } else {
            g = {i + 1, j + 1, i, j + 1, i + 1, j, 1.0f - u, 1.0f - v};
        }
    } else {
        // Diagonal from (i, j) to (i+1, j+1).
        float u1 = 1.0f - u;
        if (u1 + v <= 1.0f) {
            g = {i + 1, j, i, j, i + 1, j + 1, u1, v};
        } else {
            g = {i, j + 1, i + 1, j + 1, i, j, u, 1.0f - v};
        }
    }
    return g;
}

inline int clamp_index(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

inline float vertex_height(const Terrain* t, int i, int j)
{
    return t->heights[(size_t)clamp_index(i, t->n) + (size_t)t->n * (size_t)clamp_index(j, t->n)];
}

// Integer vertex bound of a float, kept within a few fields of the edge so that
// the smoothing loop stays short whatever it is given.
inline int loop_bound(float f, int n)
{
    if (f != f) return 0;
    float lo = (float)-n, hi = (float)(2 * n);
    if (f < lo) f = lo;
    if (f > hi) f = hi;
    return (int)f;
}

}  // namespace

// The four corners of the cell under an inner point, with its position in the
// cell and its parity; 0 when the point is not strictly inside the field
// (the edge rules then apply).
struct Cell {
    float h00, h10, h01, h11;
    float u, v;
    int odd;
};

inline int inner_cell(const Terrain* t, float x, float z, Cell* c)
{
    float inv = 1.0f / t->spacing;
    float fx = x * inv, fz = z * inv;
    float last = (float)(t->n - 1);
    if (!(fx >= 0.0f && fx < last && fz >= 0.0f && fz < last)) return 0;
    int i = (int)fx, j = (int)fz;
    c->u = fx - (float)i;
    c->v = fz - (float)j;
    const float* p = t->heights + (size_t)i + (size_t)t->n * (size_t)j;
    c->h00 = p[0];
    c->h10 = p[1];
    c->h01 = p[t->n];
    c->h11 = p[t->n + 1];
    c->odd = (i + j) & 1;
    return 1;
}

float terrain_height_at(const Terrain* terrain, float x, float z)
{
    Cell c;
    if (inner_cell(terrain, x, z, &c)) {
        // Every triangle's value is worked out and one is picked: random
        // points would mispredict a branch half the time.  Each is the same
        // sum, in the same order, as the general path below.
        float u = c.u, v = c.v, u1 = 1.0f - u, v1 = 1.0f - v;
        float odd_low = c.h00 + u * (c.h10 - c.h00) + v * (c.h01 - c.h00);
        float odd_high = c.h11 + u1 * (c.h01 - c.h11) + v1 * (c.h10 - c.h11);
        float even_low = c.h10 + u1 * (c.h00 - c.h10) + v * (c.h11 - c.h10);
        float even_high = c.h01 + u * (c.h11 - c.h01) + v1 * (c.h00 - c.h01);
        float odd = (u + v <= 1.0f) ? odd_low : odd_high;
        float even = (u1 + v <= 1.0f) ? even_low : even_high;
        return c.odd ? odd : even;
    }
    GroundTriangle g = pick_triangle(terrain, x, z);
    float ha = vertex_height(terrain, g.ai, g.aj);
    float hb = vertex_height(terrain, g.bi, g.bj);
    float hc = vertex_height(terrain, g.ci, g.cj);
    return ha + g.t * (hb - ha) + g.s * (hc - ha);
}

void terrain_normal_at(const Terrain* terrain, float x, float z, float normal[3])
{
    Cell c;
    if (inner_cell(terrain, x, z, &c)) {
        // The four triangles' normals, already turned upward, and one picked.
        float L = terrain->spacing, L2 = L * L;
        int low = c.odd ? (c.u + c.v <= 1.0f) : ((1.0f - c.u) + c.v <= 1.0f);
        float nx, nz;
        if (c.odd) {
            float ax = -(c.h10 - c.h00) * L, az = -(c.h01 - c.h00) * L;
            float bx = (c.h01 - c.h11) * L, bz = (c.h10 - c.h11) * L;
            nx = low ? ax : bx;
            nz = low ? az : bz;
        } else {
            float ax = (c.h00 - c.h10) * L, az = -(c.h11 - c.h10) * L;
            float bx = -(c.h11 - c.h01) * L, bz = (c.h00 - c.h01) * L;
            nx = low ? ax : bx;
            nz = low ? az : bz;
        }
        normal[0] = nx;
        normal[1] = L2;
        normal[2] = nz;
        return;
    }
    GroundTriangle g = pick_triangle(terrain, x, z);
    float ha = vertex_height(terrain, g.ai, g.aj);
    float hb = vertex_height(terrain, g.bi, g.bj);
    float hc = vertex_height(terrain, g.ci, g.cj);
    float L = terrain->spacing;
    // e1 = B - A = (a, p, 0), e2 = C - A = (0, q, b).
    float a = (float)(g.bi - g.ai) * L, p = hb - ha;
    float q = hc - ha, b = (float)(g.cj - g.aj) * L;
    float nx = p * b, ny = -a * b, nz = a * q;
    if (ny < 0) {
        nx = -nx;
        ny = -ny;
        nz = -nz;
    }
    normal[0] = nx;
    normal[1] = ny;
    normal[2] = nz;
}

float terrain_height_smoothed(const Terrain* terrain, float x, float z, float radius)
{
    float L = terrain->spacing;
    int n = terrain->n;
    int x0 = loop_bound(std::floor((x - radius) / L), n), x1 = loop_bound(std::ceil((x + radius) / L), n);
    int z0 = loop_bound(std::floor((z - radius) / L), n), z1 = loop_bound(std::ceil((z + radius) / L), n);
    float r2 = radius * radius, outer = (radius + L) * (radius + L);
    float sum = 0, weights = 0;
    for (int j = z0; j <= z1; j++) {
        float dz = (float)j * L - z;
        for (int i = x0; i <= x1; i++) {
            float dx = (float)i * L - x;
            float d2 = dx * dx + dz * dz;
            float w;
            if (d2 < r2) w = 1.0f;
            else if (d2 < outer) w = (radius + L - std::sqrt(d2)) / L;
            else continue;
            sum += w * vertex_height(terrain, i, j);
            weights += w;
        }
    }
    if (!(weights != 0.0f)) return vertex_height(terrain, x0, z0);
    return sum / weights;
}

void terrain_orient_matrix(float matrix[9], float x, float z, float angle)
{
    if (angle >= 3.25f) {
        for (int i = 0; i < 9; i++) matrix[i] = (i % 4 == 0) ? 1.0f : 0.0f;
        return;
    }
    float c = std::cos(angle), s = std::sin(angle);
    float X0[3] = {c, 0, -s};
    float U[3];
    if (angle <= (float)(-2 * M_PI)) {
        U[0] = 0;
        U[1] = 1;
        U[2] = 0;
    } else {
        const Terrain* t = terrain_current;
        float h0 = terrain_height_at(t, x, z);
        float h1 = terrain_height_at(t, x + 1, z);
        float h2 = terrain_height_at(t, x, z + 1);
        float dx = (x + 1) - x, dz = (z + 1) - z;
        U[0] = -(h1 - h0) * dz;
        U[1] = dx * dz;
        U[2] = -(h2 - h0) * dx;
    }
    auto normalise = [](float v[3]) {
        float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (len > 0) {
            v[0] /= len;
            v[1] /= len;
            v[2] /= len;
        }
    };
    normalise(U);
    // Z = normalise(X0 x U); X = U x Z.
    float Z[3] = {X0[1] * U[2] - X0[2] * U[1], X0[2] * U[0] - X0[0] * U[2], X0[0] * U[1] - X0[1] * U[0]};
    normalise(Z);
    float X[3] = {U[1] * Z[2] - U[2] * Z[1], U[2] * Z[0] - U[0] * Z[2], U[0] * Z[1] - U[1] * Z[0]};
    normalise(U);
    float m[9] = {X[0], U[0], Z[0], X[1], U[1], Z[1], X[2], U[2], Z[2]};
    for (int i = 0; i < 9; i++) matrix[i] = m[i];
}
