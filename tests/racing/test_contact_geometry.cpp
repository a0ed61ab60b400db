// Wheel torus and sphere against the terrain's triangles: the common cases
// with known answers, the search over the cells (seams, ties, beyond the
// field), degenerate and non-finite input, and the wheel's edge and crossing
// cases checked against a brute-force distance over the sampled core circle.
#include "racing/collide/contact_geometry.h"

#include <ode/ode.h>

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <vector>

#include "racing/collide/collide.h"
#include "tests/racing/bike_world.h"
#include "tests/track/test_small_track.h"
#include "track/terrain/terrain.h"

namespace {

const float nan_ = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

struct Vec {
    double x, y, z;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec unit(Vec a) { return a * (1.0 / std::sqrt(dot(a, a))); }
Vec vec(const float* p) { return {p[0], p[1], p[2]}; }

// Nearest point of the triangle (a, b, c) to p.
Vec closest_on_triangle(Vec p, Vec a, Vec b, Vec c)
{
    Vec ab = b - a, ac = c - a, ap = p - a;
    double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    Vec bp = p - b;
    double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    Vec cp = p - c;
    double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    double den = 1.0 / (va + vb + vc);
    return a + ab * (vb * den) + ac * (vc * den);
}

// Samples of the core circle (centre, unit axle, radius).
template <class F>
void for_circle(Vec c, Vec a, double R, F f)
{
    Vec u = unit(cross(a, std::fabs(a.x) < 0.9 ? Vec{1, 0, 0} : Vec{0, 1, 0}));
    Vec v = cross(a, u);
    const int samples = 20000;
    for (int k = 0; k < samples; k++) {
        double th = 2 * M_PI * k / samples;
        f(c + u * (R * std::cos(th)) + v * (R * std::sin(th)));
    }
}

// Brute-force nearest distance from the core circle to the triangle.
double circle_triangle_distance(Vec c, Vec a, double R, const ContactTriangle t)
{
    double best = 1e30;
    for_circle(c, a, R, [&](Vec p) {
        Vec q = closest_on_triangle(p, vec(t[0]), vec(t[1]), vec(t[2]));
        best = std::fmin(best, std::sqrt(dot(p - q, p - q)));
    });
    return best;
}

bool finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// A field of n x n vertices, L feet apart, with the given height of each vertex.
struct Field {
    std::unique_ptr<Terrain> t{new Terrain()};  // too big for the stack
    std::vector<float> h;
    Field(int n, float spacing, std::function<float(int, int)> height)
    {
        h.resize((size_t)n * n);
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++) h[(size_t)i + (size_t)n * j] = height(i, j);
        t->heights = h.data();
        t->n = n;
        t->spacing = spacing;
        t->field_size = (float)(n - 1) * spacing;
    }
    ~Field() { t->heights = nullptr; }
};

struct Contact {
    int hit;
    float point[3], normal[3], depth;
};

Contact torus(const Terrain* t, Vec c, Vec a, float R, float r)
{
    Contact k{};
    float cf[3] = {(float)c.x, (float)c.y, (float)c.z}, af[3] = {(float)a.x, (float)a.y, (float)a.z};
    k.hit = collide_torus_terrain(t, cf, af, R, r, k.point, k.normal, &k.depth);
    return k;
}

Contact sphere(const Terrain* t, Vec c, float radius)
{
    Contact k{};
    float cf[3] = {(float)c.x, (float)c.y, (float)c.z};
    k.hit = collide_sphere_terrain(t, cf, radius, k.point, k.normal, &k.depth);
    return k;
}

void expect_vec(const float* got, Vec want, double tol, const char* what)
{
    EXPECT_NEAR(got[0], want.x, tol) << what;
    EXPECT_NEAR(got[1], want.y, tol) << what;
    EXPECT_NEAR(got[2], want.z, tol) << what;
}

}  // namespace

// An upright wheel (axle along x) on level ground at height 5, its centre over
// the inside of one triangle.
TEST(ContactGeometryWheel, UprightOnFlatGround)
{
    SmallTrack flat;
    const float R = 1.0f, r = 0.25f;
    struct Case {
        const char* name;
        float y;  // centre height
        int hit;
        float depth;
        Vec point;
    } cases[] = {
        {"lowest tube point exactly on the ground", 5.0f + R + r, 0, 0, {}},
        {"pressed 0.1 ft in", 5.0f + R + r - 0.1f, 1, 0.1f, {5, 4.9, 6.5}},
        // The whole core circle below the ground: the lowest core point, 2R deep.
        {"sunk through", 5.0f - 1.5f, 1, 2 * R, {5, 5.0 - 1.5 - R, 6.5}},
    };
    for (const Case& c : cases) {
        Contact k = torus(flat.t.get(), {5, c.y, 6.5}, {1, 0, 0}, R, r);
        ASSERT_EQ(k.hit, c.hit) << c.name << " depth " << k.depth;
        if (!c.hit) continue;
        EXPECT_NEAR(k.depth, c.depth, 1e-5f) << c.name;
        expect_vec(k.normal, {0, 1, 0}, 1e-6, c.name);
        expect_vec(k.point, c.point, 1e-5, c.name);
    }
}

// An axle along the triangle's normal leaves no direction in the wheel plane
// toward the ground: the wheel lies flat, every rim point as low.
TEST(ContactGeometryWheel, AxleAlongTheTriangleNormal)
{
    SmallTrack flat;
    const float R = 1.0f, r = 0.25f;
    struct Case {
        const char* name;
        Vec c;
        float depth;
    } cases[] = {
        {"rim 0.1 ft above the ground", {5, 5.1, 6.5}, r - 0.1f},
        {"rim over a cell edge", {7.5, 5.1, 6.5}, r - 0.1f},
        {"sunk through", {5, 3.0, 6.5}, 2 * R},
    };
    for (const Case& c : cases) {
        for (float sign : {1.0f, -1.0f}) {
            Contact k = torus(flat.t.get(), c.c, {0, sign, 0}, R, r);
            ASSERT_EQ(k.hit, 1) << c.name;
            ASSERT_TRUE(finite3(k.point) && finite3(k.normal)) << c.name;
            EXPECT_NEAR(k.depth, c.depth, 1e-5f) << c.name;
            expect_vec(k.normal, {0, 1, 0}, 1e-3, c.name);
        }
    }
    // One triangle on its own, with the point the tyre's underside.
    ContactTriangle tri = {{0, 5, 0}, {0, 5, 8}, {8, 5, 8}};
    float centre[3] = {2, 5.1f, 5}, axle[3] = {0, 1, 0}, point[3], normal[3];
    float depth = collide_wheel_triangle(point, normal, centre, axle, R, r, tri);
    EXPECT_NEAR(depth, r - 0.1f, 1e-5f);
    EXPECT_NEAR(point[1], 5.1f - r, 1e-5f);
    EXPECT_NEAR(std::hypot(point[0] - 2, point[2] - 5), R, 1e-5f);
}

// Cell (1, 1) has its diagonal from (1, 1) to (2, 2); vertex (1, 2) is raised,
// so the first triangle (the one with x < z) slopes and the second is level.
TEST(ContactGeometryWheel, SeamTakesTheDeeperAndTiesTheFirstTested)
{
    const float L = 4, R = 1, r = 0.25f;
    Field f(5, L, [](int i, int j) { return (i == 1 && j == 2) ? 1.0f : 0.0f; });
    ContactTriangle first = {{L, 0, L}, {L, 1, 2 * L}, {2 * L, 0, 2 * L}};
    ContactTriangle second = {{2 * L, 0, 2 * L}, {2 * L, 0, L}, {L, 0, L}};
    float axle[3] = {0.6f, 0, 0.8f};
    struct Case {
        const char* name;
        float y;
    } cases[] = {
        {"rolling across the seam, deeper on the slope", 1.1f},
        {"sunk through both: 2R each, the first tested stays", -10.0f},
    };
    for (const Case& c : cases) {
        float centre[3] = {6, c.y, 6}, p1[3], n1[3], p2[3], n2[3];
        float d1 = collide_wheel_triangle(p1, n1, centre, axle, R, r, first);
        float d2 = collide_wheel_triangle(p2, n2, centre, axle, R, r, second);
        ASSERT_GE(d1, d2) << c.name;
        ASSERT_GT(d1, 0) << c.name;
        Contact k = torus(f.t.get(), vec(centre), vec(axle), R, r);
        ASSERT_EQ(k.hit, 1) << c.name;
        EXPECT_EQ(k.depth, d1) << c.name;
        expect_vec(k.point, vec(p1), 1e-6, c.name);
        // The points differ, so the winner shows.
        EXPECT_GT(std::fabs(p1[0] - p2[0]) + std::fabs(p1[1] - p2[1]), 1e-3) << c.name;
    }
}

// The raw normals of these contacts point down (a wheel jammed under a ridge
// of a steep bumpy field): they come out horizontal, or straight up when
// nearly vertical.
TEST(ContactGeometryWheel, DownwardNormalsAreTurned)
{
    Field f(9, 4, [](int i, int j) { return (float)(((i + 9 * j) * 37) % 11); });
    struct Case {
        Vec c, a;
        bool up;
    } cases[] = {
        {{20.1917953, 1.47261763, 19.6254311}, {-0.706098855, 0.522985756, -0.477399588}, false},
        {{27.8439178, 3.82917118, 26.5801907}, {0.316964328, 0.807243288, -0.497887343}, true},
    };
    for (const Case& c : cases) {
        Contact k = torus(f.t.get(), c.c, c.a, 1.0f, 0.3f);
        ASSERT_EQ(k.hit, 1);
        EXPECT_NEAR(std::hypot(k.normal[0], k.normal[1], k.normal[2]), 1.0f, 1e-6f);
        if (c.up) {
            expect_vec(k.normal, {0, 1, 0}, 0, "nearly vertical");
        } else {
            EXPECT_EQ(k.normal[1], 0.0f);
        }
    }
}

// Against a brute-force distance from the sampled core circle: a tilted wheel
// sunk into a sloped field (the core circle crossing the plane), and wheels
// hanging over the edges and past the corners of a sloped triangle (the
// distance from the core circle to the edges).
TEST(ContactGeometryWheel, MatchesBruteForceDistance)
{
    SmallTrack sloped(true);  // y = 10 + 0.125 x
    Vec plane_n = unit({-0.125, 1, 0});
    struct Crossing {
        Vec c, a;
    } crossing[] = {
        {{60, 18.2, 60}, {1, 0, 0}},
        {{61.3, 18.3, 58.2}, unit({0.8, 0.3, 0.5})},
        {{50.2, 16.9, 70.9}, unit({-0.3, 0.25, 1})},
        {{70.7, 19.2, 40.4}, unit({0.5, -0.6, 0.2})},
    };
    const float R = 1, r = 0.3f;
    for (const Crossing& c : crossing) {
        double lowest = 1e30;
        for_circle(c.c, c.a, R, [&](Vec p) { lowest = std::fmin(lowest, dot(p - Vec{0, 10, 0}, plane_n)); });
        ASSERT_LT(lowest, 0) << "the core circle should cross the ground";
        Contact k = torus(sloped.t.get(), c.c, c.a, R, r);
        ASSERT_EQ(k.hit, 1);
        EXPECT_NEAR(k.depth, r - lowest, 1e-4) << c.c.x;
        expect_vec(k.normal, plane_n, 1e-5, "crossing");
    }

    // n = (-2, 16, -4): up, sloping.
    ContactTriangle tri = {{0, 0, 0}, {0, 1, 4}, {4, 0.5f, 0}};
    struct Edge {
        const char* name;
        Vec c, a;
    } edges[] = {
        {"rolling along edge 0", {-0.6, 1.2, 1.5}, unit({0.15, 0.1, 1})},
        {"square to edge 0, tilted", {-0.3, 0.9, 2.2}, unit({1, -0.35, 0.2})},
        {"over edge 1", {3.0, 1.3, 2.5}, unit({0.7, 0.2, -0.6})},
        {"oblique over edge 1", {2.5, 1.3, 2.9}, unit({0.2, 0.5, 0.6})},
        {"beyond edge 2", {1.7, 0.9, -0.8}, unit({0.2, 0.3, 0.9})},
        {"past corner 2", {4.9, 0.9, -0.5}, unit({0.3, -0.2, 0.9})},
    };
    for (const Edge& e : edges) {
        float centre[3] = {(float)e.c.x, (float)e.c.y, (float)e.c.z};
        float axle[3] = {(float)e.a.x, (float)e.a.y, (float)e.a.z};
        float point[3], normal[3];
        double want = r - circle_triangle_distance(e.c, e.a, R, tri);
        float depth = collide_wheel_triangle(point, normal, centre, axle, R, r, tri);
        EXPECT_NEAR(depth, want, 1e-5) << e.name;
    }
}

// The wheel's centre and axle come from its physics body: the axle is turned
// with the body.
TEST(ContactGeometryWheel, FromTheWheelBody)
{
    SmallTrack flat;
    bike_world_init_ode();
    dWorldID world = dWorldCreate();
    dBodyID body = dBodyCreate(world);
    dBodySetPosition(body, 5, 5 + 1.25 - 0.1, 6.5);
    dMatrix3 rot;
    dRFromAxisAndAngle(rot, 0, 0, 1, M_PI / 2);  // body y becomes world -x
    dBodySetRotation(body, rot);
    WheelContact w{};
    w.body = body;
    w.axle[1] = 1;  // flat if it were not turned
    w.ring_radius = 1;
    w.tube_radius = 0.25f;
    float point[3], normal[3], depth = 0;
    EXPECT_EQ(collide_wheel_terrain(flat.t.get(), &w, point, normal, &depth), 1);
    EXPECT_NEAR(depth, 0.1f, 1e-5f);
    expect_vec(normal, {0, 1, 0}, 1e-6, "normal");
    expect_vec(point, {5, 4.9, 6.5}, 1e-5, "point");
    dWorldDestroy(world);
}

// Sphere 0.4 across whose centre lies 0.3 ft beyond corner 1, in the region
// where no edge's foot falls within its edge.
TEST(ContactGeometrySphere, BeyondACorner)
{
    ContactTriangle tri = {{0, 0, 0}, {0, 0, 4}, {4, 0, 0}};
    Vec dir = unit({-1, 1, 1});
    Vec c = Vec{0, 0, 4} + dir * 0.3;
    float centre[3] = {(float)c.x, (float)c.y, (float)c.z}, point[3], normal[3];
    float depth = collide_sphere_triangle(point, normal, centre, 0.4f, tri);
    EXPECT_NEAR(depth, 0.1f, 1e-6f);
    expect_vec(normal, dir, 1e-6, "normal");
    expect_vec(point, c - dir * 0.4, 1e-6, "point");
}

// A small sphere centred on the surface, away from the triangles' edges, is
// exactly its radius deep with the ground's normal there: the triangles are
// those the height query interpolates on, inside the field and beyond it,
// where the border heights continue.
TEST(ContactGeometrySphere, FollowsTheHeightQueryInAndBeyondTheField)
{
    const float L = 4;
    Field f(9, L, [](int i, int j) { return 0.25f * (float)((i * 7 + j * 3) % 5); });
    std::vector<Vec> spots = {{-1001.5, 0, 13.0}, {2000.5, 0, -777.7}};
    unsigned seed = 12345;
    auto rnd = [&]() {
        seed = seed * 1103515245u + 12345u;
        return (double)((seed >> 8) & 0xffff) / 65536.0;
    };
    while (spots.size() < 300) {
        double x = -20 + 72 * rnd(), z = -20 + 72 * rnd();
        double u = x / L - std::floor(x / L), v = z / L - std::floor(z / L);
        bool even = (((int)std::floor(x / L) + (int)std::floor(z / L)) & 1) == 0;
        double diag = even ? std::fabs(u - v) : std::fabs(u + v - 1);
        const double m = 0.3 / L;
        if (u < m || u > 1 - m || v < m || v > 1 - m || diag < m * 1.5) continue;
        spots.push_back({x, 0, z});
    }
    for (Vec s : spots) {
        s.y = terrain_height_at(f.t.get(), (float)s.x, (float)s.z);
        float tn[3];
        terrain_normal_at(f.t.get(), (float)s.x, (float)s.z, tn);
        Contact k = sphere(f.t.get(), s, 0.05f);
        ASSERT_EQ(k.hit, 1) << s.x << ", " << s.z;
        EXPECT_NEAR(k.depth, 0.05f, 1e-4f) << s.x << ", " << s.z;
        expect_vec(k.normal, unit(vec(tn)), 1e-5, "normal");
    }
}

// Nearest circle points, also for a point on the axis line (the trial vectors
// find a direction in the plane) and for radii too small for any trial.
TEST(ContactGeometryCircle, ClosestPoint)
{
    struct Case {
        const char* name;
        Vec axis, offset;
        float R;
        Vec want;  // relative to the centre
    } cases[] = {
        {"off the axis", {0, 0, 1}, {3, 4, 7}, 2, {1.2, 1.6, 0}},
        {"on the axis along x", {1, 0, 0}, {3, 0, 0}, 2, {0, 2, 0}},
        {"at the centre, axis along z", {0, 0, 1}, {0, 0, 0}, 2, {2, 0, 0}},
        {"on the axis along y", {0, 1, 0}, {0, -1, 0}, 2, {2, 0, 0}},
        {"zero radius", {0, 0, 1}, {0, 0, 0}, 0, {0, 0, 0}},
    };
    float centre[3] = {10, -3, 7};
    for (const Case& c : cases) {
        float axis[3] = {(float)c.axis.x, (float)c.axis.y, (float)c.axis.z};
        float p[3] = {centre[0] + (float)c.offset.x, centre[1] + (float)c.offset.y, centre[2] + (float)c.offset.z};
        float out[3];
        circle_closest_point(out, centre, axis, c.R, p);
        expect_vec(out, vec(centre) + c.want, 1e-6, c.name);
    }
    // Every trial vector is too short for a radius this small: still a rim point.
    const float tiny = 1e-9f;
    float origin[3] = {0, 0, 0}, axis[3] = {0.6f, 0, 0.8f}, out[3];
    circle_closest_point(out, origin, axis, tiny, origin);
    ASSERT_TRUE(finite3(out));
    EXPECT_NEAR(std::sqrt(dot(vec(out), vec(out))), tiny, 1e-15);
    EXPECT_NEAR(dot(vec(out), vec(axis)), 0, 1e-15);
}

// Bad input touches nothing (or gives a finite contact) and never loops
// without end, however large the radius.
TEST(ContactGeometryTerrain, NonFiniteAndHugeInput)
{
    SmallTrack flat;
    const Terrain* t = flat.t.get();
    struct SphereCase {
        Vec c;
        float radius;
        int hit;  // -1: either, but finite
    } spheres[] = {
        {{nan_, 5, 5}, 1, 0},
        {{5, nan_, 5}, 1, 0},
        {{5, 5, inf}, 1, 0},
        {{5, 5, 5}, nan_, 0},
        {{5, 5, 5}, inf, 0},
        {{1e30, 5, 5}, 1, 0},
        {{-1e30, 5, -1e30}, 1e30f, -1},
        {{16, 5, 16}, 3e38f, -1},
    };
    for (const SphereCase& c : spheres) {
        Contact k = sphere(t, c.c, c.radius);
        if (c.hit >= 0) {
            EXPECT_EQ(k.hit, c.hit) << c.c.x << " " << c.c.y << " " << c.c.z << " " << c.radius;
        }
        if (k.hit) {
            EXPECT_TRUE(finite3(k.point) && finite3(k.normal) && std::isfinite(k.depth));
        }
    }
    struct TorusCase {
        Vec c, a;
        float R, r;
        int hit;
    } tori[] = {
        {{nan_, 6, 5}, {1, 0, 0}, 1, 0.25f, 0},
        {{5, inf, 5}, {1, 0, 0}, 1, 0.25f, 0},
        {{5, 6, 5}, {nan_, 0, 0}, 1, 0.25f, 0},
        {{5, 6, 5}, {1, 0, 0}, nan_, 0.25f, 0},
        {{5, 6, 5}, {1, 0, 0}, 1, inf, 0},
        {{16, 5, 16}, {0.6f, 0, 0.8f}, 1e30f, 1, -1},
    };
    for (const TorusCase& c : tori) {
        Contact k = torus(t, c.c, c.a, c.R, c.r);
        if (c.hit >= 0) {
            EXPECT_EQ(k.hit, c.hit) << c.c.x << " " << c.R;
        }
        if (k.hit) {
            EXPECT_TRUE(finite3(k.point) && finite3(k.normal) && std::isfinite(k.depth));
        }
    }
    // A triangle without area touches nothing.
    ContactTriangle flat_line = {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}};
    float centre[3] = {1, 0.1f, 1}, axle[3] = {1, 0, 0}, point[3], normal[3];
    EXPECT_LE(collide_sphere_triangle(point, normal, centre, 1, flat_line), 0);
    EXPECT_LE(collide_wheel_triangle(point, normal, centre, axle, 1, 0.25f, flat_line), 0);
}
