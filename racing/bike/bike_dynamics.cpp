// The per-tick bike behaviour on top of the physics world: crash test, crash
// ropes and recovery, low-speed aids, rider coupling, fork and shock forces,
// steering, the drivetrain call, steering damping, the joint-force correction,
// the dab and righting aids and the crashed rider's feet.  Forces go into the
// bodies' accumulators for the next world step; one-tick joints go into the
// contact group.  Single precision on values read from the physics state.
#include "racing/bike/bike_dynamics.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "racing/bike/bike.h"
#include "racing/bike/bike_drivetrain.h"
#include "racing/collide/collide.h"
#include "racing/collide/contact_geometry.h"
#include "racing/race/race.h"
#include "racing/race/race_progress.h"
#include "racing/robot/lines.h"
#include "track/objects/gates.h"
#include "track/terrain/terrain.h"

// The tick length in seconds. Forces, fades and countdowns below are worked out per tick, so 128
// ticks make one second.
static const float TICK = 1.0f / 128.0f;
static const float PI_F = 3.14159265358979f;
static const float TWO_PI_F = 6.28318530717959f;

// ---------------------------------------------------------------- small helpers


static float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
static float sq3(const float a[3]) { return dot3(a, a); }
static void sub3(float out[3], const float a[3], const float b[3])
{
    for (int i = 0; i < 3; i++) out[i] = a[i] - b[i];
}
// Guards values handed to the physics library: a NaN or infinity put into a joint or an
// accumulator would spread to the bodies it touches.
static int finite3(const float a[3]) { return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]); }

static void to_float(float out[3], const dReal* v)
{
    // Physics vectors carry a fourth padding element, so only the first three are copied, narrowed
    // to float.
    for (int i = 0; i < 3; i++) out[i] = (float)v[i];
}

static void body_position(dBodyID body, float out[3]) { to_float(out, dBodyGetPosition(body)); }
static void body_velocity(dBodyID body, float out[3]) { to_float(out, dBodyGetLinearVel(body)); }

static void rel_point(dBodyID body, float x, float y, float z, float out[3])
{
    dVector3 p;
    dBodyGetRelPointPos(body, x, y, z, p);
    to_float(out, p);
}

static void axis_to_world(dBodyID body, float x, float y, float z, float out[3])
{
    dVector3 v;
    dBodyVectorToWorld(body, x, y, z, v);
    to_float(out, v);
}

static void point_velocity(dBodyID body, const float p[3], float out[3])
{
    dVector3 v;
    dBodyGetPointVel(body, p[0], p[1], p[2], v);
    to_float(out, v);
}

static float frame_speed(const Bike* b)
{
    float v[3];
    body_velocity(b->bodies[BODY_FRAME], v);
    return std::sqrt(sq3(v));
}

// The z component of the frame's angular velocity in its own axes.
static float roll_rate(const Bike* b)
{
    // A positive rate tips the frame toward positive lean as bike_lean_angle measures it.
    // torque_steering and righting_force compare the two signs, so both conventions must change
    // together.
    const dReal* w = dBodyGetAngularVel(b->bodies[BODY_FRAME]);
    dVector3 local;
    dBodyVectorFromWorld(b->bodies[BODY_FRAME], w[0], w[1], w[2], local);
    return (float)local[2];
}

// The seat: the frame point of the rider's rest position.
static void seat_point(const Bike* b, float out[3])
{
    const BikeDef* d = &b->def;
    rel_point(b->bodies[BODY_FRAME], d->rider_rest[0] - d->frame_pos[0], d->rider_rest[1] - d->frame_pos[1],
              d->rider_rest[2] - d->frame_pos[2], out);
}

static void pose_of(dBodyID body, float pos[3], float rot[9])
{
    body_position(body, pos);
    // The library stores rotations as three rows of four with a padding column, hence i * 4 here
    // against i * 3 in the packed output.
    const dReal* r = dBodyGetRotation(body);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) rot[i * 3 + j] = (float)r[i * 4 + j];
}

// A tick index into a four-entry ring that stays in range for any tick.
static int ring_index(int tick, int size) { return ((tick % size) + size) % size; }

// A soft contact joint with no friction in the contact group, attached (a, b).
static void soft_contact(dBodyID a, dBodyID b, const float pos[3], const float normal[3], float depth, float k,
                         float c)
{
    // Turns a spring k and damper c into the solver's terms: ERP = k*h / (k*h + c) and CFM = 1 /
    // (k*h + c), with h the tick. For k = 5000 and c = 500, k*h is 39.06, giving an ERP of about
    // 0.072 and a CFM of about 0.00186. A zero, negative or NaN denominator makes no joint.
    float denom = k * TICK + c;
    if (!(denom > 0) || !std::isfinite(denom) || !physics_world || !contact_group) return;
    if (!finite3(pos) || !finite3(normal) || !std::isfinite(depth)) return;
    dContact contact;
    memset(&contact, 0, sizeof contact);
    contact.surface.mode = dContactSoftERP | dContactSoftCFM;
    contact.surface.mu = 0;
    contact.surface.soft_erp = k * TICK / denom;
    contact.surface.soft_cfm = 1 / denom;
    // A contact pushes its first body along the normal and the second the other way, and it never
    // pulls. Callers therefore aim the normal the way body a should move and pass a positive
    // depth.
    for (int i = 0; i < 3; i++) {
        contact.geom.pos[i] = pos[i];
        contact.geom.normal[i] = normal[i];
    }
    contact.geom.depth = depth;
    dJointID j = dJointCreateContact(physics_world, contact_group, &contact);
    dJointAttach(j, a, b);
}

// A one-axis angular motor on the body alone, axis in world coordinates.
static void angular_motor(dBodyID body, const float axis[3], float velocity, float max_torque)
{
    if (!physics_world || !contact_group) return;
    if (!finite3(axis) || !std::isfinite(velocity) || !std::isfinite(max_torque)) return;
    dJointID j = dJointCreateAMotor(physics_world, contact_group);
    // With no second body the motor works against the world, so its torque has no reaction on
    // another part of the bike.
    dJointAttach(j, body, nullptr);
    dJointSetAMotorNumAxes(j, 1);
    dJointSetAMotorAxis(j, 0, 0, axis[0], axis[1], axis[2]);
    dJointSetAMotorParam(j, dParamVel, velocity);
    // The solver needs a force limit that is not negative. A limit of 0 leaves the motor without
    // effect.
    dJointSetAMotorParam(j, dParamFMax, max_torque > 0 ? max_torque : 0);
}

static void yaw_motor(dBodyID body, float velocity, float max_torque)
{
    const float up[3] = {0, 1, 0};
    angular_motor(body, up, velocity, max_torque);
}

// The dab speed limit, raised for a rider who was rammed hard.
static float dab_speed_limit(const Bike* b)
{
    float m = b->max_dab_speed;
    // The comparison with 75 only raises the limit: a bike already set higher keeps its own value.
    // The bonus lasts until bike_step has counted blame back above -512.
    if (b->blame <= -512 && m < 75) m = 75;
    return m;
}

// How far the bike may lean at speed squared v2: the limit angle theta grows
// toward it by the power p below the base dab speed, then on to a full turn
// at the dab limit m.
static float reachable_lean(float v2, float m, float theta, int power)
{
    // Written as a negated test so that a NaN speed also returns 0.
    if (!(v2 > 0)) return 0;
    float m2 = m * m;
    if (!(v2 < m2)) return TWO_PI_F;
    float base2 = BASE_DAB_SPEED * BASE_DAB_SPEED;
    // With q = 1 - v2/m2 the result is theta * (1 - q^power). At v2 a quarter of m2 and power 4,
    // q^4 is 0.316 and the lean is 0.68 theta. A high power such as the 32 in righting_force
    // reaches nearly all of theta at a much lower speed.
    if (v2 <= base2) {
        float q = 1 - clampf(v2 / m2, 0, 1), p = 1;
        for (int i = 0; i < power; i++) p *= q;
        return theta * (1 - p);
    }
    float span = m2 - base2;
    float t = span > 0 ? clampf((v2 - base2) / span, 0, 1) : 1;
    return theta + t * (TWO_PI_F - theta);
}

// ---------------------------------------------------------------- public helpers

float bike_lean_angle(dBodyID body)
{
    float up[3], fwd[3];
    axis_to_world(body, 0, 1, 0, up);
    axis_to_world(body, 0, 0, -1, fwd);
    float len = std::sqrt(fwd[0] * fwd[0] + fwd[2] * fwd[2]);
    // Standing on end the bike has no side to lean to.
    if (!(len > 1e-6f)) return 0;
    // The level direction to the bike's right, since forward is the body's -z axis. The up axis
    // leaning toward it gives a positive c and so a negative angle: leaning right is negative,
    // leaning left positive. Results stay within a quarter turn either way, and a bike exactly
    // upside down also reads 0.
    float side[3] = {-fwd[2] / len, 0, fwd[0] / len};
    // Rounding can carry the product of two unit vectors slightly past 1, where acos would return
    // NaN.
    float c = clampf(dot3(up, side), -1, 1);
    return (float)(std::acos((double)c) - M_PI / 2);
}

void bike_tether(dBodyID a, const float point_a[3], dBodyID b, const float point_b[3], float length)
{
    float pa[3], pb[3], n[3];
    rel_point(a, point_a[0], point_a[1], point_a[2], pa);
    rel_point(b, point_b[0], point_b[1], point_b[2], pb);
    sub3(n, pb, pa);
    float dist = std::sqrt(sq3(n));
    // A slack rope makes no joint, so it acts only when stretched. The second test keeps the
    // division below from dividing by zero when the length is 0 and the points coincide.
    if (!(dist > length) || !(dist > 0)) return;
    // The physics library takes a contact's normal as a unit vector.  Left
    // as long as the stretched rope, it no longer pulled like the spring it
    // stands for (weaker the farther it stretched), and a wreck could keep
    // circling on its side with the rider never coming to rest.
    for (float& x : n) x /= dist;
    // The normal runs from a to b, so the contact pushes a toward b and b toward a, which makes it
    // act as a rope under tension.
    soft_contact(a, b, pa, n, dist - length, 5000, 500);
}

void autopilot_assist_force(dBodyID body, float strength, const float target_velocity[3])
{
    float v[3], d[3];
    body_velocity(body, v);
    const float zero[3] = {0, 0, 0};
    sub3(d, v, target_velocity ? target_velocity : zero);
    float d2 = sq3(d);
    // No force below a speed difference of 0.25. This dead zone keeps the aid from jittering
    // around its target, and the negated test also turns away NaN.
    if (!(d2 >= 0.0625f)) return;
    float a = std::sqrt(d2);
    if (!std::isfinite(a)) return;
    // The force ramps from nothing at a difference of 0.25 to the full strength at 1.5, since (1.5
    // - 0.25) * 0.8 = 1. Dividing by a makes d a unit direction.
    float s = -strength * clampf((a - 0.25f) * 0.8f, 0, 1) / a;
    // Only level force is applied, although a vertical speed difference still counts toward a.
    // Gravity and the suspension keep control of the height.
    dBodyAddForce(body, d[0] * s, 0, d[2] * s);
}

// ---------------------------------------------------------------- crash

void bike_check_crash(Bike* b)
{
    // Negative blame shields the rider from crashing until bike_step has counted it back to 0.
    if (b->blame < 0) return;
    dBodyID rider = b->bodies[BODY_RIDER];
    float v[3], p[3], pv[3], w[3];
    body_velocity(rider, v);
    body_position(rider, p);
    // The frame's velocity is taken at the rider's position, so a turning or pitching frame that
    // carries the rider along does not count as the two parting. The limit is 31 ft/s, as 31
    // squared is 961.
    point_velocity(b->bodies[BODY_FRAME], p, pv);
    sub3(w, v, pv);
    if (sq3(w) > 961) {
        bike_crash(b);
        return;
    }
    // bike_step overwrites this slot only at the end of the tick, so here it still holds the
    // rider's velocity of four ticks ago. Storing the velocity before this check would always give
    // a difference of zero.
    const float* old = b->rider_velocity_history[ring_index(race_state.tick, 4)];
    float a[3];
    for (int i = 0; i < 3; i++) a[i] = (v[i] - old[i]) * (0.25f / TICK);
    // Adding back gravity's 32 ft/s² turns the change of velocity into the load the rider feels:
    // free fall comes out near 0. The limit is 1376 ft/s², or 43 times gravity, because 1376
    // squared is 1893376.
    a[1] += 32;
    if (sq3(a) > 1893376) bike_crash(b);
}

// While the thrown rider still moves fast: arm ropes to the grips, a rope from
// the hip to ahead of the bars until the rider first slows, and the rider
// shape against the frame and the fork.
static void crash_ropes(Bike* b)
{
    const BikeDef* d = &b->def;
    dBodyID rider = b->bodies[BODY_RIDER], fork = b->bodies[BODY_FORK_UPPER], frame = b->bodies[BODY_FRAME];
    float arm = 0.875f * (d->upper_arm_length + d->forearm_length);
    bike_tether(rider, d->shoulder_left, fork, d->grip_left, arm);
    bike_tether(rider, d->shoulder_right, fork, d->grip_right, arm);
    // The timer holds its starting value only until the first slow tick in crash_handling, so this
    // rope is never made again once the count has begun.
    if (b->crash_timer == CRASH_TICKS) {
        const float hip[3] = {0, d->hip_right[1], d->hip_right[2]};
        const float ahead[3] = {0, d->grip_right[1], d->grip_right[2] + 10};
        bike_tether(rider, hip, fork, ahead, 8);
    }
    if (!b->rider_shape) return;
    float rp[3], rr[9], p[3], r[9];
    pose_of(rider, rp, rr);
    if (b->frame_shape) {
        pose_of(frame, p, r);
        collide_shape_shape(b->rider_shape, rider, rp, rr, b->frame_shape, frame, p, r, 0);
    }
    if (b->fork_upper_shape) {
        pose_of(fork, p, r);
        collide_shape_shape(b->rider_shape, rider, rp, rr, b->fork_upper_shape, fork, p, r, 0);
    }
}

void bike_crash_recover(Bike* b)
{
    const BikeDef* d = &b->def;
    dBodyID frame = b->bodies[BODY_FRAME], rider = b->bodies[BODY_RIDER];
    // The rope length shrinks with the timer: 5 at 512 or more, 2.5 at 320 and 0 from 128 down,
    // drawing the rider gradually onto the seat instead of snapping him there.
    float r = 5 * clampf((float)(b->crash_timer - 128) / 384, 0, 1);
    float seat[3];
    sub3(seat, d->rider_rest, d->frame_pos);
    // The same three points are tied on the frame and on the rider. They form a triangle, so ropes
    // of length 0 fix the rider's orientation as well as his position.
    const float offsets[3][3] = {{0, 0, 0}, {-5, 10, 0}, {5, 10, 0}};
    for (const float* o : offsets) {
        const float on_frame[3] = {seat[0] + o[0], seat[1] + o[1], seat[2] + o[2]};
        bike_tether(frame, on_frame, rider, o, r);
    }
    if (b->crash_timer > 319) return;
    // The high-side foot goes back to its peg.
    float lean = bike_lean_angle(frame);
    // Positive lean is to the left, which leaves the right side high, so the right foot is the one
    // to move.
    const float* peg = lean >= 0 ? d->peg_right : d->peg_left;
    float* foot = lean >= 0 ? b->right_foot_pos : b->left_foot_pos;
    float* vel = lean >= 0 ? b->right_foot_vel : b->left_foot_vel;
    float target[3], dv[3];
    rel_point(frame, peg[0], peg[1] + 3, peg[2] + 1, target);
    sub3(dv, target, foot);
    float d2 = sq3(dv);
    if (!(d2 > 0) || !std::isfinite(d2)) return;
    // The foot heads for its target at 4 ft/s and slows only within 1/32 ft of it, where the
    // scaled offset falls below length 1. bike_feet_update moves the foot by this velocity later
    // in the same tick.
    for (float& x : dv) x *= 32;
    float len = std::sqrt(sq3(dv));
    if (len > 1)
        for (float& x : dv) x /= len;
    for (int i = 0; i < 3; i++) vel[i] = 4 * dv[i];
}

static void crash_handling(Bike* b)
{
    float v[3];
    body_velocity(b->bodies[BODY_RIDER], v);
    // The timer runs only on ticks where the rider is slower than 2 ft/s, so a long tumble delays
    // recovery. Once it has started, bike_crash_recover runs on fast ticks too, alongside the
    // crash ropes.
    if (sq3(v) >= 4)
        crash_ropes(b);
    else
        b->crash_timer--;
    if (b->crash_timer < CRASH_TICKS) bike_crash_recover(b);
    // Reached only on the tick the count runs out, because bike_step calls this with the timer
    // above 0.
    if (b->crash_timer == 0) bike_reseat_rider(b);
}

// ---------------------------------------------------------------- low-speed aids

static void low_speed_aids(Bike* b)
{
    dBodyID frame = b->bodies[BODY_FRAME];
    float speed = frame_speed(b);
    int crashed = b->crash_timer > 0;
    if (b->back_up > 0 && speed < 5) {
        b->sit_dab = crashed ? 0 : 1;
        // The index runs over 128 ticks, so the push swings between 0 and 4 ft/s about once a
        // second, like a rider paddling backward with his feet.
        int p = ring_index(race_state.tick, 128);
        float pulse = (float)(2 * (1 + std::sin(p * 0.049473900056532176)));
        float back[3];
        axis_to_world(frame, 0, 0, 1, back);
        for (float& x : back) x *= pulse;
        autopilot_assist_force(frame, 2000, back);
        yaw_motor(frame, -b->steer * PI_F / 4, 2000);
        return;
    }
    if (!(b->options & OPT_DAB_WHEN_STOPPED)) return;
    float limit = dab_speed_limit(b);
    if (!(speed <= limit)) return;
    float lean = bike_lean_angle(frame);
    // A rider under power at 5 ft/s or more and within 11.25 degrees of upright is riding
    // normally, so his feet stay up.
    if (b->throttle != 0 && b->clutch != 0 && speed >= 5 && std::fabs(lean) <= PI_F / 16) return;
    // Dabbing grows as the bike slows: 0 at the limit, 0.5 at half of it and 1 at rest. The larger
    // of this and the rider's own input is used.
    float slow = limit > 0 ? clampf(1 - speed / limit, 0, 1) : 1;
    b->sit_dab = crashed ? 0 : clampf(std::fmax(b->sit_dab, slow), 0, 1);
    if (speed < 5 && (b->throttle == 0 || b->clutch == 0) && b->front_contact.depth > 0 && b->rear_contact.depth > 0) {
        // Holds a standing bike in place. The drivetrain call later in the tick sees these brakes,
        // and bike_step then puts the rider's own values back.
        b->front_brake = b->rear_brake = 1;
        const float still[3] = {0, 0, 0};
        autopilot_assist_force(frame, 1000, still);
    }
}

// ---------------------------------------------------------------- rider coupling and suspension

static void rider_coupling(Bike* b)
{
    dBodyID frame = b->bodies[BODY_FRAME], rider = b->bodies[BODY_RIDER];
    float seat[3], rp[3], d[3], up[3], back[3];
    seat_point(b, seat);
    body_position(rider, rp);
    sub3(d, seat, rp);
    axis_to_world(frame, 0, 1, 0, up);
    axis_to_world(frame, 0, 0, 1, back);
    // h is positive with the rider below the seat point and f is positive with him in front of it,
    // because both are measured from the rider to the seat.
    float h = dot3(d, up), f = dot3(d, back), s = b->sit_dab;

    // g is the offset the forward spring settles at: positive lean input moves the rider back, and
    // sinking moves him forward, the more so when dabbing. The clamp keeps the target inside the
    // hard stops.
    float g = clampf(h * (0.5f * s + 0.5f) - b->lean, -0.75f, 0.75f);
    float e = f - g;
    float n[3];
    // A contact cannot pull, so the normal flips with the sign of the error and the depth takes
    // its size. One joint thus serves as a spring in both directions.
    for (int i = 0; i < 3; i++) n[i] = e >= 0 ? back[i] : -back[i];
    float k, c;
    // Beyond 0.75 either way the tunable spring gives way to a stiff, heavily damped stop that
    // does not depend on the rider settings.
    if (f < -0.75f || f > 0.75f) {
        k = 2500;
        c = 2500;
    } else {
        k = b->rider_forward_spring * 600 + std::fabs(e) * 100;
        // No damping here: the suspension settings of the rider joint, set at the end of this
        // function, supply it.
        c = 0;
    }
    if (k > 0) soft_contact(rider, frame, rp, n, std::fabs(e), k, c);

    // The spring rests at h = 0.5 * s - 0.125, so a seated rider settles 0.125 above the seat
    // point and a fully dabbing one 0.375 below it.
    e = h + 0.125f - 0.5f * s;
    for (int i = 0; i < 3; i++) n[i] = e >= 0 ? up[i] : -up[i];
    if (h > 0.5f || h < -0.75f) {
        k = 2500;
        c = 2500;
    } else {
        k = b->rider_vertical_spring * 400;
        c = b->rider_vertical_damping * 100;
    }
    if (k + c > 0) soft_contact(rider, frame, rp, n, std::fabs(e), k, c);

    dJointID j = b->joints[JOINT_RIDER];
    float cfm_denom = 30 * b->rider_forward_damping + 5;
    // An ERP of 0 never corrects position, leaving a pure damper whose strength is 1 / CFM: a
    // damping setting of 1 gives 35. A denominator near zero or below becomes a CFM of 1000, which
    // hardly resists at all.
    dJointSetHinge2Param(j, dParamSuspensionERP, 0);
    dJointSetHinge2Param(j, dParamSuspensionCFM, cfm_denom > 1e-3f ? 1 / cfm_denom : 1000);
}

// A motor force or torque of magnitude |value| pushing toward its sign.
static float motor_limit(float value) { return std::isfinite(value) ? std::fabs(value) : 0; }

static void fork_force(Bike* b)
{
    dJointID j = b->joints[JOINT_FORK_SLIDER];
    float x = (float)dJointGetSliderPosition(j), r = (float)dJointGetSliderPositionRate(j);
    float T = b->def.fork_travel, o = b->fork_oil_level;
    // The slider reads negative as the fork compresses, so c is the travel used, held between 0
    // and the full travel.
    float c = clampf(-x, 0, T);
    // Positive rates extend the fork and take the rebound setting, negative ones the compression
    // setting. Subtracting D opposes the motion in both cases.
    float D = r >= 0 ? r * b->fork_rebound : r * b->fork_compression;
    // The air above the oil: its gap never closes completely.
    float gap = T + o - c;
    if (!(gap > 1e-4f)) gap = 1e-4f;
    // Preloaded spring, damping and trapped air added up. With T + o = 1.5 and 0.5 of travel used
    // the gap is 1, so the air term is 82.46169 * 0.5, about 41, and it climbs steeply as the gap
    // closes.
    float F = (b->fork_preload - x) * b->fork_spring - D + 82.46169f * ((T + o) / gap - 1);
    // The force fades in over the first 1/32 of the travel, so it is 0 at full extension and the
    // preload does not keep pressing the slider against its end.
    float fade = T > 0 ? clampf(x / (T * -0.03125f), 0, 1) : 0;
    F *= fade;
    // The motor is asked for a speed it is not expected to reach, so it spends its whole force
    // limit every tick. That makes it a plain force of size |F| with the sign of the target speed.
    dJointSetSliderParam(j, dParamVel, F >= 0 ? 1000 : -1000);
    dJointSetSliderParam(j, dParamFMax, motor_limit(F));
}

static void shock_force(Bike* b)
{
    dJointID j = b->joints[JOINT_SWINGARM];
    float a = (float)dJointGetHingeAngle(j), r = (float)dJointGetHingeAngleRate(j);
    float A = b->def.swingarm_max_angle, R0 = b->def.shock_ratio_start, R1 = b->def.shock_ratio_end;
    float torque = 0;
    if (A > 0) {
        float t = -a / A;
        // The leverage ratio R changes linearly with t, and x is its integral over t, so shock
        // travel and ratio stay consistent. Changing one formula means changing the other.
        float q = (R1 - R0) * t / A;
        float R = R0 + q;
        float x = R0 * t + 0.5f * t * q;
        float D = r >= 0 ? -r * b->shock_rebound : -r * b->shock_compression;
        // Spring force takes R once, to become torque. Damping takes it twice, once to turn
        // swingarm rate into shock speed and once for the torque. The clamp fades everything in
        // over the first 1/32 of the swing.
        torque = (R * (x + b->shock_preload) * b->shock_spring + R * R * D) * clampf(a * 32 / -A, 0, 1);
    }
    dJointSetHingeParam(j, dParamVel, torque >= 0 ? 1000 : -1000);
    dJointSetHingeParam(j, dParamFMax, motor_limit(torque));
}

// ---------------------------------------------------------------- steering

static void arcade_steering(Bike* b)
{
    dBodyID frame = b->bodies[BODY_FRAME];
    // Maps a roll_damping of 40 to 0 and 80 to 1, so more damping lowers the top roll speed from
    // 1.5 to 1 rad/s.
    float n = clampf((b->roll_damping - 40) * 0.025f, 0, 1);
    float lean = bike_lean_angle(frame);
    float target = -b->steer * PI_F / 4;
    float diff = lean - target;
    // Full roll speed applies from 1/16 radian off the target and falls in proportion inside it,
    // so the bike eases into its lean without overshooting back and forth.
    float speed = (1.5f - 0.5f * n) * 16 * std::fmin(std::fabs(diff), 0.0625f);
    float back[3];
    axis_to_world(frame, 0, 0, 1, back);
    angular_motor(frame, back, lean >= target ? -speed : speed, 1000);

    // Steering aims the wheel along its slip angle, that is where the bike is really moving,
    // offset by up to half a radian of rider input.
    bike_steer_torque(b, b->steering_strength * bike_steer_servo(b, bike_slip_angle(b) - 0.5f * b->steer));

    dVector3 v;
    // Drag at a point 20 ft behind the frame works like a trailing chute: it swings the bike in
    // line with its motion as well as slowing it.
    dBodyGetRelPointVel(frame, 0, 0, 20, v);
    dBodyAddForceAtRelPos(frame, (float)v[0] * -0.25f, (float)v[1] * -0.25f, (float)v[2] * -0.25f, 0, 0, 20);
}

static void torque_steering(Bike* b)
{
    float u = b->steering_strength * b->steer * b->direct_steering;
    float t;
    float axle_rate = (float)dJointGetHingeAngleRate(b->joints[JOINT_FRONT_AXLE]);
    // Balance steering needs a front wheel that is on the ground and rolling. Otherwise the branch
    // below centres the fork.
    if (b->front_contact.depth > 0 && axle_rate > PI_F / 4) {
        float rate = roll_rate(b);
        float lean = bike_lean_angle(b->bodies[BODY_FRAME]);
        float speed = frame_speed(b);
        float m = rate * b->roll_damping * b->landing_damping;
        if (b->landing_damping > 1) {
            if (b->landing_damping_falloff == 0) {
                b->landing_damping = 1;
            } else {
                // After a landing the extra damping falls in a straight line to 1 over
                // landing_damping_falloff seconds. With a factor of 3 and a falloff of 0.5 it
                // drops 2 / 64 a tick and is gone after 64 ticks.
                float next = b->landing_damping -
                             (b->landing_damping_factor - 1) * TICK / b->landing_damping_falloff;
                b->landing_damping = next < 1 || !std::isfinite(next) ? 1 : next;
            }
        }
        float l = lean * b->leveling;
        if (b->slow_damping_speed > speed) {
            float F = b->slow_damping_factor;
            // Below slow_damping_speed both terms shrink toward the factor F at rest: with F = 0.5
            // and half that speed, S is 0.75.
            float S = F + clampf(speed / b->slow_damping_speed, 0, 1) * (1 - F);
            m *= S;
            l *= S;
        }
        // Equal signs mean the bike is still falling further over. Only then does damping rise
        // past the roll limit, so coming back up is not held back.
        int same_sign = (rate < 0 && lean < 0) || (rate >= 0 && lean >= 0);
        if (same_sign && std::fabs(lean) > b->roll_limit_angle)
            m *= (std::fabs(lean) - b->roll_limit_angle) * b->roll_limit_factor + 1;
        t = l + m;
        if (b->direct_steering < 1) {
            float L = reachable_lean(speed * speed, b->max_dab_speed, b->roll_limit_angle, 4);
            // The wanted roll rate is 2.5 times the lean error per second. It may reach 2.5 times
            // as much toward upright as away from it, so the bike recovers faster than it tips in.
            float q = (-b->steer * L - lean) * 2.5f;
            int toward_upright = lean >= 0 ? q < 0 : q > 0;
            float qmax = toward_upright ? 9.817477f : 3.926991f;
            q = clampf(q, -qmax, qmax);
            // Rate errors up to 0.125 rad/s cancel out and give o = 0. Past that the output grows
            // four times as fast as the error, reaching full effort at 0.375. The sign is opposite
            // to the missing roll rate, as countersteering needs.
            float e = clampf(q - rate, -0.125f, 0.125f);
            float o = clampf((rate - (q - e)) * 4, -1, 1);
            // Blends the two styles: direct_steering 0 gives the lean servo alone, and values near
            // 1 give mostly the rider's own torque.
            u = o * b->steering_strength + (u - o * b->steering_strength) * b->direct_steering;
        }
    } else {
        // Reloaded on every tick without a rolling front wheel, so the raised damping is ready at
        // the moment of touchdown.
        b->landing_damping = b->landing_damping_factor;
        t = -50 * bike_steering_angle(b);
        if (!(b->options & OPT_FREE_STEERING)) u = 0;
    }
    if (b->blame > 192) {
        // Above 192 the balancing torque is reversed and throws the bike off balance, at full size
        // from 256. Between 192 and 0 its limit grows back from 0 to 200, for example 100 at 96,
        // so control returns as blame runs down.
        t = -t * clampf((b->blame - 192) / 64, 0, 1);
    } else if (b->blame > 0) {
        float limit = 200 * clampf((192 - b->blame) / 192, 0, 1);
        t = clampf(t, -limit, limit);
    }
    float limit = b->max_steering_force;
    bike_steer_torque(b, clampf((t + u) * 1.5f, -limit, limit));
}

// Damps every rotation of the front wheel but its spin.
static void steering_damping(Bike* b)
{
    dBodyID wheel = b->bodies[BODY_FRONT_WHEEL];
    float w[3], a[3];
    to_float(w, dBodyGetAngularVel(wheel));
    axis_to_world(wheel, 1, 0, 0, a);
    float spin = dot3(w, a), k = b->steering_damping;
    float t[3];
    // Takes the spin along the axle out of the wheel's angular velocity and opposes what is left.
    // The frame gets the equal and opposite torque, so the damper adds no net turning to the bike.
    for (int i = 0; i < 3; i++) t[i] = (a[i] * spin - w[i]) * k;
    dBodyAddTorque(wheel, t[0], t[1], t[2]);
    dBodyAddTorque(b->bodies[BODY_FRAME], -t[0], -t[1], -t[2]);
}

// ---------------------------------------------------------------- joint forces

void bike_feedback_correction(Bike* b)
{
    if (race_state.tick <= 1 || b->crash_timer >= 1) return;
    float origin[3];
    body_position(b->bodies[BODY_FRAME], origin);
    float F[3] = {0, 0, 0}, T[3] = {0, 0, 0};
    for (int i = 0; i < BIKE_JOINTS; i++) {
        dJointID j = b->joints[i];
        dBodyID b1 = dJointGetBody(j, 0), b2 = dJointGetBody(j, 1);
        // A joint with a missing body abandons the whole correction, since a partial sum would not
        // balance.
        if (!b1 || !b2) return;
        const dJointFeedback* fb = &b->feedback[i];
        float p1[3], p2[3], r1[3], r2[3];
        body_position(b1, p1);
        body_position(b2, p2);
        sub3(r1, p1, origin);
        sub3(r2, p2, origin);
        float f1[3], f2[3];
        to_float(f1, fb->f1);
        to_float(f2, fb->f2);
        for (int k = 0; k < 3; k++) {
            int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
            // Forces inside a joint should cancel between its two bodies. What remains over the
            // bike's joints is solver error, and taking it off the frame keeps the bike from
            // pushing itself along. Torques are summed about the frame's position, which is where
            // the correcting force acts.
            F[k] += f1[k] + f2[k];
            T[k] += (float)fb->t1[k] + (float)fb->t2[k] + (r1[k1] * f1[k2] - r1[k2] * f1[k1]) +
                    (r2[k1] * f2[k2] - r2[k2] * f2[k1]);
        }
    }
    if (!finite3(F) || !finite3(T)) return;
    dBodyAddForce(b->bodies[BODY_FRAME], -F[0], -F[1], -F[2]);
    dBodyAddTorque(b->bodies[BODY_FRAME], -T[0], -T[1], -T[2]);
}

// ---------------------------------------------------------------- course target

// The line-table row of lap segment s; -1 when there is none.
static int segment_row(int s)
{
    if (!line_table || s < 0) return -1;
    // The first lap has its own rows and later laps share one set. With 5 first-lap rows and 4
    // normal ones, segment 11 uses row 5 + 6 % 4 = 7.
    if (s < first_lap_segments) return s;
    if (normal_lap_segments <= 0) return -1;
    return first_lap_segments + (s - first_lap_segments) % normal_lap_segments;
}

// The fastest recorded line of a row with samples (the first of equal times).
static const AutopilotLine* best_line(int row)
{
    if (row < 0 || row >= line_table_rows()) return nullptr;
    const AutopilotLine* best = nullptr;
    for (int i = 0; i < LINES_PER_SEGMENT; i++) {
        const AutopilotLine* l = &line_table[row * LINES_PER_SEGMENT + i];
        if (l->sample_count < 1 || !l->samples) continue;
        if (!best || l->segment_ticks < best->segment_ticks) best = l;
    }
    return best;
}

static void sample_point(const PathSample* s, float out[3])
{
    out[0] = s->x;
    out[1] = s->y;
    out[2] = s->z;
}

void bike_course_target(Bike* b, int depth, float out[3])
{
    float pos[3];
    body_position(b->bodies[BODY_FRAME], pos);
    // A bike with a personality follows its own planned path while samples remain. Otherwise it
    // falls through to the gate lookup, because the line table serves only bikes without one.
    if (b->personality != 0 && b->autopilot_path_index < b->robot_path.count && b->robot_path.count > 0) {
        int i = b->autopilot_path_index < 0 ? 0 : b->autopilot_path_index;
        const PathSample* s = (const PathSample*)dyn_at(&b->robot_path, i);
        if (s) {
            sample_point(s, out);
            return;
        }
    }
    if (b->personality == 0 && line_table) {
        int segment = race_segment_index(b->gates_passed) + depth;
        const AutopilotLine* line = best_line(segment_row(segment));
        // The depth test ends the recursion below: after two segments the search drops to the next
        // gate.
        if (line && line->sample_count >= 2 && depth < 2) {
            int nearest = 0;
            float best = 0;
            for (int i = 0; i < line->sample_count; i++) {
                float p[3], d[3];
                sample_point(&line->samples[i], p);
                sub3(d, p, pos);
                float d2 = sq3(d);
                if (i == 0 || d2 < best) {
                    best = d2;
                    nearest = i;
                }
            }
            // At the end of a line the next segment's line is a better guide, searched afresh for
            // its own nearest sample.
            if (nearest == line->sample_count - 1) {
                bike_course_target(b, depth + 1, out);
                return;
            }
            int ahead = nearest + 4;
            if (ahead < line->sample_count) {
                sample_point(&line->samples[ahead], out);
                return;
            }
            const AutopilotLine* next = best_line(segment_row(segment + 1));
            if (next) {
                // Carries the four-sample look-ahead into the next line: with 10 samples and the
                // nearest at 7, index 11 becomes sample 1 there. Short lines stop at their last
                // sample.
                int i = ahead - line->sample_count;
                if (i > next->sample_count - 1) i = next->sample_count - 1;
                sample_point(&next->samples[i], out);
            } else {
                sample_point(&line->samples[nearest], out);
            }
            return;
        }
    }
    // The next gate to pass.
    if (timing_gates && timing_gate_count > 0 && lap_list && first_lap_count + normal_lap_count > 0) {
        int k = b->gates_passed < 0 ? 0 : b->gates_passed;
        int p;
        if (k < first_lap_count)
            p = k;
        else if (normal_lap_count > 0)
            p = first_lap_count + (k - first_lap_count) % normal_lap_count;
        else
            p = first_lap_count - 1;
        int g = lap_list[p];
        // Lap list entries may carry a mark added to the gate index, which has to come off before
        // the entry can be used as an index.
        if (g >= LAP_PASS_MARK) g -= LAP_PASS_MARK;
        if (g >= 0 && g < timing_gate_count) {
            memcpy(out, timing_gates[g].center, 3 * sizeof(float));
            return;
        }
    }
    // With no path, line or gate to go by, the target is the bike's own position, so out is filled
    // on every route.
    memcpy(out, pos, sizeof pos);
}

// ---------------------------------------------------------------- dab and righting

// Turns a nearly stopped, leaning bike toward the course.  0 when the aid has
// done all it does this tick (the bike is turned in place).
static int turning_aid(Bike* b)
{
    float yaw_rate = b->blame < 0 ? PI_F : PI_F / 2;
    if (timing_gate_count > 0 && b->gates_passed >= 1 && !b->finished && bike_check_finished(b)) return 1;
    if (!(b->options & OPT_DAB_WHEN_STOPPED) || b->back_up > 0.125f) return 1;
    dBodyID frame = b->bodies[BODY_FRAME];
    float target[3], pos[3], back[3];
    bike_course_target(b, 0, target);
    body_position(frame, pos);
    axis_to_world(frame, 0, 0, 1, back);
    // Works with the level part of the rear direction. A bike standing nearly on end has almost
    // none, so it has no heading to turn.
    float kx = back[0], kz = back[2], k2 = kx * kx + kz * kz;
    if (!(k2 > 1.0f / 1024)) return 1;
    float kl = std::sqrt(k2);
    kx /= kl;
    kz /= kl;
    float dx = target[0] - pos[0], dz = target[2] - pos[2];
    // The axis points to the rear, so this is negative for a target in front of the bike and
    // positive for one behind.
    float ahead = dx * kx + dz * kz;
    float side = dx * kz - dz * kx;  // positive to the rider's right
    float velocity = side >= 0 ? -yaw_rate : yaw_rate;
    float full = b->total_mass * 320;
    // Pivots in place when the target is behind, or more than about 14 degrees to the side, a
    // slope of 1 in 4.
    if (ahead >= 0 || -ahead / 4 <= std::fabs(side)) {
        yaw_motor(frame, velocity, full);
        const WheelContact* wheels[2] = {&b->front_contact, &b->rear_contact};
        for (const WheelContact* w : wheels)
            if (w->depth > 0) dBodyAddForce(w->body, 0, b->total_mass * 32, 0);
        return 0;
    }
    // Nearly lined up, the torque shrinks with the remaining angle: 40 ahead and 5 to the side
    // gives half. Returning 1 lets righting_force act as well.
    yaw_motor(frame, velocity, std::fabs(side / (ahead / 4)) * full);
    return 1;
}

static void righting_force(Bike* b, float lean, float v2, float limit)
{
    dBodyID frame = b->bodies[BODY_FRAME];
    float w = roll_rate(b), al = std::fabs(lean);
    // H is the roll rate wanted back toward upright, pi/8 rad/s against the lean. It is less
    // within pi/16 of upright, so the bike does not swing through to the other side.
    float H = lean >= 0 ? -PI_F / 8 : PI_F / 8;
    if ((b->options & OPT_DAB_WHEN_STOPPED) && b->blame < 0) H *= 3;
    if (al < PI_F / 16) H *= al * 16 / PI_F;
    float g = 0;
    // Pushes only while the bike is rising more slowly than H, so the force adds no speed beyond
    // that.
    if (H > 0 && w < H)
        g = -400;
    else if (H < 0 && w > H)
        g = 400;
    if (al < PI_F / 32) g *= al * 32 / PI_F;
    float f = reachable_lean(v2, limit, b->roll_limit_angle, 32);
    // Steering away from the lean counts as a request to stand up, from 0 at half input to 1 at
    // full.
    float s = clampf(((H >= 0 ? -b->steer : b->steer) - 0.5f) * 2, 0, 1);
    // The aid also comes in by itself once the lean passes 1.25 times what the speed allows,
    // growing over the next 0.25 radian. Below that only the rider's steering calls for it.
    float m = clampf((al - 1.25f * f) / 0.25f, 0, 1);
    g *= m + s * (1 - m);
    if (g == 0 || !std::isfinite(g)) return;
    float up[3];
    axis_to_world(frame, 0, 1, 0, up);
    // Within 45 degrees of upright a sideways push high on the frame does the work, with a small
    // lift. Lying lower, the bike is lifted straight up instead.
    if (up[1] >= 0.707f) {
        dBodyAddForceAtRelPos(frame, 0, std::fabs(g) / 8, 0, 0, 4, 0);
        dBodyAddRelForceAtRelPos(frame, g, 0, 0, 0, 4, 0);
    } else {
        dBodyAddForceAtRelPos(frame, 0, std::fabs(g), 0, 0, 4, 0);
    }
}

void bike_dab_assist(Bike* b)
{
    if (b->crash_timer > 0) {
        // Adds 1/16 a tick while bike_feet_update takes off 1/32, so the foot goes down at a net
        // 1/32 and is nearly fully out after about a quarter of a second.
        b->dab_amount = std::fmin(b->dab_amount + 8 * TICK, 1.0f);
        return;
    }
    if (b->sit_dab == 0) return;
    dBodyID frame = b->bodies[BODY_FRAME];
    if (!(b->front_contact.depth > 0)) {
        // In the air the rider only dabs with the ground in reach.
        if (!terrain_current) return;
        float p[3], point[3], normal[3], depth = 0;
        body_position(b->bodies[BODY_RIDER], p);
        // The sphere around the rider has a radius 1 above his rest height, so terrain just below
        // the wheels still counts as within reach. The contact point, normal and depth are not
        // used further.
        if (!collide_sphere_terrain(terrain_current, p, b->def.rider_rest[1] + 1, point, normal, &depth)) return;
    }
    float speed = frame_speed(b), v2 = speed * speed;
    float limit = dab_speed_limit(b);
    if (v2 > limit * limit) return;
    float lean = bike_lean_angle(frame), al = std::fabs(lean);
    int both_down = b->front_contact.depth > 0 && b->rear_contact.depth > 0;
    // Above the base dab speed the foot goes out only with both wheels down and a lean of at least
    // 33.75 degrees.
    if (v2 <= BASE_DAB_SPEED * BASE_DAB_SPEED || (both_down && al >= 0.5890486f))
        b->dab_amount = std::fmin(b->dab_amount + 8 * TICK, 1.0f);
    if (b->options & OPT_ARCADE) return;
    // The turning aid is for bikes slower than 5 ft/s and leaning between 22.5 and 63 degrees. A
    // bike pivoting in place skips the righting force this tick.
    if (b->blame <= 0 && v2 < 25 && al > PI_F / 8 && al < 1.0995574f)
        if (!turning_aid(b)) return;
    righting_force(b, lean, v2, limit);
}

// ---------------------------------------------------------------- feet

// Keeps the foot within the leg's reach of the hip.
static void foot_leg_constraint(dBodyID rider, float foot[3], float vel[3], const float hip[3], float leg)
{
    float k[3];
    sub3(k, foot, hip);
    float dist = std::sqrt(sq3(k));
    if (!(dist > leg)) return;
    for (float& x : k) x /= dist;
    for (int i = 0; i < 3; i++) foot[i] = hip[i] + k[i] * leg;
    float pv[3];
    point_velocity(rider, hip, pv);
    // Only the speed along the leg is replaced by the hip's own, so the foot can still swing
    // sideways around the hip.
    float change = dot3(pv, k) - dot3(vel, k);
    for (int i = 0; i < 3; i++) vel[i] += k[i] * change;
}

// Keeps the foot on the near side of the plane through point with normal n
// (the rider body's down axis).
static void foot_plane_constraint(dBodyID rider, float foot[3], float vel[3], const float point[3], const float n[3])
{
    float rel[3];
    sub3(rel, foot, point);
    float e = dot3(n, rel);
    // A negative distance means the foot has come up past the plane, so it is set back onto it and
    // takes on the rider's speed along the normal there.
    if (!(e < 0)) return;
    for (int i = 0; i < 3; i++) foot[i] -= n[i] * e;
    float pv[3];
    point_velocity(rider, foot, pv);
    float change = dot3(pv, n) - dot3(vel, n);
    for (int i = 0; i < 3; i++) vel[i] += n[i] * change;
}

void bike_feet_update(Bike* b)
{
    b->dab_amount = std::fmax(b->dab_amount - 4 * TICK, 0.0f);
    if (b->crash_timer <= 0) return;
    const BikeDef* d = &b->def;
    dBodyID rider = b->bodies[BODY_RIDER];
    float hips[2][3], n[3], plane[3];
    rel_point(rider, d->hip_left[0], d->hip_left[1], d->hip_left[2], hips[0]);
    rel_point(rider, d->hip_right[0], d->hip_right[1], d->hip_right[2], hips[1]);
    axis_to_world(rider, 0, -1, 0, n);
    // The plane lies one unit below the left hip along the rider's own down axis, and serves for
    // both feet.
    for (int i = 0; i < 3; i++) plane[i] = hips[0][i] + n[i];
    float leg = d->thigh_length + d->shin_length;
    float* feet[2] = {b->left_foot_pos, b->right_foot_pos};
    float* vels[2] = {b->left_foot_vel, b->right_foot_vel};
    for (int f = 0; f < 2; f++) {
        float *foot = feet[f], *vel = vels[f];
        // The foot moves before gravity and drag alter its velocity, so the speed
        // bike_crash_recover set earlier this tick takes effect unchanged.
        for (int i = 0; i < 3; i++) foot[i] += vel[i] * TICK;
        // A foot lost to bad numbers comes back to its hip.
        if (!finite3(foot) || !finite3(vel)) {
            memcpy(foot, hips[f], 3 * sizeof(float));
            memset(vel, 0, 3 * sizeof(float));
        }
    }
    for (int f = 0; f < 2; f++) {
        float *foot = feet[f], *vel = vels[f];
        vel[1] -= 32 * TICK;
        if (terrain_current && terrain_current->heights) {
            float h = terrain_height_at(terrain_current, foot[0], foot[2]);
            if (std::isfinite(h) && foot[1] < h + 0.25f) {
                foot[1] = h + 0.25f;
                vel[0] = vel[1] = vel[2] = 0;
            }
        }
        // Losing 1/16 of the speed each tick against a gain of 0.25 from gravity holds a free
        // foot's fall to about 3.75 ft/s.
        for (int i = 0; i < 3; i++) vel[i] *= 0.9375f;
        // The leg and plane limits come last, so staying attached to the rider wins over resting
        // on the ground. The plane runs after the leg and has the final say.
        foot_leg_constraint(rider, foot, vel, hips[f], leg);
        foot_plane_constraint(rider, foot, vel, plane, n);
    }
}

// ---------------------------------------------------------------- the tick

void bike_step(Bike* b, int simulate)
{
    if (!simulate) {
        for (dBodyID body : b->bodies) {
            // Clears whatever was added to the accumulators, so nothing left over acts in a later
            // world step.
            dBodySetForce(body, 0, 0, 0);
            dBodySetTorque(body, 0, 0, 0);
        }
        return;
    }
    // Inputs that are not numbers count as released.
    for (float* c : {&b->throttle, &b->clutch, &b->front_brake, &b->rear_brake, &b->steer, &b->sit_dab, &b->back_up,
                     &b->lean})
        if (!std::isfinite(*c)) *c = 0;
    if (!std::isfinite(b->blame)) b->blame = 0;

    // Blame runs toward 0 by one a tick from either side, and values within 1 snap to 0 so it
    // never changes sign. A value of 512 takes four seconds to run out.
    if (b->blame < -1)
        b->blame += 1;
    else if (b->blame > 1)
        b->blame -= 1;
    else
        b->blame = 0;

    // A crash found here is handled in the same tick if it sets the timer.
    if (b->crash_timer == 0) bike_check_crash(b);
    if (b->crash_timer > 0) crash_handling(b);

    // The aids below may stand in for the rider's inputs for this tick only.
    float sit_dab = b->sit_dab, front_brake = b->front_brake, rear_brake = b->rear_brake;
    // Runs before the coupling and the drivetrain, which read the dab and brake values it may
    // change. Those are restored only after bike_dab_assist, the last to read sit_dab.
    low_speed_aids(b);
    rider_coupling(b);
    fork_force(b);
    shock_force(b);
    if (b->options & OPT_ARCADE)
        arcade_steering(b);
    else if (b->crash_timer < 1)
        torque_steering(b);
    bike_drivetrain(b);
    steering_damping(b);
    bike_feedback_correction(b);
    bike_dab_assist(b);
    b->sit_dab = sit_dab;
    b->front_brake = front_brake;
    b->rear_brake = rear_brake;
    bike_feet_update(b);

    float v[3];
    body_velocity(b->bodies[BODY_RIDER], v);
    // Stored last, so that next time round this slot bike_check_crash compares against a velocity
    // four ticks old.
    memcpy(b->rider_velocity_history[ring_index(race_state.tick, 4)], v, sizeof v);
}
