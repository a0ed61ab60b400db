// Height, normal, smoothed height and orientation queries on small hand-made fields.
#include "track/terrain/terrain.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <vector>

namespace {

const float L = 2.0f;

// A field of n x n vertices with the given height function of the vertex.
struct Field {
    std::unique_ptr<Terrain> t{new Terrain()};
    std::vector<float> h;
    template <class F>
    Field(int n, F height)
    {
        h.resize((size_t)n * n);
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++) h[(size_t)i + (size_t)n * j] = height(i, j);
        t->heights = h.data();
        t->n = n;
        t->spacing = L;
        t->field_size = (float)(n - 1) * L;
    }
    ~Field() { t->heights = nullptr; }
};

const float inf = std::numeric_limits<float>::infinity();
const float nan_ = std::numeric_limits<float>::quiet_NaN();

}  // namespace

TEST(TerrainHeight, TrianglesFollowTheAlternatingDiagonals)
{
    // Everything 0 but a bump of 1 at vertex (1, 1).
    Field f(5, [](int i, int j) { return (i == 1 && j == 1) ? 1.0f : 0.0f; });
    struct Case {
        float x, z, h;
    } cases[] = {
        {1 * L, 1 * L, 1.0f},         // on the vertex
        {1 * L, 0.5f * L, 0.5f},      // on the cell edge between (1, 0) and (1, 1)
        {0.5f * L, 1 * L, 0.5f},      // on the edge between (0, 1) and (1, 1)
        {0.5f * L, 0.5f * L, 0.5f},   // on cell (0, 0)'s diagonal (0, 0)-(1, 1)
        {1.5f * L, 0.5f * L, 0.5f},   // on cell (1, 0)'s diagonal (2, 0)-(1, 1)
        {0.75f * L, 0.25f * L, 0.25f},  // mirrored diagonals: both 0 the other way
        {1.25f * L, 0.25f * L, 0.25f},
        {0.25f * L, 0.75f * L, 0.25f},
        {1.9f * L, 0.4f * L, 0.1f},    // cell (1, 0), the triangle beyond its diagonal
        {2.5f * L, 2.5f * L, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(terrain_height_at(f.t.get(), c.x, c.z), c.h, 1e-6f) << c.x / L << ", " << c.z / L;
}

TEST(TerrainHeight, OutsideTheFieldTheEdgesContinue)
{
    // h = i + 10 j: a plane, so edge values are easy to name.  Vertex 4 is the last.
    Field f(5, [](int i, int j) { return (float)i + 10.0f * (float)j; });
    struct Case {
        float x, z, h;
    } cases[] = {
        {-100.0f, 1.5f * L, 15.0f}, {1e30f, 1.5f * L, 19.0f},  {-1e30f, -1e30f, 0.0f},
        {1e30f, 1e30f, 44.0f},      {nan_, 1.5f * L, 15.0f},   {0.5f * L, nan_, 0.5f},
        {inf, 2.0f * L, 24.0f},     {-inf, inf, 40.0f},        {2.5f * L, 9.0f * L, 42.5f},
        {nan_, nan_, 0.0f},         {2.25f * L, 3.5f * L, 37.25f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(terrain_height_at(f.t.get(), c.x, c.z), c.h) << c.x << ", " << c.z;
}

TEST(TerrainNormal, IsTheUnnormalisedUpwardNormalOfTheTriangle)
{
    Field flat(5, [](int, int) { return 3.0f; });
    float n[3];
    terrain_normal_at(flat.t.get(), 3.3f, 1.1f, n);
    EXPECT_FLOAT_EQ(n[0], 0);
    EXPECT_FLOAT_EQ(n[1], L * L);
    EXPECT_FLOAT_EQ(n[2], 0);

    // A tilted plane: slope gx in x and gz in z, both triangle kinds of both cell kinds.
    const float gx = 0.5f, gz = -0.25f;
    Field plane(5, [&](int i, int j) { return gx * (float)i * L + gz * (float)j * L; });
    const float points[][2] = {{0.2f, 0.3f}, {0.9f, 0.8f}, {1.2f, 0.1f}, {1.9f, 0.7f}, {2.5f, 3.5f}, {3.1f, 2.2f}};
    for (const auto& p : points) {
        terrain_normal_at(plane.t.get(), p[0] * L, p[1] * L, n);
        EXPECT_FLOAT_EQ(n[0], -gx * L * L) << p[0] << ", " << p[1];
        EXPECT_FLOAT_EQ(n[1], L * L);
        EXPECT_FLOAT_EQ(n[2], -gz * L * L);
    }
}

TEST(TerrainSmoothed, WeighsVerticesByDistance)
{
    Field bump(7, [](int i, int j) { return (float)(i * 7 + j); });
    // Radius 0 on a vertex sees that vertex alone.
    EXPECT_FLOAT_EQ(terrain_height_smoothed(bump.t.get(), 3 * L, 2 * L, 0), 23.0f);
    // On a plane the weights, symmetric about a vertex, give the plane's value there.
    EXPECT_NEAR(terrain_height_smoothed(bump.t.get(), 3 * L, 3 * L, 3.0f), 24.0f, 1e-4f);
    // A point between vertices: every vertex within the radius counts fully,
    // those within one more spacing by how close they are.
    Field one(7, [](int i, int j) { return (i == 3 && j == 3) ? 1.0f : 0.0f; });
    float x = 3.25f * L, z = 3.0f * L, r = 1.0f;
    // Vertices near: (3,3) at 0.5 (weight 1), (4,3) at 1.5 (weight (1+2-1.5)/2 = 0.75),
    // (3,2) and (3,4) at sqrt(0.25 + 4) (weight (3 - 2.0616)/2), (2,3) at 2.5 (0.25),
    // (4,2), (4,4) at sqrt(2.25 + 4) = 2.5 (0.25 each).
    float diag = (3.0f - std::sqrt(4.25f)) / 2.0f;
    float expect = 1.0f / (1.0f + 0.75f + 2 * diag + 0.25f + 2 * 0.25f);
    EXPECT_NEAR(terrain_height_smoothed(one.t.get(), x, z, r), expect, 1e-5f);
    // Far outside or undefined, it stays finite and quick.
    for (float c : {1e30f, -1e30f, nan_, inf}) EXPECT_TRUE(std::isfinite(terrain_height_smoothed(bump.t.get(), c, c, 10.0f)));
}

TEST(TerrainOrient, StandsObjectsOnTheSlope)
{
    const float gx = 0.5f;
    Field slope(9, [&](int i, int) { return gx * (float)i * L; });
    Terrain* saved = terrain_current;
    terrain_current = slope.t.get();
    float m[9];

    // No heading: the identity, whatever the ground.
    for (float a : {3.25f, 4.0f, 100.0f}) {
        terrain_orient_matrix(m, 5, 5, a);
        for (int i = 0; i < 9; i++) EXPECT_FLOAT_EQ(m[i], i % 4 == 0 ? 1.0f : 0.0f) << a;
    }
    // At -2 pi or below: upright, turned by the angle about y.
    float a = (float)(-2 * M_PI) - 0.5f;
    terrain_orient_matrix(m, 5, 5, a);
    float c = std::cos(a), s = std::sin(a);
    const float rot[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
    for (int i = 0; i < 9; i++) EXPECT_NEAR(m[i], rot[i], 1e-6f) << i;

    // On the slope, the up column is the slope's unit normal and the columns
    // stay orthonormal; heading 0 keeps the Z column across the slope.
    terrain_orient_matrix(m, 5, 5, 0.0f);
    float len = std::sqrt(gx * gx + 1);
    EXPECT_NEAR(m[1], -gx / len, 1e-6f);
    EXPECT_NEAR(m[4], 1 / len, 1e-6f);
    EXPECT_NEAR(m[7], 0, 1e-6f);
    EXPECT_NEAR(m[2], 0, 1e-6f);
    EXPECT_NEAR(m[5], 0, 1e-6f);
    EXPECT_NEAR(m[8], 1, 1e-6f);
    for (int p = 0; p < 3; p++)
        for (int q = 0; q < 3; q++) {
            float dot = m[p] * m[q] + m[3 + p] * m[3 + q] + m[6 + p] * m[6 + q];
            EXPECT_NEAR(dot, p == q ? 1.0f : 0.0f, 1e-6f) << p << q;
        }
    terrain_current = saved;
}
