// The earth-moving vehicle on a small flat field: 33 x 33 vertices 2 feet
// apart (16 x 16 tiles of tile 1), in a physics world of its own.
#include "racing/dozer.h"

#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "racing/race/race.h"
#include "tests/racing/bike_world.h"
#include "track/terrain/terrain.h"

namespace {

struct DozerGround {
    static const int n = 33;
    std::unique_ptr<Terrain> t{new Terrain()};  // too big for the stack
    std::vector<float> heights;
    std::vector<unsigned char> tiles;
    Terrain* saved_terrain = terrain_current;
    dWorldID saved_world = physics_world;
    dJointGroupID saved_group = contact_group;
    EarthMover* d = nullptr;

    DozerGround()
    {
        bike_world_init_ode();
        physics_world = dWorldCreate();
        dWorldSetGravity(physics_world, 0, -32, 0);
        contact_group = dJointGroupCreate(0);
        heights.assign((size_t)n * n, 0.0f);
        tiles.assign(16 * 16, 1);
        t->heights = heights.data();
        t->tile_map = tiles.data();
        t->n = n;
        t->k = 4;
        t->spacing = 2;
        t->tile_size = 4;
        t->field_size = 64;
        // Tile 0 and tile 1 plain, then tiles of type 1 with the corners of
        // mask m of type 0, for the masks the painter fixes neighbours with.
        const int masks[8] = {1, 3, 2, 5, 10, 4, 12, 8};
        t->tile_transition[0] = 0;
        t->tile_transition[1] = 1 << 16 | 1 << 8;
        for (int i = 0; i < 8; i++) t->tile_transition[2 + i] = 1 << 16 | masks[i];
        t->tile_count = 10;
        for (int i = 0; i < t->tile_count; i++) t->friction_mu[i][0] = 1;
        terrain_current = t.get();
        d = dozer_create();
    }
    ~DozerGround()
    {
        dozer_destroy(d);
        dJointGroupDestroy(contact_group);
        dWorldDestroy(physics_world);
        physics_world = saved_world;
        contact_group = saved_group;
        t->heights = nullptr;
        t->tile_map = nullptr;
        terrain_current = saved_terrain;
    }
    float& at(int x, int z) { return heights[(size_t)x + (size_t)n * z]; }
    int tile(int tx, int tz) { return tiles[(size_t)tx + 16 * (size_t)tz]; }
    double sum() const
    {
        double s = 0;
        for (float h : heights) s += h;
        return s;
    }
    // Puts the vehicle where its blade's edge (at setting 0.5) lies across
    // vertex row 15 (z = 30), from x = 26 to 38, centred on vertex 16.
    void place() { dozer_move(d, 32, 0, 37); }
    void expect_at_rest(int body, float x, float y, float z)
    {
        dBodyID b = d->bodies[body];
        const dReal* p = dBodyGetPosition(b);
        const dReal* r = dBodyGetRotation(b);
        EXPECT_DOUBLE_EQ(p[0], x) << body;
        EXPECT_DOUBLE_EQ(p[1], y) << body;
        EXPECT_DOUBLE_EQ(p[2], z) << body;
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) EXPECT_EQ(r[i * 4 + j], i == j ? 1 : 0) << body;
        const dReal* v = dBodyGetLinearVel(b);
        const dReal* w = dBodyGetAngularVel(b);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(v[i], 0) << body;
            EXPECT_EQ(w[i], 0) << body;
        }
    }
    void expect_start_pose()
    {
        for (int i = 0; i < DOZER_WHEELS; i++)
            expect_at_rest(i, (i & 1) ? 5.0f : -5.0f, 1, ((float)(i / 2) / 3.0f - 0.5f) * 10.0f);
        expect_at_rest(DOZER_CHASSIS, 0, 2, 0);
    }
    void expect_reset_controls()
    {
        EXPECT_EQ(d->steer, 0);
        EXPECT_EQ(d->blade, 0.5f);
        EXPECT_EQ(d->blade_target, 0.5f);
        EXPECT_EQ(d->blade_rate, 0);
        EXPECT_EQ(d->mode, DOZER_DIG_PUSH);
    }
};

TEST(Dozer, CreatesNineBodiesAtTheStartPoseOnEightHinges)
{
    DozerGround g;
    ASSERT_NE(g.d, nullptr);
    g.expect_start_pose();
    g.expect_reset_controls();
    EXPECT_EQ(dozer_get_chassis(g.d), g.d->bodies[DOZER_CHASSIS]);
    for (int i = 0; i < DOZER_WHEELS; i++) {
        dJointID j = g.d->joints[i];
        ASSERT_NE(j, nullptr);
        EXPECT_EQ(dJointGetType(j), dJointTypeHinge);
        EXPECT_EQ(dJointGetBody(j, 0), g.d->bodies[DOZER_CHASSIS]);
        EXPECT_EQ(dJointGetBody(j, 1), g.d->bodies[i]);
        dVector3 a, axis;
        dJointGetHingeAnchor(j, a);
        const dReal* p = dBodyGetPosition(g.d->bodies[i]);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(a[k], p[k], 1e-9);
        dJointGetHingeAxis(j, axis);
        EXPECT_NEAR(axis[0], 1, 1e-9);
        EXPECT_EQ(dJointGetHingeParam(j, dParamVel), 0);
        EXPECT_EQ(dJointGetHingeParam(j, dParamFMax), 10000);
    }
}

TEST(Dozer, ResetMoveAndDrive)
{
    DozerGround g;
    EarthMover* d = g.d;
    // Moved by an offset, all nine bodies together.
    dozer_move(d, 3, 4, -5);
    EXPECT_DOUBLE_EQ(dBodyGetPosition(d->bodies[DOZER_CHASSIS])[1], 6);
    EXPECT_DOUBLE_EQ(dBodyGetPosition(d->bodies[7])[0], 8);
    EXPECT_DOUBLE_EQ(dBodyGetPosition(d->bodies[7])[2], 0);

    // Disturbed, then reset.
    dBodySetLinearVel(d->bodies[3], 1, 2, 3);
    dBodySetAngularVel(d->bodies[DOZER_CHASSIS], 0, 1, 0);
    dMatrix3 r;
    dRFromAxisAndAngle(r, 0, 1, 0, 0.5);
    dBodySetRotation(d->bodies[5], r);
    dozer_set_steer(d, 2);
    dozer_set_blade_target(d, -1);
    dozer_set_blade_rate(d, 3);
    dozer_set_mode(d, DOZER_SMOOTH);
    d->blade = 0.9f;
    dozer_reset(d);
    g.expect_start_pose();
    g.expect_reset_controls();

    // Drive: the -x side (even wheels) at speed - steer, the +x side at speed + steer.
    dozer_set_steer(d, 1.5f);
    dozer_drive(d, 4);
    for (int i = 0; i < DOZER_WHEELS; i++) {
        EXPECT_FLOAT_EQ(dJointGetHingeParam(d->joints[i], dParamVel), (i & 1) ? 5.5f : 2.5f) << i;
        EXPECT_EQ(dJointGetHingeParam(d->joints[i], dParamFMax), 10000) << i;
    }
}

TEST(Dozer, DrivesOnItsWheelsOverTheGround)
{
    DozerGround g;
    g.place();
    dozer_set_mode(g.d, DOZER_DIG);
    g.d->blade = 1;  // carried above the ground
    dBodyID chassis = dozer_get_chassis(g.d);
    // A 250-pound chassis on 40-pound wheels stands on its wheel contacts.
    for (int i = 0; i < 256; i++) {
        dozer_drive(g.d, 2);
        dozer_ground_step(g.d);
        dWorldStep(physics_world, 1.0 / 128);
        dJointGroupEmpty(contact_group);
    }
    const dReal* p = dBodyGetPosition(chassis);
    EXPECT_GT(p[1], 1.5);  // stands on its wheels
    EXPECT_LT(p[1], 2.5);
    EXPECT_LT(p[2], 37 - 1.0);  // forward is -z
    // The faster +x side turns it toward -x.
    dozer_set_steer(g.d, 1);
    for (int i = 0; i < 256; i++) {
        dozer_drive(g.d, 2);
        dozer_ground_step(g.d);
        dWorldStep(physics_world, 1.0 / 128);
        dJointGroupEmpty(contact_group);
    }
    const dReal* r = dBodyGetRotation(chassis);
    EXPECT_GT(r[2], 0.1);  // the chassis' -z axis has turned toward -x
    EXPECT_GT(p[1], 1.5);
    EXPECT_EQ(g.sum(), 0);
}

TEST(Dozer, BladeMovesTowardItsTargetWithTheTravelAndByTheRate)
{
    DozerGround g;
    EarthMover* d = g.d;
    dBodyID chassis = dozer_get_chassis(d);
    // At 128 ft/s the chassis travels 1 foot a step: the step is target / 14.
    dBodySetLinearVel(chassis, 0, 0, -128);
    dozer_set_blade_target(d, 1);
    dozer_blade_update(d);
    EXPECT_FLOAT_EQ(d->blade, 0.5f + 1.0f / 14);
    // It stops at the target.
    d->blade = 0.99f;
    dozer_blade_update(d);
    EXPECT_FLOAT_EQ(d->blade, 1);
    dozer_set_blade_target(d, -0.7f);
    d->blade = 0;
    dozer_blade_update(d);
    EXPECT_FLOAT_EQ(d->blade, -0.05f);
    // Standing still only the manual rate moves it, and the setting stays in -1..1.
    dBodySetLinearVel(chassis, 0, 0, 0);
    dozer_set_blade_rate(d, 64);
    d->blade = 0.25f;
    dozer_blade_update(d);
    EXPECT_FLOAT_EQ(d->blade, 0.75f);
    dozer_blade_update(d);
    EXPECT_EQ(d->blade, 1);
    dozer_set_blade_rate(d, -1000);
    dozer_blade_update(d);
    EXPECT_EQ(d->blade, -1);
    dozer_set_blade_rate(d, NAN);
    dozer_blade_update(d);
    EXPECT_EQ(d->blade, -1);
}

// Each mode on its prepared ground.
struct GroundCase {
    const char* name;
    int mode;
    float blade;
    std::function<void(DozerGround&)> prepare;
    std::function<void(DozerGround&, double sum_before)> check;
};

const GroundCase ground_cases[] = {
    {"dig lowers under the blade", DOZER_DIG, -1, [](DozerGround&) {},
     [](DozerGround& g, double before) {
         EXPECT_LT(g.at(16, 15), -2.0f);
         EXPECT_LT(g.t->min_height, -2.0f);
         EXPECT_EQ(g.at(16, 12), 0);  // out of the blade's reach
         EXPECT_EQ(g.at(1, 15), 0);
         EXPECT_LT(g.sum(), before - 10);
         EXPECT_EQ(g.tile(8, 7), 0);
         EXPECT_EQ(g.tile(1, 7), 1);
     }},
    {"dig and push deposits ahead", DOZER_DIG_PUSH, -1, [](DozerGround&) {},
     [](DozerGround& g, double before) {
         EXPECT_LT(g.at(16, 15), -1.0f);
         float ahead = 0;
         for (int z = 0; z <= 13; z++) ahead += g.at(16, z);
         EXPECT_GT(ahead, 1.0f);
         EXPECT_GT(g.t->max_height, 0.5f);
         EXPECT_EQ(g.at(16, 20), 0);  // nothing behind
         EXPECT_NEAR(g.sum(), before, 1e-3);
         EXPECT_EQ(g.tile(8, 7), 0);
     }},
    {"fill raises a hollow under the blade", DOZER_FILL, 0.5f,
     [](DozerGround& g) {
         for (int x = 15; x <= 17; x++) g.at(x, 15) = -1;
         g.at(16, 20) = -1;
     },
     [](DozerGround& g, double before) {
         for (int x = 15; x <= 17; x++) EXPECT_FLOAT_EQ(g.at(x, 15), 0) << x;
         EXPECT_EQ(g.at(16, 20), -1);
         EXPECT_NEAR(g.sum(), before + 3, 1e-4);
         EXPECT_EQ(g.tile(8, 7), 0);
     }},
    {"smooth evens a bump", DOZER_SMOOTH, 0.5f, [](DozerGround& g) { g.at(16, 15) = 5; },
     [](DozerGround& g, double) {
         EXPECT_GT(g.at(16, 15), 0);
         EXPECT_LT(g.at(16, 15), 0.05f);
         EXPECT_GT(g.at(17, 15), 0);
         EXPECT_EQ(g.at(16, 16), 0);  // off the blade's line
         EXPECT_EQ(g.tile(8, 7), 1);
     }},
};

TEST(Dozer, GroundStepModes)
{
    for (const GroundCase& c : ground_cases) {
        SCOPED_TRACE(c.name);
        DozerGround g;
        g.place();
        c.prepare(g);
        dozer_set_mode(g.d, c.mode);
        g.d->blade = c.blade;
        double before = g.sum();
        dozer_ground_step(g.d);
        EXPECT_EQ(g.t->modified, 1);
        EXPECT_EQ(g.t->change_counter, 1);
        c.check(g, before);
    }
}

TEST(Dozer, ReadOnlyGroundIsLeftAlone)
{
    for (const GroundCase& c : ground_cases) {
        SCOPED_TRACE(c.name);
        DozerGround g;
        g.place();
        c.prepare(g);
        g.t->read_only = 1;
        std::vector<float> heights = g.heights;
        std::vector<unsigned char> tiles = g.tiles;
        dozer_set_mode(g.d, c.mode);
        g.d->blade = c.blade;
        dozer_ground_step(g.d);
        EXPECT_EQ(g.heights, heights);
        EXPECT_EQ(g.tiles, tiles);
        EXPECT_EQ(g.t->modified, 0);
        EXPECT_EQ(g.t->change_counter, 0);
    }
}

TEST(Dozer, DepositsStayInsideTheFieldAndKeepTheAmount)
{
    const int last = DozerGround::n - 1, mid = last / 2;
    struct Case {
        int x, z;
        float push[3];
    } cases[] = {
        {0, mid, {-1, 0, 0}},          {last, mid, {1, 0, 0}},       {mid, 0, {0, 0, -1}},
        {mid, last, {0, 0, 1}},        {0, 0, {-1, 0, -1}},          {last, last, {1, 0, 1}},
        {0, last, {-1, 0, 1}},         {last, 0, {1, 0, -1}},        {2, mid, {-1, 0, -0.5f}},
        {last - 2, 3, {0.3f, 0, -1}},  {mid, last - 1, {0.1f, 0, 2}}, {mid, mid, {1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.z);
        DozerGround g;
        int box[4] = {c.x, c.z, c.x, c.z};
        dozer_deposit(g.t.get(), 40, c.x, c.z, c.push, box);
        EXPECT_NEAR(g.sum(), 40, 1e-3);
        EXPECT_EQ(g.t->modified, 1);
        float top = 0;
        for (float h : g.heights) top = std::fmax(top, h);
        EXPECT_EQ(g.t->max_height, top);
        // Every raised vertex lies in the box, which lies in the field.
        EXPECT_GE(box[0], 0);
        EXPECT_GE(box[1], 0);
        EXPECT_LE(box[2], last);
        EXPECT_LE(box[3], last);
        for (int z = 0; z <= last; z++)
            for (int x = 0; x <= last; x++)
                EXPECT_TRUE(g.at(x, z) == 0 || (x >= box[0] && x <= box[2] && z >= box[1] && z <= box[3]));
    }
}

TEST(Dozer, DepositWalksToTheLowerNextVertex)
{
    DozerGround g;
    // Ahead in +x the ground is higher than ahead in +z: the walk goes in z,
    // each vertex after the first rising at most to the next one + L/2.
    for (int z = 0; z < DozerGround::n; z++) g.at(11, z) = 3;
    float push[3] = {1, 0, 1};
    dozer_deposit(g.t.get(), 2.5f, 10, 10, push, nullptr);
    EXPECT_EQ(g.at(10, 10), 0);  // the start vertex keeps its height
    EXPECT_FLOAT_EQ(g.at(10, 11), 1);
    EXPECT_FLOAT_EQ(g.at(10, 12), 1);
    EXPECT_FLOAT_EQ(g.at(10, 13), 0.5f);
    EXPECT_EQ(g.at(10, 14), 0);

    // No direction, or not a number: the start vertex takes it; a bad amount changes nothing.
    DozerGround h;
    float zero[3] = {0, 0, 0}, bad[3] = {NAN, 0, 1};
    dozer_deposit(h.t.get(), 2, 5, 5, zero, nullptr);
    dozer_deposit(h.t.get(), 1, 6, 6, bad, nullptr);
    dozer_deposit(h.t.get(), 1, 7, 7, nullptr, nullptr);
    dozer_deposit(h.t.get(), NAN, 8, 8, push, nullptr);
    dozer_deposit(h.t.get(), -1, 8, 8, push, nullptr);
    dozer_deposit(h.t.get(), 1, -1, 8, push, nullptr);
    EXPECT_EQ(h.at(5, 5), 2);
    EXPECT_EQ(h.at(6, 6), 1);
    EXPECT_EQ(h.at(7, 7), 1);
    EXPECT_NEAR(h.sum(), 4, 1e-6);
    h.t->read_only = 1;
    dozer_deposit(h.t.get(), 1, 9, 9, push, nullptr);
    EXPECT_NEAR(h.sum(), 4, 1e-6);
}

TEST(Dozer, PaintTileFixesTheNeighboursCorners)
{
    DozerGround g;
    g.t->modified = 0;
    dozer_paint_tile(g.t.get(), 5, 5, 0);
    EXPECT_EQ(g.tile(5, 5), 0);
    EXPECT_EQ(g.t->modified, 1);
    // Each neighbour became the tile with its corners at the painted tile of type 0.
    const int offsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    for (int i = 0; i < 8; i++) EXPECT_EQ(g.tile(5 + offsets[i][0], 5 + offsets[i][1]), 2 + i) << i;
    EXPECT_EQ(g.tile(7, 5), 1);

    // At the map's corner nothing outside is written; read-only and outside the map change nothing.
    dozer_paint_tile(g.t.get(), 15, 15, 0);
    EXPECT_EQ(g.tile(15, 15), 0);
    EXPECT_EQ(g.tile(14, 14), 2);
    std::vector<unsigned char> tiles = g.tiles;
    dozer_paint_tile(g.t.get(), 16, 3, 0);
    dozer_paint_tile(g.t.get(), -1, 3, 0);
    g.t->read_only = 1;
    dozer_paint_tile(g.t.get(), 10, 10, 0);
    EXPECT_EQ(g.tiles, tiles);
}

}  // namespace
