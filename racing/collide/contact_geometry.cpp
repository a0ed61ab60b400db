// Ground contact geometry: the wheel torus and collision spheres against the
// terrain's triangles.  The triangles are built on the fly from the height
// array around the centre, the same split the height query interpolates on,
// and each is tested on its own; the deepest result wins.
#include "racing/collide/contact_geometry.h"

#include <ode/ode.h>

#include <cfloat>
#include <cmath>
#include <cstddef>

#include "racing/collide/collide.h"
#include "track/terrain/terrain.h"

namespace {

struct V {
    float x, y, z;
};

inline V load(const float* p) { return {p[0], p[1], p[2]}; }
inline void store(float* o, V v)
{
    o[0] = v.x;
    o[1] = v.y;
    o[2] = v.z;
}
inline V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V operator-(V a) { return {-a.x, -a.y, -a.z}; }
inline V operator*(V a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float length(V a) { return std::sqrt(dot(a, a)); }

const V kUp = {0.0f, 1.0f, 0.0f};
// Squared lengths below this count as no length at all: dividing by them
// would give infinities or NaNs.
const float kTinySq = 1e-30f;
const float kEdgeEps = 9.5367431640625e-07f;  // 2^-20
const float kFlatSlope = 9.313225746154785e-10f;  // 2^-30, Newton gives up below it

// v scaled to unit length, or fallback when v has no usable length.
inline V unit_or(V v, V fallback)
{
    float l2 = dot(v, v);
    if (!(l2 <= FLT_MAX)) {
        // Overflowed (or NaN): scale down by the largest component first.
        float m = std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z)));
        if (!(m > 0.0f && m <= FLT_MAX)) return fallback;
        v = v * (1.0f / m);
        l2 = dot(v, v);
    }
    if (!(l2 > kTinySq)) return fallback;
    return v * (1.0f / std::sqrt(l2));
}

// A fixed unit vector at right angles to a; (1, 0, 0) for a zero vector.
inline V perpendicular(V a)
{
    float ax = std::fabs(a.x), ay = std::fabs(a.y), az = std::fabs(a.z);
    V other = (ax <= ay && ax <= az) ? V{1, 0, 0} : (ay <= az ? V{0, 1, 0} : V{0, 0, 1});
    return unit_or(cross(a, other), V{1, 0, 0});
}

inline V closest_on_circle(V c, V a, float radius, V p)
{
    float out[3], cc[3], aa[3], pp[3];
    store(cc, c);
    store(aa, a);
    store(pp, p);
    circle_closest_point(out, cc, aa, radius, pp);
    return load(out);
}

inline V plane_hit(V origin, V dir, V plane_point, V plane_normal)
{
    float out[3], o[3], d[3], q[3], n[3];
    store(o, origin);
    store(d, dir);
    store(q, plane_point);
    store(n, plane_normal);
    line_plane_intersect(out, o, d, q, n);
    return load(out);
}

// The triangle's corners, edge vectors and outward edge normals.
struct Tri {
    V t[3], e[3], m[3], n;
    float nn;
};

inline void tri_setup(Tri* s, const ContactTriangle tri, const float* given_normal)
{
    for (int i = 0; i < 3; i++) s->t[i] = load(tri[i]);
    for (int i = 0; i < 3; i++) s->e[i] = s->t[(i + 1) % 3] - s->t[i];
    s->n = given_normal ? load(given_normal) : cross(s->e[0], s->t[2] - s->t[0]);
    s->nn = dot(s->n, s->n);
    for (int i = 0; i < 3; i++) s->m[i] = cross(s->e[i], s->n);
}

inline bool outside_edge(const Tri& s, int i, V p) { return dot(p - s.t[i], s.m[i]) > 0.0f; }
inline bool outside_any_edge(const Tri& s, V p)
{
    return outside_edge(s, 0, p) || outside_edge(s, 1, p) || outside_edge(s, 2, p);
}
// The same test seen from above, in x and z only.
inline bool inside_footprint(const Tri& s, V p)
{
    for (int i = 0; i < 3; i++) {
        V d = p - s.t[i];
        if (-s.e[i].z * d.x + s.e[i].x * d.z > 0.0f) return false;
    }
    return true;
}

inline float clamp01(float t) { return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f; }

// A float clamped to [lo, hi]; NaN gives lo.
inline float to_float(double v)
{
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
    return (float)v;
}

// Cells at most this far from the centre's cell are searched, whatever the
// reach: a real wheel or sphere spans a few cells, and an absurd radius must
// not keep the search going for ever.
const float kMaxCellReach = 64.0f;
// Cell indices stay within this, well inside int; a centre further out
// touches nothing (floats there are too coarse for a contact anyway).
const float kMaxCellIndex = 1073741824.0f;  // 2^30

inline float vertex_height(const Terrain* t, int i, int j)
{
    int n = t->n;
    int ci = i < 0 ? 0 : (i >= n ? n - 1 : i);
    int cj = j < 0 ? 0 : (j >= n ? n - 1 : j);
    return t->heights[(size_t)ci + (size_t)n * (size_t)cj];
}

// Runs test(triangle, point, normal) -> depth over the triangles of every cell
// within reach of (cx, cz), z rows outer and x inner, first triangle of a cell
// before the second, and reports the deepest with its normal made upward and
// unit length.
//
// Everything tested lies within reach of the centre (cy its height), so a
// cell whose corners are all lower than cy - reach is passed over: no point of
// its triangles comes within reach, and the centre stands above both planes
// (it cannot be sunk through them).
template <class Test>
int terrain_search(const Terrain* t, float cx, float cy, float cz, float reach, Test test, float point[3],
                   float normal[3], float* depth)
{
    if (!t || !t->heights || t->n < 1) return 0;
    float L = t->spacing;
    if (!(L > 0.0f) || !std::isfinite(L)) return 0;
    if (!std::isfinite(cx) || !std::isfinite(cz) || !std::isfinite(reach)) return 0;

    // Clamp in floating point, then convert.
    float lim = kMaxCellIndex;
    float mx = std::floor(cx / L), mz = std::floor(cz / L);
    if (!(std::fabs(mx) <= lim && std::fabs(mz) <= lim)) return 0;
    float x0 = clampf(std::floor((cx - reach) / L), mx - kMaxCellReach, mx + kMaxCellReach + 1.0f);
    float x1 = clampf(std::ceil((cx + reach) / L), mx - kMaxCellReach, mx + kMaxCellReach + 1.0f);
    float z0 = clampf(std::floor((cz - reach) / L), mz - kMaxCellReach, mz + kMaxCellReach + 1.0f);
    float z1 = clampf(std::ceil((cz + reach) / L), mz - kMaxCellReach, mz + kMaxCellReach + 1.0f);
    int i0 = (int)clampf(x0, -lim, lim), i1 = (int)clampf(x1, -lim, lim);
    int j0 = (int)clampf(z0, -lim, lim), j1 = (int)clampf(z1, -lim, lim);

    float best = 0.0f;
    float best_point[3] = {0, 0, 0}, best_normal[3] = {0, 1, 0};
    float p[3], nrm[3];
    ContactTriangle tri;
    for (int j = j0; j < j1; j++) {
        float za = (float)j * L, zb = (float)(j + 1) * L;
        for (int i = i0; i < i1; i++) {
            float xa = (float)i * L, xb = (float)(i + 1) * L;
            float h00 = vertex_height(t, i, j), h10 = vertex_height(t, i + 1, j);
            float h01 = vertex_height(t, i, j + 1), h11 = vertex_height(t, i + 1, j + 1);
            if (std::fmax(std::fmax(h00, h10), std::fmax(h01, h11)) < cy - reach) continue;
            int f = ((i + j) & 1) == 0;
            // First triangle: (i, j), (i, j+1), (i+1, j+f).
            tri[0][0] = xa, tri[0][1] = h00, tri[0][2] = za;
            tri[1][0] = xa, tri[1][1] = h01, tri[1][2] = zb;
            tri[2][0] = xb, tri[2][1] = f ? h11 : h10, tri[2][2] = f ? zb : za;
            float d = test(tri, p, nrm);
            if (d > best) {
                best = d;
                store(best_point, load(p));
                store(best_normal, load(nrm));
            }
            // Second triangle: (i+1, j+1), (i+1, j), (i, j+1-f).
            tri[0][0] = xb, tri[0][1] = h11, tri[0][2] = zb;
            tri[1][0] = xb, tri[1][1] = h10, tri[1][2] = za;
            tri[2][0] = xa, tri[2][1] = f ? h00 : h01, tri[2][2] = f ? za : zb;
            d = test(tri, p, nrm);
            if (d > best) {
                best = d;
                store(best_point, load(p));
                store(best_normal, load(nrm));
            }
        }
    }
    if (!(best > 0.0f)) return 0;

    // A downward normal (a wheel jammed under an edge) is laid horizontal, or
    // stood straight up when it is close to vertical.
    V nv = load(best_normal);
    if (nv.y < 0.0f) {
        if (nv.x * nv.x + nv.z * nv.z >= 1.0f / 1024.0f)
            nv.y = 0.0f;
        else
            nv = kUp;
    }
    store(point, load(best_point));
    store(normal, unit_or(nv, kUp));
    *depth = best;
    return 1;
}

// Squared distance between P(t) = T + t e and the core circle is stationary
// where this quartic is zero: f = g^2 sigma - R^2 m^2 with g = (P - c).e,
// h = (P - c).a, sigma = |P - c|^2 - k h^2, m = g - k (e.a) h.
struct EdgeQuartic {
    V w0, e;
    float g0, A, h0, ea, k, R2;
    float eval(float t, float* df) const
    {
        V pc = w0 + e * t;
        float g = g0 + A * t;
        float h = h0 + ea * t;
        float sigma = dot(pc, pc) - k * h * h;
        float m = g - k * ea * h;
        float dm = A - k * ea * ea;
        // sigma' = 2 g - 2 k (e.a) h = 2 m
        *df = 2.0f * g * A * sigma + 2.0f * g * g * m - 2.0f * R2 * m * dm;
        return g * g * sigma - R2 * m * m;
    }
    float newton(float t) const
    {
        float df;
        float f = eval(t, &df);
        for (int step = 0; step < 4; step++) {
            if (!(std::fabs(df) >= kFlatSlope)) break;
            float tn = t - f / df, dfn;
            float fn = eval(tn, &dfn);
            if (!(std::fabs(fn) <= std::fabs(f))) break;
            t = tn;
            f = fn;
            df = dfn;
        }
        return t;
    }
};

}  // namespace

void circle_closest_point(float out[3], const float center[3], const float axis[3], float radius,
                          const float point[3])
{
    V c = load(center), a = load(axis);
    V q = load(point) - c;
    q = q - a * dot(q, a);
    // On (or next to) the axis line every rim point is as near: take the first
    // trial vector that has a part in the wheel plane.
    float small = 1e-6f * radius;
    for (int k = 0; dot(q, q) < small && k < 8; k++) {
        V b = {(k & 1) ? radius : 0.0f, (k & 2) ? radius : 0.0f, (k & 4) ? radius : 0.0f};
        q = b - a * dot(b, a);
    }
    store(out, c + unit_or(q, perpendicular(a)) * radius);
}

int line_plane_intersect(float out[3], const float origin[3], const float direction[3], const float plane_point[3],
                         const float plane_normal[3])
{
    V o = load(origin), d = load(direction), n = load(plane_normal);
    float dn = dot(d, n);
    if (dn == 0.0f) {
        store(out, o);
        return 0;
    }
    store(out, o + d * (dot(load(plane_point) - o, n) / dn));
    return 1;
}

float wheel_triangle_edges(float point[3], float normal[3], const float center[3], const float axle[3],
                           float ring_radius, float tube_radius, const ContactTriangle tri, const float tri_normal[3])
{
    Tri s;
    tri_setup(&s, tri, tri_normal);
    V c = load(center), a = load(axle);
    float R = ring_radius;
    float aa = dot(a, a);
    float k = aa > kTinySq ? 1.0f / aa : 0.0f;

    float dist[6];
    V edge_point[3];
    for (int i = 0; i < 3; i++) {
        V e = s.e[i];
        float A = dot(e, e);
        if (!(A > kTinySq)) {
            // A collapsed edge is just its corner.
            edge_point[i] = s.t[i];
            dist[i] = length(s.t[i] - closest_on_circle(c, a, R, s.t[i]));
            continue;
        }
        EdgeQuartic q;
        q.w0 = s.t[i] - c;
        q.e = e;
        q.g0 = dot(q.w0, e);
        q.A = A;
        q.h0 = dot(q.w0, a);
        q.ea = dot(e, a);
        q.k = k;
        q.R2 = R * R;
        float t0 = -q.g0 / A;  // foot of the centre on the edge line
        // Start either side of the foot, about where the edge's shadow in the
        // wheel plane meets the circle.
        V u = cross(cross(e, a), a);
        float uu = dot(u, u);
        float delta = 0.001f * R;
        if (uu >= 1e-6f * R && uu > kTinySq) delta = std::fabs(dot(unit_or(u, V{0, 0, 0}) * R, e)) / A;
        float ta = clamp01(q.newton(t0 - delta)), tb = clamp01(q.newton(t0 + delta));
        V pa = s.t[i] + e * ta, pb = s.t[i] + e * tb;
        float da = length(pa - closest_on_circle(c, a, R, pa));
        float db = length(pb - closest_on_circle(c, a, R, pb));
        edge_point[i] = db < da ? pb : pa;
        dist[i] = db < da ? db : da;
    }
    // Corners: distance to the nearest point of the filled core disc.
    for (int j = 0; j < 3; j++) {
        V off = s.t[j] - c;
        V proj = off - a * dot(off, a);
        float pl = length(proj);
        if (pl > R) proj = proj * (R / pl);
        dist[3 + j] = length(off - proj);
    }
    int win = 0;
    for (int w = 1; w < 6; w++)
        if (dist[w] < dist[win]) win = w;

    if (win < 3) {
        V P = edge_point[win];
        V C = closest_on_circle(c, a, R, P);
        if (dist[win] > kEdgeEps) {
            store(point, P);
            store(normal, C - P);  // length = the distance
        } else {
            // The edge runs through the core circle: push across the edge,
            // away from the wheel plane's tangent there.
            V w = cross(C - c, a);
            if (dot(w, s.n) < 0.0f) w = -w;
            V en = cross(s.e[win], w);
            V nv = dot(en, en) < kEdgeEps ? s.n : en;
            V nu = unit_or(nv, unit_or(s.n, kUp));
            store(normal, nu);
            store(point, C - nu * tube_radius);
        }
    } else {
        V T = s.t[win - 3];
        store(point, T);
        store(normal, dot(T - c, a) > 0.0f ? -a : a);
    }
    return dist[win];
}

float collide_wheel_triangle(float point[3], float normal[3], const float center[3], const float axle[3],
                             float ring_radius, float tube_radius, const ContactTriangle tri)
{
    Tri s;
    tri_setup(&s, tri, nullptr);
    V c = load(center), a = load(axle);
    float R = ring_radius, r = tube_radius;
    if (!(s.nn > kTinySq)) {
        // A triangle without area touches nothing.
        store(point, c);
        store(normal, kUp);
        return 0.0f;
    }
    V n = s.n;
    V nh = unit_or(n, kUp);

    // The part of the normal in the wheel plane, pointing into the ground.  An
    // axle along the normal leaves none: the wheel lies flat and every rim
    // point is as low, so any direction in the wheel plane will do.
    V d = cross(cross(n, a), a);
    if (dot(d, n) > 0.0f) d = -d;
    V dh = unit_or(d, perpendicular(a));
    V p_low = c + dh * R, p_high = c - dh * R;
    float s_low = dot(p_low - s.t[0], n), s_high = dot(p_high - s.t[0], n);
    if (!std::isfinite(s_low) || !std::isfinite(s_high)) {
        // Non-finite input: no contact rather than a NaN one.
        store(point, c);
        store(normal, kUp);
        return 0.0f;
    }

    if (s_low > 0.0f) {
        // The whole core circle is above the plane.
        if (!outside_any_edge(s, p_low)) {
            V q = p_low - n * (s_low / s.nn);
            store(normal, nh);
            store(point, closest_on_circle(c, a, R, q) - nh * r);
            return r - length(q - p_low);
        }
    } else if (s_high > 0.0f) {
        // The core circle crosses the plane.
        V X = plane_hit(c, dh, s.t[0], n);
        if (!outside_any_edge(s, X)) {
            store(normal, nh);
            store(point, closest_on_circle(c, a, R, p_low) - nh * r);
            return r + std::fabs(s_low) / std::sqrt(s.nn);
        }
        bool side[3];
        for (int j = 0; j < 3; j++) side[j] = dot(s.t[j] - c, a) <= 0.0f;
        for (int i = 0; i < 3; i++) {
            if (!outside_edge(s, i, X) || side[i] == side[(i + 1) % 3]) continue;
            V Y = plane_hit(s.t[i], s.e[i], c, a);
            V yc = Y - c;
            if (!(dot(yc, yc) < R * R)) continue;
            // The edge passes through the inside of the wheel.
            V w = cross(yc, a);
            if (dot(w, n) < 0.0f) w = -w;
            V nu = unit_or(cross(s.e[i], w), nh);
            store(normal, nu);
            store(point, closest_on_circle(c, a, R, Y) - nu * r);
            return r - kEdgeEps;
        }
    } else if (inside_footprint(s, c)) {
        // Sunk right through the triangle.
        store(point, p_low);
        store(normal, kUp);
        return 2.0f * R;
    }
    float nf[3];
    store(nf, n);
    return r - wheel_triangle_edges(point, normal, center, axle, R, r, tri, nf);
}

float collide_sphere_triangle(float point[3], float normal[3], const float center[3], float radius,
                              const ContactTriangle tri)
{
    Tri s;
    tri_setup(&s, tri, nullptr);
    V c = load(center);
    if (!(s.nn > kTinySq)) {
        store(point, c);
        store(normal, kUp);
        return 0.0f;
    }
    V nh = unit_or(s.n, kUp);
    if (outside_any_edge(s, c)) {
        V P = s.t[0];
        bool found = false;
        for (int i = 0; i < 3 && !found; i++) {
            float A = dot(s.e[i], s.e[i]);
            if (!(A > kTinySq)) continue;
            float t = dot(c - s.t[i], s.e[i]) / A;
            if (t >= 0.0f && t <= 1.0f) {
                P = s.t[i] + s.e[i] * t;
                found = true;
            }
        }
        if (!found) {
            int near = 0;
            float best = dot(c - s.t[0], c - s.t[0]);
            for (int j = 1; j < 3; j++) {
                float d2 = dot(c - s.t[j], c - s.t[j]);
                if (d2 < best) {
                    best = d2;
                    near = j;
                }
            }
            P = s.t[near];
        }
        V nu = unit_or(c - P, nh);
        store(normal, nu);
        store(point, c - nu * radius);
        return radius - length(c - P);
    }
    float depth = radius - dot(c - s.t[0], nh);
    // A centre more than the radius below the plane counts only right under
    // the triangle.
    if (!(depth <= 2.0f * radius) && !inside_footprint(s, c)) return 0.0f;
    store(normal, nh);
    store(point, c - nh * radius);
    return depth;
}

int collide_torus_terrain(const Terrain* terrain, const float center[3], const float axle[3], float ring_radius,
                          float tube_radius, float point[3], float normal[3], float* depth)
{
    for (int i = 0; i < 3; i++)
        if (!std::isfinite(center[i]) || !std::isfinite(axle[i])) return 0;
    if (!std::isfinite(ring_radius) || !std::isfinite(tube_radius)) return 0;
    auto test = [&](const ContactTriangle tri, float* p, float* n) {
        // A triangle below the centre that lies wholly beyond the tyre's width
        // on one side of the wheel plane is out of the tyre's reach.
        float top = std::fmax(std::fmax(tri[0][1], tri[1][1]), tri[2][1]);
        if (center[1] > top) {
            float width = tube_radius * std::sqrt(axle[0] * axle[0] + axle[1] * axle[1] + axle[2] * axle[2]);
            int above = 0, below = 0;
            for (int k = 0; k < 3; k++) {
                float side = (tri[k][0] - center[0]) * axle[0] + (tri[k][1] - center[1]) * axle[1] +
                             (tri[k][2] - center[2]) * axle[2];
                above += side > width;
                below += side < -width;
            }
            if (above == 3 || below == 3) return 0.0f;
        }
        return collide_wheel_triangle(p, n, center, axle, ring_radius, tube_radius, tri);
    };
    return terrain_search(terrain, center[0], center[1], center[2], ring_radius + tube_radius, test, point, normal,
                          depth);
}

int collide_wheel_terrain(const Terrain* terrain, const WheelContact* wheel, float point[3], float normal[3],
                          float* depth)
{
    if (!wheel || !wheel->body) return 0;
    const dReal* pos = dBodyGetPosition(wheel->body);
    dVector3 tip;
    dBodyGetRelPointPos(wheel->body, wheel->axle[0], wheel->axle[1], wheel->axle[2], tip);
    float c[3], a[3];
    for (int i = 0; i < 3; i++) {
        c[i] = to_float(pos[i]);
        a[i] = to_float(tip[i] - pos[i]);
    }
    return collide_torus_terrain(terrain, c, a, wheel->ring_radius, wheel->tube_radius, point, normal, depth);
}

int collide_sphere_terrain(const Terrain* terrain, const float center[3], float radius, float point[3],
                           float normal[3], float* depth)
{
    for (int i = 0; i < 3; i++)
        if (!std::isfinite(center[i])) return 0;
    auto test = [&](const ContactTriangle tri, float* p, float* n) {
        return collide_sphere_triangle(p, n, center, radius, tri);
    };
    return terrain_search(terrain, center[0], center[1], center[2], radius, test, point, normal, depth);
}
