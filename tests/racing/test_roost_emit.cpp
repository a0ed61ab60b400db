// Wheel roost: how many particles a wheel throws for the tile under it and the
// roost frequency, where from and how fast, and that a broken contact, a wheel
// at rest in water or equal ramp speeds throw nothing bad.
#include "racing/race/roost_emit.h"

#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "base/util/rng.h"
#include "frontend/game.h"
#include "racing/bike/bike.h"
#include "racing/race/race.h"
#include "tests/racing/bike_world.h"
#include "track/objects/roost.h"
#include "track/terrain/ground_tiles.h"

namespace {

const float PI_F = 3.14159265358979323846f;

RoostType roost_of(int kind, float count)
{
    RoostType r{};
    r.kind = kind;
    r.count = count;
    r.dig = 1;
    r.slip_threshold = 4;
    r.slow_angle = PI_F / 2;
    r.fast_angle = PI_F / 16;
    r.slow_speed = 0;
    r.fast_speed = 64;
    r.size = 0.25f;
    r.drag = 0.5f;
    r.vscale = 1;
    r.randomize = 15;
    return r;
}

bool finite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// A wheel body over the flat ground of a BikeWorld (height 0, 32 x 32 tiles of
// 8 ft, all tile 0), its contact 1 ft under its centre when stored.
struct RoostEmitTest : ::testing::Test {
    BikeWorld world;
    GameOptions saved_options = game_options;
    Terrain* t = world.terrain.get();

    void SetUp() override
    {
        game_options.erode = 0;
        t->tile_count = 3;
        roost_reset();
        rng_seed(20240611u);
    }
    void TearDown() override
    {
        roost_reset();
        game_options = saved_options;
    }

    dBodyID wheel_body(float x, float y, float z, float vz, float spin, float vy = 0)
    {
        dBodyID b = dBodyCreate(physics_world);
        dMass m;
        dMassSetSphereTotal(&m, 20, 1);
        dBodySetMass(b, &m);
        dBodySetPosition(b, x, y, z);
        dBodySetLinearVel(b, 0, vy, vz);
        dBodySetAngularVel(b, spin, 0, 0);
        return b;
    }
    // A wheel facing -z moving at vz with angular speed spin about x
    // (spin = vz rolls without slip), touching 1 ft under its centre.
    WheelContact touching(float x, float z, float vz, float spin, float vy = 0)
    {
        WheelContact w{};
        w.body = wheel_body(x, 1.0f, z, vz, spin, vy);
        w.axle[0] = 1;
        w.ring_radius = 0.85f;
        w.tube_radius = 0.2f;
        w.point[0] = x, w.point[1] = 0, w.point[2] = z;
        dVector3 pv;
        dBodyGetPointVel(w.body, x, 0, z, pv);
        for (int c = 0; c < 3; c++) w.point_velocity[c] = (float)pv[c];
        w.normal[1] = 1;
        w.depth = 0.05f;
        return w;
    }
    // The particles thrown since the last reset, in the order thrown.
    static std::vector<RoostParticle> thrown()
    {
        std::vector<RoostParticle> out;
        for (RoostParticle* p = roost_active; p; p = p->next) out.insert(out.begin(), *p);
        return out;
    }
    static int count_of(const RoostType* type)
    {
        int n = 0;
        for (RoostParticle* p = roost_active; p; p = p->next) n += p->type == type;
        return n;
    }
};

TEST_F(RoostEmitTest, BikeBudgetFollowsTheRoostFrequency)
{
    // Each wheel on a splash tile of its own with more particles than any budget.
    world.tiles[0] = 1;
    world.tiles[1] = 2;
    t->roost[1][0] = roost_of(ROOST_SPLASH, 50);
    t->roost[2][0] = roost_of(ROOST_SPLASH, 50);
    std::unique_ptr<Bike> bike(new Bike());
    bike->front_contact = touching(12, 4, -10, -10);
    bike->rear_contact = touching(4, 4, -10, -10);

    struct Case {
        int frequency;
        int low, high;  // per wheel and tick
    } cases[] = {{250, 2, 3}, {0, 0, 0}, {1000, 10, 10}, {199, 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        game_options.roost_frequency = c.frequency;
        int high_ticks = 0;
        const int ticks = 400;
        for (int i = 0; i < ticks; i++) {
            roost_reset();
            roost_emit_bike(bike.get(), 1);
            int front = count_of(&t->roost[2][0]), rear = count_of(&t->roost[1][0]);
            ASSERT_EQ(front, rear);
            ASSERT_GE(front, c.low);
            ASSERT_LE(front, c.high);
            high_ticks += front == c.high;
        }
        if (c.low != c.high) {
            // The extra particle comes with the chance frequency mod 100 / 100.
            double p = (c.frequency % 100) / 100.0;
            EXPECT_NEAR((double)high_ticks / ticks, p, 0.08);
        }
    }
}

TEST_F(RoostEmitTest, WhatATileThrows)
{
    enum Break { NONE, NAN_POINT, INF_VELOCITY, NO_DEPTH };
    struct Case {
        const char* name;
        int kind0, kind1;
        float vz, spin, vy;
        int budget;
        Break broken;
        int expect;
    } cases[] = {
        {"splash rolling without slip", ROOST_SPLASH, ROOST_NONE, -10, -10, 0, 4, NONE, 4},
        {"dirt rolling below the slip threshold", ROOST_DIRT, ROOST_NONE, -10, -10, 0, 4, NONE, 0},
        {"dirt spun above the slip threshold", ROOST_DIRT, ROOST_NONE, -10, -30, 0, 4, NONE, 4},
        {"an unknown kind throws as dirt", 7, ROOST_NONE, -10, -30, 0, 4, NONE, 4},
        {"a first slot of kind 0 hides the rest", ROOST_NONE, ROOST_DIRT, -10, -30, 0, 4, NONE, 0},
        {"each slot within the budget", ROOST_DIRT, ROOST_SPLASH, -10, -30, 0, 3, NONE, 6},
        {"splash at rest", ROOST_SPLASH, ROOST_NONE, 0, 0, 0, 4, NONE, 0},
        {"splash moving only along the normal", ROOST_SPLASH, ROOST_NONE, 0, 0, -6, 4, NONE, 0},
        {"NaN contact point", ROOST_DIRT, ROOST_SPLASH, -10, -30, 0, 4, NAN_POINT, 0},
        {"infinite point velocity", ROOST_DIRT, ROOST_SPLASH, -10, -30, 0, 4, INF_VELOCITY, 0},
        {"no depth", ROOST_DIRT, ROOST_SPLASH, -10, -30, 0, 4, NO_DEPTH, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        roost_reset();
        t->roost[0][0] = roost_of(c.kind0, 4);
        t->roost[0][1] = roost_of(c.kind1, 4);
        WheelContact w = touching(20, 20, c.vz, c.spin, c.vy);
        if (c.broken == NAN_POINT) w.point[1] = NAN;
        if (c.broken == INF_VELOCITY) w.point_velocity[2] = INFINITY;
        if (c.broken == NO_DEPTH) w.depth = 0;
        roost_emit_wheel(&w, 1, c.budget, 2 * PI_F);
        std::vector<RoostParticle> all = thrown();
        EXPECT_EQ((int)all.size(), c.expect);
        for (const RoostParticle& p : all) EXPECT_TRUE(finite3(p.position) && finite3(p.velocity));
    }
}

// The angle about the axle (x) between the contact point and a thrown clod's
// start, seen from the wheel centre; positive behind the wheel (+z).
float angle_behind(const RoostParticle& p, const WheelContact& w)
{
    const dReal* c = dBodyGetPosition(w.body);
    float ry = p.position[1] - (float)c[1], rz = p.position[2] - (float)c[2];
    return std::atan2(rz, -ry);
}

TEST_F(RoostEmitTest, DirtSpreadsBehindTheContactByWheelSpeed)
{
    // One clod a throw, so that it starts where the spread put it.
    struct Case {
        const char* name;
        float vz, spin, slow_speed, fast_speed, limit;
        float expect;  // the spread angle
    } cases[] = {
        {"locked wheel sliding with the bike", -20, 0, 0, 64, 2 * PI_F, PI_F / 64},
        {"spun up a quarter of the ramp", -5, -32, 0, 64, 2 * PI_F, 0.3f + 0.7f * 0.25f},
        {"equal speeds, below them", -5, -20, 30, 30, 2 * PI_F, 0.3f},
        {"equal speeds, above them", -5, -40, 30, 30, 2 * PI_F, 1.0f},
        {"equal speeds, at them", -5, -30, 30, 30, 2 * PI_F, 1.0f},
        {"the front wheel's limit", -5, -80, 0, 64, PI_F / 8, PI_F / 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoostType r = roost_of(ROOST_DIRT, 1);
        r.slow_angle = 0.3f;
        r.fast_angle = 1.0f;
        r.slow_speed = c.slow_speed;
        r.fast_speed = c.fast_speed;
        t->roost[0][0] = r;
        WheelContact w = touching(20, 20, c.vz, c.spin);
        roost_reset();
        const int throws = 400;
        for (int i = 0; i < throws; i++) roost_emit_wheel(&w, 1, 1, c.limit);
        std::vector<RoostParticle> all = thrown();
        ASSERT_EQ((int)all.size(), throws);
        float lowest = 10, highest = -10;
        for (const RoostParticle& p : all) {
            float a = angle_behind(p, w);
            lowest = std::fmin(lowest, a);
            highest = std::fmax(highest, a);
        }
        EXPECT_GE(lowest, -1e-4f);
        EXPECT_LE(highest, c.expect + 1e-4f);
        EXPECT_GE(highest, c.expect * 0.95f);
    }
}

// The reference: the same throws worked out with the standard library's
// generator, seeded alike.
struct Reference {
    std::mt19937 gen;
    explicit Reference(uint32_t seed) : gen(seed) {}
    float u31() { return (float)(gen() & 0x7fffffffu) * (1.0f / 2147483648.0f); }
    float u24() { return (float)(gen() & 0xffffffu) * (1.0f / 16777216.0f); }
    int count(float c, int budget)
    {
        int n = (int)std::floor(c) + (u31() < c - std::floor(c) ? 1 : 0);
        return std::min(n, budget);
    }
};

struct Expected {
    float position[3], velocity[3];
    const RoostType* type;
};

TEST_F(RoostEmitTest, ParticlesFollowTheGeneratorInOrder)
{
    RoostType dirt = roost_of(ROOST_DIRT, 2.5f);
    dirt.vscale = 1.2f;
    dirt.randomize = 10;
    dirt.dig = 1.5f;
    RoostType splash = roost_of(ROOST_SPLASH, 3);
    splash.vscale = 0.7f;
    splash.randomize = 4;
    splash.dig = 0.5f;
    t->roost[0][0] = dirt;
    t->roost[0][1] = splash;
    const RoostType* types = t->roost[0];
    race_state.tick = 5;
    const uint32_t seed = 987654u;
    const int budget = 3;
    const float h = 1.0f / 128;

    WheelContact w = touching(20, 30, -12, -40);
    const float point[3] = {20, 0, 30}, centre[3] = {20, 1, 30};

    Reference ref(seed);
    std::vector<Expected> want;
    // Dirt: the wheel spins faster than the ground (point velocity +28 against -12).
    int m = ref.count(dirt.count, budget);
    float t_ramp = std::min(1.0f, 40.0f * 40.0f / (64.0f * 64.0f));
    float alpha = dirt.slow_angle + (dirt.fast_angle - dirt.slow_angle) * t_ramp;
    for (int i = 0; i < m; i++) {
        double theta = ref.u24() * alpha;
        // Turned back about +x through -theta: the clod leaves behind the contact.
        double ry = point[1] - centre[1], rz = point[2] - centre[2];
        double py = centre[1] + ry * std::cos(-theta) - rz * std::sin(-theta);
        double pz = centre[2] + ry * std::sin(-theta) + rz * std::cos(-theta);
        dVector3 pv;
        dBodyGetPointVel(w.body, point[0], py, pz, pv);
        float k = (float)i * h / (float)m;
        float u[3] = {ref.u24(), ref.u24(), ref.u24()};
        Expected e{{point[0] + (float)pv[0] * k, (float)py + (float)pv[1] * k, (float)pz + (float)pv[2] * k},
                   {},
                   &types[0]};
        for (int c = 0; c < 3; c++) e.velocity[c] = ((float)pv[c] + dirt.randomize * (u[c] - 0.5f)) * dirt.vscale;
        want.push_back(e);
    }
    // Splash: along the ground -z, so the sides are -x and +x.
    m = ref.count(splash.count, budget);
    float g = 12 * 0.70710677f;
    float d1[3] = {-g, g, 0}, d2[3] = {g, g, 0};  // (normal +- normal x t) g, t = -z
    for (int i = 0; i < m; i++) {
        const float* d = ((5 ^ i) & 1) == 0 ? d1 : d2;
        float k = (float)i * h / (float)m;
        float u[3] = {ref.u24(), ref.u24(), ref.u24()};
        float s = ref.u31();
        Expected e{{}, {}, &types[1]};
        for (int c = 0; c < 3; c++) {
            e.position[c] = point[c] + d[c] * k;
            e.velocity[c] = (d[c] + splash.randomize * (u[c] - 0.5f)) * splash.vscale * s;
        }
        want.push_back(e);
    }

    rng_seed(seed);
    roost_emit_wheel(&w, 1, budget, 2 * PI_F);
    std::vector<RoostParticle> got = thrown();
    ASSERT_EQ(got.size(), want.size());
    ASSERT_GE(want.size(), 5u);
    for (size_t i = 0; i < got.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].type, want[i].type);
        for (int c = 0; c < 3; c++) {
            EXPECT_NEAR(got[i].position[c], want[i].position[c], 1e-4f) << c;
            EXPECT_NEAR(got[i].velocity[c], want[i].velocity[c], 1e-3f) << c;
        }
        // The amount, min(depth, 0.1) x dig, as the pool keeps it.
        float amount = 0.05f * want[i].type->dig;
        EXPECT_EQ(got[i].dirt, (unsigned char)(int)(amount * 1020.0f));
    }
    // The generator moved on exactly as far as the reference.
    EXPECT_EQ(rng_next(), ref.gen());
}

TEST_F(RoostEmitTest, WheelThrowsFromTheTileUnderItsContact)
{
    // Tile (3, 5) splashes; its mirror (5, 3) splashes with a type of its own.
    world.tiles[5 * 32 + 3] = 1;
    world.tiles[3 * 32 + 5] = 2;
    t->roost[1][0] = roost_of(ROOST_SPLASH, 2);
    t->roost[2][0] = roost_of(ROOST_SPLASH, 2);
    const float x = 3 * 8 + 4, z = 5 * 8 + 4;
    struct Case {
        const char* name;
        int use_stored;
        float centre_y;
        bool touches;
    } cases[] = {
        {"remote wheel on the ground finds its contact", 0, 0.85f + 0.2f - 0.04f, true},
        {"remote wheel in the air", 0, 5, false},
        {"wheel in the air touching another bike", 1, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        roost_reset();
        WheelContact w = touching(x, z, -10, -10);
        dBodySetPosition(w.body, x, c.centre_y, z);
        // A stored report, as a bike-shape contact leaves it: point, velocity, normal, depth.
        w.point[1] = 3.9f;
        w.depth = 0.1f;
        roost_emit_wheel(&w, c.use_stored, 2, 2 * PI_F);
        EXPECT_EQ(w.depth > 0, c.touches);
        EXPECT_EQ(count_of(&t->roost[1][0]), c.touches ? 2 : 0);
        EXPECT_EQ(count_of(&t->roost[2][0]), 0);
        if (!c.use_stored && c.touches) {
            // The deepest point of the tyre, 0.04 ft into the ground.
            EXPECT_NEAR(w.depth, 0.04f, 0.005f);
            EXPECT_NEAR(w.point[1], -0.04f, 0.01f);
            EXPECT_NEAR(w.point_velocity[2], -10 + (-10) * (w.point[1] - c.centre_y), 0.05f);
        }
    }
}

}  // namespace
