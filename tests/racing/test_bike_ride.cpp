// Whole-bike scenarios on flat ground, run through the race tick: standing,
// riding off with automatic shifting, braking, drops, lying upside down and
// riding into a wall.  Each scenario runs twice in fresh worlds and must give
// bit-identical states every tick; every state must stay finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/model/shape.h"
#include "base/util/console.h"
#include "racing/bike/bike.h"
#include "racing/bike/bike_controls.h"
#include "racing/bike/bike_drivetrain.h"
#include "racing/bike/bike_dynamics.h"
#include "racing/bike/bike_setters.h"
#include "racing/collide/collide.h"
#include "tests/racing/bike_world.h"
#include "track/objects/objects.h"

namespace {

// The bike starts in the middle of the field, facing -z.
const float START = 128;

// Every body's position, rotation and velocities, as the physics holds them.
std::vector<dReal> body_states(const Bike* b)
{
    std::vector<dReal> s;
    for (dBodyID body : b->bodies) {
        const dReal* p = dBodyGetPosition(body);
        const dReal* q = dBodyGetQuaternion(body);
        const dReal* v = dBodyGetLinearVel(body);
        const dReal* w = dBodyGetAngularVel(body);
        s.insert(s.end(), p, p + 3);
        s.insert(s.end(), q, q + 4);
        s.insert(s.end(), v, v + 3);
        s.insert(s.end(), w, w + 3);
    }
    return s;
}

bool all_finite(const std::vector<dReal>& s)
{
    for (dReal x : s)
        if (!std::isfinite(x)) return false;
    return true;
}

float frame_speed(const Bike* b)
{
    const dReal* v = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
    return (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

const dReal* frame_pos(const Bike* b) { return dBodyGetPosition(b->bodies[BODY_FRAME]); }

// Runs a scenario twice, each in a fresh world: before(world, bike) sets it
// up, each(world, bike, tick) runs before every tick (and may end it by
// returning false); the second run must repeat the first bit for bit, and the
// states must be finite throughout.  The checks belong in the callbacks of
// the first run (run == 0).
void twice(const std::function<Bike*(BikeWorld&)>& before,
           const std::function<bool(BikeWorld&, Bike*, int tick, int run)>& each, int ticks,
           const std::function<void(BikeWorld&, Bike*)>& after = nullptr)
{
    std::vector<std::vector<dReal>> first;
    for (int run = 0; run < 2; run++) {
        BikeWorld w;
        Bike* b = before(w);
        for (int t = 0; t < ticks; t++) {
            if (!each(w, b, t, run)) break;
            w.tick();
            std::vector<dReal> s = body_states(b);
            ASSERT_TRUE(all_finite(s)) << "run " << run << " tick " << t;
            if (run == 0) {
                first.push_back(s);
            } else {
                ASSERT_LT((size_t)t, first.size());
                ASSERT_EQ(memcmp(s.data(), first[t].data(), s.size() * sizeof(dReal)), 0)
                    << "run 2 differs at tick " << t;
            }
        }
        if (run == 0 && after) after(w, b);
    }
}

// The ground's push on both wheels (pounds), from their contact feedback.
float wheel_load(const Bike* b)
{
    float f = 0;
    for (const WheelContact* c : {&b->front_contact, &b->rear_contact})
        if (c->depth > 0) f += (float)c->feedback.f1[1];
    return f;
}

float seat_gap(const Bike* b)
{
    dVector3 seat;
    const BikeDef& d = b->def;
    dBodyGetRelPointPos(b->bodies[BODY_FRAME], d.rider_rest[0] - d.frame_pos[0], d.rider_rest[1] - d.frame_pos[1],
                        d.rider_rest[2] - d.frame_pos[2], seat);
    const dReal* r = dBodyGetPosition(b->bodies[BODY_RIDER]);
    return (float)std::sqrt((seat[0] - r[0]) * (seat[0] - r[0]) + (seat[1] - r[1]) * (seat[1] - r[1]) +
                            (seat[2] - r[2]) * (seat[2] - r[2]));
}

bool rider_attached(const Bike* b) { return dJointGetBody(b->joints[JOINT_RIDER], 0) != nullptr; }

void hold(Bike* b, float throttle, float clutch, float brakes)
{
    bike_set_throttle(b, throttle);
    bike_set_clutch(b, clutch);
    bike_set_front_brake(b, brakes);
    bike_set_rear_brake(b, brakes);
}

// Follows a crash to its end: the timer stays at 512 while the rider body
// moves at 2 ft/s or more, then counts down, and 512 counting ticks later the
// rider is back on the seat.  Then the rider dabs, backs up for two seconds and
// rides 30 ft on the throttle without crashing again.
void crash_to_ride_away(BikeWorld& w, Bike* b, const std::function<void()>& reseated = nullptr)
{
    ASSERT_GT(b->crash_timer, 0);
    // The ticks already counted are the caller's.
    int counted_before = CRASH_TICKS - b->crash_timer;
    int counting = 0, guard = 0;
    while (b->crash_timer > 0 && guard++ < 128 * 60) {
        int before = b->crash_timer;
        hold(b, 0, 0, 0);
        w.tick();
        // The step decides on the rider's speed after the tick's world step.
        const dReal* v = dBodyGetLinearVel(b->bodies[BODY_RIDER]);
        bool moving = v[0] * v[0] + v[1] * v[1] + v[2] * v[2] >= 4;
        if (before == CRASH_TICKS && moving) {
            EXPECT_EQ(b->crash_timer, CRASH_TICKS) << "timer ran while moving";
        }
        if (b->crash_timer < before) counting++;
    }
    ASSERT_EQ(b->crash_timer, 0) << "never reseated";
    EXPECT_EQ(counted_before + counting, CRASH_TICKS);
    EXPECT_TRUE(rider_attached(b));
    EXPECT_LT(seat_gap(b), 0.01f);
    if (reseated) reseated();

    // Sitting and dabbing gets the bike back on its wheels; then two seconds
    // of backing up, and off, dabbing until it has some speed.
    for (int t = 0; t < 512; t++) {
        hold(b, 0, 0, 0);
        bike_set_sit_dab(b, 1);
        bike_set_back_up(b, t >= 256);
        w.tick();
    }
    const dReal* p = frame_pos(b);
    double x0 = p[0], z0 = p[2];
    double gone = 0;
    for (int t = 0; t < 128 * 20 && gone < 30; t++) {
        bike_set_back_up(b, 0);
        bike_set_sit_dab(b, frame_speed(b) < BASE_DAB_SPEED);
        hold(b, 1, 1, 0);
        w.tick();
        ASSERT_EQ(b->crash_timer, 0) << "crashed riding away, tick " << t;
        p = frame_pos(b);
        gone = std::hypot(p[0] - x0, p[2] - z0);
    }
    EXPECT_GE(gone, 30);
}

}  // namespace

TEST(BikeRide, StandsOnItsSuspensionAndIdles)
{
    for (const char* model : {"crf250(2009)", "cr125", "rs50cr"}) {
        SCOPED_TRACE(model);
        float load = 0;
        int loads = 0;
        twice([&](BikeWorld& w) { return w.make_bike(model, 0, START, START); },
              [&](BikeWorld&, Bike* b, int t, int run) {
                  hold(b, 0, 0, 0);
                  if (run == 0 && t >= 128 * 3) {
                      load += wheel_load(b);
                      loads++;
                  }
                  return true;
              },
              128 * 4,
              [&](BikeWorld&, Bike* b) {
                  ASSERT_GT(loads, 0);
                  EXPECT_NEAR(load / (float)loads, b->total_mass * 32, b->total_mass * 32 * 0.03f);
                  float fork = -(float)dJointGetSliderPosition(b->joints[JOINT_FORK_SLIDER]) / b->def.fork_travel;
                  float arm = -(float)dJointGetHingeAngle(b->joints[JOINT_SWINGARM]) / b->def.swingarm_max_angle;
                  EXPECT_GE(fork, 0.1f);
                  EXPECT_LE(fork, 0.6f);
                  EXPECT_GE(arm, 0.1f);
                  EXPECT_LE(arm, 0.6f);
                  EXPECT_NEAR(bike_engine_rpm(b), 1500, 15);
                  EXPECT_EQ(b->crash_timer, 0);
              });
    }
}

TEST(BikeRide, RidesOffShiftingUpAtTheShiftPoints)
{
    std::vector<float> shift_speeds;
    std::vector<int> gears;
    float time_to_88 = -1, drift = 0, lean = 0;
    twice([](BikeWorld& w) {
              Bike* b = w.make_bike("crf250(2009)", 0, START, START);
              bike_set_auto_shift(b, 1);
              bike_set_stop_wheelies(b, 3);
              return b;
          },
          [&](BikeWorld&, Bike* b, int t, int run) {
              hold(b, 1, 1, 0);
              if (run == 0) {
                  if (!gears.empty() && b->gear != gears.back()) shift_speeds.push_back(frame_speed(b));
                  if (gears.empty() || b->gear != gears.back()) gears.push_back(b->gear);
                  if (time_to_88 < 0 && frame_speed(b) >= 88) time_to_88 = (float)t / 128;
                  drift = std::max(drift, (float)std::fabs(frame_pos(b)[0] - START));
                  lean = std::max(lean, std::fabs(bike_lean_angle(b->bodies[BODY_FRAME])));
                  EXPECT_EQ(b->crash_timer, 0) << "tick " << t;
              }
              return true;
          },
          128 * 20);
    EXPECT_EQ(gears, (std::vector<int>{0, 1, 2, 3, 4}));
    const float expected[] = {53.3f, 65.2f, 78.7f, 93.0f};
    for (size_t i = 0; i < shift_speeds.size() && i < 4; i++)
        EXPECT_NEAR(shift_speeds[i], expected[i], expected[i] * 0.15f) << "shift " << i + 1;
    EXPECT_GE(time_to_88, 2.75f);
    EXPECT_LE(time_to_88, 8.25f);
    EXPECT_LT(drift, 1e-4f);
    EXPECT_LT(lean, 1e-4f);
}

TEST(BikeRide, BrakesToAStandstill)
{
    double start_z = 0, stop = -1;
    twice([&](BikeWorld& w) {
              Bike* b = w.make_bike("crf250(2009)", 0, START, START);
              for (int i = 0; i < BIKE_BODIES; i++) dBodySetLinearVel(b->bodies[i], 0, 0, -44);
              // Riding at that speed for a while: the rider's recent velocities too.
              for (float* v : b->rider_velocity_history) v[2] = -44;
              const float ring[2] = {b->def.front_wheel.ring_radius + b->def.front_wheel.tube_radius,
                                     b->def.rear_wheel.ring_radius + b->def.rear_wheel.tube_radius};
              dBodySetAngularVel(b->bodies[BODY_FRONT_WHEEL], -44 / ring[0], 0, 0);
              dBodySetAngularVel(b->bodies[BODY_REAR_WHEEL], -44 / ring[1], 0, 0);
              start_z = frame_pos(b)[2];
              return b;
          },
          [&](BikeWorld&, Bike* b, int t, int run) {
              hold(b, 0, 0, 1);
              if (run == 0) {
                  EXPECT_EQ(b->crash_timer, 0) << "tick " << t;
                  if (stop < 0 && t > 0 && frame_speed(b) < 0.1f) stop = start_z - frame_pos(b)[2];
              }
              return true;
          },
          128 * 6);
    EXPECT_GE(stop, 27.2);
    EXPECT_LE(stop, 75.6);
}

TEST(BikeRide, SmallDropsAreRiddenAndBigOnesCrash)
{
    struct Case {
        float height;
        bool crashes;
    };
    for (Case c : {Case{2, false}, Case{60, true}}) {
        SCOPED_TRACE(c.height);
        int impact = -1, crash = -1;
        twice([&](BikeWorld& w) {
                  Bike* b = w.make_bike("crf250(2009)", 0, START, START);
                  bike_translate(b, 0, c.height, 0);
                  return b;
              },
              [&](BikeWorld&, Bike* b, int t, int run) {
                  hold(b, 0, 0, 0);
                  if (run == 0) {
                      if (impact < 0 && (b->front_contact.depth > 0 || b->rear_contact.depth > 0)) impact = t;
                      if (crash < 0 && b->crash_timer > 0) crash = t;
                  }
                  return t < 128 * 3;
              },
              128 * 3);
        ASSERT_GE(impact, 0);
        if (c.crashes) {
            ASSERT_GE(crash, 0);
            EXPECT_LE(crash - impact, 8);
        } else {
            EXPECT_LT(crash, 0);
        }
    }
    // After the big one the rider gets back on and rides away.
    BikeWorld w;
    Bike* b = w.make_bike("crf250(2009)", 0, START, START);
    bike_translate(b, 0, 60, 0);
    for (int t = 0; t < 128 * 3 && b->crash_timer == 0; t++) w.tick();
    crash_to_ride_away(w, b);
}

TEST(BikeRide, UpsideDownRiderCrashesWhenMovingFast)
{
    struct Case {
        float speed, blame;
        bool crashes;
    };
    for (Case c : {Case{6, 0, true}, Case{4, 0, false}, Case{6, -1, false}}) {
        SCOPED_TRACE(std::to_string(c.speed) + " ft/s, blame " + std::to_string(c.blame));
        BikeWorld w;
        Bike* b = w.make_bike("crf250(2009)", 0, START, START);
        bike_reset(b);
        bike_set_heading(b, 0, 0, 1, M_PI);
        // Lowered until the rider's shape just reaches into the ground.
        float lowest = 1e9f;
        ASSERT_NE(b->rider_shape, nullptr);
        const CollisionShape* s = b->rider_shape->source ? b->rider_shape->source : b->rider_shape;
        for (int i = 0; i < s->sphere_count; i++) {
            dVector3 p;
            const ShapeSphere& sp = s->spheres[i];
            dBodyGetRelPointPos(b->bodies[BODY_RIDER], sp.center[0], sp.center[1], sp.center[2], p);
            lowest = std::min(lowest, (float)p[1] - sp.radius);
        }
        bike_translate(b, START, -lowest - 0.05f, START);
        for (dBodyID body : b->bodies) dBodySetLinearVel(body, c.speed, 0, 0);
        b->blame = c.blame;
        collide_bike_terrain(b);
        dJointGroupEmpty(contact_group);
        if (c.crashes) {
            EXPECT_EQ(b->crash_timer, CRASH_TICKS);
            EXPECT_FALSE(rider_attached(b));
        } else {
            EXPECT_EQ(b->crash_timer, 0);
            EXPECT_TRUE(rider_attached(b));
        }
        EXPECT_EQ(b->down, 1);
    }
}

TEST(BikeRide, RidingIntoAWallCrashes)
{
    // A wall of big spheres across the way, 60 ft ahead.
    std::string wall = "26\n";
    for (int i = 0; i < 13; i++)
        for (float y : {2.0f, 6.0f})
            wall += std::to_string(-12 + 2 * i) + " " + std::to_string(y) + " 0 2 1 25000 2500\n";
    int crash = -1, last_touch = -1;
    Statue* statue = nullptr;
    auto touching = [](Bike* b, const Statue* s) {
        // Any sphere of the bike's shapes within reach of any wall sphere.
        for (int part = 0; part < BIKE_BODIES; part++) {
            const CollisionShape* shapes[] = {b->frame_shape,      b->front_wheel_shape, b->rear_wheel_shape,
                                              b->fork_upper_shape, b->fork_lower_shape,  b->swingarm_shape,
                                              b->rider_shape};
            const CollisionShape* sh = shapes[part];
            if (!sh) continue;
            for (int i = 0; i < sh->sphere_count; i++) {
                dVector3 p;
                const ShapeSphere& a = sh->source ? sh->source->spheres[i] : sh->spheres[i];
                dBodyGetRelPointPos(b->bodies[part], a.center[0], a.center[1], a.center[2], p);
                const CollisionShape* ws = s->shape->source ? s->shape->source : s->shape;
                for (int k = 0; k < ws->sphere_count; k++) {
                    const ShapeSphere& q = ws->spheres[k];
                    float d[3] = {(float)p[0] - (q.center[0] + s->x), (float)p[1] - (q.center[1] + s->y),
                                  (float)p[2] - (q.center[2] + s->z)};
                    float r = a.radius + q.radius;
                    if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < r * r) return true;
                }
            }
        }
        return false;
    };
    twice([&](BikeWorld& w) {
              write_file(w.env.home() + "/wall.shp", wall);
              fs_reset();
              objects_create_lists();
              int i = statue_add(START, 0, START - 60 - 4.12f, 0, nullptr, nullptr, "@wall.shp");
              statue_grid_rebuild();
              statue = statue_at(i);
              EXPECT_NE(statue->shape, nullptr);
              // At a slant, as a rider would meet it.
              Bike* b = w.make_bike("crf250(2009)", 0, START, START, 0.15f);
              return b;
          },
          [&](BikeWorld&, Bike* b, int t, int run) {
              hold(b, 1, 1, 0);
              if (run == 0) {
                  if (touching(b, statue)) last_touch = race_state.tick;
                  if (crash < 0 && b->crash_timer > 0) crash = t;
              }
              return !(crash >= 0 && t > crash + 256);
          },
          128 * 8,
          [&](BikeWorld& w, Bike* b) {
              ASSERT_GE(crash, 0) << "rode through the wall";
              EXPECT_EQ(statue->last_hit, last_touch);
              // The wall taken away once the rider is back on: he rides off.
              crash_to_ride_away(w, b, [] {
                  objects_create_lists();
                  statue_grid_rebuild();
              });
          });
    objects_free_lists();
}
