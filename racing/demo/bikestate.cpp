// The bike state codec: the packed 39-byte pose of a bike and its rider
// (26 bytes in old demos), the decoder that poses the seven bodies from it and
// derives their velocities from the change, the blend of two frames, and the
// received states of the other riders with their lookup by tick.
//
// Every field is packed byte by byte, low byte first.  Values are clamped in
// floating point before they become integers; a NaN goes to the low end of
// its field's range, so no frame ever depends on what a float-to-int
// conversion of a bad number would give.
#include "racing/demo/bikestate.h"

#include <ode/ode.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "frontend/game.h"
#include "racing/bike/bike.h"
#include "racing/bike/bike_draw.h"
#include "racing/bike/bike_dynamics.h"
#include "racing/collide/vec3.h"
#include "track/terrain/terrain.h"

NetStateHistory net_state_history[RACE_SLOTS];

// Nothing has been received before the first clear: every history starts empty.
static struct EmptyHistories {
    EmptyHistories() { net_history_clear_all(); }
} empty_histories;

namespace {

// Field offsets of the current layout.
enum {
    OFF_FRAME_POS = 0,
    OFF_FRAME_QUAT = 9,
    OFF_STEERING = 17,
    OFF_SWINGARM = 18,
    OFF_FORK = 19,
    OFF_RIDER_OFFSET = 20,
    OFF_RIDER_QUAT = 26,
    OFF_FRONT_WHEEL = 34,
    OFF_REAR_WHEEL = 35,
    OFF_STATE = 36,
    OFF_RPM = 37,
    // The old layout from its rider byte on.
    V4_RIDER = 20,
    V4_FRONT_WHEEL = 21,
    V4_REAR_WHEEL = 22,
    V4_STATE = 23,
    V4_RPM = 24
};

const float MAX24 = 16777215.0f, MAX16 = 65535.0f, MAX8 = 255.0f;
const float QUARTER_PI = 0.7853982f, TWO_OVER_PI = 0.63661975f, PI_F = 3.1415927f, INV_TWO_PI = 0.15915494f;
const float HALF_PI = 1.5707964f, TWO_PI = 6.2831855f;
const float RIDER_REACH = 16;  // ft either way from the frame
const float RPM_MAX = 32768;   // rpm
const double RAD_S_TO_RPM = 9.549296585513721, RPM_TO_RAD_S = 0.10471975511965977;
const int CRASH_CODE = 7;

// v within [lo, hi]; a NaN gives lo.
float hold(float v, float lo, float hi) { return v > hi ? hi : (v >= lo ? v : lo); }

// A double of the physics state as a float, finite values beyond the float
// range held at its ends (a NaN stays one).
float to_float(double v) { return v > FLT_MAX ? FLT_MAX : (v < -FLT_MAX ? -FLT_MAX : (float)v); }

// The integer below a quantised value, within [0, top]; a NaN gives 0.
unsigned quantise(float v, float top)
{
    if (!(v > 0)) return 0;
    if (v >= top) return (unsigned)top;
    return (unsigned)v;
}

void put(unsigned char* out, int offset, int bytes, unsigned v)
{
    for (int i = 0; i < bytes; i++) out[offset + i] = (unsigned char)(v >> (8 * i));
}

unsigned get(const unsigned char* in, int offset, int bytes)
{
    unsigned v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = (v << 8) | in[offset + i];
    return v;
}

// The field as a fraction of its largest value.
float fraction(const unsigned char* in, int offset, int bytes)
{
    double top = bytes == 3 ? 16777215.0 : (bytes == 2 ? 65535.0 : 255.0);
    return (float)(get(in, offset, bytes) / top);
}

// The field size and lowest height of the current terrain; without a usable
// terrain a field of 1 ft from 0.
void field_extent(float* size, float* low)
{
    *size = 1;
    *low = 0;
    if (!terrain_current) return;
    float s = terrain_current->field_size, y = terrain_current->min_height;
    if (std::isfinite(s) && s > 0) *size = s;
    if (std::isfinite(y)) *low = y;
}

void put_quaternion(unsigned char* out, int offset, const float q[4])
{
    for (int i = 0; i < 4; i++) put(out, offset + 2 * i, 2, quantise((hold(q[i], -1, 1) + 1) * 0.5f * MAX16, MAX16));
}

void get_quaternion(const unsigned char* in, int offset, float q[4])
{
    for (int i = 0; i < 4; i++) q[i] = 2 * fraction(in, offset + 2 * i, 2) - 1;
}

unsigned wheel_byte(dJointID axle)
{
    float a = hold(to_float(dJointGetHingeAngle(axle)), -PI_F, PI_F);
    return quantise((a + PI_F) * INV_TWO_PI * MAX8, MAX8);
}

unsigned state_byte(const Bike* b)
{
    if (b->crash_timer < 1) {
        int gear = b->gear < 0 ? 0 : (b->gear > 6 ? 6 : b->gear);
        unsigned throttle = quantise(hold(b->throttle * 15, 0, 15), 15);
        return (unsigned)gear | (b->dab_amount > 0 ? 8u : 0u) | throttle << 4;
    }
    // From 128 ticks on the countdown reads 15; holding the timer there keeps
    // the product in range.
    int timer = b->crash_timer < 1000 ? b->crash_timer : 1000;
    int left = (timer * 15 - 15) / 127;
    return (unsigned)CRASH_CODE | (unsigned)(left < 15 ? left : 15) << 4;
}

void unit(float v[3])
{
    float len = std::sqrt(dot3(v, v));
    if (len > 0)
        for (int i = 0; i < 3; i++) v[i] /= len;
}

// Body axis k (0 x, 1 y, 2 z) of a rotation in world coordinates.
void body_axis(const float r[9], int k, float out[3])
{
    for (int i = 0; i < 3; i++) out[i] = r[3 * i + k];
}

void read_rotation(dBodyID body, float r[9])
{
    const dReal* m = dBodyGetRotation(body);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) r[3 * i + j] = (float)m[4 * i + j];
}

// The angular velocity that turns rotation r0 into r1 in 1/scale seconds.
// Every body axis moves at right angles to the rotation axis, so the cross
// product of two axis changes lies along it; the angle is measured on the
// body axis farthest from the rotation axis (at least sqrt(2/3) off it, while
// an axis along the rotation axis would give 0/0).
void angular_velocity(const float r0[9], const float r1[9], float scale, float out[3])
{
    out[0] = out[1] = out[2] = 0;
    float old_axes[3][3], new_axes[3][3], change[3][3];
    for (int k = 0; k < 3; k++) {
        body_axis(r0, k, old_axes[k]);
        body_axis(r1, k, new_axes[k]);
        for (int i = 0; i < 3; i++) change[k][i] = new_axes[k][i] - old_axes[k][i];
    }
    float n[3] = {0, 0, 0}, longest = 0;
    for (int k = 0; k < 3; k++) {
        float c[3];
        cross3(c, change[k], change[(k + 1) % 3]);
        float len2 = dot3(c, c);
        if (len2 > longest) {
            longest = len2;
            memcpy(n, c, sizeof n);
        }
    }
    if (!(longest > 1e-24f) || !std::isfinite(longest)) return;  // no rotation worth the name
    float len = std::sqrt(longest);
    for (float& v : n) v /= len;

    int best = 0;
    float best_len2 = -1, p0[3] = {0, 0, 0};
    for (int k = 0; k < 3; k++) {
        float d = dot3(old_axes[k], n), p[3];
        for (int i = 0; i < 3; i++) p[i] = old_axes[k][i] - d * n[i];
        float len2 = dot3(p, p);
        if (len2 > best_len2) {
            best_len2 = len2;
            best = k;
            memcpy(p0, p, sizeof p0);
        }
    }
    float p1[3], d = dot3(new_axes[best], n);
    for (int i = 0; i < 3; i++) p1[i] = new_axes[best][i] - d * n[i];
    float c[3];
    cross3(c, p0, p1);
    float angle = std::atan2(std::sqrt(dot3(c, c)), dot3(p0, p1));
    if (dot3(c, n) < 0) angle = -angle;
    float w[3] = {n[0] * angle * scale, n[1] * angle * scale, n[2] * angle * scale};
    if (finite3(w)) memcpy(out, w, sizeof w);
}

void set_rotation_product(dBodyID body, const dReal* parent, const dMatrix3 local)
{
    dMatrix3 r = {0};
    dMultiply0_333(r, parent, local);
    dBodySetRotation(body, r);
}

}  // namespace

// ---------------------------------------------------------------- encoding

void bikestate_encode(const Bike* b, unsigned char out[BIKESTATE_FRAME_BYTES])
{
    memset(out, 0, BIKESTATE_FRAME_BYTES);
    if (!b) return;
    const BikeDef* d = &b->def;
    float s, ymin;
    field_extent(&s, &ymin);

    dBodyID frame = b->bodies[BODY_FRAME], rider = b->bodies[BODY_RIDER];
    const dReal* fp = dBodyGetPosition(frame);
    float x = hold(to_float(fp[0]), 0, s), y = hold(to_float(fp[1]), ymin, ymin + s), z = hold(to_float(fp[2]), 0, s);
    put(out, OFF_FRAME_POS, 3, quantise(x / s * MAX24, MAX24));
    put(out, OFF_FRAME_POS + 3, 3, quantise((y - ymin) * (1 / ((ymin + s) - ymin)) * MAX24, MAX24));
    put(out, OFF_FRAME_POS + 6, 3, quantise(z * (1 / s) * MAX24, MAX24));

    const dReal* fq = dBodyGetQuaternion(frame);
    float q[4] = {to_float(fq[0]), to_float(fq[1]), to_float(fq[2]), to_float(fq[3])};
    put_quaternion(out, OFF_FRAME_QUAT, q);

    float a = hold(to_float(dJointGetHingeAngle(b->joints[JOINT_STEERING])), -QUARTER_PI, QUARTER_PI);
    out[OFF_STEERING] = (unsigned char)quantise((a + QUARTER_PI) * TWO_OVER_PI * MAX8, MAX8);
    float range = d->swingarm_max_angle;
    a = hold(to_float(dJointGetHingeAngle(b->joints[JOINT_SWINGARM])), -range, 0);
    out[OFF_SWINGARM] = (unsigned char)quantise((a + range) / range * MAX8, MAX8);
    float travel = d->fork_travel;
    a = hold(to_float(dJointGetSliderPosition(b->joints[JOINT_FORK_SLIDER])), -travel, 0);
    out[OFF_FORK] = (unsigned char)quantise((a + travel) / travel * MAX8, MAX8);

    const dReal* rp = dBodyGetPosition(rider);
    for (int i = 0; i < 3; i++) {
        float off = hold(to_float(rp[i] - fp[i]), -RIDER_REACH, RIDER_REACH);
        put(out, OFF_RIDER_OFFSET + 2 * i, 2, quantise((off + RIDER_REACH) * 0.03125f * MAX16, MAX16));
    }
    const dReal* rq = dBodyGetQuaternion(rider);
    float r[4] = {to_float(rq[0]), to_float(rq[1]), to_float(rq[2]), to_float(rq[3])};
    put_quaternion(out, OFF_RIDER_QUAT, r);

    out[OFF_FRONT_WHEEL] = (unsigned char)wheel_byte(b->joints[JOINT_FRONT_AXLE]);
    out[OFF_REAR_WHEEL] = (unsigned char)wheel_byte(b->joints[JOINT_REAR_AXLE]);
    out[OFF_STATE] = (unsigned char)state_byte(b);

    float rpm = hold(to_float(b->engine_speed * RAD_S_TO_RPM), 0, RPM_MAX);
    put(out, OFF_RPM, 2, quantise(rpm * (1.0f / 32768) * MAX16, MAX16));
}

// ---------------------------------------------------------------- decoding

void bikestate_decode(Bike* b, const unsigned char* frame, int version, int ticks)
{
    if (!b || !frame) return;
    const BikeDef* d = &b->def;
    dBodyID* body = b->bodies;
    int old_layout = version == 4;
    int moving = ticks > 0 && race_state.tick > 0;

    float kept[BIKE_BODIES][9];
    if (moving)
        for (int i = 0; i < BIKE_BODIES; i++) read_rotation(body[i], kept[i]);

    // Frame.
    float s, ymin;
    field_extent(&s, &ymin);
    float fpos[3] = {s * fraction(frame, OFF_FRAME_POS, 3),
                     ymin + ((ymin + s) - ymin) * fraction(frame, OFF_FRAME_POS + 3, 3),
                     s * fraction(frame, OFF_FRAME_POS + 6, 3)};
    float fq[4];
    get_quaternion(frame, OFF_FRAME_QUAT, fq);
    dBodySetPosition(body[BODY_FRAME], fpos[0], fpos[1], fpos[2]);
    dQuaternion q = {fq[0], fq[1], fq[2], fq[3]};
    dBodySetQuaternion(body[BODY_FRAME], q);
    const dReal* frame_rot = dBodyGetRotation(body[BODY_FRAME]);
    dVector3 p;

    // Fork upper: turned about the steering axis.
    float a = fraction(frame, OFF_STEERING, 1) * HALF_PI - QUARTER_PI;
    dBodyGetRelPointPos(body[BODY_FRAME], d->steering_head[0] - d->frame_pos[0], d->steering_head[1] - d->frame_pos[1],
                        d->steering_head[2] - d->frame_pos[2], p);
    dBodySetPosition(body[BODY_FORK_UPPER], p[0], p[1], p[2]);
    dMatrix3 local;
    dRFromAxisAndAngle(local, d->steering_head[0] - d->fork_lower_pos[0], d->steering_head[1] - d->fork_lower_pos[1],
                       d->steering_head[2] - d->fork_lower_pos[2], a);
    set_rotation_product(body[BODY_FORK_UPPER], frame_rot, local);

    // Swingarm: turned about the pivot.
    float range = d->swingarm_max_angle;
    a = range * fraction(frame, OFF_SWINGARM, 1) - range;
    dMatrix3 h;
    dRFromAxisAndAngle(h, 1, 0, 0, a);
    double arm_y = d->swingarm_pos[1] - d->swingarm_pivot[1], arm_z = d->swingarm_pos[2] - d->swingarm_pivot[2];
    dBodyGetRelPointPos(body[BODY_FRAME], d->swingarm_pos[0] - d->frame_pos[0],
                        d->swingarm_pivot[1] + h[4 + 1] * arm_y + h[4 + 2] * arm_z - d->frame_pos[1],
                        d->swingarm_pivot[2] + h[8 + 1] * arm_y + h[8 + 2] * arm_z - d->frame_pos[2], p);
    dBodySetPosition(body[BODY_SWINGARM], p[0], p[1], p[2]);
    set_rotation_product(body[BODY_SWINGARM], frame_rot, h);

    // Fork lower: slid along the fork from full extension.
    float travel = d->fork_travel;
    float slide = travel * fraction(frame, OFF_FORK, 1) - travel;
    float u[3] = {d->fork_lower_pos[0] - d->steering_head[0], d->fork_lower_pos[1] - d->steering_head[1],
                  d->fork_lower_pos[2] - d->steering_head[2]};
    float fork[3] = {u[0], u[1], u[2]};
    unit(u);
    dBodyGetRelPointPos(body[BODY_FORK_UPPER], fork[0] + slide * u[0], fork[1] + slide * u[1], fork[2] + slide * u[2],
                        p);
    dBodySetPosition(body[BODY_FORK_LOWER], p[0], p[1], p[2]);
    dBodySetRotation(body[BODY_FORK_LOWER], dBodyGetRotation(body[BODY_FORK_UPPER]));

    // Rider.
    dVector3 rider_pos;
    dQuaternion rider_q;
    if (old_layout) {
        float o = d->rider_range_min + (d->rider_range_max - d->rider_range_min) * fraction(frame, V4_RIDER, 1);
        float axis[3] = {d->rider_axis[0], d->rider_axis[1], d->rider_axis[2]};
        unit(axis);
        dBodyGetRelPointPos(body[BODY_FRAME], d->rider_rest[0] + o * axis[0] - d->frame_pos[0],
                            d->rider_rest[1] + o * axis[1] - d->frame_pos[1],
                            d->rider_rest[2] + o * axis[2] - d->frame_pos[2], rider_pos);
        const dReal* fq_set = dBodyGetQuaternion(body[BODY_FRAME]);
        for (int i = 0; i < 4; i++) rider_q[i] = fq_set[i];
    } else {
        for (int i = 0; i < 3; i++)
            rider_pos[i] = fpos[i] + (RIDER_REACH * 2 * fraction(frame, OFF_RIDER_OFFSET + 2 * i, 2) - RIDER_REACH);
        float rq[4];
        get_quaternion(frame, OFF_RIDER_QUAT, rq);
        for (int i = 0; i < 4; i++) rider_q[i] = rq[i];
    }
    dBodySetPosition(body[BODY_RIDER], rider_pos[0], rider_pos[1], rider_pos[2]);
    dBodySetQuaternion(body[BODY_RIDER], rider_q);

    // Wheels: turned backwards about their axles.
    const int wheel_offset[2] = {old_layout ? V4_FRONT_WHEEL : OFF_FRONT_WHEEL,
                                 old_layout ? V4_REAR_WHEEL : OFF_REAR_WHEEL};
    const int wheel_body[2] = {BODY_FRONT_WHEEL, BODY_REAR_WHEEL};
    const int carrier[2] = {BODY_FORK_LOWER, BODY_SWINGARM};
    const float* wheel_pos[2] = {d->front_wheel.pos, d->rear_wheel.pos};
    const float* carrier_pos[2] = {d->fork_lower_pos, d->swingarm_pos};
    for (int w = 0; w < 2; w++) {
        float angle = fraction(frame, wheel_offset[w], 1) * TWO_PI - PI_F;
        dBodyGetRelPointPos(body[carrier[w]], wheel_pos[w][0] - carrier_pos[w][0], wheel_pos[w][1] - carrier_pos[w][1],
                            wheel_pos[w][2] - carrier_pos[w][2], p);
        dBodySetPosition(body[wheel_body[w]], p[0], p[1], p[2]);
        dRFromAxisAndAngle(local, -1, 0, 0, angle);
        set_rotation_product(body[wheel_body[w]], dBodyGetRotation(body[carrier[w]]), local);
    }

    // State.
    unsigned st = frame[old_layout ? V4_STATE : OFF_STATE];
    int dab;
    if ((st & 7) == CRASH_CODE) {
        if (b->crash_timer <= 0) {
            // The crash begins with this frame: the feet leave with the rider's motion.
            rider_pose_foot(b, b->left_foot_pos, nullptr, b->right_foot_pos, nullptr);
            point_velocity(body[BODY_RIDER], b->left_foot_pos, b->left_foot_vel);
            point_velocity(body[BODY_RIDER], b->right_foot_pos, b->right_foot_vel);
        }
        dJointAttach(b->joints[JOINT_RIDER], nullptr, nullptr);
        b->throttle = 0;
        b->crash_timer = (int)((st >> 4) * 127) / 15 + 1;
        dab = 1;
    } else {
        if (b->crash_timer != 0) {
            // Back on the bike: the joint is attached at the seat, then the
            // rider goes where the frame has it.
            bike_reseat_rider(b);
            dBodySetPosition(body[BODY_RIDER], rider_pos[0], rider_pos[1], rider_pos[2]);
            dBodySetQuaternion(body[BODY_RIDER], rider_q);
        }
        b->crash_timer = 0;
        int gear = (int)(st & 7);
        if (gear > 5) gear = 5;
        while (gear > 0 && !(d->gear_ratios[gear] > 0)) gear--;
        b->gear = gear;
        b->throttle = hold((float)(st >> 4) * (1.0f / 15), 0, 1);
        dab = (st & 8) != 0;
    }
    bike_feet_update(b);
    if (dab) b->dab_amount = std::fmin(b->dab_amount + (float)(8 * dt), 1.0f);

    b->engine_speed = (float)(fraction(frame, old_layout ? V4_RPM : OFF_RPM, 2) * RPM_MAX * RPM_TO_RAD_S);

    // Velocities from the change since the previous pose.
    if (moving) {
        float inv = 1.0f / (float)(ticks * dt);
        float spin = (float)(1 / dt) * (1.0f / (float)ticks);
        for (int i = 0; i < BIKE_BODIES; i++) {
            const dReal* now = dBodyGetPosition(body[i]);
            float v[3];
            for (int k = 0; k < 3; k++) v[k] = ((float)now[k] - b->last_pose[i][k]) * inv;
            if (!finite3(v)) v[0] = v[1] = v[2] = 0;  // a previous pose lost to bad numbers
            float r1[9], w[3];
            read_rotation(body[i], r1);
            angular_velocity(kept[i], r1, spin, w);
            dBodySetLinearVel(body[i], v[0], v[1], v[2]);
            dBodySetAngularVel(body[i], w[0], w[1], w[2]);
        }
    }
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal* now = dBodyGetPosition(body[i]);
        for (int k = 0; k < 3; k++) b->last_pose[i][k] = (float)now[k];
    }
}

// ---------------------------------------------------------------- interpolation

namespace {

float blend(float fa, float fb, float t) { return hold(fa + (fb - fa) * t, 0, 1); }

void blend_field(unsigned char* out, const unsigned char* a, const unsigned char* b, int offset, int bytes, float t)
{
    float top = bytes == 3 ? MAX24 : (bytes == 2 ? MAX16 : MAX8);
    float f = blend(fraction(a, offset, bytes), fraction(b, offset, bytes), t);
    put(out, offset, bytes, quantise(f * top, top));
}

void blend_quaternion(unsigned char* out, const unsigned char* a, const unsigned char* b, int offset, float t)
{
    float qa[4], qb[4], q[4];
    get_quaternion(a, offset, qa);
    get_quaternion(b, offset, qb);
    // q and -q are one rotation: blend the nearer way round.  Turning b's
    // sign rather than a's keeps a's own bytes at t = 0.
    if (qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3] < 0)
        for (float& c : qb) c = -c;
    for (int i = 0; i < 4; i++) q[i] = qa[i] + (qb[i] - qa[i]) * t;
    float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (len > 0 && std::isfinite(len))
        for (float& c : q) c /= len;
    put_quaternion(out, offset, q);
}

// A wheel turns at most 7/8 of a turn forwards or 1/8 backwards between two frames.
unsigned blend_wheel(unsigned va, unsigned vb, float t)
{
    float fa = (float)va / MAX8, fb = (float)vb / MAX8;
    if (fb < fa - 0.125f)
        fa -= 1;
    else if (fb > fa + 0.875f)
        fb -= 1;
    float f = fa + (fb - fa) * t;
    if (f < 0) f += 1;
    return quantise(hold(f, 0, 1) * MAX8, MAX8);
}

}  // namespace

void bikestate_lerp(unsigned char out[BIKESTATE_FRAME_BYTES], const unsigned char* a, const unsigned char* b, float t)
{
    unsigned char r[BIKESTATE_FRAME_BYTES];
    for (int i = 0; i < 3; i++) blend_field(r, a, b, OFF_FRAME_POS + 3 * i, 3, t);
    blend_quaternion(r, a, b, OFF_FRAME_QUAT, t);
    blend_quaternion(r, a, b, OFF_RIDER_QUAT, t);
    for (int off : {OFF_STEERING, OFF_SWINGARM, OFF_FORK}) blend_field(r, a, b, off, 1, t);
    for (int i = 0; i < 3; i++) blend_field(r, a, b, OFF_RIDER_OFFSET + 2 * i, 2, t);
    r[OFF_FRONT_WHEEL] = (unsigned char)blend_wheel(a[OFF_FRONT_WHEEL], b[OFF_FRONT_WHEEL], t);
    r[OFF_REAR_WHEEL] = (unsigned char)blend_wheel(a[OFF_REAR_WHEEL], b[OFF_REAR_WHEEL], t);
    // The low nibble packs the gear, the crash code and the dab bit: counting
    // between two of them would pass through others (gear 3 to gear 3 dabbing
    // passes the crash code), so it comes whole from the nearer frame.
    unsigned low = (t < 0.5f ? a : b)[OFF_STATE] & 15u;
    r[OFF_STATE] = (unsigned char)((a[OFF_STATE] & 0xF0u) | low);
    blend_field(r, a, b, OFF_RPM, 2, t);
    memcpy(out, r, BIKESTATE_FRAME_BYTES);
}

// ---------------------------------------------------------------- received states

void net_history_clear(NetStateHistory* h)
{
    if (!h) return;
    for (int& t : h->tick) t = -1;
    memset(h->frame, 0, sizeof h->frame);
    h->newest = 0;
}

void net_history_clear_all()
{
    for (NetStateHistory& h : net_state_history) net_history_clear(&h);
}

void net_history_push(NetStateHistory* h, int tick, const unsigned char frame[BIKESTATE_FRAME_BYTES])
{
    if (!h || !frame) return;
    if (h->newest < 0 || h->newest >= NET_HISTORY_TICKS) h->newest = 0;
    if (h->tick[h->newest] == tick) return;
    h->newest = (h->newest + 1) % NET_HISTORY_TICKS;
    h->tick[h->newest] = tick;
    memcpy(h->frame[h->newest], frame, BIKESTATE_FRAME_BYTES);
}

void net_state_at(int slot, unsigned char out[BIKESTATE_FRAME_BYTES], int tick)
{
    if (slot < 0 || slot >= RACE_SLOTS) {
        memset(out, 0, BIKESTATE_FRAME_BYTES);
        return;
    }
    const NetStateHistory* h = &net_state_history[slot];
    int newest = h->newest >= 0 && h->newest < NET_HISTORY_TICKS ? h->newest : 0;
    // Back from the newest entry to the first one older than the tick.
    int at = newest, steps = 0;
    while (steps < NET_HISTORY_TICKS && h->tick[at] >= tick) {
        at = (at + NET_HISTORY_TICKS - 1) % NET_HISTORY_TICKS;
        steps++;
    }
    int next = (at + 1) % NET_HISTORY_TICKS;
    int tb = h->tick[at], tc = h->tick[next];
    if (steps == NET_HISTORY_TICKS || (tb < 0 && tc < 0)) {
        if (rider_slots[slot].bike)
            bikestate_encode(rider_slots[slot].bike, out);
        else
            memset(out, 0, BIKESTATE_FRAME_BYTES);
        return;
    }
    if (steps == 0 && tb >= 0) {
        // Newer than everything received: the latest state (the entry after
        // the newest is the oldest one or an empty one).
        memcpy(out, h->frame[at], BIKESTATE_FRAME_BYTES);
        return;
    }
    if (tick < tc && tb >= 0) {
        if (tb < tc && tb < tick)
            bikestate_lerp(out, h->frame[at], h->frame[next], (float)(tick - tb) / (float)(tc - tb));
        else
            memcpy(out, h->frame[at], BIKESTATE_FRAME_BYTES);
        return;
    }
    memcpy(out, h->frame[next], BIKESTATE_FRAME_BYTES);
}
