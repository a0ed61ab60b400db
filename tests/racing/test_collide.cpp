// Contacts: soft contact joints, sphere and shape contacts, the wheel's
// ground contact, the crash triggers and the ramming blame.
//
// The physics library does not give a joint's parameters back, so the tests
// read them from what the joint does: a soft contact of depth d on a resting
// body of mass m pushes, in one step of length h, with the force
//   lambda = ERP d / (h^2 / m + h CFM),
// and the two masses of measure_spring() recover ERP and CFM, and from them the
// spring kp = ERP / (h CFM) and the damping kd = (1 - ERP) / CFM.
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

#include "base/model/shape.h"
#include "racing/bike/bike.h"
#include "racing/collide/collide.h"
#include "racing/race/race.h"
#include "tests/racing/bike_world.h"
#include "track/objects/objects.h"

namespace {

const double h = 1.0 / 128;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

dBodyID make_body(double mass, double x = 0, double y = 0, double z = 0)
{
    dBodyID b = dBodyCreate(physics_world);
    dMass m;
    dMassSetSphereTotal(&m, mass, 1.0);
    dBodySetMass(b, &m);
    dBodySetPosition(b, x, y, z);
    return b;
}

struct Spring {
    double kp, kd;
};

// make(body) puts one contact on the body (mass m, at rest, no gravity) that
// pushes it along push with depth; the spring and damping it acts with.
Spring measure_spring(const std::function<void(dBodyID)>& make, const float push[3], double depth)
{
    dWorldSetGravity(physics_world, 0, 0, 0);
    const double masses[2] = {0.05, 0.5};
    double inv_force[2];
    for (int i = 0; i < 2; i++) {
        dBodyID b = make_body(masses[i]);
        make(b);
        dWorldStep(physics_world, h);
        dJointGroupEmpty(contact_group);
        const dReal* v = dBodyGetLinearVel(b);
        double along = v[0] * push[0] + v[1] * push[1] + v[2] * push[2];
        inv_force[i] = h / (masses[i] * along);
        dBodyDestroy(b);
    }
    double slope = (inv_force[0] - inv_force[1]) / (1 / masses[0] - 1 / masses[1]);
    double intercept = inv_force[0] - slope / masses[0];
    double erp = h * h / (slope * depth);
    double cfm = intercept * erp * depth / h;
    return Spring{erp / (h * cfm), (1 - erp) / cfm};
}

// A shape copy with one sphere; the source holds it unposed.
struct OneSphereShape {
    CollisionShape source{}, copy{};
    ShapeSphere src_sphere{}, sphere{};
    OneSphereShape(float x, float y, float z, float r, float spring = 2500, float damping = 250)
    {
        src_sphere = ShapeSphere{{x, y, z}, r, 1, spring, damping};
        sphere = src_sphere;
        source = CollisionShape{"one", 1, &src_sphere, nullptr, std::sqrt(x * x + y * y + z * z) + r};
        copy = source;
        copy.spheres = &sphere;
        copy.source = &source;
    }
};

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// A wheel of its own (ring 0.9, tube 0.35, axle along the body's x).
struct TestWheel {
    WheelContact w{};
    static constexpr float R = 0.9f, r = 0.35f;
    TestWheel(double mass, float x, float y, float z, float yaw = 0)
    {
        w.body = make_body(mass, x, y, z);
        dMatrix3 rot;
        dRFromAxisAndAngle(rot, 0, 1, 0, yaw);
        dBodySetRotation(w.body, rot);
        w.axle[0] = 1;
        w.ring_radius = R;
        w.tube_radius = r;
    }
    ~TestWheel() { dBodyDestroy(w.body); }
    void axle_world(float out[3]) const
    {
        dVector3 a;
        dBodyVectorToWorld(w.body, 1, 0, 0, a);
        for (int i = 0; i < 3; i++) out[i] = (float)a[i];
    }
};

float dot(const float a[3], const dReal* b) { return (float)(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]); }

}  // namespace

// ---------------------------------------------------------------- joints and spheres

TEST(CollideJoint, SoftParametersFromSpringAndDamping)
{
    BikeWorld world;
    struct Case {
        float kp, kd;
        bool made;
    } cases[] = {
        {2500, 250, true}, {25000, 2500, true}, {0, 0, false}, {-1280, 5, false}, {kNaN, 100, false},
    };
    const float up[3] = {0, 1, 0}, pos[3] = {0, -1, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kp " << c.kp << " kd " << c.kd);
        dBodyID b = make_body(1);
        dJointID j = contact_joint_make(b, nullptr, pos, up, 0.1f, 1, 0, c.kp, c.kd, 0, nullptr);
        EXPECT_EQ(j != nullptr, c.made);
        if (j) {
            EXPECT_EQ(dJointGetType(j), dJointTypeContact);
        }
        EXPECT_EQ(dBodyGetNumJoints(b), c.made ? 1 : 0);
        dJointGroupEmpty(contact_group);
        dBodyDestroy(b);
        if (!c.made) continue;
        Spring s = measure_spring(
            [&](dBodyID body) { contact_joint_make(body, nullptr, pos, up, 0.1f, 1, 0, c.kp, c.kd, 0, nullptr); }, up,
            0.1);
        EXPECT_NEAR(s.kp, c.kp, c.kp * 1e-6);
        EXPECT_NEAR(s.kd, c.kd, c.kd * 1e-6);
    }
}

TEST(CollideSphere, OverlapDepthNormalAndPoint)
{
    BikeWorld world;
    struct Case {
        float bx, by, bz;
        int touch;
        float depth, nx, ny, nz, px, py, pz;
    } cases[] = {
        {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},           // exactly touching
        {2.5f, 0, 0, 1, 0.5f, 1, 0, 0, 0.75f, 0, 0},  // the point is the middle of the overlap
        {0, 0, 0, 1, 3, 0, 1, 0, 0, -0.5f, 0},       // coincident centres push up
        {kNaN, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    dBodyID a = make_body(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "B at " << c.bx << "," << c.by << "," << c.bz);
        ShapeSphere sa{{0, 0, 0}, 1, 1, 2500, 250}, sb{{c.bx, c.by, c.bz}, 2, 1, 2500, 250};
        WheelContact rep{};
        ASSERT_EQ(collide_sphere_sphere(&sa, a, &sb, nullptr, 0, &rep), c.touch);
        EXPECT_EQ(dBodyGetNumJoints(a), c.touch);
        dJointGroupEmpty(contact_group);
        if (!c.touch) continue;
        EXPECT_FLOAT_EQ(rep.depth, c.depth);
        const float n[3] = {c.nx, c.ny, c.nz}, p[3] = {c.px, c.py, c.pz};
        for (int i = 0; i < 3; i++) {
            EXPECT_FLOAT_EQ(rep.normal[i], n[i]);
            EXPECT_FLOAT_EQ(rep.point[i], p[i]);
        }
    }
    dBodyDestroy(a);
}

TEST(CollideSphere, JointTakesTheSmallerConstantsAndPushesApart)
{
    BikeWorld world;
    // B is static at +x: body A is pushed toward -x.
    ShapeSphere sa{{0, 0, 0}, 1, 0.5f, 4000, 300}, sb{{1.8f, 0, 0}, 1, 1, 2500, 500};
    const float push[3] = {-1, 0, 0};
    Spring s = measure_spring([&](dBodyID a) { collide_sphere_sphere(&sa, a, &sb, nullptr, 0, nullptr); }, push, 0.2);
    EXPECT_NEAR(s.kp, 2500, 2500 * 1e-5);
    EXPECT_NEAR(s.kd, 300, 300 * 1e-5);

    // Shape data without spring and damping touches but makes no joint.
    ShapeSphere dead{{1.8f, 0, 0}, 1, 1, 0, 0};
    dBodyID a = make_body(1);
    EXPECT_EQ(collide_sphere_sphere(&sa, a, &dead, nullptr, 0, nullptr), 1);
    EXPECT_EQ(dBodyGetNumJoints(a), 0);
    dBodyDestroy(a);
}

TEST(CollideSphere, ForceModeIsOppositeAndClamped)
{
    BikeWorld world;
    struct Case {
        float spring, expected;
    } cases[] = {{100, 20}, {1e6f, 1000}};  // depth 0.2
    for (const Case& c : cases) {
        dBodyID a = make_body(1, 0, 0, 0), b = make_body(1, 1.8, 0, 0);
        ShapeSphere sa{{0, 0, 0}, 1, 1, c.spring, 0}, sb{{1.8f, 0, 0}, 1, 1, c.spring, 0};
        EXPECT_EQ(collide_sphere_sphere(&sa, a, &sb, b, 1, nullptr), 1);
        EXPECT_EQ(dBodyGetNumJoints(a), 0);
        EXPECT_NEAR(dBodyGetForce(b)[0], c.expected, 1e-3);
        EXPECT_NEAR(dBodyGetForce(a)[0], -c.expected, 1e-3);
        dBodyDestroy(a);
        dBodyDestroy(b);
    }
}

TEST(CollideShape, PosedFromTheSourceRowByRow)
{
    // A's sphere sits 2 ft ahead (-z) in its own axes; the rotation takes
    // (x, y, z) to (z, y, -x), so it lands 2 ft toward -x (the transposed
    // rotation would put it toward +x).
    OneSphereShape a(0, 0, -2, 0.5f), b(0, 0, 0, 0.5f);
    const float rot[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};  // world = rot * local
    const float pa[3] = {10, 0, 10}, pb_hit[3] = {8.2f, 0, 10}, pb_miss[3] = {11.8f, 0, 10};
    for (int repeat = 0; repeat < 2; repeat++) {  // posing twice gives the same spheres
        EXPECT_EQ(collide_shape_shape(&a.copy, nullptr, pa, rot, &b.copy, nullptr, pb_hit, kIdentity, 0), 1);
        EXPECT_EQ(collide_shape_shape(&a.copy, nullptr, pa, rot, &b.copy, nullptr, pb_miss, kIdentity, 0), 0);
    }
    EXPECT_EQ(collide_shape_shape(nullptr, nullptr, pa, rot, &b.copy, nullptr, pb_hit, kIdentity, 0), 0);
}

// ---------------------------------------------------------------- the wheel

// The fixture's flat ground at height 0: a wheel at centre height R + r/2 is
// sunk half its tube.
TEST(CollideWheel, StiffnessAtHalfTubeDepth)
{
    BikeWorld world;
    const float up[3] = {0, 1, 0};
    WheelContact w{};  // outlives the step: the joint writes its feedback
    w.axle[0] = 1;
    w.ring_radius = TestWheel::R;
    w.tube_radius = TestWheel::r;
    Spring s = measure_spring(
        [&](dBodyID body) {
            w.body = body;
            dBodySetPosition(body, 20, TestWheel::R + TestWheel::r / 2, 20);
            ASSERT_EQ(collide_wheel_ground(world.terrain.get(), &w, 1), 1);
            EXPECT_NEAR(w.depth, TestWheel::r / 2, 1e-5);
        },
        up, TestWheel::r / 2);
    EXPECT_GT(w.feedback.f1[1], 0);
    EXPECT_NEAR(s.kp, 4000, 4000 * 1e-4);
    EXPECT_NEAR(s.kd, 487.5, 487.5 * 1e-4);
}

// Not slipping, the wheel grips with the first curve point's mu along its
// axle (the first friction direction is normal x axle); pushed hard
// sideways, the friction force is mu times the ground force, straight back
// along the axle even with the wheel turned off the world axes.
TEST(CollideWheel, RollingWheelGripsAcrossWithFirstFrictionPoint)
{
    BikeWorld world;
    dWorldSetGravity(physics_world, 0, 0, 0);
    Terrain* t = world.terrain.get();
    struct Case {
        float mu0, factor, expected;
    } cases[] = {{0.7f, 1, 0.7f}, {0.7f, 0.625f, 0.4375f}, {kNaN, 1, 0}, {kInf, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mu0 " << c.mu0 << " factor " << c.factor);
        t->friction_mu[0][0] = c.mu0;
        t->friction_v[0][0] = 2;
        t->friction_mu[0][1] = 1.3f;
        t->friction_v[0][1] = 10;
        TestWheel tw(0.3, 20, TestWheel::R + TestWheel::r / 2, 20, 0.5236f);
        float axle[3];
        tw.axle_world(axle);
        ASSERT_EQ(collide_wheel_ground(t, &tw.w, c.factor), 1);
        dBodyAddForce(tw.w.body, 1e5 * axle[0], 1e5 * axle[1], 1e5 * axle[2]);
        dWorldStep(physics_world, h);
        dJointGroupEmpty(contact_group);
        const float up[3] = {0, 1, 0};
        float across[3] = {axle[2], 0, -axle[0]};
        const dReal* f = tw.w.feedback.f1;
        float normal = dot(up, f);
        EXPECT_GT(normal, 0);
        EXPECT_NEAR(dot(axle, f), -c.expected * normal, 1e-4 * normal);
        EXPECT_NEAR(dot(across, f), 0, 1e-4 * normal);
    }
}

// Rolling resistance a + (b - a) k at the depth k = 1/2, fading out below 1 ft/s; a
// non-finite curve value counts as 0.
TEST(CollideWheel, RollingResistance)
{
    BikeWorld world;
    Terrain* t = world.terrain.get();
    struct Case {
        float speed, a, b, force;
    } cases[] = {
        {0.5f, 5, 15, 5}, {1, 5, 15, 10}, {4, 5, 15, 10}, {1, kNaN, 15, 7.5f}, {1, 5, kInf, 2.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " a " << c.a << " b " << c.b);
        t->roll_ab[0][0][0] = c.a;
        t->roll_ab[0][0][1] = c.b;
        TestWheel tw(0.3, 20, TestWheel::R + TestWheel::r / 2, 20);
        dBodySetLinearVel(tw.w.body, 0, 0, -c.speed);
        ASSERT_EQ(collide_wheel_ground(t, &tw.w, 1), 1);
        const dReal* f = dBodyGetForce(tw.w.body);
        EXPECT_NEAR(f[2], c.force, 1e-4);
        EXPECT_NEAR(f[0], 0, 1e-6);
        dJointGroupEmpty(contact_group);
    }
}

// The tile index is clamped to the map: a wheel far off the field rides the
// nearest edge tile.  Each tile has its own rolling resistance.
TEST(CollideWheel, TileUnderTheContactClampedToTheMap)
{
    BikeWorld world;
    Terrain* t = world.terrain.get();
    int T = terrain_tiles(t);
    world.tiles[T - 1] = 1;
    world.tiles[(size_t)(T - 1) * T] = 2;
    world.tiles[(size_t)T * T - 1] = 3;
    for (int i = 0; i < 4; i++) t->roll_ab[i][0][0] = t->roll_ab[i][0][1] = 10.0f * (float)(i + 1);
    struct Case {
        float x, z;
        int tile;
    } cases[] = {{5, 5, 0}, {-5000, -5000, 0}, {1e5f, 5, 1}, {5, 1e5f, 2}, {1e5f, 1e5f, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.x << "," << c.z);
        TestWheel tw(0.3, c.x, TestWheel::R + TestWheel::r / 2, c.z);
        dBodySetLinearVel(tw.w.body, 0, 0, -2);
        ASSERT_EQ(collide_wheel_ground(t, &tw.w, 1), 1);
        EXPECT_NEAR(dBodyGetForce(tw.w.body)[2], 10.0f * (float)(c.tile + 1), 1e-3);
        dJointGroupEmpty(contact_group);
    }
}

// A wheel off the ground takes a shape's touch as its contact (normal from
// the wheel toward the shape); one with a ground contact keeps that.
TEST(CollideWheel, ShapeTouchReportedWhenInTheAir)
{
    BikeWorld world;
    TestWheel tw(0.3, 20, 10, 20);
    float gap = TestWheel::R + TestWheel::r + 0.5f - 0.1f;
    OneSphereShape s(0, 0, 0, 0.5f);
    const float pos[3] = {20, 10, 20 - gap};
    ASSERT_EQ(collide_shape_wheel(&s.copy, nullptr, pos, kIdentity, &tw.w, 0), 1);
    EXPECT_NEAR(tw.w.depth, 0.1f, 1e-4);
    EXPECT_NEAR(tw.w.normal[0], 0, 1e-5);
    EXPECT_NEAR(tw.w.normal[1], 0, 1e-5);
    EXPECT_NEAR(tw.w.normal[2], -1, 1e-5);
    EXPECT_NEAR(tw.w.point[2], 20 - TestWheel::R - TestWheel::r + 0.05f, 1e-4);

    tw.w.depth = 0.3f;
    tw.w.normal[2] = 0;
    EXPECT_EQ(collide_shape_wheel(&s.copy, nullptr, pos, kIdentity, &tw.w, 0), 1);
    EXPECT_EQ(tw.w.depth, 0.3f);
    EXPECT_EQ(tw.w.normal[2], 0);
    dJointGroupEmpty(contact_group);
}

// ---------------------------------------------------------------- bikes

namespace {

// The lowest point of a bike part's collision spheres.
float part_bottom(CollisionShape* shape, dBodyID body)
{
    float p[3], r[9];
    body_pose(body, p, r);
    float low = 1e30f;
    const CollisionShape* src = shape->source ? shape->source : shape;
    for (int i = 0; i < src->sphere_count; i++) {
        const ShapeSphere& s = src->spheres[i];
        float y = r[3] * s.center[0] + r[4] * s.center[1] + r[5] * s.center[2] + p[1] - s.radius;
        low = std::min(low, y);
    }
    return low;
}

void posed_sphere(CollisionShape* shape, dBodyID body, int i, float out[3])
{
    float p[3], r[9];
    body_pose(body, p, r);
    const float* c = shape->source->spheres[i].center;
    for (int k = 0; k < 3; k++) out[k] = r[k * 3] * c[0] + r[k * 3 + 1] * c[1] + r[k * 3 + 2] * c[2] + p[k];
}

bool parts_touch(CollisionShape* a, dBodyID body_a, CollisionShape* b, dBodyID body_b)
{
    float pa[3], ra[9], pb[3], rb[9];
    body_pose(body_a, pa, ra);
    body_pose(body_b, pb, rb);
    return collide_shape_shape(a, nullptr, pa, ra, b, nullptr, pb, rb, 0) != 0;
}

}  // namespace

// Upside down on the ground: only a moving rider (above 5 ft/s) without a
// running crash and without a ram's negative blame crashes; one lying on its
// side does not.
TEST(CollideBike, UpsideDownTrigger)
{
    struct Case {
        double roll;
        float speed, blame;
        bool crash;
    } cases[] = {{M_PI, 4, 0, false}, {M_PI, 6, 0, true}, {M_PI, 6, -1, false}, {M_PI / 2, 6, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "roll " << c.roll << " speed " << c.speed << " blame " << c.blame);
        BikeWorld world;
        dWorldSetGravity(physics_world, 0, 0, 0);
        Bike* b = world.make_bike("crf250(2009)", 0, 128, 128);
        ASSERT_TRUE(b->rider_shape);
        bike_reset(b);
        bike_set_heading(b, 0, 0, 1, c.roll);
        bike_translate(b, 128, 0, 128);
        bike_translate(b, 0, -part_bottom(b->rider_shape, b->bodies[BODY_RIDER]) - 0.05, 0);
        dBodyID rider = b->bodies[BODY_RIDER];
        dBodySetLinearVel(rider, c.speed, 0, 0);
        b->blame = c.blame;

        EXPECT_NE(collide_bike_terrain(b), 0);
        EXPECT_EQ(b->down, 1);
        EXPECT_EQ(b->crash_timer, c.crash ? 512 : 0);
        dJointID j = b->joints[JOINT_RIDER];
        EXPECT_EQ(dJointGetBody(j, 0) == nullptr && dJointGetBody(j, 1) == nullptr, c.crash);
        if (c.crash) {
            EXPECT_FLOAT_EQ(b->left_foot_vel[0], c.speed);
            EXPECT_FLOAT_EQ(b->right_foot_vel[0], c.speed);
        }
        dJointGroupEmpty(contact_group);
    }
}

// A statue found through the grid: the rider brushing it crashes above
// 20 ft/s, and the statue notes the hit either way.
TEST(CollideBike, StatueBrush)
{
    struct Case {
        float speed;
        bool crash;
    } cases[] = {{19, false}, {21, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed);
        BikeWorld world;
        race_state.tick = 77;
        Bike* b = world.make_bike("crf250(2009)", 0, 128, 128);
        ASSERT_TRUE(b->rider_shape);
        dBodyID rider = b->bodies[BODY_RIDER];
        float centre[3];
        posed_sphere(b->rider_shape, rider, 0, centre);
        float reach = b->rider_shape->source->spheres[0].radius + 1 - 0.05f;

        static CollisionShape source;
        static ShapeSphere ball;
        ball = ShapeSphere{{0, 0, 0}, 1, 1, 2500, 250};
        source = CollisionShape{"ball", 1, &ball, nullptr, 1};
        // The statue list frees its shape copies.
        auto* copy = (CollisionShape*)malloc(sizeof(CollisionShape) + sizeof(ShapeSphere));
        *copy = source;
        copy->spheres = (ShapeSphere*)(copy + 1);
        copy->spheres[0] = ball;
        copy->source = &source;

        objects_create_lists();
        Statue s{};
        s.shape = copy;
        s.x = centre[0] + reach;
        s.y = centre[1];
        s.z = centre[2];
        memcpy(s.rotation, kIdentity, sizeof kIdentity);
        s.last_hit = -1;
        dyn_append(&statues, &s);
        statue_grid_add(0);

        dBodySetLinearVel(rider, -c.speed, 0, 0);
        statue_collide_bike(b);
        EXPECT_EQ(statue_at(0)->last_hit, 77);
        EXPECT_EQ(b->crash_timer, c.crash ? 512 : 0);
        dJointGroupEmpty(contact_group);
        objects_free_lists();
    }
}

// The ramming blame: head-on both riders share it; a front end striking
// another part makes the striker (when moving) the rammer and the struck
// rider the rammed one, whose blame goes to -640 unless it is a rammer's.
TEST(CollideBike, PairBlame)
{
    enum { HEAD_ON, SWINGARM };
    struct Case {
        int kind;
        float speed_a, speed_b, blame_b;
        float expect_a, expect_b;
    } cases[] = {
        {HEAD_ON, 10, 10, 0, 192, 192},
        {SWINGARM, 10, 3, 0, 256, -640},
        {SWINGARM, 3, 10, 0, 0, -640},
        {SWINGARM, 10, 3, 100, 256, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << c.kind << " speeds " << c.speed_a << "," << c.speed_b);
        BikeWorld world;
        dWorldSetGravity(physics_world, 0, 0, 0);
        race_state.tick = 33;
        Bike* b = world.make_bike("crf250(2009)", 1, 128, 128, c.kind == HEAD_ON ? (float)M_PI : (float)M_PI / 2);
        CollisionShape* target = c.kind == HEAD_ON ? b->front_wheel_shape : b->swingarm_shape;
        dBodyID target_body = b->bodies[c.kind == HEAD_ON ? BODY_FRONT_WHEEL : BODY_SWINGARM];
        ASSERT_TRUE(target);
        float tx = (float)dBodyGetPosition(target_body)[0];
        Bike* a = world.make_bike("crf250(2009)", 0, tx, 142, 0);
        ASSERT_TRUE(a->front_wheel_shape);
        // Drive A (facing -z) forward until its front wheel reaches the target.
        int steps = 0;
        while (!parts_touch(a->front_wheel_shape, a->bodies[BODY_FRONT_WHEEL], target, target_body) && steps < 600) {
            bike_translate(a, 0, 0, -0.05);
            steps++;
        }
        ASSERT_LT(steps, 600);
        bike_translate(a, 0, 0, -0.1);
        dBodySetLinearVel(a->bodies[BODY_FRAME], 0, 0, -c.speed_a);
        dBodySetLinearVel(b->bodies[BODY_FRAME], c.speed_b, 0, 0);
        b->blame = c.blame_b;
        for (int& id : a->recent_line_ids) id = 5;

        int r = collide_bike_pair(a, b, 0);
        int expected_hit = c.kind == HEAD_ON ? PART_FRONT_WHEEL : PART_SWINGARM;
        ASSERT_TRUE(r & expected_hit) << r;
        if (c.kind == SWINGARM) {
            ASSERT_FALSE(r & PART_FRONT_END) << r;
        }
        EXPECT_EQ(a->blame, c.expect_a);
        EXPECT_EQ(b->blame, c.expect_b);
        EXPECT_EQ(a->last_contact_tick, 33);
        EXPECT_EQ(b->last_contact_tick, 33);
        EXPECT_EQ(a->recent_line_ids[0], 0);
        dJointGroupEmpty(contact_group);
    }
}
