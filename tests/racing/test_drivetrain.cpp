// The drivetrain: engine torque curves and the wheelie cut, the automatic
// clutch and engine braking, automatic shifting, the brake motors and the
// steering servo, on a bike that stands still in a world that is not stepped
// (every value is read from the accumulators and joint parameters).
#include "racing/bike/bike_drivetrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "racing/bike/bike.h"
#include "racing/race/race.h"
#include "tests/racing/bike_world.h"

namespace {

const double RAD_S_PER_RPM = 1 / 9.549296585513721;

struct Drivetrain : ::testing::Test {
    BikeWorld world;
    Bike* b = world.make_bike("crf250(2009)");
    void SetUp() override
    {
        for (dBodyID body : b->bodies) {
            dBodySetLinearVel(body, 0, 0, 0);
            dBodySetAngularVel(body, 0, 0, 0);
            dBodySetForce(body, 0, 0, 0);
            dBodySetTorque(body, 0, 0, 0);
        }
    }
    float rear_wheel_torque_x() const { return (float)dBodyGetTorque(b->bodies[BODY_REAR_WHEEL])[0]; }
    // Spins the rear wheel so that its axle hinge turns at rate (positive rolling forward).
    void set_rear_axle_rate(double rate)
    {
        dBodySetAngularVel(b->bodies[BODY_REAR_WHEEL], -rate, 0, 0);
        ASSERT_NEAR(dJointGetHingeAngleRate(b->joints[JOINT_REAR_AXLE]), rate, 1e-9);
    }
    float G() const { return b->def.gear_ratios[b->gear] * b->def.primary_ratio * b->final_drive; }
};

TEST_F(Drivetrain, EngineTorqueFollowsTheCurves)
{
    const float* full = b->def.torque_full;
    const float* closed = b->def.torque_closed;
    EXPECT_FLOAT_EQ(full[0], 5.0f) << b->def.name;
    struct Case {
        double rpm;
        float throttle;
        float expected;
    } cases[] = {
        {0, 1, full[0]},
        {0, 0, closed[0]},
        {8750, 1, (full[17] + full[18]) / 2},
        {8750, 0.5f, ((full[17] + full[18]) / 2 + (closed[17] + closed[18]) / 2) / 2},
        {30000, 1, full[49]},
        {-2000, 1, full[0]},  // turning backwards reads the first point
    };
    for (const Case& c : cases) {
        b->engine_speed = (float)(c.rpm * RAD_S_PER_RPM);
        b->throttle = c.throttle;
        EXPECT_NEAR(bike_engine_torque(b), c.expected, 1e-4) << c.rpm << " rpm, throttle " << c.throttle;
    }
}

TEST_F(Drivetrain, WheelieCutStopsOnlyPositiveTorqueOfARisingWheelie)
{
    struct Case {
        int stop_wheelies;
        float front_depth, rear_depth, pitch_rate, throttle;
        bool cut;
    } cases[] = {
        {3, 0, 0.1f, 0, 1, true},       // wheelie
        {3, 0, 0.1f, 0.5f, 1, true},    // rising
        {3, 0, 0.1f, -0.1f, 1, false},  // already falling back
        {3, 0.1f, 0.1f, 0, 1, false},   // both wheels down
        {3, 0, 0, 0, 1, false},         // in the air
        {2, 0, 0.1f, 0, 1, false},      // "Front Only" keeps the drive
        {3, 0, 0.1f, 0, 0, false},      // engine braking stays
    };
    b->engine_speed = (float)(8500 * RAD_S_PER_RPM);
    for (const Case& c : cases) {
        b->options = (unsigned char)((OPT_DEFAULTS & ~(OPT_STOP_WHEELIES | OPT_STOP_STOPPIES)) | (c.stop_wheelies << 1));
        b->front_contact.depth = c.front_depth;
        b->rear_contact.depth = c.rear_depth;
        b->throttle = c.throttle;
        dBodySetAngularVel(b->bodies[BODY_FRAME], c.pitch_rate, 0, 0);
        float full = c.throttle ? b->def.torque_full[17] : b->def.torque_closed[17];
        EXPECT_FLOAT_EQ(bike_engine_torque(b), c.cut ? 0.0f : full)
            << "front " << c.front_depth << " rear " << c.rear_depth << " pitch " << c.pitch_rate;
    }
    EXPECT_LT(b->def.torque_closed[17], 0);
}

TEST_F(Drivetrain, AutomaticClutchOpensBelowItsRpm)
{
    ASSERT_EQ(b->auto_clutch_rpm, 5000);
    struct Case {
        double rpm;
        float share;  // e squared
    } cases[] = {{3000, 0}, {6000, 0.25f}, {8000, 1}};
    for (const Case& c : cases) {
        SetUp();
        b->clutch = 1;
        b->throttle = 0;
        b->clutch_windup = 0;
        b->engine_speed = (float)(c.rpm * RAD_S_PER_RPM);
        // No wind-up and a still wheel: the clutch spring carries only its damping.
        float F = std::fmin(b->engine_speed * b->def.clutch_damping, 500.0f);
        bike_drivetrain(b);
        EXPECT_NEAR(rear_wheel_torque_x(), -F * c.share, 1e-3) << c.rpm << " rpm";
        EXPECT_NEAR(dBodyGetTorque(b->bodies[BODY_FRAME])[0], F * c.share, 1e-3) << c.rpm << " rpm";
    }
}

TEST_F(Drivetrain, EngineBrakingUsesTheRawClutchBelowTheAutomaticClutch)
{
    b->clutch = 1;
    b->throttle = 0;
    b->engine_speed = (float)(3000 * RAD_S_PER_RPM);
    set_rear_axle_rate(20);  // the wheel drives the engine
    float F = (b->engine_speed - 20 * G()) * b->def.clutch_damping;
    ASSERT_LT(F, 0);
    float before = b->engine_speed;
    bike_drivetrain(b);
    EXPECT_NEAR(rear_wheel_torque_x(), -F, 1e-2);
    EXPECT_GT(b->engine_speed, before);  // dragged up by the wheel
}

TEST_F(Drivetrain, AutomaticShiftingWaitsForLoadGripAndTheTickGrid)
{
    struct Case {
        int gear, tick;
        bool loaded, sliding;
        double wheel_rate;
        int expected;
    } cases[] = {
        {1, 32, true, false, 80, 2},   // above the shift-up rpm
        {1, 64, true, false, 10, 0},   // below the shift-down rpm
        {1, 33, true, false, 80, 1},   // between the 32-tick marks
        {1, 32, false, false, 80, 1},  // rear suspension extended: in the air
        {1, 32, true, true, 80, 1},    // rear wheel spinning on the ground
        {4, 32, true, false, 200, 4},  // no sixth gear on this model
        {0, 32, true, false, 0, 0},    // first stays first
    };
    for (const Case& c : cases) {
        SetUp();
        b->options |= OPT_AUTO_SHIFT;
        b->gear = c.gear;
        race_state.tick = c.tick;
        dMatrix3 r;
        dRFromAxisAndAngle(r, 1, 0, 0, c.loaded ? -0.05 : 0);
        dBodySetRotation(b->bodies[BODY_SWINGARM], r);
        ASSERT_EQ(dJointGetHingeAngle(b->joints[JOINT_SWINGARM]) < -0.01, c.loaded);
        b->rear_contact.depth = 0.1f;
        b->rear_contact.point_velocity[2] = c.sliding ? 3.0f : 0.5f;
        set_rear_axle_rate(c.wheel_rate);
        bike_drivetrain(b);
        EXPECT_EQ(b->gear, c.expected) << "gear " << c.gear << " tick " << c.tick << " rate " << c.wheel_rate;
    }
}

TEST_F(Drivetrain, BrakesReleaseOnAntilockAndStoppies)
{
    struct Case {
        unsigned char options;
        float front_depth, front_slide, rear_depth, rear_slide;
        float front, rear;
    } cases[] = {
        {OPT_DEFAULTS, 0.1f, 0, 0.1f, 0, 250, 250},
        {OPT_DEFAULTS, 0.1f, 3, 0.1f, 0, 0, 250},                     // front slides: antilock
        {OPT_DEFAULTS, 0, 3, 0.1f, 0, 250, 250},                      // a wheel in the air does not slide
        {OPT_DEFAULTS, 0.1f, 0, 0, 0, 0, 250},                        // stoppie
        {OPT_DEFAULTS & ~OPT_STOP_STOPPIES, 0.1f, 0, 0, 0, 250, 250},  // stoppies allowed
        {OPT_DEFAULTS, 0.1f, 0, 0.1f, 3, 250, 250},                   // no rear antilock by default
        {OPT_DEFAULTS | OPT_REAR_ANTILOCK, 0.1f, 0, 0.1f, 3, 250, 0},
    };
    dJointID front_axle = b->joints[JOINT_FRONT_AXLE], rear_axle = b->joints[JOINT_REAR_AXLE];
    for (const Case& c : cases) {
        b->options = c.options;
        b->front_brake = b->rear_brake = 1;
        b->front_contact.depth = c.front_depth;
        b->front_contact.point_velocity[0] = c.front_slide;
        b->rear_contact.depth = c.rear_depth;
        b->rear_contact.point_velocity[0] = c.rear_slide;
        bike_drivetrain(b);
        EXPECT_FLOAT_EQ(dJointGetHingeParam(front_axle, dParamFMax), c.front) << (int)c.options;
        EXPECT_FLOAT_EQ(dJointGetHingeParam(rear_axle, dParamFMax), c.rear) << (int)c.options;
        EXPECT_EQ(dJointGetHingeParam(front_axle, dParamVel), 0);
    }
}

TEST_F(Drivetrain, SteerServoHasDeadBandsAndLimits)
{
    struct Case {
        float target, expected;
    } cases[] = {
        {0.02f, 0},
        {-0.02f, 0},
        {0.1f, 0.5f * ((0.1f - 1.0f / 32) * 8 - 1.0f / 2400)},
        {-0.1f, -0.5f * ((0.1f - 1.0f / 32) * 8 - 1.0f / 2400)},
        {0.25f, 0.6666667f},
        {3, 0.6666667f},
        {-3, -0.6666667f},
    };
    EXPECT_NEAR(cases[2].expected, 0.2748f, 1e-4);
    for (const Case& c : cases) EXPECT_FLOAT_EQ(bike_steer_servo(b, c.target), c.expected) << c.target;
    EXPECT_TRUE(std::isfinite(bike_steer_servo(b, std::numeric_limits<float>::quiet_NaN())));
}

TEST_F(Drivetrain, BadStateStaysFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    b->throttle = nan;
    b->clutch = nan;
    b->front_brake = nan;
    b->engine_speed = 1e30f;
    b->clutch_windup = 1e30f;  // far outside [-pi, pi]: must not loop for ever
    for (int i = 0; i < 3; i++) bike_drivetrain(b);
    EXPECT_TRUE(std::isfinite(b->engine_speed));
    EXPECT_LE(std::fabs(b->clutch_windup), (float)M_PI);
    EXPECT_TRUE(std::isfinite(bike_engine_torque(b)));
    for (dBodyID body : {b->bodies[BODY_FRAME], b->bodies[BODY_REAR_WHEEL]})
        for (int k = 0; k < 3; k++) EXPECT_TRUE(std::isfinite(dBodyGetTorque(body)[k]));
    EXPECT_TRUE(std::isfinite(dJointGetHingeParam(b->joints[JOINT_FRONT_AXLE], dParamFMax)));
}

}  // namespace
