// Terrain level of detail: the time-sliced node error build, the split
// marking and the quadtree drawing with its fans.
#include "track/terrain/terrain_lod.h"

#include <GL/gl.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "frontend/game.h"
#include "track/terrain/ground_window.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_shading.h"

namespace {

// Rim vertices of a node fan, offsets from the centre in units of the half-size.
const int rim_dx[8] = {0, -1, -1, -1, 0, 1, 1, 1};
const int rim_dz[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

// Children from nearest to farthest for each camera quadrant, and the first
// rim number of the nearest child's quadrant.
const int child_order[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};
const int quadrant_rim[4] = {0, 6, 2, 4};

// What a node draws for each mask of split children (bit i: the i-th nearest
// child): fans (r, n) relative to the nearest child's first rim, and children
// by their place in the near-to-far order, far before near.
struct FanStep {
    signed char child;  // -1: a fan
    signed char r, n;
};
struct MaskPlan {
    int steps;
    FanStep step[4];
};
const MaskPlan mask_plan[16] = {
    /* 0 */ {1, {{-1, 1, 9}}},
    /* 1 */ {2, {{-1, 2, 7}, {0, 0, 0}}},
    /* 2 */ {3, {{-1, 3, 4}, {1, 0, 0}, {-1, 0, 4}}},
    /* 3 */ {3, {{-1, 2, 5}, {1, 0, 0}, {0, 0, 0}}},
    /* 4 */ {3, {{-1, 4, 4}, {2, 0, 0}, {-1, 7, 4}}},
    /* 5 */ {3, {{-1, 4, 5}, {2, 0, 0}, {0, 0, 0}}},
    /* 6 */ {4, {{-1, 4, 3}, {1, 0, 0}, {2, 0, 0}, {-1, 0, 3}}},
    /* 7 */ {4, {{-1, 4, 3}, {2, 0, 0}, {1, 0, 0}, {0, 0, 0}}},
    /* 8 */ {2, {{3, 0, 0}, {-1, 6, 7}}},
    /* 9 */ {4, {{3, 0, 0}, {-1, 6, 3}, {-1, 2, 3}, {0, 0, 0}}},
    /* 10 */ {3, {{3, 0, 0}, {1, 0, 0}, {-1, 0, 5}}},
    /* 11 */ {4, {{3, 0, 0}, {1, 0, 0}, {-1, 2, 3}, {0, 0, 0}}},
    /* 12 */ {3, {{3, 0, 0}, {2, 0, 0}, {-1, 6, 5}}},
    /* 13 */ {4, {{3, 0, 0}, {2, 0, 0}, {-1, 6, 3}, {0, 0, 0}}},
    /* 14 */ {4, {{3, 0, 0}, {2, 0, 0}, {1, 0, 0}, {-1, 0, 3}}},
    /* 15 */ {4, {{3, 0, 0}, {2, 0, 0}, {1, 0, 0}, {0, 0, 0}}},
};

// The one fan buffer the vertex arrays point at.
struct FanVertex {
    float pos[3];
    float tex[2];
    unsigned char color[4];
};
FanVertex fan_buffer[10];

// The texture bound last by terrain_bind_level_texture (-1: none yet this draw).
unsigned bound_texture;
int bound_level = -1;
bool use_vertex_arrays;

int clampi(int v, int lo, int hi)
{
    // The upper bound first, so that the lower one wins when they cross.
    if (v > hi) v = hi;
    if (v < lo) v = lo;
    return v;
}

bool bit_get(const unsigned char* bits, int n) { return (bits[n >> 3] >> (n & 7)) & 1; }
void bit_set(unsigned char* bits, int n) { bits[n >> 3] |= (unsigned char)(1 << (n & 7)); }

size_t node_count(int k) { return (((size_t)1 << (2 * (k + 1))) - 1) / 3; }

float height_at_cell(const Terrain* t, int cx, int cz) { return t->heights[(size_t)cx + (size_t)t->n * (size_t)cz]; }

// Rows of triangle `phase` of a node: its right-angle corner A, the steps
// toward the corner that differs in x and the one that differs in z.
struct Triangle {
    int ax, az, sx, sz;
};
Triangle node_triangle(int x, int z, int s, int phase)
{
    int x0 = 2 * x * s, x1 = x0 + 2 * s, z0 = 2 * z * s, z1 = z0 + 2 * s;
    // Measured against the diagonal the node is drawn with when it is not
    // split, as a quadrant of its parent's fan: through the parent's centre.
    bool even = ((x + z) & 1) == 0;
    if (even)  // cut from (x0, z0) to (x1, z1)
        return phase == 0 ? Triangle{x1, z0, -1, 1} : Triangle{x0, z1, 1, -1};
    // cut from (x1, z0) to (x0, z1)
    return phase == 0 ? Triangle{x0, z0, 1, 1} : Triangle{x1, z1, -1, -1};
}

// The largest deviation of row `row` of a triangle from its plane.
float row_deviation(const Terrain* t, const Triangle& tri, int s, int row, float running)
{
    int size = 2 * s;
    float ha = height_at_cell(t, tri.ax, tri.az);
    float hb = height_at_cell(t, tri.ax + tri.sx * size, tri.az);
    float hc = height_at_cell(t, tri.ax, tri.az + tri.sz * size);
    float inv = 1.0f / (float)size;
    int vz = tri.az + tri.sz * row;
    float zpart = ha + (float)row * inv * (hc - ha);
    for (int i = 0; i <= size - row; i++) {
        float plane = zpart + (float)i * inv * (hb - ha);
        float dev = std::fabs(height_at_cell(t, tri.ax + tri.sx * i, vz) - plane);
        if (dev > running) running = dev;
    }
    return running;
}

// The error of node (l, x, z) from its deviation and the finer level's errors.
float node_error_value(const Terrain* t, int l, int x, int z, float deviation)
{
    const float* back = t->node_error_back;
    double field = t->field_size;
    // Flat ground needs no refinement for roughness even with a zero tolerance.
    double rough = deviation == 0 ? 0.0 : (double)deviation / (double)t->detail;
    double e0 = rough + field * 0.7071067811865476 * std::ldexp(1.0, -l);
    double error = e0 * e0;
    if (l == t->k) return (float)error;

    static const int nx[8] = {0, 1, 2, 2, 1, 0, -1, -1};
    static const int nz[8] = {-1, -1, 0, 1, 2, 2, 1, 0};
    int side = 1 << (l + 1);
    float m = 0;
    for (int i = 0; i < 8; i++) {
        int ax = 2 * x + nx[i], az = 2 * z + nz[i];
        if (ax < 0 || az < 0 || ax >= side || az >= side) continue;
        float e = back[terrain_node_index(l + 1, ax, az)];
        if (e > m) m = e;
    }
    double v = std::ldexp(1.0, -(l + 1)) * field * 3.1622776985168457 * 0.50048828125 + std::sqrt((double)m);
    v *= v;
    if (v > error) error = v;
    for (int c = 0; c < 4; c++) {
        float e = back[terrain_node_index(l + 1, 2 * x + (c & 1), 2 * z + (c >> 1))];
        if (e > error) error = e;
    }
    return (float)error;
}

// The finest composed texture level whose window holds node (l, x, z) ready;
// 6 (the coarse block) when none does.
int node_texture_level(const Terrain* t, int l, int x, int z)
{
    int shift = t->k - l;
    int tx = x << shift, tz = z << shift;
    int lt = shift;
    int finest = ground_window_finest_level();
    if (finest > lt) lt = finest;
    if (lt < 0) lt = 0;
    for (; lt < TERRAIN_WINDOW_LEVELS; lt++) {
        if (!ground_window_level_used(t, lt)) continue;
        int wx, wz;
        ground_window_origin(t, lt, t->camera_cell[0], t->camera_cell[1], &wx, &wz);
        int i = (tx >> lt) - wx, j = (tz >> lt) - wz;
        if (i < 0 || j < 0 || i >= 4 || j >= 4) continue;
        if (t->window_ready[lt][i + 4 * j]) return lt;
    }
    return TERRAIN_WINDOW_LEVELS;
}

void draw_fan(Terrain* t, int l, int x, int z, int r, int n, int lt)
{
    if (use_vertex_arrays)
        terrain_draw_fan(t, l, x, z, r, n, lt);
    else
        terrain_draw_fan_immediate(t, l, x, z, r, n, lt);
}

void terrain_draw_node(Terrain* t, int l, int x, int z)
{
    int k = t->k;
    int s = (t->n - 1) >> (l + 1);
    const float* view = t->view_dir;
    const float* cam = t->camera_pos;

    // Skip the node (and all below it) when even its farthest corner along
    // the view lies behind the camera.
    float L = t->spacing;
    float fx = (float)((view[0] >= 0 ? 2 * x + 2 : 2 * x) * s) * L;
    float fz = (float)((view[2] >= 0 ? 2 * z + 2 : 2 * z) * s) * L;
    float fy = view[1] >= 0 ? t->max_height : t->min_height;
    if ((fx - cam[0]) * view[0] + (fy - cam[1]) * view[1] + (fz - cam[2]) * view[2] < 0) return;

    int lt = node_texture_level(t, l, x, z);
    if (l == k) {
        terrain_bind_level_texture(t, l, x, z, lt);
        draw_fan(t, l, x, z, 1, 9, lt);
        return;
    }

    int q = ((2 * x + 1) * s <= t->camera_cell[0] ? 1 : 0) | ((2 * z + 1) * s <= t->camera_cell[1] ? 2 : 0);
    const int* order = child_order[q];
    int b = quadrant_rim[q];
    int mask = 0;
    for (int i = 0; i < 4; i++) {
        int c = order[i];
        if (bit_get(t->split_bits, terrain_node_index(l + 1, 2 * x + (c & 1), 2 * z + (c >> 1)))) mask |= 1 << i;
    }
    const MaskPlan& plan = mask_plan[mask];
    for (int i = 0; i < plan.steps; i++) {
        const FanStep& st = plan.step[i];
        if (st.child >= 0) {
            int c = order[(int)st.child];
            terrain_draw_node(t, l + 1, 2 * x + (c & 1), 2 * z + (c >> 1));
        } else {
            terrain_bind_level_texture(t, l, x, z, lt);
            // The full fan starts at corner 1 whatever the quadrant.
            draw_fan(t, l, x, z, mask == 0 ? st.r : b + st.r, st.n, lt);
        }
    }
}

// Fills the fan of node (l, x, z) into the buffer; returns the vertex count.
int fill_fan(Terrain* t, int l, int x, int z, int r, int n, int lt, FanVertex* out)
{
    int s = (t->n - 1) >> (l + 1);
    int side = 1 << l;
    int cx = (2 * x + 1) * s, cz = (2 * z + 1) * s;
    int span = 2 << lt;
    int ox = cx & ~(span - 1), oz = cz & ~(span - 1);
    float inv = 1.0f / (float)span;
    float L = t->spacing;
    if (n > 9) n = 9;
    auto put = [&](FanVertex& v, int vx, int vz) {
        v.pos[0] = (float)vx * L;
        v.pos[1] = height_at_cell(t, vx, vz);
        v.pos[2] = (float)vz * L;
        v.tex[0] = (float)(vx - ox) * inv;
        v.tex[1] = (float)(vz - oz) * inv;
        v.color[0] = v.color[1] = v.color[2] = v.color[3] = 255;
    };
    int count = 0;
    put(out[count++], cx, cz);
    for (int i = 0; i < n; i++) {
        int rim = (r + i) & 7;
        int dx = rim_dx[rim], dz = rim_dz[rim];
        if (dx == 0 || dz == 0) {
            // An edge midpoint exists only where the neighbour across is
            // drawn finer (or there is no neighbour).
            int ax = x + dx, az = z + dz;
            bool outside = ax < 0 || az < 0 || ax >= side || az >= side;
            if (!outside && !bit_get(t->split_bits, terrain_node_index(l, ax, az))) continue;
        }
        put(out[count++], cx + dx * s, cz + dz * s);
    }
    t->polygon_count += count - 1;
    return count;
}

}  // namespace

int terrain_build_errors(Terrain* t, int budget)
{
    if (!t->heights || !t->node_error || !t->node_error_back || t->k < 0) return 1;
    TerrainErrorBuild& e = t->error_build;
    if (e.pass >= 0) {
        if (e.pass == t->change_counter) return 1;
        e.pass = -t->change_counter;
        e.level = t->k;
        e.x = e.z = 0;
        e.phase = 0;
        e.row = 0;
        e.max_deviation = 0;
    }
    // The whole build of a large field is more than 2^31 units: the largest
    // budget means no limit at all.
    bool unlimited = budget == INT_MAX;
    long long left = budget;
    for (;;) {
        int l = e.level;
        if (l < 0) break;
        int side = 1 << l;
        if (e.z >= side) {
            e.level = l - 1;
            e.x = e.z = 0;
            continue;
        }
        if (e.x >= side) {
            e.x = 0;
            e.z++;
            continue;
        }
        int s = (t->n - 1) >> (l + 1);
        if (e.phase >= 2) {
            t->node_error_back[terrain_node_index(l, e.x, e.z)] = node_error_value(t, l, e.x, e.z, e.max_deviation);
            e.max_deviation = 0;
            e.phase = 0;
            e.row = 0;
            e.x++;
            continue;
        }
        if (e.row == 0) left -= 10;
        Triangle tri = node_triangle(e.x, e.z, s, e.phase);
        e.max_deviation = row_deviation(t, tri, s, e.row, e.max_deviation);
        left -= 2 * s + 1 - e.row;
        if (++e.row > 2 * s) {
            e.row = 0;
            e.phase++;
        }
        if (!unlimited && left < 0) {
            e.budget = left < INT_MIN ? INT_MIN : (int)left;
            return 0;
        }
    }
    float* front = t->node_error;
    t->node_error = t->node_error_back;
    t->node_error_back = front;
    e.pass = -e.pass;
    e.budget = left > INT_MAX ? INT_MAX : left < INT_MIN ? INT_MIN : (int)left;
    return 1;
}

void terrain_mark_splits(Terrain* t, int l, int x, int z)
{
    int s = (t->n - 1) >> (l + 1);
    float L = t->spacing;
    float dx = (float)((2 * x + 1) * s) * L - t->camera_pos[0];
    float dz = (float)((2 * z + 1) * s) * L - t->camera_pos[2];
    if (!(dx * dx + dz * dz < t->node_error[terrain_node_index(l, x, z)])) return;
    bit_set(t->split_bits, terrain_node_index(l, x, z));
    if (l == t->k) return;
    for (int c = 0; c < 4; c++) terrain_mark_splits(t, l + 1, 2 * x + (c & 1), 2 * z + (c >> 1));
}

void terrain_bind_level_texture(Terrain* t, int l, int x, int z, int lt)
{
    int shift = t->k - l;
    int tx = x << shift, tz = z << shift;
    unsigned tex = 0;
    if (lt < TERRAIN_WINDOW_LEVELS) {
        if (lt < 0) lt = 0;
        int wx, wz;
        ground_window_origin(t, lt, t->camera_cell[0], t->camera_cell[1], &wx, &wz);
        int i = clampi((tx >> lt) - wx, 0, 3), j = clampi((tz >> lt) - wz, 0, 3);
        tex = t->window_textures[lt][i + 4 * j];
    } else {
        lt = TERRAIN_WINDOW_LEVELS;
        int c = terrain_coarse_side(t);
        if (t->coarse_textures && c > 0)
            tex = t->coarse_textures[clampi(tz >> 6, 0, c - 1) * c + clampi(tx >> 6, 0, c - 1)];
    }
    if (tex == bound_texture && lt == bound_level) return;
    bound_texture = tex;
    bound_level = lt;
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

void terrain_draw_fan(Terrain* t, int l, int x, int z, int r, int n, int lt)
{
    glDisableClientState(GL_COLOR_ARRAY);
    glColor3f(1, 1, 1);
    int count = fill_fan(t, l, x, z, r, n, lt, fan_buffer);
    glDrawArrays(GL_TRIANGLE_FAN, 0, count);
}

void terrain_draw_fan_immediate(Terrain* t, int l, int x, int z, int r, int n, int lt)
{
    FanVertex v[10];
    glColor3f(1, 1, 1);
    int count = fill_fan(t, l, x, z, r, n, lt, v);
    glBegin(GL_TRIANGLE_FAN);
    for (int i = 0; i < count; i++) {
        glTexCoord2f(v[i].tex[0], v[i].tex[1]);
        glVertex3f(v[i].pos[0], v[i].pos[1], v[i].pos[2]);
    }
    glEnd();
}

void terrain_draw(Terrain* t)
{
    if (!t->heights || !t->node_error || !t->split_bits || t->k < TERRAIN_MIN_K || t->k > TERRAIN_MAX_K) return;
    int k = t->k;
    bound_texture = 0;
    bound_level = -1;
    use_vertex_arrays = !game_options.novertexarrays;
    if (use_vertex_arrays) {
        glVertexPointer(3, GL_FLOAT, sizeof(FanVertex), fan_buffer[0].pos);
        glTexCoordPointer(2, GL_FLOAT, sizeof(FanVertex), fan_buffer[0].tex);
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(FanVertex), fan_buffer[0].color);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }

    t->camera_cell[0] = ground_camera_cell(t->camera_pos[0], t->spacing);
    t->camera_cell[1] = ground_camera_cell(t->camera_pos[2], t->spacing);
    t->polygon_count = 0;
    t->octant_bits = (t->view_dir[0] >= 0 ? 1 : 0) | (t->view_dir[1] >= 0 ? 2 : 0) | (t->view_dir[2] >= 0 ? 4 : 0);

    // Nothing is drawn coarser than level k - 5.
    memset(t->split_bits, 0, (node_count(k) + 7) / 8);
    int forced = (((1 << (2 * (k - 5))) - 1) / 3) + 1;
    memset(t->split_bits, 0xff, (size_t)forced / 8);
    for (int n = forced & ~7; n < forced; n++) bit_set(t->split_bits, n);

    // The band of nodes round the camera, each level's range reaching a
    // node beyond the finer one's so that levels step down one at a time.
    int px0 = 0, px1 = 0, pz0 = 0, pz1 = 0;
    for (int l = k; l >= 1; l--) {
        int d = k - l, side = 1 << l;
        int x0 = clampi(((t->camera_cell[0] - (1 << d)) >> (d + 1)) - 1, 0, side - 4);
        int z0 = clampi(((t->camera_cell[1] - (1 << d)) >> (d + 1)) - 1, 0, side - 4);
        int x1 = x0 + 4, z1 = z0 + 4;
        if (l < k) {
            if (2 * x0 == px0 && x0 > 0) x0--;
            if (2 * z0 == pz0 && z0 > 0) z0--;
            if (2 * x1 == px1) x1++;
            if (2 * z1 == pz1) z1++;
        }
        if (x1 > side) x1 = side;
        if (z1 > side) z1 = side;
        for (int z = z0; z < z1; z++)
            for (int x = x0; x < x1; x++) bit_set(t->split_bits, terrain_node_index(l, x, z));
        px0 = x0, px1 = x1, pz0 = z0, pz1 = z1;
    }

    terrain_mark_splits(t, 0, 0, 0);
    terrain_draw_node(t, 0, 0, 0);

    if (use_vertex_arrays) {
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
    }
    t->frame_number = t->frame_number >= INT_MAX ? 1 : t->frame_number + 1;
}

void terrain_idle_update(Terrain* t)
{
    terrain_build_errors(t, 1000);
    terrain_upload_shading(t, 1);
}

void terrain_finish_update(Terrain* t)
{
    terrain_build_errors(t, INT_MAX);
    terrain_upload_shading(t, 1);
    t->camera_cell[0] = t->camera_cell[1] = -1000000;
}
