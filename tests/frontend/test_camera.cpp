// Cameras: the chase camera's blend toward the velocity, the floors over
// sloped ground, the free camera's speed and rate easing, the angle limits,
// the rider view's eye and pitch and its orientation line, and bad bodies.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "frontend/bindings.h"
#include "frontend/camera.h"
#include "frontend/game.h"
#include "frontend/ui/settings_items.h"
#include "racing/bike/bike.h"
#include "tests/racing/bike_world.h"

namespace {

const double PI = 3.14159265358979323846;
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();
const double STEP = PI * dt;  // the most a camera rate changes in a tick

// Rotation about the world up axis by a (the body's -Z axis then points
// along (-sin a, 0, -cos a)).
void rotation_y(dMatrix3 R, double a) { dRFromAxisAndAngle(R, 0, 1, 0, a); }

RiderControls controls(float steer = 0, float throttle = 0, float front_brake = 0, float shift = 0, float sit_dab = 0)
{
    RiderControls c = {};
    c.steer = steer;
    c.throttle = throttle;
    c.front_brake = front_brake;
    c.shift = shift;
    c.sit_dab = sit_dab;
    return c;
}

// A world of 65 x 65 vertices 4 ft apart with one bike in slot 0, and every
// camera global put back afterwards.
struct Camera : ::testing::Test {
    BikeWorld world;
    Bike* bike = world.make_bike("crf250(2009)", 0, 128, 128);
    dBodyID frame = bike->bodies[BODY_FRAME];

    OrbitCamera saved_orbit = orbit_camera;
    FreeCamera saved_free = free_camera;
    float saved_center[3] = {chase_center[0], chase_center[1], chase_center[2]};
    float saved_listener[3] = {listener_velocity[0], listener_velocity[1], listener_velocity[2]};
    int saved_print = print_orientation;
    int saved_rigid = setting_rigid_camera.index;
    double saved_height = setting_first_person_height.value;
    double saved_angle = setting_first_person_angle.value;
    int saved_viewed = viewed_slot, saved_paused = paused;
    RiderControls saved_controls = rider_controls;

    ~Camera() override
    {
        orbit_camera = saved_orbit;
        free_camera = saved_free;
        for (int i = 0; i < 3; i++) chase_center[i] = saved_center[i], listener_velocity[i] = saved_listener[i];
        print_orientation = saved_print;
        setting_rigid_camera.index = saved_rigid;
        setting_first_person_height.value = saved_height;
        setting_first_person_angle.value = saved_angle;
        viewed_slot = saved_viewed;
        paused = saved_paused;
        rider_controls = saved_controls;
    }

    // Poses the frame body: position, heading (radians about up), velocity.
    void pose(double x, double y, double z, double heading = 0, double vx = 0, double vy = 0, double vz = 0)
    {
        dMatrix3 R;
        rotation_y(R, heading);
        dBodySetRotation(frame, R);
        dBodySetPosition(frame, x, y, z);
        dBodySetLinearVel(frame, vx, vy, vz);
    }
    // A slope rising 0.5 ft per foot toward +x.
    void slope()
    {
        for (int j = 0; j < 65; j++)
            for (int i = 0; i < 65; i++) world.set_height(i, j, 0.5f * 4.0f * (float)i);
    }
    // The chase point in world coordinates.
    void look_point(double p[3])
    {
        dVector3 w;
        dBodyGetRelPointPos(frame, chase_center[0], chase_center[1], chase_center[2], w);
        for (int i = 0; i < 3; i++) p[i] = w[i];
    }
};

// A frame looking at p from its position: back points from p to the eye,
// right is horizontal and the axes are orthonormal.
void expect_looks_at(const CameraFrame& f, const double p[3])
{
    double d[3], len = 0;
    for (int i = 0; i < 3; i++) d[i] = f.position[i] - p[i], len += d[i] * d[i];
    len = std::sqrt(len);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(f.axes[6 + i], d[i] / len, 1e-5) << "back " << i;
    EXPECT_NEAR(f.axes[1], 0, 1e-6);  // right is horizontal
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) {
            double dot = 0;
            for (int i = 0; i < 3; i++) dot += f.axes[3 * a + i] * f.axes[3 * b + i];
            EXPECT_NEAR(dot, a == b ? 1 : 0, 1e-5) << "axes " << a << " " << b;
        }
}

// ---------------------------------------------------------------- chase

TEST(CameraBlend, RisesFromTenToThirtyFeetPerSecond)
{
    const struct {
        float speed, blend;
    } cases[] = {{0, 0}, {5, 0}, {10, 0}, {20, 0.5f}, {25, 0.75f}, {30, 1}, {80, 1}, {NaN, 0}, {INF, 1}};
    for (auto& c : cases) EXPECT_FLOAT_EQ(camera_chase_blend(c.speed), c.blend) << c.speed;
}

// The bike faces -z and moves along +x: the forward direction is the lerp of
// the unit body axis and the raw velocity, so at 20 ft/s it is (10, 0, -0.5).
TEST_F(Camera, ChaseEyeFollowsTheBlendedForward)
{
    const struct {
        float speed;
        int rigid;
        double fx, fz;  // the expected forward direction, unnormalized
    } cases[] = {{5, 0, 0, -1}, {20, 0, 10, -0.5}, {30, 0, 30, 0}, {30, 1, 0, -1}};
    terrain_current = nullptr;
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.speed << " ft/s rigid " << c.rigid);
        setting_rigid_camera.index = c.rigid;
        pose(128, 1, 128, 0, c.speed, 3, 0);  // the rise must not count
        CameraFrame f = {};
        camera_chase_frame(bike, &f);
        double p[3], len = std::hypot(c.fx, c.fz);
        look_point(p);
        EXPECT_NEAR(f.position[0], p[0] - c.fx / len * 10, 1e-4);
        EXPECT_NEAR(f.position[1], p[1] + 5, 1e-4);
        EXPECT_NEAR(f.position[2], p[2] - c.fz / len * 10, 1e-4);
        expect_looks_at(f, p);
        EXPECT_FLOAT_EQ(listener_velocity[0], c.speed);
        EXPECT_FLOAT_EQ(listener_velocity[1], 3);
    }
}

// A bike standing on its tail at rest has no horizontal forward: the camera
// keeps the last good one.
TEST_F(Camera, ChaseKeepsTheLastForwardOfABikeOnEnd)
{
    terrain_current = nullptr;
    pose(128, 1, 128, PI / 2);  // facing -x: the eye goes to +x
    CameraFrame f = {};
    camera_chase_frame(bike, &f);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 1, 0, 0, PI / 2);  // its Z axis now vertical
    dBodySetRotation(frame, R);
    camera_chase_frame(bike, &f);
    double p[3];
    look_point(p);
    EXPECT_NEAR(f.position[0], p[0] + 10, 1e-4);
    EXPECT_NEAR(f.position[2], p[2], 1e-4);
    expect_looks_at(f, p);
}

// ---------------------------------------------------------------- floors

TEST_F(Camera, ChaseAndOrbitEyesStayFiveFeetOverASlope)
{
    slope();
    const struct {
        const char* name;
        bool orbit;
        double heading, yaw;  // the eye uphill (+x) or downhill
        bool floored;
    } cases[] = {{"chase uphill", false, PI / 2, 0, true},
                 {"chase downhill", false, -PI / 2, 0, false},
                 {"orbit uphill", true, 0, PI / 2, true},
                 {"orbit downhill", true, 0, -PI / 2, false}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        pose(128, 64, 128, c.heading);
        orbit_camera = OrbitCamera{(float)c.yaw, 10, 5};
        CameraFrame f = {};
        if (c.orbit)
            camera_orbit_frame(bike, &f);
        else
            camera_chase_frame(bike, &f);
        double p[3];
        look_point(p);
        float ground = terrain_height_smoothed(terrain_current, f.position[0], f.position[2], 10);
        EXPECT_NEAR(f.position[0], p[0] + (c.floored ? 10 : -10), 1e-3);
        if (c.floored) {
            EXPECT_GT(ground + 5, p[1] + 5);
            EXPECT_FLOAT_EQ(f.position[1], ground + 5);
        } else {
            EXPECT_NEAR(f.position[1], p[1] + 5, 1e-4);
        }
        expect_looks_at(f, p);
    }
    // Without a terrain there is no floor.
    terrain_current = nullptr;
    pose(128, 64, 128, PI / 2);
    CameraFrame f = {};
    camera_chase_frame(bike, &f);
    double p[3];
    look_point(p);
    EXPECT_NEAR(f.position[1], p[1] + 5, 1e-4);
}

TEST_F(Camera, FreeCameraStaysTwoFeetOverASlope)
{
    slope();
    const struct {
        float y, pitch;
        bool floored;
    } cases[] = {{60, 0, true}, {66.02f, -1.2f, true}, {100, 0, false}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.y);
        free_camera = FreeCamera{{128, c.y, 128}, 0, c.pitch, 0, 0, 10};
        RiderControls none = controls();
        free_camera_steer(&none, nullptr, 0);
        const float* q = free_camera.position;
        float ground = terrain_height_smoothed(terrain_current, q[0], q[2], 10);
        if (c.floored)
            EXPECT_FLOAT_EQ(q[1], ground + 2);
        else
            EXPECT_FLOAT_EQ(q[1], c.y);
        EXPECT_GT(q[2], 128);  // it moved along its heading
    }
}

// ---------------------------------------------------------------- free camera

TEST_F(Camera, FreeCameraSpeedLimitsAndFriction)
{
    terrain_current = nullptr;
    const struct {
        float throttle, brake, start;
        int ticks;
        float speed;
    } cases[] = {
        {1, 0, 0, 1000, 99.53125f},   // friction acts after the 100 ft/s limit
        {0, 1, 0, 1000, -99.53125f},  //
        {1, 0, 0, 8, 1.25f},          // a net 20 ft/s^2
        {0, 0, 0.3f, 1, 0},           // friction stops at 0
        {0, 0, -0.3f, 1, 0},          //
        {1, 1, 50, 1, 49.53125f},     // both held: friction only
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.throttle << " " << c.brake << " " << c.start);
        free_camera = FreeCamera{{0, 0, 0}, 0, 0, 0, 0, c.start};
        RiderControls in = controls(0, c.throttle, c.brake);
        for (int i = 0; i < c.ticks; i++) free_camera_steer(&in, nullptr, 0);
        EXPECT_FLOAT_EQ(free_camera.speed, c.speed);
    }
}

// Rates ease toward the manual targets (steer 3 pi/8, shift pi/4 rad/s) by
// at most pi * dt a tick and land on them exactly.
TEST_F(Camera, FreeCameraRatesEaseWithoutOvershoot)
{
    terrain_current = nullptr;
    free_camera = FreeCamera{};
    const struct {
        float steer, shift;
        int ticks;
    } phases[] = {{1, -1, 100}, {0, 0, 100}, {-0.5f, 1, 100}};
    for (auto& ph : phases) {
        SCOPED_TRACE(testing::Message() << "steer " << ph.steer << " shift " << ph.shift);
        double yaw_target = ph.steer * 3 * PI / 8, pitch_target = ph.shift * PI / 4;
        RiderControls in = controls(ph.steer, 0, 0, ph.shift);
        for (int i = 0; i < ph.ticks; i++) {
            double yr = free_camera.yaw_rate, pr = free_camera.pitch_rate;
            free_camera_steer(&in, nullptr, 0);
            EXPECT_LE(std::fabs(free_camera.yaw_rate - yr), STEP + 1e-6);
            EXPECT_LE(std::fabs(free_camera.pitch_rate - pr), STEP + 1e-6);
            // never past the target
            EXPECT_GE((yaw_target - free_camera.yaw_rate) * (yaw_target - yr), -1e-9);
            EXPECT_GE((pitch_target - free_camera.pitch_rate) * (pitch_target - pr), -1e-9);
        }
        EXPECT_FLOAT_EQ(free_camera.yaw_rate, (float)yaw_target);
        EXPECT_FLOAT_EQ(free_camera.pitch_rate, (float)pitch_target);
        free_camera.pitch = 0;
    }
    // The first tick from rest moves by exactly one step.
    free_camera = FreeCamera{};
    RiderControls in = controls(1);
    free_camera_steer(&in, nullptr, 0);
    EXPECT_FLOAT_EQ(free_camera.yaw_rate, (float)STEP);
}

// The camera at the origin looks along +z (yaw 0) a little to one side of a
// bike 20 ft away that moves along +x; the rate starts at rate0.  Tracking
// leads the bike unless paused, and a lead against the error counts nothing.
TEST_F(Camera, FreeCameraTracksTheViewedBike)
{
    terrain_current = nullptr;
    const struct {
        const char* name;
        float sit_dab, yaw, rate0;
        int paused, with_bike;
        double rate;
    } cases[] = {
        {"leads", 1, -0.05f, 0, 0, 1, STEP},
        {"paused: error only", 1, -0.05f, 1, 1, 1, 1 - STEP},
        {"lead against the error", 1, 0.05f, 0, 0, 1, -STEP},
        {"not held: manual", 0, -0.05f, 1, 0, 1, 1 - STEP},
        {"no bike: manual", 1, -0.05f, 1, 0, 0, 1 - STEP},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        pose(0, 0, 20, 0, 20, 0, 0);
        free_camera = FreeCamera{{0, 0, 0}, c.yaw, 0, c.rate0, 0, 0};
        RiderControls in = controls(0, 0, 0, 0, c.sit_dab);
        free_camera_steer(&in, c.with_bike ? bike : nullptr, c.paused);
        EXPECT_NEAR(free_camera.yaw_rate, c.rate, 1e-6);
    }
}

TEST_F(Camera, AngleAndDistanceLimits)
{
    terrain_current = nullptr;
    // Orbit yaw wraps into -pi..pi.
    const struct {
        float yaw, steer, expect;
    } wraps[] = {{3.14f, 1, (float)(3.14 + 2 * PI / 1024 - 2 * PI)},
                 {-3.14f, -1, (float)(-3.14 - 2 * PI / 1024 + 2 * PI)},
                 {1, 1, (float)(1 + 2 * PI / 1024)}};
    for (auto& w : wraps) {
        orbit_camera = OrbitCamera{w.yaw, 10, 5};
        RiderControls in = controls(w.steer);
        orbit_camera_steer(&in);
        EXPECT_NEAR(orbit_camera.yaw, w.expect, 2e-6) << w.yaw;
    }
    // Closer by 1/64 ft a tick down to 0.25 ft; farther by 1/64; up with Upshift.
    orbit_camera = OrbitCamera{0, 10, 5};
    RiderControls closer = controls(0, 1), farther = controls(0, 0, 1, 1);
    for (int i = 0; i < 1000; i++) orbit_camera_steer(&closer);
    EXPECT_FLOAT_EQ(orbit_camera.distance, 0.25f);
    orbit_camera_steer(&farther);
    EXPECT_FLOAT_EQ(orbit_camera.distance, 0.25f + 1.0f / 64);
    EXPECT_FLOAT_EQ(orbit_camera.height, 5 + (float)dt);

    // Free pitch stops at +-pi/2; free yaw stays within -pi..pi while turning.
    for (float shift : {1.0f, -1.0f}) {
        free_camera = FreeCamera{};
        RiderControls in = controls(1, 0, 0, shift);
        for (int i = 0; i < 2000; i++) {
            free_camera_steer(&in, nullptr, 0);
            ASSERT_LE(std::fabs(free_camera.yaw), (float)PI);
        }
        EXPECT_FLOAT_EQ(free_camera.pitch, shift * (float)(PI / 2));
    }
}

// ---------------------------------------------------------------- rider view

TEST_F(Camera, RiderViewEyeAndPitch)
{
    const struct {
        double height, angle;
        double eye[3];
    } cases[] = {{0, 0, {0, 0.5, -0.4}},
                 {1, 0, {0, 1.0583829879760742, -1.1933695077896118}},
                 {0.5, 30, {0, 0.7791914939880371, -0.7966847538948059}},
                 {0, 40, {0, 0.5, -0.4}}};
    dBodyID body = dBodyCreate(physics_world);
    dBodySetLinearVel(body, 1, 2, 3);
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "height " << c.height << " angle " << c.angle);
        setting_first_person_height.value = c.height;
        setting_first_person_angle.value = c.angle;
        CameraFrame f = {};
        camera_rider_frame(body, &f);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(f.position[i], c.eye[i], 1e-6);
        double a = c.angle * PI / 180, s = std::sin(a), co = std::cos(a);
        const double want[9] = {1, 0, 0, 0, co, -s, 0, s, co};  // up and back pitched down
        for (int i = 0; i < 9; i++) EXPECT_NEAR(f.axes[i], want[i], 1e-6) << i;
        EXPECT_FLOAT_EQ(listener_velocity[2], 3);
    }
}

// The line shows the eye and the body's right and back axes (columns of its
// rotation, before the pitch); a body turned about up tells rows from
// columns.
TEST_F(Camera, RiderViewPrintsItsOrientation)
{
    dBodyID body = dBodyCreate(physics_world);
    // cos 0.6, sin 0.8 about up: exact zeros, no -0.000000 from rounding
    const dMatrix3 R = {0.6, 0, 0.8, 0, 0, 1, 0, 0, -0.8, 0, 0.6, 0};
    dBodySetRotation(body, R);
    dBodySetPosition(body, 1, 2, 3);
    setting_first_person_height.value = 0;
    setting_first_person_angle.value = 20;
    race_state.tick = 192;
    print_orientation = 1;
    CameraFrame f = {};
    testing::internal::CaptureStdout();
    camera_rider_frame(body, &f);
    std::string line = testing::internal::GetCapturedStdout();
    EXPECT_EQ(line,
              "t=1.500000 p0=0.680000 p1=2.500000 p2=2.760000 x0=0.600000 x1=0.000000 x2=-0.800000 "
              "z0=0.800000 z1=0.000000 z2=0.600000\n");
    print_orientation = 0;
    testing::internal::CaptureStdout();
    camera_rider_frame(body, &f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// ---------------------------------------------------------------- bad input

// A frame body gone non-finite leaves the frame as it was, with a finite
// listener velocity, and the free camera does not pick up its NaN.
TEST_F(Camera, NonFiniteBodiesLeaveTheFrame)
{
    slope();
    const struct {
        const char* name;
        double pos, vel, rot;
    } cases[] = {{"position", NaN, 0, 0}, {"velocity", 0, INF, 0}, {"rotation", 0, 0, NaN}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        pose(128 + c.pos, 64, 128, 0, 20 + c.vel, 0, 0);
        // ODE normalizes what it is given: damage the stored matrix as a bad
        // state would leave it.
        const_cast<dReal*>(dBodyGetRotation(frame))[0] += c.rot;
        listener_velocity[0] = listener_velocity[1] = listener_velocity[2] = 7;
        const CameraFrame before = {{1, 2, 3}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
        CameraFrame chase = before, orbit = before, rider = before;
        camera_chase_frame(bike, &chase);
        camera_orbit_frame(bike, &orbit);
        camera_rider_frame(frame, &rider);
        for (const CameraFrame* f : {&chase, &orbit, &rider}) {
            for (int i = 0; i < 3; i++) EXPECT_EQ(f->position[i], before.position[i]);
            for (int i = 0; i < 9; i++) EXPECT_EQ(f->axes[i], before.axes[i]);
        }
        for (float v : listener_velocity) EXPECT_EQ(v, 7);

        free_camera = FreeCamera{{100, 100, 100}, 0, 0, 0, 0, 10};
        RiderControls track = controls(0.5f, 0, 0, 0, 1);
        free_camera_steer(&track, bike, 0);
        EXPECT_TRUE(std::isfinite(free_camera.yaw_rate) && std::isfinite(free_camera.pitch_rate));
        EXPECT_FLOAT_EQ(free_camera.yaw_rate, (float)STEP);  // the manual target
        for (float p : free_camera.position) EXPECT_TRUE(std::isfinite(p));
    }
    // A free camera placed at a NaN keeps its last good frame.
    free_camera = FreeCamera{{5, 6, 7}, 0, 0, 0, 0, 0};
    CameraFrame f = {};
    camera_free_frame(&f);
    free_camera.position[1] = NaN;
    RiderControls move = controls(0, 1);
    free_camera_steer(&move, nullptr, 0);
    camera_free_frame(&f);
    EXPECT_EQ(f.position[1], 6);
}

// Mode 3 steers the orbit camera, mode 4 the free camera (tracking the
// viewed slot's bike); other modes neither.
TEST_F(Camera, ControlsGoToTheModesCamera)
{
    terrain_current = nullptr;
    viewed_slot = 0;
    paused = 0;
    rider_controls = controls(1);
    const struct {
        int mode;
        bool orbit, free;
    } cases[] = {{VIEW_CHASE, true, false}, {VIEW_FREE, false, true}, {VIEW_RIDER, false, false}};
    for (auto& c : cases) {
        orbit_camera = OrbitCamera{0, 10, 5};
        free_camera = FreeCamera{};
        camera_take_controls(c.mode);
        EXPECT_EQ(orbit_camera.yaw != 0, c.orbit) << c.mode;
        EXPECT_EQ(free_camera.yaw_rate != 0, c.free) << c.mode;
    }
}

}  // namespace
