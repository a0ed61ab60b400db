// The bike tick's own behaviours, one at a time, on a bike posed by hand in a
// world that is not stepped: the forces, motors and joint parameters that
// bike_step leaves for the next world step are read back directly.
#include "racing/bike/bike_dynamics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "racing/bike/bike.h"
#include "racing/race/race.h"
#include "racing/robot/lines.h"
#include "tests/racing/bike_world.h"
#include "track/objects/gates.h"

namespace {

// Length of one tick in seconds; speeds change by rate times this, and 128 ticks make a second.
const float TICK = 1.0f / 128;

// Holds one bike at rest in its own world. The tests set the state they need, call step() and read
// what bike_step left on the bodies and joints. The member order matters: the world must exist
// before make_bike is called on it.
struct BikeDynamics : ::testing::Test {
    BikeWorld world;
    Bike* b = world.make_bike("crf250(2009)");
    void SetUp() override { still(); }
    // Puts the bike back to rest between table rows. ODE adds up forces and torques until a world
    // step clears them, and none runs here, so without this a row would also read the forces of
    // the rows before it.
    void still()
    {
        for (dBodyID body : b->bodies) {
            dBodySetLinearVel(body, 0, 0, 0);
            dBodySetAngularVel(body, 0, 0, 0);
            dBodySetForce(body, 0, 0, 0);
            dBodySetTorque(body, 0, 0, 0);
        }
    }
    // Runs one bike tick without a world step. The contact group is emptied first so that the
    // one-tick joints of the last call are gone and motors() finds only those made by this call.
    void step()
    {
        dJointGroupEmpty(contact_group);
        bike_step(b, 1);
    }
    dBodyID body(int i) const { return b->bodies[i]; }
    // The one-tick angular motors on the frame.
    std::vector<dJointID> motors() const
    {
        std::vector<dJointID> out;
        for (int i = 0; i < dBodyGetNumJoints(body(BODY_FRAME)); i++) {
            dJointID j = dBodyGetJoint(body(BODY_FRAME), i);
            if (dJointGetType(j) == dJointTypeAMotor) out.push_back(j);
        }
        return out;
    }
    // Turns the frame alone, about its own centre, with the angle in radians. The other parts keep
    // their pose, so joint angles between them and the frame change too.
    void set_frame_rotation(double ax, double ay, double az, double angle)
    {
        dMatrix3 r;
        dRFromAxisAndAngle(r, ax, ay, az, angle);
        dBodySetRotation(body(BODY_FRAME), r);
    }
    // A detached joint has no bodies, so body 0 no longer being the rider means the rider has been
    // thrown off.
    bool rider_attached() const { return dJointGetBody(b->joints[JOINT_RIDER], 0) == body(BODY_RIDER); }
};

TEST_F(BikeDynamics, LeanAngleIsSignedAndZeroStandingOnEnd)
{
    struct Case {
        double yaw, ax, ay, az, angle;
        float expected;
    } cases[] = {
        {0, 0, 0, 1, 0, 0},
        {0, 0, 0, 1, 0.3, 0.3f},     // to the left
        {0, 0, 0, 1, -0.5, -0.5f},   // to the right
        {1.2, 0, 0, 1, 0.3, 0.3f},   // heading does not matter
        {0, 1, 0, 0, M_PI / 2, 0},   // nose straight up
        {0, 1, 0, 0, -M_PI / 2, 0},  // nose straight down
        {0.7, 1, 0, 0, M_PI / 2, 0},
    };
    for (const Case& c : cases) {
        dMatrix3 yaw, tilt, r;
        dRFromAxisAndAngle(yaw, 0, 1, 0, c.yaw);
        dRFromAxisAndAngle(tilt, c.ax, c.ay, c.az, c.angle);
        // The product applies the tilt first and the heading after it, so the tilt is about the
        // bike's own axes and the same lean is expected at any yaw.
        dMultiply0_333(r, yaw, tilt);
        dBodySetRotation(body(BODY_FRAME), r);
        float lean = bike_lean_angle(body(BODY_FRAME));
        // Standing on end there is no sideways direction to measure a lean from, so a finite
        // result is checked as well as the value.
        EXPECT_TRUE(std::isfinite(lean));
        EXPECT_NEAR(lean, c.expected, 1e-4) << "yaw " << c.yaw << " angle " << c.angle;
        // Exactly upright is exactly 0: any bias would steer a straight bike.
        if (c.yaw == 0 && c.angle == 0) {
            EXPECT_EQ(lean, 0.0f);
        }
    }
}

// Calls bike_check_crash directly with a made-up rider velocity and history. The first rows test
// speed against the bike, with a negative blame raising what the rider withstands; the later rows
// test the change of velocity over four ticks.
TEST_F(BikeDynamics, CrashTestBySpeedAndByDeceleration)
{
    struct Case {
        // The history value goes into the slot that is four ticks old. A change of 40 ft/s over
        // 4/128 s is 1280 ft/s^2, and 32 for gravity makes 1312; a change of 43 gives 1376 + 32 =
        // 1408.
        float rider_velocity[3], history[3];
        float blame;
        int tick;
        bool crash;
    } cases[] = {
        {{0, 0, -32}, {0, 0, -32}, 0, 8, true},   // 32 ft/s against the bike
        {{0, 0, -30}, {0, 0, -30}, 0, 8, false},  // 30 ft/s
        {{0, 0, -32}, {0, 0, -32}, -10, 8, false},
        {{0, 0, 0}, {0, -40, 0}, 0, 8, false},  // landing: 1312 ft/s^2 with gravity
        {{0, 0, 0}, {0, -43, 0}, 0, 8, true},   // 1408 ft/s^2
        {{0, 0, 0}, {0, -43, 0}, 0, -3, true},  // the ring index of a tick below 0 stays in range
    };
    for (const Case& c : cases) {
        // Puts the rider back on after a row that crashed; otherwise the attachment check of the
        // next row would see the earlier crash.
        bike_reset(b);
        still();
        b->crash_timer = 0;
        b->blame = c.blame;
        race_state.tick = c.tick;
        const float* v = c.rider_velocity;
        dBodySetLinearVel(body(BODY_RIDER), v[0], v[1], v[2]);
        // Fills the whole ring with the current velocity first, so the one slot replaced below is
        // the only source of deceleration.
        for (auto& h : b->rider_velocity_history)
            for (int k = 0; k < 3; k++) h[k] = v[k];
        // C++ keeps the sign in a remainder, so 4 is added before the second one: tick -3 gives
        // -3, then 1, a valid slot.
        float* old = b->rider_velocity_history[((c.tick % 4) + 4) % 4];
        for (int k = 0; k < 3; k++) old[k] = c.history[k];
        bike_check_crash(b);
        EXPECT_EQ(b->crash_timer, c.crash ? CRASH_TICKS : 0) << v[2] << " " << c.history[1] << " blame " << c.blame;
        EXPECT_EQ(rider_attached(), !c.crash);
    }
}

TEST_F(BikeDynamics, CrashTimerWaitsForTheRiderThenReseatsAfter512Ticks)
{
    // Detaches the joint by hand, which puts the bike in the crashed state without going through
    // bike_check_crash.
    dJointAttach(b->joints[JOINT_RIDER], nullptr, nullptr);
    b->crash_timer = CRASH_TICKS;
    // A rider still sliding holds the timer. The world is not stepped, so nothing slows the body
    // and the 100 ticks below all see it moving.
    dBodySetLinearVel(body(BODY_RIDER), 10, 0, 0);
    for (int i = 0; i < 100; i++) step();
    EXPECT_EQ(b->crash_timer, CRASH_TICKS);
    EXPECT_FALSE(rider_attached());

    dBodySetLinearVel(body(BODY_RIDER), 0, 0, 0);
    // Once the rider lies still each tick takes one off the timer. Stopping one tick short shows
    // that the rider stays off until the timer reaches 0.
    for (int i = 0; i < CRASH_TICKS - 1; i++) step();
    EXPECT_EQ(b->crash_timer, 1);
    EXPECT_FALSE(rider_attached());
    step();
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_TRUE(rider_attached());
    const dReal* frame = dBodyGetPosition(body(BODY_FRAME));
    const dReal* rider = dBodyGetPosition(body(BODY_RIDER));
    // The offset is compared along the world axes, which fits as long as the frame is not turned.
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(rider[k] - frame[k], b->def.rider_rest[k] - b->def.frame_pos[k], 1e-4);
}

// A rope pulls like a spring on its stretch: stretched four times as far,
// it gives two free bodies four times the pull in one world step, along the
// line between them.
TEST_F(BikeDynamics, RopePullGrowsWithItsStretch)
{
    // Runs a rope between two fresh bodies for a single world step and returns their closing
    // speed. With equal masses starting at rest, that speed is proportional to the pull.
    auto pull = [&](float distance) {
        dBodyID a = dBodyCreate(physics_world), c = dBodyCreate(physics_world);
        dMass m;
        dMassSetSphereTotal(&m, 1, 0.5);
        dBodySetMass(a, &m);
        dBodySetMass(c, &m);
        // Gravity is off so that the rope is the only thing that moves the two bodies.
        dBodySetGravityMode(a, 0);
        dBodySetGravityMode(c, 0);
        dBodySetPosition(a, 100, 50, 100);
        // The direction (0.6, 0, 0.8) has length 1, so the bodies are exactly distance apart.
        dBodySetPosition(c, 100 + distance * 0.6, 50, 100 + distance * 0.8);
        const float zero[3] = {0, 0, 0};
        dJointGroupEmpty(contact_group);
        // The last argument is the rope's slack length, 1. Distances of 2 and 5 therefore stretch
        // it by 1 and by 4, which is where the factor of four comes from.
        bike_tether(a, zero, c, zero, 1);
        dWorldStep(physics_world, TICK);
        // The rope joint lives in the contact group and has to go before the bodies it ties are
        // destroyed.
        dJointGroupEmpty(contact_group);
        const dReal* va = dBodyGetLinearVel(a);
        const dReal* vc = dBodyGetLinearVel(c);
        EXPECT_NEAR(va[0] * 0.8 - va[2] * 0.6, 0, 1e-4) << "pulled off the rope's line";
        // Relative velocity along the line from a to c, positive when the two approach each other.
        float closing = (float)((va[0] - vc[0]) * 0.6 + (va[2] - vc[2]) * 0.8);
        dBodyDestroy(a);
        dBodyDestroy(c);
        return closing;
    };
    float one = pull(2), four = pull(5);
    EXPECT_GT(one, 0);
    EXPECT_NEAR(four / one, 4, 0.2);
}

// The push follows a cycle of 128 ticks: ticks 32 and 160 are one second apart and both at the
// top, and tick 95 lies near the bottom between them.
TEST_F(BikeDynamics, BackUpPushesBackwardInPulsesAndYawsWithSteer)
{
    struct Case {
        int tick;
        float steer;
        float push;  // force along the frame's back axis
    } cases[] = {
        {32, 1, 2000},  // the pulse at its top: 4 ft/s backward wanted
        {95, 0, 0},     // at its bottom: nothing wanted
        {160, -1, 2000},
    };
    for (const Case& c : cases) {
        still();
        race_state.tick = c.tick;
        b->back_up = 1;
        b->steer = c.steer;
        b->sit_dab = 0;
        step();
        // Reads world z as the frame's back axis, which holds because the frame is not turned in
        // this test.
        EXPECT_NEAR(dBodyGetForce(body(BODY_FRAME))[2], c.push, 1) << "tick " << c.tick;
        std::vector<dJointID> m = motors();
        // Fatal, since m[0] is read next. Backing up must leave exactly one motor on the frame,
        // the one that yaws it.
        ASSERT_EQ(m.size(), 1u);
        dVector3 axis;
        dJointGetAMotorAxis(m[0], 0, axis);
        EXPECT_NEAR(axis[1], 1, 1e-9);
        // The turn is about the upward axis, so full steer of 1 asks for -0.785 rad/s, clockwise
        // seen from above.
        EXPECT_NEAR(dJointGetAMotorParam(m[0], dParamVel), -c.steer * M_PI / 4, 1e-6);
        EXPECT_EQ(dJointGetAMotorParam(m[0], dParamFMax), 2000);
        EXPECT_EQ(b->sit_dab, 0);  // the rider's own input again
    }
}

// The hold needs a bike that is not being driven, with either no throttle or the clutch at 0.
// Dabbing needs only the option, so the third row dabs without braking.
TEST_F(BikeDynamics, DabWhenStoppedHoldsTheBikeForOneTick)
{
    struct Case {
        bool option;
        float throttle, clutch;
        bool hold, dab;
    } cases[] = {
        {true, 0, 1, true, true},
        {true, 1, 0, true, true},    // clutch pulled
        {true, 1, 1, false, true},   // riding off: no hold, still dabbing
        {false, 0, 1, false, false},
    };
    for (const Case& c : cases) {
        still();
        // The last row relies on OPT_DEFAULTS not including the dab option.
        b->options = c.option ? (OPT_DEFAULTS | OPT_DAB_WHEN_STOPPED) : OPT_DEFAULTS;
        b->throttle = c.throttle;
        b->clutch = c.clutch;
        b->front_brake = b->rear_brake = b->sit_dab = 0;
        b->dab_amount = 0;
        // A positive depth means that the wheel touches the ground.
        b->front_contact.depth = b->rear_contact.depth = 0.05f;
        // A sideways drift of 2 ft/s gives the hold something to resist: it answers with 1000 in
        // the opposite direction, and without the hold no force appears.
        dBodySetLinearVel(body(BODY_FRAME), 2, 0, 0);
        step();
        float brake = c.hold ? 250 : 0;
        EXPECT_FLOAT_EQ(dJointGetHingeParam(b->joints[JOINT_FRONT_AXLE], dParamFMax), brake);
        EXPECT_FLOAT_EQ(dJointGetHingeParam(b->joints[JOINT_REAR_AXLE], dParamFMax), brake);
        EXPECT_NEAR(dBodyGetForce(body(BODY_FRAME))[0], c.hold ? -1000 : 0, 1e-3);
        // Dabbing adds 8 per second, the feet take 4 back.
        EXPECT_FLOAT_EQ(b->dab_amount, c.dab ? 4 * TICK : 0);
        // The hold brakes the axles through their motors, but the rider's own controls must read
        // as before once the tick is over.
        EXPECT_EQ(b->front_brake, 0);
        EXPECT_EQ(b->rear_brake, 0);
        EXPECT_EQ(b->sit_dab, 0);
    }
}

TEST_F(BikeDynamics, ForkForceFadesInOverTheFirst32ndOfTravel)
{
    const float T = b->def.fork_travel;
    // With preload the spring pushes even at full extension, so the zero force expected in the
    // first row can come only from the fade.
    b->fork_preload = b->def.fork_preload_max;
    const float* head = b->def.steering_head;
    const float* lower = b->def.fork_lower_pos;
    float a[3], len = 0;
    for (int k = 0; k < 3; k++) len += (head[k] - lower[k]) * (head[k] - lower[k]);
    // Unit vector from the lower fork to the steering head, the direction in which the fork
    // compresses.
    for (int k = 0; k < 3; k++) a[k] = (head[k] - lower[k]) / std::sqrt(len);
    const dReal* p0 = dBodyGetPosition(body(BODY_FORK_LOWER));
    // A copy, because the pointer from ODE shows the body's current position and would follow each
    // move made in the loop.
    const double rest[3] = {p0[0], p0[1], p0[2]};
    struct Case {
        // The fade rises in a straight line and reaches 1 at T/32, so T/64 gives half the force
        // and deeper travel gives all of it.
        float compressed, fade;
    } cases[] = {{0, 0}, {T / 64, 0.5f}, {T / 32, 1}, {T / 4, 1}};
    for (const Case& c : cases) {
        still();
        // Toward the steering head compresses the fork.
        dBodySetPosition(body(BODY_FORK_LOWER), rest[0] + a[0] * c.compressed, rest[1] + a[1] * c.compressed,
                         rest[2] + a[2] * c.compressed);
        // The slider reads negative when compressed, which is why the force below uses minus x as
        // the compression.
        float x = (float)dJointGetSliderPosition(b->joints[JOINT_FORK_SLIDER]);
        ASSERT_NEAR(x, -c.compressed, 1e-5);
        step();
        float o = b->fork_oil_level, comp = -x;
        // Spring force on preload plus compression, and an air spring on the volume left above the
        // oil. The air part is 0 at full extension and climbs faster the closer comp gets to T +
        // o.
        float full = (b->fork_preload - x) * b->fork_spring + 82.46169f * ((T + o) / (T + o - comp) - 1);
        EXPECT_NEAR(dJointGetSliderParam(b->joints[JOINT_FORK_SLIDER], dParamFMax), full * c.fade, 1e-2)
            << c.compressed;
        if (c.fade > 0) {
            // The joint motor serves as a plain force: its target speed is out of reach, so it
            // pushes with the whole of its force limit, in the direction that extends the fork.
            EXPECT_EQ(dJointGetSliderParam(b->joints[JOINT_FORK_SLIDER], dParamVel), 1000);
        }
    }
}

// The wanted roll speed is 16 times the distance from the target lean, within a limit. A lean of
// 0.02 gives 0.32 rad/s, while 0.2 would give 3.2 and is held at 1.5, or at 1.0 with roll damping
// 80.
TEST_F(BikeDynamics, ArcadeRollMotorTurnsTowardTheSteeredLean)
{
    struct Case {
        float lean, roll_damping, steer, speed;
    } cases[] = {
        {0.2f, 40, 0, -1.5f},
        {-0.2f, 40, 0, 1.5f},
        {0.2f, 20, 0, -1.5f},
        {0.2f, 80, 0, -1.0f},  // stiffer roll damping, slower servo
        {0.02f, 40, 0, -1.5f * 16 * 0.02f},
        {0, 40, -1, 1.5f},  // steering left leans left
    };
    for (const Case& c : cases) {
        still();
        b->options = OPT_DEFAULTS | OPT_ARCADE;
        b->roll_damping = c.roll_damping;
        b->steer = c.steer;
        set_frame_rotation(0, 0, 1, c.lean);
        step();
        std::vector<dJointID> m = motors();
        ASSERT_EQ(m.size(), 1u);
        dVector3 axis;
        dJointGetAMotorAxis(m[0], 0, axis);
        EXPECT_NEAR(axis[2], 1, 1e-6);  // the frame's back axis
        EXPECT_NEAR(dJointGetAMotorParam(m[0], dParamVel), c.speed, 1e-4) << c.lean << " " << c.roll_damping;
        EXPECT_EQ(dJointGetAMotorParam(m[0], dParamFMax), 1000);
    }
}

// Leaning 0.1 rad and rolling at 0.5 rad/s with the front wheel rolling:
// leveling 0.1 * leveling plus damping 0.5 * 60 before the rider's input.
TEST_F(BikeDynamics, SteeringTorqueWithDirectSteeringAndBlameLimits)
{
    // Each torque is the sum of leveling, damping and steer times 75, scaled by 1.5. The first row
    // is (0.1 * 20 + 0.5 * 60 + 0.5 * 75) * 1.5 = 104.25. With leveling 5000 the sum would give
    // 795, so the limit of 400 applies.
    struct Case {
        bool front_down, free_steering;
        float steer, blame, leveling, torque;
    } cases[] = {
        {true, true, 0.5f, 0, 20, (2 + 30 + 37.5f) * 1.5f},
        {true, true, -1, 0, 20, (2 + 30 - 75) * 1.5f},
        {true, true, 0, 0, 2000, 230 * 1.5f},
        {true, true, 0, 0, 5000, 400},              // the steering force limit
        {true, true, 0, 257, 2000, -230 * 1.5f},    // 256 after this tick's decay: reversed in full
        {true, true, 0, 97, 2000, 100 * 1.5f},      // 96: limited to 100
        {false, true, 1, 0, 2000, 75 * 1.5f},       // front wheel in the air: centring and the rider
        {false, false, 1, 0, 2000, 0},
    };
    for (const Case& c : cases) {
        still();
        b->options = c.free_steering ? OPT_DEFAULTS : (OPT_DEFAULTS & ~OPT_FREE_STEERING);
        b->direct_steering = 1;
        b->landing_damping = 1;
        b->steer = c.steer;
        // The tick takes 1 off the blame before using it, so the rows start one above the value
        // they test.
        b->blame = c.blame;
        b->leveling = c.leveling;
        b->front_contact.depth = c.front_down ? 0.05f : 0;
        // The whole bike leans, so the steering stays straight.
        dMatrix3 r;
        dRFromAxisAndAngle(r, 0, 0, 1, 0.1);
        // Turns every part by the same rotation. Tilting only the frame would turn it against the
        // fork and add a centring torque to the result.
        for (dBodyID part : b->bodies) dBodySetRotation(part, r);
        dBodySetAngularVel(body(BODY_FRAME), 0, 0, 0.5);
        // Rolling forward: a pure spin, which the steering damping leaves alone.
        dBodySetAngularVel(body(BODY_FRONT_WHEEL), -10 * r[0], -10 * r[4], -10 * r[8]);
        // Makes sure the setup really counts as a rolling wheel; with the wrong sign of spin the
        // row would test something else.
        ASSERT_GT(dJointGetHingeAngleRate(b->joints[JOINT_FRONT_AXLE]), M_PI / 4);
        step();
        const float* head = b->def.steering_head;
        const float* lower = b->def.fork_lower_pos;
        dVector3 a;
        // The steering axis runs from the lower fork to the head and leans with the frame, so it
        // is turned into world axes before the torque is projected onto it.
        dBodyVectorToWorld(body(BODY_FRAME), head[0] - lower[0], head[1] - lower[1], head[2] - lower[2], a);
        double len = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        const dReal* t = dBodyGetTorque(body(BODY_FRONT_WHEEL));
        EXPECT_NEAR((t[0] * a[0] + t[1] * a[1] + t[2] * a[2]) / len, c.torque, 0.05)
            << "steer " << c.steer << " blame " << c.blame << " leveling " << c.leveling;
    }
}

// Feeds bad foot states straight to bike_feet_update while the crash timer runs. Whatever comes
// in, both feet must come out finite and near the rider.
TEST_F(BikeDynamics, CrashedFeetStayFiniteAndNearTheHips)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float pos[3], vel[3];
    } cases[] = {
        {{0, -50, 0}, {0, 0, 0}},          // under the ground
        {{500, 3, -400}, {0, 0, 0}},       // far away
        {{0, 2, 0}, {nan, 0, 0}},          // broken velocity
        {{nan, nan, nan}, {1e30f, 0, 0}},  // broken position
    };
    const float leg = b->def.thigh_length + b->def.shin_length;
    for (const Case& c : cases) {
        // Any running crash timer would do; it selects the behaviour of loose feet instead of feet
        // on the pegs.
        b->crash_timer = 300;
        for (int k = 0; k < 3; k++) {
            b->left_foot_pos[k] = b->right_foot_pos[k] = c.pos[k];
            b->left_foot_vel[k] = b->right_foot_vel[k] = c.vel[k];
        }
        bike_feet_update(b);
        dVector3 hip;
        dBodyGetRelPointPos(body(BODY_RIDER), b->def.hip_left[0], b->def.hip_left[1], b->def.hip_left[2], hip);
        float d2 = 0;
        for (int k = 0; k < 3; k++) {
            EXPECT_TRUE(std::isfinite(b->left_foot_pos[k]) && std::isfinite(b->left_foot_vel[k]));
            EXPECT_TRUE(std::isfinite(b->right_foot_pos[k]) && std::isfinite(b->right_foot_vel[k]));
            d2 += (b->left_foot_pos[k] - (float)hip[k]) * (b->left_foot_pos[k] - (float)hip[k]);
        }
        // In reach of the leg, and at most pushed down onto the plane below the hips.
        EXPECT_LE(std::sqrt(d2), 2 * leg + 1) << c.pos[0] << " " << c.pos[1];
    }
}

// Saves the course globals when it is constructed and puts them back when it is destroyed, also if
// the test leaves early. The test points these globals at its own local arrays, which must not
// stay in use after it returns.
struct SavedCourse {
    TimingGate* gates = timing_gates;
    int gate_count = timing_gate_count;
    int* laps = lap_list;
    int first = first_lap_count, normal = normal_lap_count;
    int first_segments = first_lap_segments, normal_segments = normal_lap_segments;
    AutopilotLine* lines = line_table;
    ~SavedCourse()
    {
        timing_gates = gates;
        timing_gate_count = gate_count;
        lap_list = laps;
        first_lap_count = first;
        normal_lap_count = normal;
        first_lap_segments = first_segments;
        normal_lap_segments = normal_segments;
        line_table = lines;
    }
};

TEST_F(BikeDynamics, CourseTargetFollowsRobotPathLinesAndGates)
{
    SavedCourse saved;
    TimingGate gates[3] = {};
    for (int g = 0; g < 3; g++) gates[g].center[0] = 100.0f * (float)g;
    // The first two entries are the first lap and the other three the normal lap. LAP_PASS_MARK is
    // added to the gate number in some entries and has to be taken off to get the gate.
    int laps[5] = {0, LAP_PASS_MARK + 1, 2, 1, LAP_PASS_MARK};
    timing_gates = gates;
    timing_gate_count = 3;
    lap_list = laps;
    first_lap_count = 2;
    normal_lap_count = 3;
    first_lap_segments = normal_lap_segments = 1;
    line_table = nullptr;
    float out[3];

    // The next lap entry's gate, the normal lap repeating.
    struct GateCase {
        // Past the list the normal lap repeats: 5 passed leads back to entry 2, gate 2, and 6 to
        // entry 3, gate 1. A count below 0 is treated as the start.
        int passed;
        float x;
    } gate_cases[] = {{0, 0}, {1, 100}, {2, 200}, {4, 0}, {5, 200}, {6, 100}, {-3, 0}};
    for (const GateCase& c : gate_cases) {
        b->gates_passed = c.passed;
        bike_course_target(b, 0, out);
        EXPECT_EQ(out[0], c.x) << "passed " << c.passed;
    }

    // A robot aims at its path point; past its end, at the gate.
    b->gates_passed = 1;
    // A personality other than 0 makes the bike a robot, which follows its own path before it
    // looks at gates.
    b->personality = 1;
    for (int i = 0; i < 3; i++) {
        PathSample s = {7.0f * (float)i, 0, 0, 0, 0};
        dyn_append(&b->robot_path, &s);
    }
    b->autopilot_path_index = 2;
    bike_course_target(b, 0, out);
    EXPECT_EQ(out[0], 14);
    b->autopilot_path_index = 3;
    bike_course_target(b, 0, out);
    EXPECT_EQ(out[0], 100);
    // Back to a rider, so that the path filled above no longer decides the target.
    b->personality = 0;

    // A rider aims four samples ahead on the fastest line of the segment.
    std::vector<AutopilotLine> table(2 * LINES_PER_SEGMENT);
    // The 400-tick line must win over the 500-tick one, and the empty slot must be passed over
    // although its 10 ticks look fastest.
    std::vector<PathSample> slow(10), best(6), next(8);
    for (int i = 0; i < 10; i++) slow[i] = {-5, 0, -10.0f * (float)i, 0, 0};
    for (int i = 0; i < 6; i++) best[i] = {0, 0, -10.0f * (float)i, 0, 0};
    for (int i = 0; i < 8; i++) next[i] = {50 + 10.0f * (float)i, 0, -50, 0, 0};
    auto line = [](PathSample* samples, int count, int ticks) {
        AutopilotLine l = {};
        l.samples = samples;
        l.sample_count = count;
        l.segment_ticks = ticks;
        return l;
    };
    table[0] = line(slow.data(), 10, 500);
    table[1] = line(nullptr, 0, 10);  // an empty slot
    table[2] = line(best.data(), 6, 400);
    table[LINES_PER_SEGMENT + 3] = line(next.data(), 8, 300);
    line_table = table.data();
    b->gates_passed = 0;
    struct LineCase {
        float z;
        bool next_row;
        // Four samples on from sample 3 is 7, one past the six of the best line by index 1, so the
        // target is next[1] at x 60. From the last sample the search starts afresh on the next
        // line: its nearest is 0, and four on is x 90.
        float x, target_z;
    } line_cases[] = {
        {-10, true, 0, -50},   // sample 1: sample 5
        {-30, true, 60, -50},  // sample 3: past the end, on into the next segment's line
        {-30, false, 0, -30},  // without a next line: the nearest sample itself
        {-50, true, 90, -50},  // at the last sample: the next segment's line from its nearest sample
    };
    for (const LineCase& c : line_cases) {
        // A sample count of 0 turns the slot into an empty one, so the next segment has no line at
        // all.
        table[LINES_PER_SEGMENT + 3].sample_count = c.next_row ? 8 : 0;
        dBodySetPosition(body(BODY_FRAME), 0, 0, c.z);
        bike_course_target(b, 0, out);
        EXPECT_EQ(out[0], c.x) << "z " << c.z;
        EXPECT_EQ(out[2], c.target_z) << "z " << c.z;
    }
}

// Sets the controls, lean and blame to NaN at once, in the pose where the lean is hardest to
// define, and requires that nothing handed to the physics carries it on.
TEST_F(BikeDynamics, BrokenInputsLeaveEverythingFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float* c : {&b->throttle, &b->clutch, &b->front_brake, &b->rear_brake, &b->steer, &b->sit_dab, &b->back_up,
                     &b->lean, &b->blame})
        *c = nan;
    b->options |= OPT_DAB_WHEN_STOPPED;
    b->front_contact.depth = b->rear_contact.depth = 0.05f;
    set_frame_rotation(1, 0, 0, M_PI / 2);  // standing on its tail
    // Four ticks visit each slot of the rider's velocity history once. Forces add up without a
    // world step, so a bad value from any of these ticks still shows in the sums checked below.
    for (int i = 0; i < 4; i++) {
        race_state.tick = i;
        step();
    }
    for (dBodyID body : b->bodies)
        for (int k = 0; k < 3; k++) {
            EXPECT_TRUE(std::isfinite(dBodyGetForce(body)[k]));
            EXPECT_TRUE(std::isfinite(dBodyGetTorque(body)[k]));
        }
    EXPECT_TRUE(std::isfinite(dJointGetSliderParam(b->joints[JOINT_FORK_SLIDER], dParamFMax)));
    EXPECT_TRUE(std::isfinite(dJointGetHingeParam(b->joints[JOINT_SWINGARM], dParamFMax)));
    EXPECT_TRUE(std::isfinite(b->engine_speed));
    for (dJointID m : motors()) EXPECT_TRUE(std::isfinite(dJointGetAMotorParam(m, dParamVel)));
}

}  // namespace
