// The auto pilot of the robot riders.  Every tick it advances the robot along
// its path, appends the next learned line when the path runs short, holds the
// bike at the start gate and launches it, and then either drives (speed,
// lean and steering toward a point ahead, slowing for bikes in front and for
// jumps) or, when the robot has not reached a path point for 3 seconds,
// recovers.  Computations are single precision on the double physics state.
#include "racing/robot/autopilot.h"

#include <cmath>
#include <cstring>

#include "base/util/rng.h"
#include "base/util/util.h"
#include "frontend/game.h"
#include "platform/kesp_log.h"
#include "racing/bike/bike.h"
#include "racing/bike/bike_drivetrain.h"
#include "racing/bike/bike_dynamics.h"
#include "racing/race/race.h"
#include "racing/race/race_progress.h"
#include "racing/robot/lines.h"
#include "track/objects/gates.h"
#include "track/terrain/terrain.h"

// Row 0 cannot be reached by name, because the name search starts at 1, and personality_of turns
// an index outside the table into 1, so row 1 must stay a usable default.
const AutopilotPersonality autopilot_personalities[AUTOPILOT_PERSONALITIES] = {
    {"empty", 0, 0, 0.0f, 0.0f, 0.0f},      {"gorse", 0, 0, 1.0f, 0.2f, 0.4f},
    {"bracken", 2, 1, 10.0f, 0.2f, 0.4f},   {"sedge", 1, 0, 10.0f, 0.0f, 0.1f},
    {"tester", 3, 3, 1.0f, 0.2f, 0.4f},
};

static const float PI_F = 3.14159265358979f;
// The option bits a robot rides with: wheelie cut, stoppie release, both
// antilocks and automatic shifting.
static const unsigned char ROBOT_OPTIONS =
    OPT_STOP_WHEELIES | OPT_STOP_STOPPIES | OPT_FRONT_ANTILOCK | OPT_REAR_ANTILOCK | OPT_AUTO_SHIFT;
// Smallest magnitudes kept (with their signs) where a value divides: the
// tangent of an upright lean, a speed at rest, a target level with the bike.
static const float MIN_TAN_LEAN = 1e-4f;
static const float MIN_SPEED = 1e-2f;
static const float MIN_OFFSET = 1e-4f;
static const int NO_JUMP = -1;

// ---------------------------------------------------------------- small helpers

static float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
static float len3(const float a[3]) { return std::sqrt(dot3(a, a)); }
static void sub3(float out[3], const float a[3], const float b[3])
{
    for (int i = 0; i < 3; i++) out[i] = a[i] - b[i];
}
static float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }
// v, or the smallest magnitude m with v's sign (+ for 0) when it is smaller.
static float keep_magnitude(float v, float m)
{
    // A value that is not finite loses its sign and becomes +m, so a division by the result is
    // defined whatever came in.
    if (!std::isfinite(v)) return m;
    if (std::fabs(v) >= m) return v;
    return std::signbit(v) ? -m : m;
}

static void body_position(dBodyID body, float out[3])
{
    const dReal* p = dBodyGetPosition(body);
    for (int i = 0; i < 3; i++) out[i] = (float)p[i];
}
static void body_velocity(dBodyID body, float out[3])
{
    const dReal* v = dBodyGetLinearVel(body);
    for (int i = 0; i < 3; i++) out[i] = (float)v[i];
}
// Axis i (0 right, 1 up, 2 back) of the body in world coordinates.
static void body_axis(dBodyID body, int i, float out[3])
{
    const dReal* r = dBodyGetRotation(body);
    // ODE stores the rotation as three rows of four values, so the step of 4 walks down column i,
    // which is that body axis in world terms.
    for (int k = 0; k < 3; k++) out[k] = (float)r[k * 4 + i];
}
static void body_angular_local(dBodyID body, float out[3])
{
    const dReal* w = dBodyGetAngularVel(body);
    dVector3 l;
    dBodyVectorFromWorld(body, w[0], w[1], w[2], l);
    for (int i = 0; i < 3; i++) out[i] = (float)l[i];
}

static int crashed(const Bike* b) { return b->crash_timer > 0; }
static float race_time() { return (float)(race_state.tick * dt); }
static const AutopilotPersonality& personality_of(const Bike* b)
{
    int p = b->personality;
    return autopilot_personalities[p >= 1 && p < AUTOPILOT_PERSONALITIES ? p : 1];
}

static PathSample* path_points(const Bike* b) { return (PathSample*)b->robot_path.items; }
// Path point i, clamped to the path (which must not be empty).
static const PathSample* point_at(const Bike* b, int i)
{
    int c = b->robot_path.count;
    // Callers ask for points such as k + 3 or j + 3 without checking the end and rely on this
    // clamp: index 12 of a 10 point path gives point 9.
    if (i >= c) i = c - 1;
    if (i < 0) i = 0;
    return &path_points(b)[i];
}
static void sample_pos(const PathSample* s, float out[3])
{
    out[0] = s->x;
    out[1] = s->y;
    out[2] = s->z;
}
// The path interpolated at position p, clamped to the path.
static void path_point_at(const Bike* b, float p, float out[3])
{
    // At the last point p has no fraction and k + 1 clamps back to k, so the end of the path
    // interpolates to the last point itself.
    p = clampf(p, 0, (float)(b->robot_path.count - 1));
    int k = (int)p;
    float f = p - (float)k;
    const PathSample* s0 = point_at(b, k);
    const PathSample* s1 = point_at(b, k + 1);
    out[0] = s0->x + (s1->x - s0->x) * f;
    out[1] = s0->y + (s1->y - s0->y) * f;
    out[2] = s0->z + (s1->z - s0->z) * f;
}
// The first j in k .. min(k + 20, count) - 1 where points j and j + 1 are both
// airborne, or NO_JUMP.
static int jump_ahead(const Bike* b, int k)
{
    // A negative speed marks a point as airborne. Since point_at clamps j + 1, the last point is
    // compared with itself, and an airborne last point counts as a jump on its own.
    int c = b->robot_path.count;
    int end = k + 20 < c ? k + 20 : c;
    for (int j = k < 0 ? 0 : k; j < end; j++)
        if (point_at(b, j)->speed < 0 && point_at(b, j + 1)->speed < 0) return j;
    return NO_JUMP;
}

// The axes of a bike's ground box: axis 2 against its velocity, axis 0 to
// its right, axis 1 up.
static void velocity_axes(const Bike* b, float axes[3][3], float* speed)
{
    float v[3];
    body_velocity(b->bodies[BODY_FRAME], v);
    float s = finite_or(len3(v), 0);
    *speed = s;
    // Below MIN_SPEED the velocity gives no usable direction, so the box takes fixed world axes,
    // back along +z and right along +x.
    if (s > MIN_SPEED) {
        for (int i = 0; i < 3; i++) axes[2][i] = -v[i] / s;
    } else {
        axes[2][0] = 0;
        axes[2][1] = 0;
        axes[2][2] = 1;
    }
    // Right is the back axis turned a quarter in the x-z plane, so it has no vertical part even
    // when the velocity climbs or falls.
    axes[0][0] = axes[2][2];
    axes[0][1] = 0;
    axes[0][2] = -axes[2][0];
    axes[1][0] = 0;
    axes[1][1] = 1;
    axes[1][2] = 0;
}

// Whether x-z segments p0-p1 and q0-q1 cross (the end points of each lie
// strictly on different sides of the other).
static float side_of(const float a[3], const float b[3], const float p[3])
{
    return (b[0] - a[0]) * (p[2] - a[2]) - (b[2] - a[2]) * (p[0] - a[0]);
}
static int segments_cross(const float p0[3], const float p1[3], const float q0[3], const float q1[3])
{
    float a = side_of(p0, p1, q0), b = side_of(p0, p1, q1);
    // The test is strict, so segments that merely touch, or lie on one line, do not count as
    // crossing; a NaN coordinate also ends in 0.
    if (!((a < 0 && b > 0) || (a > 0 && b < 0))) return 0;
    float c = side_of(q0, q1, p0), d = side_of(q0, q1, p1);
    return (c < 0 && d > 0) || (c > 0 && d < 0);
}
static int boxes_cross(const float a[4][3], const float b[4][3])
{
    // Compares each edge of one outline with each edge of the other; the & 3 joins corner 3 back
    // to corner 0, so corners must come in order around the box.
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            if (segments_cross(a[i], a[(i + 1) & 3], b[j], b[(j + 1) & 3])) return 1;
    return 0;
}

// No control may carry a value that is not a number into the bike step.
static void sanitize_controls(Bike* b)
{
    float* controls[] = {&b->throttle, &b->clutch, &b->front_brake, &b->rear_brake, &b->steer, &b->sit_dab};
    for (float* c : controls)
        if (!std::isfinite(*c)) *c = 0;
    if (!std::isfinite(b->autopilot_timer)) b->autopilot_timer = 0;
}

// Without a path to follow the robot stands on its brakes.
static void no_path(Bike* b)
{
    b->throttle = 0;
    b->clutch = 0;
    b->front_brake = 1;
    b->rear_brake = 1;
    b->steer = 0;
    b->sit_dab = 1;
}

// Gears count from 0, and a ratio of 0 or less means the bike lacks that gear.
static int has_gear(const Bike* b, int g) { return g >= 0 && g < BIKE_GEARS && b->def.gear_ratios[g] > 0; }

// ---------------------------------------------------------------- personality

void autopilot_set_personality(Bike* b, const char* name)
{
    for (int i = 1; i < AUTOPILOT_PERSONALITIES; i++)
        if (name && strcmp(name, autopilot_personalities[i].name) == 0) {
            b->personality = i;
            return;
        }
    // An unknown or null name falls back to 1 and not 0, because autopilot_update leaves a bike
    // with personality 0 alone.
    kesp_log("auto pilot personality '%s' not found\n", name ? name : "");
    b->personality = 1;
}

// ---------------------------------------------------------------- geometry

float autopilot_path_position(const Bike* b)
{
    int c = b->robot_path.count;
    if (c <= 0 || !b->bodies[BODY_FRAME]) return 0;
    float pos[3], fwd[3];
    body_position(b->bodies[BODY_FRAME], pos);
    body_axis(b->bodies[BODY_FRAME], 2, fwd);
    for (float& f : fwd) f = -f;
    const PathSample* pts = path_points(b);
    auto along = [&](int i) {
        float p[3], d[3];
        sample_pos(&pts[i], p);
        sub3(d, p, pos);
        return dot3(d, fwd);
    };
    int index = b->autopilot_path_index < c ? b->autopilot_path_index : c;
    // Walks backward from the point before the next one to the latest point behind the bike,
    // measured along its nose. Starting from the index instead of searching the whole path keeps
    // the robot from matching a later stretch that passes close by. If no such point is behind,
    // the position is 0.
    int i = index - 1;
    float di = 0;
    while (i >= 0 && !((di = along(i)) < 0)) i--;
    if (i < 0) return 0;
    if (i + 1 < c) {
        float dn = along(i + 1);
        if (dn > 0) return (float)(i + 1) + clampf(-di / (dn - di), 0, 1);
    }
    return (float)(i + 1);
}

// Gives the signed radius, positive to the right, of a circle that leaves the bike along its
// heading and passes a corrected target. w is the signed radius of the present turn. A target
// already on the present circle changes nothing: w = 10 with the target 2 right and 6 ahead gives
// 40 / 4 = 10 again.
float autopilot_turn_radius(const Bike* b, float w, const float target[3], const float axes[3][3])
{
    float pos[3], d[3];
    body_position(b->bodies[BODY_FRAME], pos);
    sub3(d, target, pos);
    float a = dot3(d, axes[0]);
    float bb = -dot3(d, axes[2]);
    // A target beside or behind the bike has no useful arc, so a tight fixed radius turns toward
    // its side.
    if (!(bb > 0)) return a >= 0 ? 10.0f : -10.0f;
    // The point X of the current turn's circle nearest the target; aim past
    // the target by twice its distance from that circle.
    float ex = a - w, ez = bb;
    float e = std::sqrt(ex * ex + ez * ez);
    float xa = a, xb = bb;
    if (e > 1e-6f && std::isfinite(e)) {
        float r = std::fabs(w) / e;
        xa = w + ex * r;
        xb = ez * r;
    }
    // With w = 10 and a target 10 right and 20 ahead, the nearest circle point is (10, 10), so the
    // aim moves to (10, 40) and the radius becomes 1700 / 20 = 85, which opens the turn strongly.
    float a2 = a + 2 * (a - xa), b2 = bb + 2 * (bb - xb);
    a2 = keep_magnitude(a2, 1e-6f);
    // A circle tangent to the heading through a point a to the side and b ahead has the radius (a²
    // + b²) / 2a; keep_magnitude above prevents a division by 0 for a point dead ahead.
    return (a2 * a2 + b2 * b2) / (2 * a2);
}

void autopilot_box_corners(float corners[4][3], const float centre[3], const float axes[3][3], float a, float b,
                           float c, float d)
{
    // The pairs walk around the outline, which boxes_cross depends on. The second value runs along
    // the back axis, so negative numbers lie in front of the bike.
    const float st[4][2] = {{a, b}, {a, d}, {c, d}, {c, b}};
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 3; k++) corners[i][k] = centre[k] + axes[0][k] * st[i][0] + axes[2][k] * st[i][1];
}

float autopilot_avoid_speed(Bike* b, float r, const float axes[3][3], float own_speed, float limit,
                            const Bike* other)
{
    float since_drop = (float)((race_state.tick - race_state.gate_drop_tick) * dt);
    float T = since_drop < 100 ? since_drop : 100;
    // Caution grows from 0 at 3 s after the gate drop to 1 at 5 s, holds until 20 s, then fades to
    // 0.2 at 100 s, where T stops. The pack can therefore leave the gate together before the
    // robots start to keep their distance.
    float f = clampf((T - 3) * 0.5f, 0, 1) * clampf((120 - T) * 0.01f, 0, 1);
    float own[3], pos[3], vel[3], C[3], D[3];
    body_position(b->bodies[BODY_FRAME], own);
    body_position(other->bodies[BODY_FRAME], pos);
    body_velocity(other->bodies[BODY_FRAME], vel);
    // r is signed like the turn radius, so a positive r puts the centre on the right.
    for (int i = 0; i < 3; i++) C[i] = own[i] + axes[0][i] * r;
    sub3(D, pos, C);
    // The other bike's motion around the own turn's centre.
    float dd = dot3(D, D), u[3];
    // Takes away the part of the velocity that points at or away from the turn centre. What
    // remains is progress around the same curve, and the next line counts it as 0 unless it goes
    // the robot's way.
    float along = dd > 1e-12f && std::isfinite(dd) ? dot3(vel, D) / dd : 0;
    for (int i = 0; i < 3; i++) u[i] = vel[i] - D[i] * along;
    float s = dot3(u, axes[2]) < 0 ? len3(u) : 0;
    s = finite_or(s, 0);
    float gap[3];
    sub3(gap, pos, own);
    float dist = len3(gap);
    float S = 8 * f + 12;
    if (dist < S) {
        // Within S the robot drops below the other's speed to open the gap again: at f = 1 and s =
        // 40 it wants 30, but never more than the limit it came with.
        float v = (1 - f / 4) * s;
        return v < limit ? v : limit;
    }
    if (s < limit) {
        // x is the time to slow to the other's speed at 5 per second, and y is how far the robot
        // would then overrun it, negative while a gap remains. Speeds 40 and 20 at distance 50
        // give x = 4 and y = 120 - 130 = -10.
        float x = (own_speed - s) / 5;
        float y = (-2.5f * x * x + own_speed * x) - (x * s + dist);
        if (y > -S) {
            // The limit blends toward the other's speed over 3 units of gap. With y = -10 and S =
            // 12, k is 2/3, so a limit of 45 becomes about 28.3.
            float k = clampf((y + S) / 3, 0, 1);
            limit = limit + (s - limit) * k;
            // Forgets the line ids that pick_line stored for the last four segments, once the bike
            // in front starts to hold the robot up.
            for (int& id : b->recent_line_ids) id = 0;
        }
    }
    return limit;
}

// ---------------------------------------------------------------- controls

float autopilot_launch(Bike* b, float t)
{
    // The launch is a ramp on x: the clutch is fully engaged and the rider off the seat at 0.25 s,
    // and automatic shifting returns at 0.1875 s. Until then the gear is pinned so that no shift
    // interrupts the start. A negative or NaN time counts as 0.
    float x = 4 * t;
    if (!(x >= 0)) x = 0;
    if (x >= 0.75f) {
        b->options |= OPT_AUTO_SHIFT;
    } else {
        b->options &= (unsigned char)~OPT_AUTO_SHIFT;
        b->gear = has_gear(b, 1) ? 1 : 0;
    }
    int down = crashed(b);
    b->throttle = down ? 0.0f : 1.0f;
    b->sit_dab = down ? 0.0f : clampf(1 - x, 0, 1);
    b->clutch = clampf(x, 0, 1);
    b->front_brake = 0;
    b->rear_brake = 0;
    b->steer = 0;
    return b->clutch;
}

void autopilot_speed_control(Bike* b, float v, float vt)
{
    int down = crashed(b);
    // With the rear wheel off the ground, speed control means nothing, so throttle and rear brake
    // act on the pitch through the spinning wheel instead, and v and vt are ignored.
    if (b->rear_contact.depth <= 0) {
        b->front_brake = 0;
        b->rear_brake = 0;
        b->clutch = 1;
        float w[3];
        body_angular_local(b->bodies[BODY_FRAME], w);
        float yf = (float)dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL])[1];
        float yr = (float)dBodyGetPosition(b->bodies[BODY_REAR_WHEEL])[1];
        float omega = w[0];
        // w[0] is the pitch rate, positive with the nose rising. The throttle stays shut unless
        // the nose falls faster than 45 degrees a second, or falls at all while the rear wheel is
        // the higher one; opening it then spins the wheel up and lifts the nose.
        if ((yr <= yf || omega >= 0) && omega >= -PI_F / 4) {
            b->throttle = 0;
            // Nose well up and not yet coming down quickly: stopping the rear wheel passes its
            // spin to the bike and drops the nose. The clutch is pulled so that the brake does not
            // work against the engine.
            if (yr + 1 < yf && omega >= -PI_F / 8) {
                b->clutch = 0;
                b->rear_brake = 1;
            } else {
                b->clutch = 0.125f;
            }
        } else {
            b->throttle = down ? 0.0f : 1.0f;
            b->clutch = 0.125f;
        }
        return;
    }
    // Control is proportional within 1 unit either side of the target: for vt = 30, a speed of
    // 29.25 gives throttle 0.75 and 30.4 gives both brakes at 0.4.
    if (v < vt - 1) {
        b->throttle = 1;
        b->front_brake = b->rear_brake = 0;
    } else if (v < vt) {
        b->throttle = 1 - (v - vt + 1);
        b->front_brake = b->rear_brake = 0;
    } else {
        b->throttle = 0;
        b->front_brake = b->rear_brake = clampf(v - vt, 0, 1);
    }
    if (down) b->throttle = 0;
    // Only the lowest gear slips the clutch, as no lower one is left when the revs fall. With
    // shift_down_rpm at 6000 the clutch is open at 5000 rpm, half engaged at 5500 and closed at
    // 6000.
    if (b->gear > 0) {
        b->clutch = 1;
    } else {
        float R = b->def.shift_down_rpm;
        b->clutch = clampf((bike_engine_rpm(b) - (R - 1000)) / 1000, 0, 1);
    }
}

// ---------------------------------------------------------------- normal driving


void autopilot_drive(Bike* b)
{
    const int tick = race_state.tick;
    // Returns without touching the controls, so they keep their last values for this tick. From
    // the next tick autopilot_update calls recover until advance_path has counted three reached
    // points off the 3.
    if (dt * (tick - b->autopilot_advance_tick) > 3) {
        b->autopilot_counter = 3;
        return;
    }
    const int count = b->robot_path.count;
    if (count <= 0) {
        no_path(b);
        return;
    }
    b->sit_dab = 0;
    dBodyID frame = b->bodies[BODY_FRAME];
    float pos[3], vel[3], right[3], up[3], back[3], wl[3];
    body_position(frame, pos);
    body_velocity(frame, vel);
    body_axis(frame, 0, right);
    body_axis(frame, 1, up);
    body_axis(frame, 2, back);
    body_angular_local(frame, wl);
    float roll_rate = finite_or(wl[2], 0);

    // Where the bike is on its path and how fast the path goes there.
    float p = clampf(autopilot_path_position(b), 0, (float)(count - 1));
    int k = (int)p;
    float v = finite_or(len3(vel), 0);
    // Airborne points carry their speed negated, so the magnitude is taken before interpolating.
    float sk = std::fabs(point_at(b, k)->speed);
    float s = sk + (std::fabs(point_at(b, k + 1)->speed) - sk) * (p - (float)k);

    // A jump ahead and the time to reach it.
    int j = jump_ahead(b, k);
    float t_jump = 1000000;
    if (j != NO_JUMP) {
        float d[3], pk[3];
        sample_pos(point_at(b, k), pk);
        sub3(d, pk, pos);
        // Counts a quarter second for each path step up to the jump, plus the ride to point k. Six
        // steps and 10 units at speed 20 give 1.5 + 0.5 = 2 s. The huge default makes the later
        // jump tests fail when there is none.
        t_jump = 0.25f * (float)(j - k) + len3(d) / (v > MIN_SPEED ? v : MIN_SPEED);
    }

    // Turning physics: lean, ground load and the radius now.
    float lean = finite_or(bike_lean_angle(frame), 0);
    float load = 0;
    if (b->front_contact.depth > 0) load += (float)b->front_contact.feedback.f1[1];
    if (b->rear_contact.depth > 0) load += (float)b->rear_contact.feedback.f1[1];
    float mass = b->total_mass > 0 ? b->total_mass : 1;
    float G = finite_or(load / (32 * mass), 1);
    // g stays 1 until the wheels carry more than twice the bike's weight; a load of 3 weights
    // gives g = 2, which halves both the lean rate limit and the radius for the same lean. In the
    // air the load is 0 and g is 1.
    float g = G - 1 > 1 ? G - 1 : 1;
    float rate_limit = PI_F / g;
    // A positive lean is to the left and gives a negative radius. At v = 40, g = 1 and a lean
    // tangent of -0.5 the radius is 1600 / 16 = 100 to the right.
    float r0 = -v * v / (keep_magnitude(std::tan(lean), MIN_TAN_LEAN) * g * 32);

    // Footprints: the nearest bike ahead whose ground box crosses ours.
    float axes[3][3], speed;
    velocity_axes(b, axes, &speed);
    float own_box[4][3];
    // The box reaches 4 behind and 4 plus the speed ahead, about one second of travel, so faster
    // bikes react from further away.
    autopilot_box_corners(own_box, pos, axes, -2, -4 - speed, 2, 4);
    const Bike* nearest = nullptr;
    float nearest_d2 = 0;
    for (const RiderSlot& slot : rider_slots) {
        const Bike* o = slot.bike;
        if (!o || o == b || !o->bodies[BODY_FRAME]) continue;
        float opos[3], d[3];
        body_position(o->bodies[BODY_FRAME], opos);
        sub3(d, opos, pos);
        float d2 = dot3(d, d);
        float oaxes[3][3], ospeed;
        velocity_axes(o, oaxes, &ospeed);
        float reach = 12 + speed + ospeed;  // both boxes fit in circles of 6 + speed
        // Cheap rejection by distance before the sixteen edge tests of boxes_cross.
        if (!(d2 < reach * reach)) continue;
        if (nearest && !(d2 < nearest_d2)) continue;
        float mean[3];
        // The other bike must lie ahead along the sum of both headings. For bikes that run side by
        // side this picks one as the follower, so they do not both brake for each other.
        for (int i = 0; i < 3; i++) mean[i] = -axes[2][i] - oaxes[2][i];
        if (!(dot3(d, mean) > 0)) continue;
        float obox[4][3];
        autopilot_box_corners(obox, opos, oaxes, -2, -4 - ospeed, 2, 4);
        if (!boxes_cross(own_box, obox)) continue;
        nearest = o;
        nearest_d2 = d2;
    }
    if (nearest) s = autopilot_avoid_speed(b, r0, axes, v, s, nearest);

    // The steering target.
    float target[3];
    float h = 1;
    // Until the first gate the robot aims four points ahead with full gain, without the
    // straightness and jump logic below.
    if (b->gates_passed < 1) {
        path_point_at(b, p + 4, target);
    } else {
        // Counts how many of the next six points stay in a narrow cone ahead, 1 sideways for 8
        // forward. The count measures how straight the path is.
        int n = 0;
        int end = k + 7 < count ? k + 7 : count;
        for (int i = k + 1; i < end; i++) {
            float q[3], d[3];
            sample_pos(point_at(b, i), q);
            sub3(d, q, pos);
            float fwd = -dot3(d, axes[2]), lat = dot3(d, axes[0]);
            if (!(fwd > 0 && std::fabs(lat) <= fwd / 8)) break;
            n++;
        }
        // Up to 3 points in the cone keep h at 1; all six give 14 / 17, or 0.82, which softens
        // steering on a straight.
        h = clampf((20 - (float)n) / 17, 0, 1);
        if (t_jump >= 2) {
            path_point_at(b, p + (n > 4 && std::fabs(lean) < PI_F / 8 ? 3 : 2), target);
        } else {
            // Reached only when a jump exists, so j is a valid index here. Between 2 s and 1.5 s
            // before the jump the target shifts from the path point to the bike's own position
            // plus the step from j to j + 3. The robot then takes off parallel to the path instead
            // of still cutting across to it.
            float m = clampf((2 - t_jump) * 2, 0, 1);
            const PathSample* pk3 = point_at(b, k + 3);
            const PathSample* pj = point_at(b, j);
            const PathSample* pj3 = point_at(b, j + 3);
            target[0] = pk3->x + m * (pj3->x + pos[0] - pj->x - pk3->x);
            target[1] = pk3->y + m * (pj3->y + pos[1] - pj->y - pk3->y);
            target[2] = pk3->z + m * (pj3->z + pos[2] - pj->z - pk3->z);
        }
    }
    float gain = 4 * h;
    rate_limit *= h;

    // The desired lean for the arc to the target, limited by the grip of the
    // ground ahead.
    float r1 = finite_or(autopilot_turn_radius(b, r0, target, axes), 1e6f);
    // This is the lean that balances the sideways pull of the arc; the minus sign leans the bike
    // into a right turn when the radius is positive.
    float want = std::atan2(-v * v / keep_magnitude(r1, MIN_OFFSET), 32 * g);
    int limited = 0;
    const Terrain* terrain = terrain_current;
    if (terrain && terrain->heights) {
        auto limit_at = [&](float x, float z) {
            float nrm[3];
            terrain_normal_at(terrain, x, z, nrm);
            // slope is the sideways tilt of the ground as seen from the leaning bike. On flat
            // ground it equals the lean, so lean - slope is 0 and the allowed range is the
            // friction angle either way, 45 degrees for a friction of 1. The angle is capped at
            // 67.5 degrees.
            float slope = std::atan2(dot3(nrm, right), dot3(nrm, up));
            float mu = terrain->friction_mu[terrain_tile_at(terrain, x, z)][0];
            float mu_a = clampf(std::atan(mu), 0, 1.1780972f);
            float lo = lean - slope - mu_a, hi = lean - slope + mu_a;
            // A range that is not finite is skipped, so a bad terrain value cannot spoil the
            // wanted lean.
            if (!std::isfinite(lo) || !std::isfinite(hi)) return;
            if (want < lo) {
                want = lo;
                limited = 1;
            } else if (want > hi) {
                want = hi;
                limited = 1;
            }
        };
        // Each sample can only pull the lean back into its own range, and the spot the front wheel
        // reaches in a quarter second comes last, so it has the final word.
        for (int i = k; i <= k + 4; i++) {
            const PathSample* q = point_at(b, i);
            limit_at(q->x, q->z);
        }
        float fw[3], fv[3];
        body_position(b->bodies[BODY_FRONT_WHEEL], fw);
        body_velocity(b->bodies[BODY_FRONT_WHEEL], fv);
        limit_at(fw[0] + fv[0] * 0.25f, fw[2] + fv[2] * 0.25f);
    }
    if (limited) {
        // Solves the lean formula for speed: a lean of 45 degrees with g = 1 on a radius of 50
        // allows the root of 1600, which is 40. The tick stored below makes the throttle limit at
        // the end let go quickly.
        float grip = std::tan(std::fabs(want)) * g * std::fabs(r1) * 32;
        float vmax = grip > 0 && std::isfinite(grip) ? std::sqrt(grip) : 0;
        if (vmax < s) s = vmax;
        b->autopilot_event_tick = tick;
    }

    // Throttle factor against front-wheel slip; no lean at walking pace.
    float front_slip = b->front_contact.depth > 0 ? len3(b->front_contact.point_velocity) : 0;
    front_slip = finite_or(front_slip, 0);
    // Front slip of 4 leaves 0.75 of the throttle, and 16 or more shuts it.
    float ft = clampf((16 - front_slip) / 16, 0, 1);
    if (v < 7.5f) {
        want = 0;
        ft = 1;
    } else if (v < 10) {
        // Lean and slip control fade in from 7.5 to 10, so there is no jolt at a threshold; at
        // 8.75 half of each applies.
        float blend = (v - 7.5f) * 0.4f;
        want *= blend;
        ft = 1 + (ft - 1) * blend;
    }

    // Approaching a jump: full throttle, at least the recorded speed, less lean.
    if (t_jump < 3) {
        // e grows from 0 at 3 s before the jump to 1 at 1 s. At 1 the speed is the present one or
        // sk + 2, whichever is greater, which replaces the cuts made earlier for other bikes and
        // for grip; the lean is then held within 11.25 degrees.
        float e = clampf((3 - t_jump) / 2, 0, 1);
        ft += (1 - ft) * e;
        float vk = sk + 2;
        s += ((v > vk ? v : vk) - s) * e;
        float lim = PI_F / 2 - 1.3744469f * e;
        want = clampf(want, -lim, lim);
        rate_limit += (PI_F / 8 - rate_limit) * clampf((3 - t_jump) / 3, 0, 1);
    }

    // Lean rate toward the desired lean, then the steer that makes it.
    float w = (want - lean) * gain;
    // Standing the bike up may go twice as fast as leaning it further over.
    if ((lean >= 0 && w < 0) || (lean < 0 && w >= 0)) rate_limit *= 2;
    w = clampf(w, -rate_limit, rate_limit);
    // Leaves a dead band: when the roll rate is within 0.125 of w the two cancel and the steer is
    // 0. Outside it the error shrinks by 0.125, so w = 0.5 at roll rate 0 gives (0 - 0.375) * 4 =
    // -1.5, clamped to -1.
    float c = clampf(w - roll_rate, -0.125f, 0.125f);
    float servo = finite_or(bike_steer_servo(b, bike_slip_angle(b)), 0);
    float steer = servo;
    if (b->front_contact.depth > 0) {
        // Steering for lean needs a gripping front wheel, so as slip grows to 4 the command fades
        // to the servo, which also has sole charge while the wheel is in the air.
        float ks = clampf((4 - front_slip) / 4, 0, 1);
        steer = servo + ((roll_rate - (w - c)) * 4 - servo) * ks;
    }
    b->steer = clampf(steer, -1, 1);

    // Must come before the rate limit, which scales and smooths the throttle that this call
    // writes.
    autopilot_speed_control(b, v, s);

    // Throttle rate limit: slow to rise after the grip lowered the speed,
    // slow to fall otherwise.
    float t = ft * b->throttle;
    // Despite its name the field holds the throttle of the last driven tick. With steps of 1/32,
    // going from full to shut, or back after a grip limit, takes 32 ticks.
    float prev = finite_or(b->autopilot_timer, 0);
    if ((tick - b->autopilot_event_tick) * dt < 0.125)
        t = clampf(t, 0, prev + 1.0f / 32);
    else
        t = clampf(t, prev - 1.0f / 32, 1);
    if (crashed(b)) t = 0;
    t = clampf(t, 0, 1);
    b->throttle = t;
    b->autopilot_timer = t;
}

// ---------------------------------------------------------------- recovery

static void recover(Bike* b)
{
    const int tick = race_state.tick;
    const int count = b->robot_path.count;
    // After 40 s without progress the robot tries another path point, picked by the tick: tick
    // 12345 on 100 points gives 45. The caller has checked that the path is not empty, which the
    // remainder needs. Resetting the advance tick starts the stages again with riding.
    if (dt * (tick - b->autopilot_advance_tick) > 40) {
        b->autopilot_counter = 3;
        b->autopilot_path_index = (int)((unsigned)tick % (unsigned)count);
        b->autopilot_advance_tick = tick;
    }
    float P[3];
    sample_pos(point_at(b, b->autopilot_path_index), P);
    int k = (int)clampf(autopilot_path_position(b), 0, (float)(count - 1));
    int j = jump_ahead(b, k);
    dBodyID frame = b->bodies[BODY_FRAME];
    int down = crashed(b);

    // For the first 19 s of no progress the robot tries to ride to the point by itself; the forces
    // further down take over after that.
    if (dt * (tick - b->autopilot_advance_tick) <= 19) {
        float pos[3], vel[3], right[3], back[3], wl[3], d[3];
        body_position(frame, pos);
        body_velocity(frame, vel);
        body_axis(frame, 0, right);
        body_axis(frame, 2, back);
        body_angular_local(frame, wl);
        float v = finite_or(len3(vel), 0);
        float lean = finite_or(bike_lean_angle(frame), 0);
        float L;
        b->sit_dab = 0;
        if (v < 10) {
            b->sit_dab = 1;
            L = 1.0f / 6;
        } else if (v < 20) {
            // The lean limit rises from 1/6 at speed 10 to 1/2 at 20, meeting the fixed values at
            // both ends; at 15 it is 1/3.
            L = ((v - 10) * 0.1f * 2 / 3 + 1.0f / 3) * 0.5f;
        } else {
            L = 0.5f;
        }
        sub3(d, P, pos);
        float x = dot3(d, right), z = dot3(d, back);
        float want;
        // z is negative in front, so a point 4 right and 20 ahead asks for a lean of -0.1. A point
        // more than 45 degrees off the nose, or behind, gets the full lean toward its side.
        if (std::fabs(x) <= -z)
            want = clampf(0.5f * x / keep_magnitude(z, MIN_OFFSET), -L, L);
        else
            want = x >= 0 ? -L : L;
        // Winds the counter back up while the point is more than about 14 degrees off the nose or
        // a jump starts within 8 points, so normal driving cannot resume badly aligned or just
        // before a take-off.
        if (-z < 4 * std::fabs(x) || (j != NO_JUMP && j >= k && j <= k + 8)) b->autopilot_counter = 3;
        b->steer = clampf(2 * (finite_or(wl[2], 0) - clampf(4 * (want - lean), -4, 4)), -1, 1);
        // A slow bike that is already leaning aims for 5 instead of 15, so it is not given a burst
        // of throttle while tipped over.
        float target = v < 10 && std::fabs(lean) > 1.0f / 6 ? 5.0f : 15.0f;
        autopilot_speed_control(b, v, target);
        return;
    }

    // Long stuck: pulled toward the path and half lifted.
    dBodyID wheel = b->bodies[BODY_FRONT_WHEEL];
    float fw[3], d[3], tv[3] = {0, 0, 0};
    body_position(wheel, fw);
    sub3(d, P, fw);
    float len = len3(d);
    // Turns the offset into a velocity of length 5 toward the point; when the wheel is already
    // there the wish stays 0 and nothing is divided by 0.
    if (len > 1e-6f && std::isfinite(len))
        for (int i = 0; i < 3; i++) tv[i] = d[i] * (5 / len);
    autopilot_assist_force(wheel, 2000, tv);
    float lift = finite_or(16 * b->total_mass, 0);
    // ODE clears added forces after each step, so the lift must be applied again on each tick of
    // this stage.
    dBodyAddForce(frame, 0, lift, 0);
    float angle = finite_or(bike_steering_angle(b), 0);
    float rate = finite_or((float)dJointGetHingeAngleRate(b->joints[JOINT_STEERING]), 0);
    // Brings the bars back to centre, with the rate term damping the swing.
    b->steer = clampf(-(angle + rate) * 0.25f, -1, 1);
    b->sit_dab = down ? 0.0f : 1.0f;
    b->clutch = 0;
    b->throttle = 0;
    b->front_brake = 0;
    b->rear_brake = 0;
}

// ---------------------------------------------------------------- line pick

// Removes the first n points of the path.
static void path_drop_front(Bike* b, int n)
{
    DynArray* a = &b->robot_path;
    if (n <= 0) return;
    if (n > a->count) n = a->count;
    // The two ranges can overlap, which memmove allows. The caller must lower autopilot_path_index
    // by the same n, or it would point at the wrong sample.
    memmove(a->items, (char*)a->items + (size_t)n * sizeof(PathSample), (size_t)(a->count - n) * sizeof(PathSample));
    a->count -= n;
}

// Appends a line's samples and bends the old points before them into a
// smooth join.
static void path_append_line(Bike* b, const AutopilotLine* line, const float pos[3], const float fwd[3])
{
    DynArray* a = &b->robot_path;
    // An empty path gets five copies of the first sample as raw material, which the join below
    // spreads between the bike and the start of the line.
    if (a->count == 0)
        for (int i = 0; i < 5; i++)
            if (!dyn_append(a, &line->samples[0])) return;
    int N = a->count;
    for (int i = 0; i < line->sample_count; i++)
        if (!dyn_append(a, &line->samples[i])) break;
    if (a->count <= N) return;
    PathSample* pts = path_points(b);
    // Bends at most the last five old points and none before the one the robot is heading for, so
    // the curve does not start behind its progress.
    int start = N - 5 > b->autopilot_path_index ? N - 5 : b->autopilot_path_index;
    if (start < 0) start = 0;
    if (start >= N) return;
    // Airborne points at either end leave the path as recorded, since the arc of a jump cannot be
    // reshaped.
    if (!(pts[start].speed >= 0 && pts[N].speed >= 0)) return;
    float span = (float)(N - start);
    float p0[3], m0[3], p1[3], m1[3];
    if (start == 0) {
        // With no earlier path to follow, the curve leaves from the bike itself along its nose, at
        // 7.5 units per point. The slopes are multiplied by span because u covers span points
        // while running from 0 to 1.
        for (int i = 0; i < 3; i++) {
            p0[i] = pos[i];
            m0[i] = fwd[i] * 7.5f * span;
        }
    } else {
        float prev[3];
        sample_pos(&pts[start], p0);
        sample_pos(&pts[start - 1], prev);
        for (int i = 0; i < 3; i++) m0[i] = (p0[i] - prev[i]) * span;
    }
    sample_pos(&pts[N], p1);
    float next[3];
    sample_pos(&pts[N + 1 < a->count ? N + 1 : N], next);
    for (int i = 0; i < 3; i++) m1[i] = (next[i] - p1[i]) * span;
    float s0 = pts[start].speed, s1 = pts[N].speed;
    float l0 = pts[start].lean, l1 = pts[N].lean;
    for (int jj = start + 1; jj < N; jj++) {
        float u = (float)(jj - start) / span;
        float u2 = u * u, u3 = u2 * u;
        // Cubic Hermite weights, which meet both end points and both directions. At u = 0.2 the
        // start weighs 0.896 and the end 0.104.
        float h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
        PathSample* q = &pts[jj];
        float c[3];
        for (int i = 0; i < 3; i++) c[i] = h00 * p0[i] + h10 * m0[i] + h01 * p1[i] + h11 * m1[i];
        q->x = c[0];
        q->y = c[1];
        q->z = c[2];
        float sl = s0 + (s1 - s0) * u;
        // Blending can only lower a speed. Both end speeds are at least 0, so an airborne point
        // keeps its negative mark.
        if (sl < q->speed) q->speed = sl;
        q->lean = l0 + (l1 - l0) * u;
    }
}

static int row_has_samples(const AutopilotLine* row)
{
    for (int i = 0; i < LINES_PER_SEGMENT; i++)
        if (row[i].sample_count > 0 && row[i].samples) return 1;
    return 0;
}

// The line mode: the leading mode once the robot leads by more than its gap.
static int pick_mode(const Bike* b)
{
    const AutopilotPersonality& pers = personality_of(b);
    int gap = 0;
    if (race_state.order_count >= 2 && race_state.order[0].slot >= 0 && race_state.order[0].slot < RACE_SLOTS &&
        rider_slots[race_state.order[0].slot].bike == b) {
        int s2 = race_state.order[1].slot;
        const Bike* second = s2 >= 0 && s2 < RACE_SLOTS ? rider_slots[s2].bike : nullptr;
        if (second) {
            // The lead is measured at the last gate the second rider passed, as the difference
            // between both riders' ticks there. Without a tick for either of them, or when the
            // robot is not first, the gap stays 0 and the normal mode applies.
            int e = second->gates_passed - 1;
            int mine = bike_get_gate_tick(b, e), theirs = bike_get_gate_tick(second, e);
            if (mine > 0 && theirs > 0 && theirs > mine) gap = theirs - mine;
        }
    }
    return gap * dt <= pers.gap ? pers.line_mode : pers.leading_line_mode;
}

static void pick_line(Bike* b, int row_index, AutopilotLine* row)
{
    const int tick = race_state.tick;
    int mode = pick_mode(b);

    // Weights: each line's cheapest chain over the next 8 segments.
    static long long cost[LINES_PER_SEGMENT][LINES_PER_SEGMENT];
    lines_chain_search(b->autopilot_segment, 8, mode, cost, nullptr);
    long long m[LINES_PER_SEGMENT], M = 0;
    for (int l = 0; l < LINES_PER_SEGMENT; l++) {
        m[l] = cost[l][0];
        for (int n = 1; n < LINES_PER_SEGMENT; n++)
            if (cost[l][n] < m[l]) m[l] = cost[l][n];
        if (l == 0 || m[l] < M) M = m[l];
    }
    float weight[LINES_PER_SEGMENT];
    // The cheapest line weighs 1 and the others in proportion: costs of 200 and 400 give 1 and
    // 0.5. A cost below 1 also counts as 1, which avoids a division by 0.
    for (int l = 0; l < LINES_PER_SEGMENT; l++) weight[l] = m[l] < 1 ? 1.0f : (float)((double)M / (double)m[l]);
    if (mode < LINE_CHAIN_MODES && line_chains) {
        int id = line_chains[mode * line_table_rows() + row_index];
        // From 40 s to 60 s of race time the line stored in the chain table gains preference until
        // it weighs as much as the best. At 50 s a weight of 0.5 becomes 0.75. An id of 0 means no
        // stored line.
        float take = clampf((race_time() - 40) * 0.05f, 0, 1);
        for (int l = 0; l < LINES_PER_SEGMENT && id != 0; l++)
            if (row[l].id == id) weight[l] += (1 - weight[l]) * take;
    }
    // In the first row the differences shrink to a fifth, 0.5 becoming 0.9, so the distance to the
    // line decides more at the start.
    if (row_index == 0)
        for (float& w : weight) w = 0.2f * w + 0.8f;

    // Match: how well each line joins the path so far.
    dBodyID frame = b->bodies[BODY_FRAME];
    float pos[3], fwd[3];
    body_position(frame, pos);
    body_axis(frame, 2, fwd);
    for (float& f : fwd) f = -f;
    const int count = b->robot_path.count;
    float centre[3] = {0, 0, 0}, rho = 0, v_end = 0;
    if (count >= 3) {
        const PathSample* pts = path_points(b);
        // The last three points define the circle the path is following; a line that carries on
        // along this circle joins without a kink.
        lines_circle_centre(&pts[count - 3], &pts[count - 2], &pts[count - 1], centre);
        float dx = pts[count - 1].x - centre[0], dz = pts[count - 1].z - centre[2];
        rho = std::sqrt(dx * dx + dz * dz);
        v_end = std::fabs(pts[count - 1].speed);
    }
    auto xz_dist = [&](const PathSample* s) {
        float dx = s->x - centre[0], dz = s->z - centre[2];
        return std::sqrt(dx * dx + dz * dz);
    };
    int best = 0;
    float best_score = 0, best_match = 0;
    for (int l = 0; l < LINES_PER_SEGMENT; l++) {
        const AutopilotLine* line = &row[l];
        // A line without samples has nothing to drive and is never chosen.
        if (line->sample_count <= 0 || !line->samples) continue;
        float match = 0;
        if (count < 3) {
            float p[3], d[3];
            sample_pos(&line->samples[0], p);
            sub3(d, p, pos);
            // With too little path to judge a curve, nearness decides: full marks within 4 units
            // and none from 100. At 52 units q is 0.5 and the match 10 * 0.125 = 1.25.
            float q = clampf((100 - len3(d)) / 96, 0, 1);
            match = 10 * q * q * q;
        } else if (line->sample_count >= 2) {
            float d0 = xz_dist(&line->samples[0]), d1 = xz_dist(&line->samples[1]);
            // A line may start up to 10 slower than the path ends without loss, and scores 0 at 15
            // slower. bb wants its first sample on the circle, within 1.5, and c wants its second
            // to stay at the same radius, within 1. The cube punishes a poor fit sharply.
            float a = clampf((std::fabs(line->samples[0].speed) + 15 - v_end) / 5, 0, 1);
            float bb = clampf((5 - std::fabs(rho - d0)) / 3.5f, 0, 1);
            float c = clampf((3 - std::fabs(d1 - d0)) / 2, 0, 1);
            float bc = bb * c;
            match = a * bc * bc * bc;
        }
        // A line picked just now has no weight and regains it over 3 s. The tick is kept in the
        // line table, not in the bike, so one robot's pick also pushes the others onto different
        // lines.
        float recency = clampf((float)((double)(tick - line->last_picked_tick) * dt / 3), 0, 1);
        float score = finite_or(weight[l] * recency + match, 0);
        if (score > best_score) {
            best = l;
            best_score = score;
            best_match = match;
        }
    }
    AutopilotLine* picked = &row[best];
    if (game_options.debug)
        kesp_log("auto pilot: picking %d score = %f match = %f last_picked = %f\n", best, best_score, best_match,
                 (double)(tick - picked->last_picked_tick) * dt);

    // The picked line and the lines ending where it ends rest for a while.
    int first = b->autopilot_segment == 0;
    int has = picked->sample_count > 0 && picked->samples;
    picked->last_picked_tick = tick;
    if (has) {
        const PathSample* e = &picked->samples[picked->sample_count - 1];
        for (int l = 0; l < LINES_PER_SEGMENT; l++) {
            const AutopilotLine* o = &row[l];
            if (o->sample_count <= 0 || !o->samples) continue;
            const PathSample* oe = &o->samples[o->sample_count - 1];
            float dx = oe->x - e->x, dy = oe->y - e->y, dz = oe->z - e->z;
            // Lines that end within 3 units of the picked one lead to the same place, so they rest
            // as well.
            if (dx * dx + dy * dy + dz * dz < 9) row[l].last_picked_tick = tick;
        }
    }
    // Leaves before the segment advances, so the same segment is tried again on a later tick.
    if (!has) return;
    // The & 3 makes a ring of the last four picks.
    b->recent_line_ids[b->autopilot_segment & 3] = picked->id;
    b->autopilot_segment++;
    // Keeps 30 points behind the robot and drops the rest, which stops the path from growing lap
    // after lap. This must precede the append, which uses the new index.
    if (b->autopilot_path_index > 30) {
        path_drop_front(b, b->autopilot_path_index - 30);
        b->autopilot_path_index = 30;
    }
    path_append_line(b, picked, pos, fwd);

    // The first target is the first point more than 10 units from the start of the path, so the
    // robot does not aim at points beneath it. Setting the advance tick to 30 s keeps the wait at
    // the gate from counting as being stuck.
    if (first) {
        const PathSample* pts = path_points(b);
        int n = b->robot_path.count, i = 0;
        while (i < n) {
            float dx = pts[i].x - pts[0].x, dy = pts[i].y - pts[0].y, dz = pts[i].z - pts[0].z;
            if (dx * dx + dy * dy + dz * dz > 100) break;
            i++;
        }
        b->autopilot_path_index = i < n ? i : n - 1;
        b->autopilot_advance_tick = (int)(30 / dt);
    }
}

// ---------------------------------------------------------------- the tick

// The start-gate hold: seated, brakes on, clutch in, second gear.
static void hold(Bike* b, float throttle)
{
    int down = crashed(b);
    b->sit_dab = down ? 0.0f : 1.0f;
    b->options &= (unsigned char)~OPT_AUTO_SHIFT;
    b->clutch = 0;
    b->front_brake = 1;
    b->rear_brake = 1;
    b->steer = 0;
    b->gear = has_gear(b, 1) ? 1 : 0;
    b->throttle = down ? 0.0f : throttle;
}

// The start phase; 1 while it holds the controls, 0 once normal driving takes over.
static int start_phase(Bike* b)
{
    // launch_time holds the whole state of this phase: 0 is not yet set, a negative value is a
    // throttle blip that ends at its magnitude, and a positive one is the moment the present wait
    // ends.
    float now = race_time();
    float drop = (float)(race_state.gate_drop_tick * dt);
    if (!(now < drop + 5)) return 0;
    float r = (float)(rng_next() & 0x7fffffffu) * (1.0f / 2147483648.0f);
    if (b->launch_time == 0) b->launch_time = r * 2;
    if (now < 5) {
        // Revving in blips before the riders settle.
        if (b->launch_time < 0) {
            hold(b, 1);
            // After a blip the throttle rests for 2 to 2.5 s, cut short at 5 s; the next blip then
            // lasts 0.25 to 0.75 s. A first value of 1.2 therefore means quiet until 1.2 s.
            if (now > -b->launch_time) b->launch_time = std::fmin(now + 2 + 0.5f * r, 5.0f);
        } else {
            hold(b, 0);
            if (now > b->launch_time) b->launch_time = -(now + 0.25f + 0.5f * r);
        }
        return 1;
    }
    // Catches any value left from the blips, negative ones included, and sets the moment between
    // 5.125 and 5.5 s when the robot goes to full throttle.
    if (b->launch_time <= 5) b->launch_time = 5.125f + 0.375f * r;
    // True only until the gate has dropped and the delay has been drawn; the new value is no
    // longer before the drop, so the draw does not repeat on later ticks.
    if (b->launch_time < drop) {
        if (now < b->launch_time) {
            hold(b, 0);
            return 1;
        }
        const AutopilotPersonality& pers = personality_of(b);
        b->launch_time = drop + pers.launch_delay_min + (pers.launch_delay_max - pers.launch_delay_min) * r;
    }
    // Full throttle with the clutch in and brakes on, first waiting for the gate and then for the
    // reaction delay.
    if (now < b->launch_time) {
        hold(b, 1);
        return 1;
    }
    if (now < b->launch_time + 2) {
        autopilot_launch(b, now - b->launch_time);
        return 1;
    }
    return 0;
}

// Path advance: the next point is reached once it lies within R in x-z.
static void advance_path(Bike* b)
{
    int count = b->robot_path.count;
    int i = b->autopilot_path_index;
    if (i < 0 || i >= count) return;
    dBodyID frame = b->bodies[BODY_FRAME];
    float pos[3], back[3];
    body_position(frame, pos);
    body_axis(frame, 2, back);
    const PathSample* P = &path_points(b)[i];
    // Points count from 60 units away in normal driving, but only from 30 just after recovery
    // starts or restarts, so the robot has to get properly near one first.
    float R = b->autopilot_counter == 3 ? 30.0f : 60.0f;
    float dx = P->x - pos[0], dz = P->z - pos[2];
    float d2 = dx * dx + dz * dz;
    if (!(d2 < R * R)) return;
    if (d2 > 16 && i > 0) {
        // Not a point the bike would have to turn back for.
        const PathSample* Q = &path_points(b)[i - 1];
        float sx = P->x - Q->x, sz = P->z - Q->z;
        // Beyond 4 units a point is refused when the path arrives there against the bike's
        // heading. Steps of 1 unit or less, such as the copies in a new path, give no reliable
        // direction and are not tested.
        if (sx * sx + sz * sz > 1 && sx * back[0] + sz * back[2] > 0) return;
    }
    b->autopilot_advance_tick = race_state.tick;
    // Passing the last point empties the path, and the top-up in autopilot_update can then build a
    // new one from the bike's position.
    if (++b->autopilot_path_index >= count) {
        b->robot_path.count = 0;
        b->autopilot_path_index = 0;
    }
    if (b->autopilot_counter > 0) b->autopilot_counter--;
}

void autopilot_update(Bike* b)
{
    if (b->personality == 0) return;
    // Set before the start phase, because hold and autopilot_launch clear automatic shifting again
    // while they pin the gear.
    b->options |= ROBOT_OPTIONS;
    advance_path(b);

    // Tops the path up when ten or fewer points remain, which includes an empty path. A finished
    // robot gets no more lines, so it rides out what it has and then stops in no_path.
    if (b->autopilot_path_index >= b->robot_path.count - 10 && line_table && !b->finished) {
        int row_index = lines_row_of_segment(b->autopilot_segment);
        AutopilotLine* row = lines_row(row_index);
        if (row && row_has_samples(row)) pick_line(b, row_index, row);
    }

    if (b->autopilot_path_index < 0 || b->autopilot_path_index >= b->robot_path.count) {
        no_path(b);
        return;
    }
    if (!start_phase(b)) {
        if (b->autopilot_counter == 0)
            autopilot_drive(b);
        else
            recover(b);
    }
    // Comes last so that it covers the start phase, driving and recovery alike.
    sanitize_controls(b);
}
