// Building blocks of the generator's 3D data: a small mesh builder (boxes,
// cylinders, swept tubes, tori, ellipsoids, lofts, slabs and quads with normals,
// texture coordinates and bone weights), the ".km" model and ".shp" shape
// writers, and a float picture with P6 ".ppm" and PNG writers.  Used by the
// model, track-object and flagger generators.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/datagen/datagen.h"
#include "tools/datagen/rabbithill_ground.h"

namespace km {

constexpr float PI = 3.14159265358979f;

// ---------------------------------------------------------------- vectors

struct V3 {
    float x = 0, y = 0, z = 0;
};
inline V3 v3(float x, float y, float z) { return V3{x, y, z}; }
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator-(V3 a) { return {-a.x, -a.y, -a.z}; }
inline V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline V3 operator*(float s, V3 a) { return a * s; }
inline float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float length(V3 a) { return std::sqrt(dot(a, a)); }
inline V3 normalize(V3 a)
{
    float l = length(a);
    return l > 0 ? a * (1 / l) : V3{0, 1, 0};
}
inline V3 lerp(V3 a, V3 b, float t) { return a + (b - a) * t; }

// A rigid transform: the images of the x, y and z axes, then the origin.
struct Xform {
    V3 ax{1, 0, 0}, ay{0, 1, 0}, az{0, 0, 1}, t{0, 0, 0};
    V3 point(V3 p) const { return t + ax * p.x + ay * p.y + az * p.z; }
    V3 dir(V3 d) const { return ax * d.x + ay * d.y + az * d.z; }
};
inline Xform translation(V3 t)
{
    Xform x;
    x.t = t;
    return x;
}
// a then b: b.point(a.point(p)).
inline Xform compose(const Xform& b, const Xform& a)
{
    Xform r;
    r.ax = b.dir(a.ax);
    r.ay = b.dir(a.ay);
    r.az = b.dir(a.az);
    r.t = b.point(a.t);
    return r;
}
inline Xform rotation_x(float a)
{
    Xform x;
    float c = std::cos(a), s = std::sin(a);
    x.ay = {0, c, s};
    x.az = {0, -s, c};
    return x;
}
inline Xform rotation_y(float a)
{
    Xform x;
    float c = std::cos(a), s = std::sin(a);
    x.ax = {c, 0, -s};
    x.az = {s, 0, c};
    return x;
}
inline Xform rotation_z(float a)
{
    Xform x;
    float c = std::cos(a), s = std::sin(a);
    x.ax = {c, s, 0};
    x.ay = {-s, c, 0};
    return x;
}
// A frame at `origin` whose y axis runs along `up` and whose z axis lies as near
// `back` as the y axis allows (x = y cross z makes it right-handed).
inline Xform frame_y(V3 origin, V3 up, V3 back)
{
    Xform x;
    x.ay = normalize(up);
    x.az = normalize(back - x.ay * dot(back, x.ay));
    x.ax = cross(x.ay, x.az);
    x.t = origin;
    return x;
}
// Any unit vector square to d.
inline V3 perpendicular(V3 d)
{
    V3 ref = std::fabs(d.y) < 0.9f ? V3{0, 1, 0} : V3{1, 0, 0};
    return normalize(cross(d, ref));
}

// ---------------------------------------------------------------- models

constexpr int MAX_BONES = 9;

struct Vertex {
    V3 p, n;
    float u, v;
    float w[MAX_BONES];
};

// One part: one material over one mesh.  A shininess of -1 makes it reflective,
// with `intensity` as its reflection strength.
struct Part {
    float shininess = 32, intensity = 1, r = 1, g = 1, b = 1;
    std::vector<Vertex> verts;
    std::vector<int> faces;
};

struct Model {
    int bones = 0;         // 0: a version-1 file
    std::string skeleton;  // version 2: the skeleton's name
    std::vector<Part> parts;
    Part& add_part(float shininess, float intensity, float r, float g, float b)
    {
        parts.push_back(Part{shininess, intensity, r, g, b, {}, {}});
        return parts.back();
    }
};

// A rectangle of the texture in the file's convention (v = 1 is the top row).
struct UvRect {
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};
// Cell (cx, cy) of an n by n grid over a picture of `size` pixels, inset by
// `inset` pixels so that mip levels do not bleed between cells.  Row 0 is the top.
inline UvRect grid_cell(int cx, int cy, int n, int size, float inset)
{
    float cell = (float)size / n;
    UvRect r;
    r.u0 = (cx * cell + inset) / size;
    r.u1 = ((cx + 1) * cell - inset) / size;
    r.v1 = 1 - (cy * cell + inset) / size;
    r.v0 = 1 - ((cy + 1) * cell - inset) / size;
    return r;
}

// Bone weights of a vertex from its rest position and the side (-1 left, 0
// middle, +1 right) of the limb being built.
using WeightFn = void (*)(V3 rest, int side, float w[MAX_BONES]);

struct Builder {
    Part* part;
    Xform xf;
    UvRect uv;
    int bones = 0;
    WeightFn weight = nullptr;
    int side = 0;
    int fixed_bone = 0;  // the one bone of every vertex when there is no weight function

    explicit Builder(Part& p, int bone_count = 0, WeightFn fn = nullptr) : part(&p), bones(bone_count), weight(fn) {}

    // A vertex at local point p with local normal n; (s, t) run 0..1 over the uv rect.
    int vert(V3 p, V3 n, float s, float t)
    {
        Vertex v{};
        v.p = xf.point(p);
        v.n = normalize(xf.dir(n));
        v.u = uv.u0 + (uv.u1 - uv.u0) * std::clamp(s, 0.0f, 1.0f);
        v.v = uv.v0 + (uv.v1 - uv.v0) * std::clamp(t, 0.0f, 1.0f);
        if (bones > 0) {
            if (weight)
                weight(v.p, side, v.w);
            else
                v.w[fixed_bone] = 1;
        }
        part->verts.push_back(v);
        return (int)part->verts.size() - 1;
    }
    // A triangle, wound counter-clockwise as seen from the side its vertex
    // normals face (the game culls back faces).  Slivers of no area are dropped.
    void tri(int a, int b, int c)
    {
        const Vertex &A = part->verts[a], &B = part->verts[b], &C = part->verts[c];
        V3 n = cross(B.p - A.p, C.p - A.p);
        if (dot(n, n) < 1e-14f) return;
        if (dot(n, A.n + B.n + C.n) < 0) std::swap(b, c);
        part->faces.push_back(a);
        part->faces.push_back(b);
        part->faces.push_back(c);
    }
    void quad(int a, int b, int c, int d)
    {
        tri(a, b, c);
        tri(a, c, d);
    }

    // A flat quad p0 p1 p2 p3 (in order round its edge) facing `n`; the uv rect
    // runs s from p0 to p1 and t from p0 to p3.
    void flat_quad(V3 p0, V3 p1, V3 p2, V3 p3, V3 n)
    {
        int a = vert(p0, n, 0, 0), b = vert(p1, n, 1, 0), c = vert(p2, n, 1, 1), d = vert(p3, n, 0, 1);
        quad(a, b, c, d);
    }

    // An axis-aligned box in local coordinates, each face over the whole uv rect.
    void box(V3 c, V3 h)
    {
        const V3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (int k = 0; k < 3; k++)
            for (int sgn = -1; sgn <= 1; sgn += 2) {
                V3 n = axes[k] * (float)sgn;
                V3 u = axes[(k + 1) % 3], w = axes[(k + 2) % 3];
                float hn = k == 0 ? h.x : k == 1 ? h.y : h.z;
                float hu = (k + 1) % 3 == 0 ? h.x : (k + 1) % 3 == 1 ? h.y : h.z;
                float hw = (k + 2) % 3 == 0 ? h.x : (k + 2) % 3 == 1 ? h.y : h.z;
                V3 f = c + n * hn;
                flat_quad(f - u * hu - w * hw, f + u * hu - w * hw, f + u * hu + w * hw, f - u * hu + w * hw, n);
            }
    }
    // A box whose local axes are the given frame's (centre at its origin).
    void box_in(const Xform& frame, V3 h)
    {
        Xform keep = xf;
        xf = compose(keep, frame);
        box({0, 0, 0}, h);
        xf = keep;
    }

    // A ring of `seg` vertices around the axis, for tubes and cylinders.
    void ring(std::vector<int>& out, V3 c, V3 e1, V3 e2, float r, float t, int seg)
    {
        out.clear();
        for (int i = 0; i <= seg; i++) {
            float a = 2 * PI * i / seg;
            V3 d = e1 * std::cos(a) + e2 * std::sin(a);
            out.push_back(vert(c + d * r, d, (float)i / seg, t));
        }
    }
    void join(const std::vector<int>& a, const std::vector<int>& b)
    {
        for (size_t i = 0; i + 1 < a.size(); i++) quad(a[i], a[i + 1], b[i + 1], b[i]);
    }
    void cap(V3 c, V3 n, V3 e1, V3 e2, float r, int seg)
    {
        if (r <= 0) return;
        int mid = vert(c, n, 0.5f, 0.5f);
        std::vector<int> rim;
        for (int i = 0; i <= seg; i++) {
            float a = 2 * PI * i / seg;
            float ca = std::cos(a), sa = std::sin(a);
            rim.push_back(vert(c + (e1 * ca + e2 * sa) * r, n, 0.5f + 0.5f * ca, 0.5f + 0.5f * sa));
        }
        for (int i = 0; i < seg; i++) tri(mid, rim[i], rim[i + 1]);
    }

    // A cylinder (or cone) from a to b with end radii ra and rb.
    void cylinder(V3 a, V3 b, float ra, float rb, int seg, bool caps = true)
    {
        V3 d = normalize(b - a);
        V3 e1 = perpendicular(d), e2 = cross(d, e1);
        std::vector<int> r0, r1;
        ring(r0, a, e1, e2, ra, 0, seg);
        ring(r1, b, e1, e2, rb, 1, seg);
        join(r0, r1);
        if (caps) {
            cap(a, -d, e1, e2, ra, seg);
            cap(b, d, e1, e2, rb, seg);
        }
    }

    // A tube swept along a path with a radius per point; the cross-section
    // turns with the path (parallel transport), so bends do not twist.
    void tube(const std::vector<V3>& path, const std::vector<float>& radius, int seg, bool caps = true)
    {
        size_t n = path.size();
        if (n < 2) return;
        std::vector<float> along(n, 0);
        for (size_t i = 1; i < n; i++) along[i] = along[i - 1] + length(path[i] - path[i - 1]);
        V3 d0 = normalize(path[1] - path[0]);
        V3 e1 = perpendicular(d0);
        std::vector<int> prev, cur;
        V3 last_d = d0;
        for (size_t i = 0; i < n; i++) {
            V3 d = i == 0 ? d0 : i + 1 == n ? normalize(path[i] - path[i - 1]) : normalize(path[i + 1] - path[i - 1]);
            e1 = normalize(e1 - d * dot(e1, d));
            V3 e2 = cross(d, e1);
            // A joint's ring sits on the bisecting plane: stretch it across the
            // bend so the walls keep their thickness.
            float widen = 1;
            V3 bend{0, 0, 0};
            if (i > 0 && i + 1 < n) {
                float c = dot(normalize(path[i] - path[i - 1]), d);
                widen = 1 / std::max(c, 0.3f);
                V3 second = path[i + 1] - path[i] * 2 + path[i - 1];
                second = second - d * dot(second, d);
                if (dot(second, second) > 1e-12f)
                    bend = normalize(second);
                else
                    widen = 1;
            }
            float r = radius[std::min(i, radius.size() - 1)];
            cur.clear();
            for (int k = 0; k <= seg; k++) {
                float a = 2 * PI * k / seg;
                V3 rd = e1 * std::cos(a) + e2 * std::sin(a);
                V3 off = rd * r;
                if (widen > 1.0001f) off = off + bend * (dot(off, bend) * (widen - 1));
                cur.push_back(vert(path[i] + off, rd, (float)k / seg, along[i] / along[n - 1]));
            }
            if (i > 0) join(prev, cur);
            prev = cur;
            last_d = d;
        }
        if (caps) {
            V3 s1 = perpendicular(d0), s2 = cross(d0, s1);
            cap(path[0], -d0, s1, s2, radius.front(), seg);
            V3 t1 = perpendicular(last_d), t2 = cross(last_d, t1);
            cap(path[n - 1], last_d, t1, t2, radius[std::min(n - 1, radius.size() - 1)], seg);
        }
    }

    // An ellipsoid with radii r about c; s runs round y, t from the bottom pole up.
    void ellipsoid(V3 c, V3 r, int seg, int rings)
    {
        std::vector<int> prev, cur;
        for (int j = 0; j <= rings; j++) {
            float th = PI * j / rings - PI / 2;
            cur.clear();
            for (int i = 0; i <= seg; i++) {
                float ph = 2 * PI * i / seg;
                V3 unit{std::cos(th) * std::sin(ph), std::sin(th), std::cos(th) * std::cos(ph)};
                V3 p{unit.x * r.x, unit.y * r.y, unit.z * r.z};
                V3 n{unit.x / r.x, unit.y / r.y, unit.z / r.z};
                cur.push_back(vert(c + p, n, (float)i / seg, (float)j / rings));
            }
            if (j > 0) join(prev, cur);
            prev = cur;
        }
    }

    // A torus round the local x axis: ring radius R, tube half sizes r_out
    // (radial) and r_side (along x), tube angles a0..a1 (0 the outermost line,
    // +pi/2 the +x side).  s runs round the ring, t round the tube.
    void torus_x(float R, float r_out, float r_side, int seg, int tube_seg, float a0 = -PI, float a1 = PI)
    {
        std::vector<int> prev, cur;
        for (int i = 0; i <= seg; i++) {
            float ph = 2 * PI * i / seg;
            float cp = std::cos(ph), sp = std::sin(ph);
            cur.clear();
            for (int j = 0; j <= tube_seg; j++) {
                float th = a0 + (a1 - a0) * j / tube_seg;
                float rho = R + r_out * std::cos(th);
                float x = r_side * std::sin(th);
                float nr = std::cos(th) / r_out, nx = std::sin(th) / r_side;
                cur.push_back(
                    vert({x, rho * cp, rho * sp}, {nx, nr * cp, nr * sp}, (float)i / seg, (float)j / tube_seg));
            }
            if (i > 0) join(prev, cur);
            prev = cur;
        }
    }

    // An open cylinder round the local x axis from x0 to x1 at radius r,
    // facing out (or in).
    void band_x(float r, float x0, float x1, int seg, bool inward)
    {
        std::vector<int> a, b;
        for (int i = 0; i <= seg; i++) {
            float ph = 2 * PI * i / seg;
            V3 d{0, std::cos(ph), std::sin(ph)};
            V3 n = inward ? -d : d;
            a.push_back(vert(V3{x0, 0, 0} + d * r, n, (float)i / seg, 0));
            b.push_back(vert(V3{x1, 0, 0} + d * r, n, (float)i / seg, 1));
        }
        join(a, b);
    }
    // A flat ring in the plane x = x0 between radii r0 and r1, facing +x or -x.
    void annulus_x(float x0, float r0, float r1, int seg, float facing)
    {
        std::vector<int> a, b;
        V3 n{facing, 0, 0};
        for (int i = 0; i <= seg; i++) {
            float ph = 2 * PI * i / seg;
            V3 d{0, std::cos(ph), std::sin(ph)};
            a.push_back(vert(V3{x0, 0, 0} + d * r0, n, (float)i / seg, 0));
            b.push_back(vert(V3{x0, 0, 0} + d * r1, n, (float)i / seg, 1));
        }
        join(a, b);
    }

    // Elliptic rings stacked along y (y, centre z, half width, half depth),
    // joined into a smooth skin and closed at both ends.
    struct Ring {
        float y, cz, hx, hz;
    };
    void loft_y(const std::vector<Ring>& rings, int seg, bool cap_bottom = true, bool cap_top = true)
    {
        size_t n = rings.size();
        auto at = [&](size_t j, int i) {
            float ph = 2 * PI * i / seg;
            return V3{rings[j].hx * std::sin(ph), rings[j].y, rings[j].cz + rings[j].hz * std::cos(ph)};
        };
        std::vector<int> prev, cur;
        for (size_t j = 0; j < n; j++) {
            cur.clear();
            for (int i = 0; i <= seg; i++) {
                V3 p = at(j, i);
                V3 du = at(j, i + 1) - at(j, i - 1);
                V3 dv = at(std::min(j + 1, n - 1), i) - at(j > 0 ? j - 1 : 0, i);
                V3 nrm = normalize(cross(du, dv));
                V3 out = p - V3{0, rings[j].y, rings[j].cz};
                if (dot(nrm, out) < 0) nrm = -nrm;
                cur.push_back(vert(p, nrm, (float)i / seg, (rings[j].y - rings[0].y) / (rings[n - 1].y - rings[0].y)));
            }
            if (j > 0) join(prev, cur);
            prev = cur;
        }
        for (int end = 0; end < 2; end++) {
            if ((end == 0 && !cap_bottom) || (end == 1 && !cap_top)) continue;
            const Ring& r = rings[end == 0 ? 0 : n - 1];
            V3 nrm{0, end == 0 ? -1.0f : 1.0f, 0};
            int mid = vert({0, r.y, r.cz}, nrm, 0.5f, 0.5f);
            std::vector<int> rim;
            for (int i = 0; i <= seg; i++) {
                float ph = 2 * PI * i / seg;
                rim.push_back(
                    vert(at(end == 0 ? 0 : n - 1, i), nrm, 0.5f + 0.5f * std::sin(ph), 0.5f + 0.5f * std::cos(ph)));
            }
            for (int i = 0; i < seg; i++) tri(mid, rim[i], rim[i + 1]);
        }
    }

    // A convex outline in the (z, y) plane made solid between x0 and x1: flat
    // sides over the uv rect, the rim edge by edge.
    void slab_x(const std::vector<std::pair<float, float>>& zy, float x0, float x1)
    {
        size_t n = zy.size();
        float zmin = 1e9f, zmax = -1e9f, ymin = 1e9f, ymax = -1e9f;
        for (auto& p : zy) {
            zmin = std::min(zmin, p.first), zmax = std::max(zmax, p.first);
            ymin = std::min(ymin, p.second), ymax = std::max(ymax, p.second);
        }
        float cz = 0, cy = 0;
        for (auto& p : zy) cz += p.first / n, cy += p.second / n;
        for (int side = 0; side < 2; side++) {
            float x = side ? x1 : x0;
            V3 nrm{side ? 1.0f : -1.0f, 0, 0};
            auto st = [&](float z, float y) {
                float s = (z - zmin) / (zmax - zmin);
                return std::pair<float, float>{side ? 1 - s : s, (y - ymin) / (ymax - ymin)};
            };
            auto c = st(cz, cy);
            int mid = vert({x, cy, cz}, nrm, c.first, c.second);
            std::vector<int> rim;
            for (size_t i = 0; i <= n; i++) {
                auto& p = zy[i % n];
                auto q = st(p.first, p.second);
                rim.push_back(vert({x, p.second, p.first}, nrm, q.first, q.second));
            }
            for (size_t i = 0; i < n; i++) tri(mid, rim[i], rim[i + 1]);
        }
        for (size_t i = 0; i < n; i++) {
            auto& a = zy[i];
            auto& b = zy[(i + 1) % n];
            V3 edge{0, b.second - a.second, b.first - a.first};
            V3 nrm = normalize(cross(edge, V3{1, 0, 0}));
            V3 mid{0, (a.second + b.second) / 2 - cy, (a.first + b.first) / 2 - cz};
            if (dot(nrm, mid) < 0) nrm = -nrm;
            flat_quad({x0, a.second, a.first}, {x0, b.second, b.first}, {x1, b.second, b.first},
                      {x1, a.second, a.first}, nrm);
        }
    }

    // A curved strip along a path in the (z, y) plane, `half` wide across x and
    // `thick` thick, its top facing away from `inside` (a point the strip bends
    // round, such as a wheel centre).
    void strip_x(const std::vector<std::pair<float, float>>& zy, float half, float thick, V3 inside)
    {
        size_t n = zy.size();
        std::vector<V3> top(n), bottom(n), up(n);
        for (size_t i = 0; i < n; i++) {
            size_t a = i > 0 ? i - 1 : 0, b = std::min(i + 1, n - 1);
            V3 d{0, zy[b].second - zy[a].second, zy[b].first - zy[a].first};
            V3 nrm = normalize(cross(d, V3{1, 0, 0}));
            V3 p{0, zy[i].second, zy[i].first};
            if (dot(nrm, p - V3{0, inside.y, inside.z}) < 0) nrm = -nrm;
            up[i] = nrm;
            top[i] = p + nrm * (thick / 2);
            bottom[i] = p - nrm * (thick / 2);
        }
        std::vector<int> ta, tb, ba, bb;
        for (size_t i = 0; i < n; i++) {
            float t = (float)i / (n - 1);
            ta.push_back(vert(top[i] + V3{-half, 0, 0}, up[i], 0, t));
            tb.push_back(vert(top[i] + V3{half, 0, 0}, up[i], 1, t));
            ba.push_back(vert(bottom[i] + V3{-half, 0, 0}, -up[i], 0, t));
            bb.push_back(vert(bottom[i] + V3{half, 0, 0}, -up[i], 1, t));
        }
        for (size_t i = 0; i + 1 < n; i++) {
            quad(ta[i], tb[i], tb[i + 1], ta[i + 1]);
            quad(ba[i], bb[i], bb[i + 1], ba[i + 1]);
        }
        for (int s = -1; s <= 1; s += 2) {
            for (size_t i = 0; i + 1 < n; i++) {
                V3 o{s * half, 0, 0};
                flat_quad(top[i] + o, top[i + 1] + o, bottom[i + 1] + o, bottom[i] + o, V3{(float)s, 0, 0});
            }
        }
    }
};

// Counts for a report.
inline int triangle_count(const Model& m)
{
    int n = 0;
    for (auto& p : m.parts) n += (int)p.faces.size() / 3;
    return n;
}

// The ".km" text: the header ("KM1", or "KM2" with the bone count and the
// skeleton name), then every part that has faces.  Four decimals are plenty for
// feet and unit normals and keep the files small.
inline std::string km_text(const Model& m)
{
    std::string out;
    char buf[256];
    if (m.bones > 0) {
        snprintf(buf, sizeof buf, "KM2\n%d %s\n", m.bones, m.skeleton.c_str());
        out += buf;
    } else {
        out += "KM1\n";
    }
    auto f = [](float v) { return v == 0 ? 0.0f : v; };  // no "-0.0000"
    for (const Part& p : m.parts) {
        if (p.faces.empty()) continue;
        snprintf(buf, sizeof buf, "%f %f %f %f %f %d %d\n", p.shininess, p.intensity, p.r, p.g, p.b,
                 (int)p.verts.size(), (int)p.faces.size() / 3);
        out += buf;
        for (const Vertex& v : p.verts) {
            snprintf(buf, sizeof buf, "%.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f", f(v.p.x), f(v.p.y), f(v.p.z), f(v.n.x),
                     f(v.n.y), f(v.n.z), f(v.u), f(v.v));
            out += buf;
            for (int b = 0; b < m.bones; b++) {
                snprintf(buf, sizeof buf, " %.3f", f(v.w[b]));
                out += buf;
            }
            out += '\n';
        }
        for (size_t i = 0; i < p.faces.size(); i += 3) {
            snprintf(buf, sizeof buf, "%d %d %d\n", p.faces[i], p.faces[i + 1], p.faces[i + 2]);
            out += buf;
        }
    }
    return out;
}

inline int write_km(DataOut* out, const std::string& name, const Model& m)
{
    return data_write_text(out, name, km_text(m));
}

// Every vertex moved by d (a part modelled in bike coordinates, stored about
// its body's position).
inline void shift(Model& m, V3 d)
{
    for (Part& p : m.parts)
        for (Vertex& v : p.verts) v.p = v.p + d;
}

// ---------------------------------------------------------------- shapes

struct Sphere {
    V3 c;
    float r;
    float friction = 1, spring = 25000, damping = 2500;
};

inline int write_shp(DataOut* out, const std::string& name, const std::vector<Sphere>& spheres)
{
    std::string text = std::to_string(spheres.size()) + "\n";
    char buf[256];
    for (const Sphere& s : spheres) {
        snprintf(buf, sizeof buf, "%f %f %f %f %f %f %f\n", s.c.x == 0 ? 0.0f : s.c.x, s.c.y == 0 ? 0.0f : s.c.y,
                 s.c.z == 0 ? 0.0f : s.c.z, s.r, s.friction, s.spring, s.damping);
        text += buf;
    }
    return data_write_text(out, name, text);
}

// ---------------------------------------------------------------- pictures

// RGBA floats 0..1, rows top first.
struct Picture {
    int w, h;
    std::vector<float> px;
    Picture(int w_, int h_) : w(w_), h(h_), px((size_t)w_ * h_ * 4, 0.0f) {}
    float* at(int x, int y) { return &px[((size_t)y * w + x) * 4]; }
    void set(int x, int y, float r, float g, float b, float a = 1)
    {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        float* p = at(x, y);
        p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    }
    // Paints over pixel (x, y) with coverage a (alpha builds up like paint).
    void blend(int x, int y, float r, float g, float b, float a)
    {
        if (x < 0 || y < 0 || x >= w || y >= h || a <= 0) return;
        a = std::min(a, 1.0f);
        float* p = at(x, y);
        float oa = a + p[3] * (1 - a);
        if (oa > 0) {
            p[0] = (r * a + p[0] * p[3] * (1 - a)) / oa;
            p[1] = (g * a + p[1] * p[3] * (1 - a)) / oa;
            p[2] = (b * a + p[2] * p[3] * (1 - a)) / oa;
        }
        p[3] = oa;
    }
    void rect(float x0, float y0, float x1, float y1, float r, float g, float b, float a = 1)
    {
        for (int y = std::max(0, (int)y0); y < std::min(h, (int)std::ceil(y1)); y++)
            for (int x = std::max(0, (int)x0); x < std::min(w, (int)std::ceil(x1)); x++) blend(x, y, r, g, b, a);
    }
    void disc(float cx, float cy, float radius, float r, float g, float b, float a = 1)
    {
        for (int y = (int)(cy - radius - 1); y <= (int)(cy + radius + 1); y++)
            for (int x = (int)(cx - radius - 1); x <= (int)(cx + radius + 1); x++) {
                float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) - radius;
                float c = d < -0.5f ? 1 : d > 0.5f ? 0 : 0.5f - d;
                blend(x, y, r, g, b, a * c);
            }
    }
    // A filled convex polygon (points in pixels), edges softened by one pixel.
    void polygon(const std::vector<std::pair<float, float>>& pts, float r, float g, float b, float a = 1)
    {
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (auto& p : pts) {
            x0 = std::min(x0, p.first);
            x1 = std::max(x1, p.first);
            y0 = std::min(y0, p.second);
            y1 = std::max(y1, p.second);
        }
        size_t n = pts.size();
        float area = 0;
        for (size_t i = 0; i < n; i++)
            area += pts[i].first * pts[(i + 1) % n].second - pts[(i + 1) % n].first * pts[i].second;
        float sgn = area < 0 ? -1.0f : 1.0f;
        for (int y = (int)y0 - 1; y <= (int)y1 + 1; y++)
            for (int x = (int)x0 - 1; x <= (int)x1 + 1; x++) {
                float px_ = x + 0.5f, py_ = y + 0.5f, inside = 1e9f;
                for (size_t i = 0; i < n; i++) {
                    float ex = pts[(i + 1) % n].first - pts[i].first, ey = pts[(i + 1) % n].second - pts[i].second;
                    float len = std::hypot(ex, ey);
                    if (len <= 0) continue;
                    float d = sgn * (ex * (py_ - pts[i].second) - ey * (px_ - pts[i].first)) / len;
                    inside = std::min(inside, d);
                }
                float c = inside > 0.5f ? 1 : inside < -0.5f ? 0 : inside + 0.5f;
                blend(x, y, r, g, b, a * c);
            }
    }
    // Multiplies the colour of a rectangle (shading).
    void shade(float x0, float y0, float x1, float y1, float f)
    {
        for (int y = std::max(0, (int)y0); y < std::min(h, (int)std::ceil(y1)); y++)
            for (int x = std::max(0, (int)x0); x < std::min(w, (int)std::ceil(x1)); x++) {
                float* p = at(x, y);
                for (int c = 0; c < 3; c++) p[c] = std::clamp(p[c] * f, 0.0f, 1.0f);
            }
    }
};

// Gives fully transparent pixels the colour of their opaque neighbours, four
// pixels out, so that smaller mip levels do not darken a sprite's rim.
inline void bleed(Picture& p)
{
    for (int pass = 0; pass < 4; pass++) {
        Picture q = p;
        for (int y = 0; y < p.h; y++)
            for (int x = 0; x < p.w; x++) {
                if (q.at(x, y)[3] > 0) continue;
                float sum[3] = {0, 0, 0}, n = 0;
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++) {
                        int xx = x + dx, yy = y + dy;
                        if (xx < 0 || yy < 0 || xx >= p.w || yy >= p.h) continue;
                        const float* s = q.at(xx, yy);
                        if (s[3] <= 0 && !(s[0] + s[1] + s[2] > 0)) continue;
                        for (int c = 0; c < 3; c++) sum[c] += s[c];
                        n++;
                    }
                if (n > 0) {
                    float* d = p.at(x, y);
                    for (int c = 0; c < 3; c++) d[c] = sum[c] / n;
                }
            }
    }
}

inline unsigned char to_byte(float v) { return (unsigned char)std::lround(std::clamp(v, 0.0f, 1.0f) * 255); }

inline int write_ppm(DataOut* out, const std::string& name, const Picture& p)
{
    std::string text = "P6\n" + std::to_string(p.w) + " " + std::to_string(p.h) + "\n255\n";
    size_t head = text.size();
    text.resize(head + (size_t)p.w * p.h * 3);
    for (size_t i = 0; i < (size_t)p.w * p.h; i++)
        for (int c = 0; c < 3; c++) text[head + i * 3 + c] = (char)to_byte(p.px[i * 4 + c]);
    return data_write(out, name, text.data(), text.size());
}

inline int write_png_rgba(DataOut* out, const std::string& name, const Picture& p)
{
    std::vector<unsigned char> b(p.px.size());
    for (size_t i = 0; i < b.size(); i++) b[i] = to_byte(p.px[i]);
    return data_write_png_rgba(out, name, p.w, p.h, b.data());
}

inline int write_png_rgb(DataOut* out, const std::string& name, const Picture& p)
{
    std::vector<unsigned char> b((size_t)p.w * p.h * 3);
    for (size_t i = 0; i < (size_t)p.w * p.h; i++)
        for (int c = 0; c < 3; c++) b[i * 3 + c] = to_byte(p.px[i * 4 + c]);
    return data_write_png_rgb(out, name, p.w, p.h, b.data());
}

// Deterministic noise for textures: a hash of the pixel and a seed, 0..1.
inline float noise01(int x, int y, uint32_t seed)
{
    return (float)(rabbithill::detail::hash(x, y, seed) >> 8) / 16777216.0f;
}
// Smooth value noise 0..1 on a lattice of `cell` pixels, wrapping every `period` cells.
inline float smooth_noise(float x, float y, float cell, int period, uint32_t seed)
{
    float fx = x / cell, fy = y / cell;
    int ix = (int)std::floor(fx), iy = (int)std::floor(fy);
    float u = fx - ix, v = fy - iy;
    u = u * u * (3 - 2 * u);
    v = v * v * (3 - 2 * v);
    auto at = [&](int i, int j) {
        int a = period > 0 ? ((i % period) + period) % period : i;
        int b = period > 0 ? ((j % period) + period) % period : j;
        return noise01(a, b, seed);
    };
    float a = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * u;
    float b = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * u;
    return a + (b - a) * v;
}

}  // namespace km
