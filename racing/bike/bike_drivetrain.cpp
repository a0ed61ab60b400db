// The drivetrain: engine torque from the two torque curves, automatic
// shifting, the slipping clutch spring between engine and rear wheel, the
// brake motors, and the steering primitives (steering torque, slip angle,
// steering servo).  Single precision on values read from the physics state.
#include "racing/bike/bike_drivetrain.h"

#include <cmath>

#include "racing/bike/bike.h"
#include "racing/race/race.h"

static const float TICK = 1.0f / 128.0f;
static const double RPM_PER_RAD_S = 9.549296585513721;
static const float PI_F = 3.14159265358979f;
static const float TWO_PI_F = 6.28318530717959f;


// A control input as used: anything not finite counts as released.
static float input(float v) { return std::isfinite(v) ? v : 0; }

static int gear_index(const Bike* b) { return b->gear < 0 ? 0 : (b->gear >= BIKE_GEARS ? BIKE_GEARS - 1 : b->gear); }

// The overall reduction of the current gear.  A broken ratio (zero, negative
// or not finite) would divide the engine by zero; it is taken as a tiny one.
static float overall_ratio(const Bike* b)
{
    float g = b->def.gear_ratios[gear_index(b)] * b->def.primary_ratio * b->final_drive;
    if (!(g > 1e-3f) || !std::isfinite(g)) g = 1e-3f;
    return g;
}

// Into [-pi, pi]; a value too far out to step back by 2 pi is reduced first.
static float wrap_angle(float a)
{
    if (!std::isfinite(a)) return 0;
    if (std::fabs(a) > 64 * PI_F) a = std::fmod(a, TWO_PI_F);
    while (a > PI_F) a -= TWO_PI_F;
    while (a < -PI_F) a += TWO_PI_F;
    return a;
}

static float sq3(const float v[3]) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

// The unit steering axis in the fork's own frame; 0 when the points coincide.
static int steering_axis(const Bike* b, float s[3])
{
    const BikeDef* d = &b->def;
    for (int i = 0; i < 3; i++) s[i] = d->steering_head[i] - d->fork_lower_pos[i];
    float len = std::sqrt(sq3(s));
    if (!(len > 1e-6f) || !std::isfinite(len)) {
        s[0] = s[2] = 0;
        s[1] = 1;
        return 0;
    }
    for (int i = 0; i < 3; i++) s[i] /= len;
    return 1;
}

float bike_engine_rpm(const Bike* b) { return (float)(b->engine_speed * RPM_PER_RAD_S); }

float bike_engine_torque(const Bike* b)
{
    float rpm = (float)(b->engine_speed * RPM_PER_RAD_S);
    float x = clampf((float)(rpm * 0.002), 0, (float)(BIKE_TORQUE_POINTS - 1));
    int i = (int)std::floor(x);
    float r = x - (float)i;
    int i1 = i + 1 < BIKE_TORQUE_POINTS ? i + 1 : BIKE_TORQUE_POINTS - 1;
    const float* tc = b->def.torque_closed;
    const float* tf = b->def.torque_full;
    float c = tc[i] + (tc[i1] - tc[i]) * r;
    float f = tf[i] + (tf[i1] - tf[i]) * r;
    float torque = (float)(c + ((double)f - c) * input(b->throttle));
    if ((b->options & OPT_STOP_WHEELIES) && b->front_contact.depth <= 0 && b->rear_contact.depth > 0 && torque > 0) {
        const dReal* w = dBodyGetAngularVel(b->bodies[BODY_FRAME]);
        dVector3 local;
        dBodyVectorFromWorld(b->bodies[BODY_FRAME], w[0], w[1], w[2], local);
        if ((float)local[0] > -0.03125f) torque = 0;
    }
    return torque;
}

// The contact point of a touching wheel slides faster than 2 ft/s.
static int wheel_sliding(const WheelContact* w) { return w->depth > 0 && sq3(w->point_velocity) > 4; }

static void auto_shift(Bike* b)
{
    if (!(b->options & OPT_AUTO_SHIFT)) return;
    if (race_state.tick & 31) return;
    if (!(dJointGetHingeAngle(b->joints[JOINT_SWINGARM]) < -0.01)) return;
    if (wheel_sliding(&b->rear_contact)) return;
    double rate = dJointGetHingeAngleRate(b->joints[JOINT_REAR_AXLE]);
    float n = (float)(rate * overall_ratio(b) * RPM_PER_RAD_S);
    int gear = gear_index(b);
    if (n < b->def.shift_down_rpm)
        gear--;
    else if (n > b->def.shift_up_rpm)
        gear++;
    else
        return;
    gear = gear < 0 ? 0 : (gear > BIKE_GEARS - 1 ? BIKE_GEARS - 1 : gear);
    while (gear > 0 && b->def.gear_ratios[gear] <= 0) gear--;
    b->gear = gear;
}

static void set_brake(dJointID axle, float torque)
{
    dJointSetHingeParam(axle, dParamVel, 0);
    dJointSetHingeParam(axle, dParamFMax, clampf(torque, 0, 1e9f));
}

void bike_drivetrain(Bike* b)
{
    auto_shift(b);

    float engine_torque = bike_engine_torque(b);
    float k = b->def.clutch_stiffness, damping = b->def.clutch_damping;
    float G = overall_ratio(b);
    dJointID rear_axle = b->joints[JOINT_REAR_AXLE];

    float theta = (float)dJointGetHingeAngle(rear_axle);
    float d = b->clutch_windup - theta;
    if (d > PI_F)
        d -= TWO_PI_F;
    else if (d < -PI_F)
        d += TWO_PI_F;

    float rpm = bike_engine_rpm(b);
    float A = b->auto_clutch_rpm;
    float clutch = input(b->clutch);
    float e = rpm > A + 2000 ? clutch : std::fmin(clutch, clampf((rpm - A) / 2000, 0, 1));

    float rear_rate = (float)dJointGetHingeAngleRate(rear_axle);
    float s = clampf((b->engine_speed - rear_rate * G) * damping, -500, 500);
    float F = s + k * d;
    if (F < 0) e = clutch;
    F = clampf(F, -1000, 1000);

    float limit = e * PI_F / 4;
    if (d > limit)
        b->clutch_windup = theta + limit;
    else if (d < -limit)
        b->clutch_windup = theta - limit;

    float tc = (float)((double)F * e * e);
    dBodyAddRelTorque(b->bodies[BODY_REAR_WHEEL], -tc, 0, 0);
    dBodyAddRelTorque(b->bodies[BODY_FRAME], tc, 0, 0);

    float inertia = b->engine_inertia > 1e-6f ? b->engine_inertia : 1e-6f;
    float speed = (float)(b->engine_speed + (double)TICK * (float)((engine_torque - (double)tc / G) / inertia));
    // A runaway value (bad input) stops the engine rather than spreading.
    b->engine_speed = std::isfinite(speed) ? clampf(speed, -1e5f, 1e5f) : 0;

    b->clutch_windup = wrap_angle((float)(b->clutch_windup + (double)TICK * b->engine_speed / G));

    float front = b->front_brake_torque * b->front_brake;
    if ((b->options & OPT_FRONT_ANTILOCK) && wheel_sliding(&b->front_contact)) front = 0;
    if ((b->options & OPT_STOP_STOPPIES) && b->front_contact.depth > 0 && b->rear_contact.depth <= 0) front = 0;
    set_brake(b->joints[JOINT_FRONT_AXLE], front);

    float rear = b->rear_brake_torque * b->rear_brake;
    if ((b->options & OPT_REAR_ANTILOCK) && wheel_sliding(&b->rear_contact)) rear = 0;
    set_brake(rear_axle, rear);
}

void bike_steer_torque(Bike* b, float torque)
{
    if (!std::isfinite(torque)) return;
    float s[3];
    steering_axis(b, s);
    dVector3 a;
    dBodyVectorToWorld(b->bodies[BODY_FRAME], s[0], s[1], s[2], a);
    float ax = (float)a[0] * torque, ay = (float)a[1] * torque, az = (float)a[2] * torque;
    dBodyAddTorque(b->bodies[BODY_FRONT_WHEEL], ax, ay, az);
    dBodyAddTorque(b->bodies[BODY_FRAME], -ax, -ay, -az);
}

float bike_slip_angle(const Bike* b)
{
    float s[3];
    steering_axis(b, s);
    const dReal* w = dBodyGetLinearVel(b->bodies[BODY_FRONT_WHEEL]);
    dVector3 v;
    dBodyVectorFromWorld(b->bodies[BODY_FORK_UPPER], w[0], w[1], w[2], v);
    float vx = (float)v[0], vy = (float)v[1], vz = (float)v[2];
    float g = vz * s[1] - vy * s[2];
    if (!(vx * vx + g * g > 1)) return 0;
    return (float)-std::atan2((double)vx, -(double)g);
}

float bike_steering_angle(const Bike* b)
{
    // The library reads a hinge's angle as the whole relative rotation of its
    // bodies, signed by the axis: the joint's slack about any other axis (the
    // fork pitching a hair against the frame under braking) reads as steering,
    // always to the same side.  Measured about the axis alone it stays 0 for
    // a bike that runs straight.
    dVector3 xu, xf, s;
    const float* head = b->def.steering_head;
    const float* low = b->def.fork_lower_pos;
    dBodyVectorToWorld(b->bodies[BODY_FORK_UPPER], 1, 0, 0, xu);
    dBodyVectorToWorld(b->bodies[BODY_FRAME], 1, 0, 0, xf);
    dBodyVectorToWorld(b->bodies[BODY_FRAME], head[0] - low[0], head[1] - low[1], head[2] - low[2], s);
    double c[3] = {xf[1] * xu[2] - xf[2] * xu[1], xf[2] * xu[0] - xf[0] * xu[2], xf[0] * xu[1] - xf[1] * xu[0]};
    double len = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    if (!(len > 0)) return 0;
    double sine = (c[0] * s[0] + c[1] * s[1] + c[2] * s[2]) / len;
    double cosine = xf[0] * xu[0] + xf[1] * xu[1] + xf[2] * xu[2];
    return (float)std::atan2(sine, cosine);
}

float bike_steer_servo(const Bike* b, float target)
{
    dJointID steering = b->joints[JOINT_STEERING];
    float a = bike_steering_angle(b);
    float w = (float)dJointGetHingeAngleRate(steering);
    float c = target - a;
    const float band = 1.0f / 32;
    float d;
    if (c < -0.25f) {
        d = -1.75f - w;
    } else {
        if (c > 0.25f) c = 0.25f;
        if (c >= band)
            d = (c - band) * 8 - w;
        else if (c <= -band)
            d = (c + band) * 8 - w;
        else
            d = -w;
    }
    const float band2 = 1.0f / 2400;
    float o;
    if (d >= 0)
        o = d - band2 >= 0 ? d - band2 : 0;
    else
        o = d + band2 <= 0 ? d + band2 : 0;
    return clampf(0.5f * o, -0.6666667f, 0.6666667f);
}
