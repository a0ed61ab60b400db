// Bike drawing and the rider pose.  The rider is one rigid body in the
// simulation; here its limbs are put back by two-bone inverse kinematics
// between that body and the grips and pegs, the skeleton goes to the skinned
// body model, and every part model is drawn on its body, then again for the
// shiny parts.
//
// The pose functions work from a rider frame handed in explicitly: drawing
// leans the rider back when he sits up on the bars, and that leaned pose lives
// only in locals here.  Setting it on the body and putting it back would not
// give the body its old bits (ODE keeps a quaternion), and the race would then
// depend on how many frames were drawn.
#include "racing/bike/bike_draw.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstring>

#include "base/gl/glcaps.h"
#include "base/gl/shader.h"
#include "base/model/model.h"
#include "base/util/util.h"
#include "frontend/game.h"
#include "frontend/scene.h"
#include "racing/bike/bike.h"
#include "racing/bike/bike_dynamics.h"
#include "racing/robot/lines.h"
#include "track/objects/lighting.h"
#include "track/terrain/terrain.h"

namespace {

// ---------------------------------------------------------------- vectors

struct V3 {
    float x, y, z;
};

// Reads three floats, so the pointer must lead to at least that many.
V3 v3(const float* p) { return V3{p[0], p[1], p[2]}; }
V3 operator+(V3 a, V3 b) { return V3{a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return V3{a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float s) { return V3{a.x * s, a.y * s, a.z * s}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return V3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(V3 a) { return std::sqrt(dot(a, a)); }
// Unit length; a zero (or not finite) vector stays zero rather than NaN.
V3 unit(V3 a)
{
    float l = length(a);
    // A NaN length fails the first test and an infinite one the second. Callers can therefore
    // treat a zero result as "no direction", as pose_head does with its side vector.
    return l > 0 && std::isfinite(l) ? a * (1 / l) : V3{0, 0, 0};
}
void put(float* out, V3 a)
{
    out[0] = a.x;
    out[1] = a.y;
    out[2] = a.z;
}

// ---------------------------------------------------------------- body frames

// A body's pose as the pose functions read it: position, the rotation as
// ODE keeps it (rows of four) and the linear velocity.
struct Frame {
    // Kept in ODE's own number type so that nothing is rounded before the final conversion to
    // float in point and direction.
    dReal pos[3];
    dReal rot[12];
    dReal vel[3];
};

Frame frame_of(dBodyID body)
{
    // The data is copied, so changing a Frame cannot disturb the simulation. The body must not be
    // null.
    Frame f;
    memcpy(f.pos, dBodyGetPosition(body), sizeof f.pos);
    memcpy(f.rot, dBodyGetRotation(body), sizeof f.rot);
    memcpy(f.vel, dBodyGetLinearVel(body), sizeof f.vel);
    return f;
}

// A point given in the body's frame, in world coordinates.
V3 point(const Frame& f, float x, float y, float z)
{
    // The fourth number of each ODE row is padding, which is why indices 3, 7 and 11 are not used.
    const dReal* r = f.rot;
    return V3{(float)(f.pos[0] + r[0] * x + r[1] * y + r[2] * z), (float)(f.pos[1] + r[4] * x + r[5] * y + r[6] * z),
              (float)(f.pos[2] + r[8] * x + r[9] * y + r[10] * z)};
}
V3 point(const Frame& f, const float* p) { return point(f, p[0], p[1], p[2]); }
// A direction given in the body's frame, in world coordinates.
V3 direction(const Frame& f, float x, float y, float z)
{
    // The same product as in point but without the position, since a direction does not move with
    // the body.
    const dReal* r = f.rot;
    return V3{(float)(r[0] * x + r[1] * y + r[2] * z), (float)(r[4] * x + r[5] * y + r[6] * z),
              (float)(r[8] * x + r[9] * y + r[10] * z)};
}
// Column i of the rotation, which is the body's own axis i seen in world coordinates. Axis 2
// points to the rear of the bike, so forward is its negative.
V3 axis(const Frame& f, int i) { return V3{(float)f.rot[i], (float)f.rot[4 + i], (float)f.rot[8 + i]}; }

bool finite_body(dBodyID body)
{
    // The rotation matrix is not tested itself: ODE derives it from the quaternion, which is
    // tested below.
    if (!body) return false;
    const dReal* p = dBodyGetPosition(body);
    const dReal* q = dBodyGetQuaternion(body);
    const dReal* v = dBodyGetLinearVel(body);
    const dReal* w = dBodyGetAngularVel(body);
    for (int i = 0; i < 3; i++)
        if (!std::isfinite(p[i]) || !std::isfinite(v[i]) || !std::isfinite(w[i])) return false;
    for (int i = 0; i < 4; i++)
        if (!std::isfinite(q[i])) return false;
    return true;
}

// Ground height for a dabbing foot: no terrain or no sensible point gives 0,
// so that nothing unfinite goes into the height field's cell lookup.
float ground_height(float x, float z)
{
    if (!terrain_current || !std::isfinite(x) || !std::isfinite(z)) return 0;
    return terrain_height_at(terrain_current, x, z);
}

void set_frame(float* out, V3 r0, V3 r1, V3 r2)
{
    // Stores the three axes as rows. The head and body rotations elsewhere keep their axes in
    // columns, so the two layouts must not be mixed.
    put(out, r0);
    put(out + 3, r1);
    put(out + 6, r2);
}

// ---------------------------------------------------------------- the pose

void ik(V3* joint, V3 root, float l1, V3 target, float l2, V3 pole)
{
    float r[3], t[3], q[3], j[3];
    put(r, root);
    put(t, target);
    put(q, pole);
    two_bone_ik(j, r, l1, t, l2, q);
    *joint = v3(j);
}

// Aims the head from the rider's motion: it builds a look direction, limits it to what the neck
// can reach and makes a rotation from it. The vectors w, L and F2 point out of the back of the
// head, opposite to the gaze, because forward is minus z.
void pose_head(const Bike* b, const Frame& rider, float position[3], float rotation[9])
{
    put(position, point(rider, b->def.head_point));
    V3 Z = axis(rider, 2), Y = axis(rider, 1);
    V3 v{(float)rider.vel[0], (float)rider.vel[1], (float)rider.vel[2]};
    float vz = dot(v, Z);
    // Drops the part of the velocity that goes backward, so a bike rolling back does not turn the
    // head round.
    if (vz >= 0) v = v - Z * vz;
    V3 w = Z - v;
    float w2 = dot(w, w);
    // Below a length of 32 the look is eased from the rider's own axis toward the direction of
    // travel, so small velocities do not swing the head about. At standstill w equals Z. The y
    // part is left out because it is computed afresh below.
    if (w2 < 1024) {
        float t = std::sqrt(w2) / 32;
        w.x = Z.x + (w.x - Z.x) * t;
        w.z = Z.z + (w.z - Z.z) * t;
    }
    float hl = std::sqrt(w.x * w.x + w.z * w.z);
    // Sets how far down the gaze goes. The slope y / hl is about 0.59 at hl = 1, 0.425 at 30 and
    // 0.25 from 60 on, so the rider looks further ahead as he goes faster. The fmax stops the
    // first term from turning negative past 60.
    float y = std::fmax(hl * (60 - hl) * 0.0058333334f, 0.0f) + 0.25f * hl;
    V3 L = unit(V3{w.x, y, w.z});

    // The factor is 1 / sqrt(1.5 * 1.5 + 1), which makes both vectors unit length. U1 leans up and
    // forward from the rider, F2 up and back.
    V3 U1 = (Y * 1.5f - Z) * 0.5547002f, F2 = (Y * 1.5f + Z) * 0.5547002f;
    const V3 up{0, 1, 0};
    // The up hint is world up, held within 0.5 of U1. The head stays level through ordinary leans
    // but goes along with the body when the rider is tipped far over.
    V3 H = up;
    V3 dh = up - U1;
    float dl = length(dh);
    if (dl > 0.5f) H = U1 + dh * (0.5f / dl);

    // The head turns three times as far sideways as it nods: keep the look
    // within reach of the rider's natural forward-down look F2.
    L = L + U1 * (2 * dot(L, U1));
    // The line above tripled the part of L along U1, so this round limit of 0.75 amounts to 0.25
    // along U1 once the stretch is undone.
    V3 off = L - F2;
    float ol = length(off);
    if (ol > 0.75f) L = F2 + off * (0.75f / ol);
    // Shrinks the U1 part back to a third. A look that was not clamped comes out exactly as it
    // went in, apart from rounding.
    L = L + U1 * ((0.33333334f - 1) * dot(L, U1));

    // The clamp and the squeeze change the length of L, so it is normalised again.
    V3 z = unit(L);
    V3 x = unit(cross(H, L));
    if (dot(x, x) == 0) x = axis(rider, 0);  // looking straight along the up hint
    V3 yy = unit(cross(L, x));
    // Columns x, y, z, row by row.
    const float cols[3][3] = {{x.x, x.y, x.z}, {yy.x, yy.y, yy.z}, {z.x, z.y, z.z}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) rotation[3 * i + j] = cols[j][i];
}

// The rider's spine direction in world coordinates (not unit length).
V3 spine(const Bike* b, const Frame& rider)
{
    // Uses the left points for both sides: shoulders and hips mirror in x, so y and z already give
    // the middle line.
    const BikeDef& d = b->def;
    return direction(rider, 0, d.shoulder_left[1] - d.hip_left[1], d.shoulder_left[2] - d.hip_left[2]);
}

// Fills points and frames 0 to 3: the elbows with the forearms, then the shoulders with the upper
// arms, left before right. That order must match rider_draw_points.
void pose_arms(const Bike* b, const Frame& rider, RiderSkeleton* s)
{
    const BikeDef& d = b->def;
    // The grips belong to the upper fork, so the hands follow the steering while the shoulders
    // stay with the rider.
    const Frame fork = frame_of(b->bodies[BODY_FORK_UPPER]);
    V3 sl = point(rider, d.shoulder_left), sr = point(rider, d.shoulder_right);
    V3 gl = point(fork, d.grip_left), gr = point(fork, d.grip_right);
    V3 U = spine(b, rider);
    // Both run from left to right. Taking dG off the left pole and adding it to the right one
    // pushes the elbows outward along the handlebar.
    V3 dS = sr - sl, dG = gr - gl;
    // Elbows out, down and back; the throttle hand drops the right elbow.
    V3 pole_l = point(rider, d.shoulder_left[0] - 0.5f, d.shoulder_left[1] - (1.5f * std::fmax(dS.y, 0.0f) + 1.0f),
                      d.shoulder_left[2] + 2.0f) -
                dG;
    // The lower of the two shoulders gets the extra drop: -dS.y is positive when the right one is
    // lower. Full throttle takes the right pole down by a further 0.125 if throttle runs to 1.
    V3 pole_r = point(rider, d.shoulder_right[0] + 0.5f,
                      d.shoulder_right[1] - (0.125f * b->throttle + 1.5f * std::fmax(-dS.y, 0.0f) + 0.9f),
                      d.shoulder_right[2] + 2.0f) +
                dG;
    V3 el, er;
    ik(&el, sl, d.upper_arm_length, gl, d.forearm_length, pole_l);
    ik(&er, sr, d.upper_arm_length, gr, d.forearm_length, pole_r);
    put(s->points[0], el);
    put(s->points[1], er);
    put(s->points[2], sl);
    put(s->points[3], sr);

    // r0 runs from the hand to the elbow here but from the elbow to the hand on the right. Both
    // are the +x direction of the rest pose, where the arms are stretched out sideways.
    V3 r0 = unit(el - gl);
    V3 r1 = unit(cross(gl - gr, r0));
    set_frame(s->frames[0], r0, r1, cross(r0, r1));
    r0 = unit(gr - er);
    // The bar direction is reversed against the left side so that r1 comes out on the upper side
    // for both forearms.
    r1 = unit(cross(gr - gl, r0));
    set_frame(s->frames[1], r0, r1, cross(r0, r1));
    r0 = unit(sl - el);
    // The arm crossed with the spine gives the third axis; crossing that with the arm again gives
    // the part of the spine square to the arm. The upper arm thus rolls with the torso and not
    // with the handlebar.
    V3 r2 = unit(cross(r0, U));
    set_frame(s->frames[2], r0, cross(r2, r0), r2);
    r0 = unit(er - sr);
    r2 = unit(cross(r0, U));
    set_frame(s->frames[3], r0, cross(r2, r0), r2);
}

// Finds where the feet go by starting on the pegs, then blending toward the ground for a dab, then
// toward the stored crash feet. A weight of 0 means on the peg and 1 fully off it; either weight
// pointer may be null.
void pose_foot(const Bike* b, const Frame& rider, float left[3], float* left_weight, float right[3],
               float* right_weight)
{
    const BikeDef& d = b->def;
    dBodyID frame_body = b->bodies[BODY_FRAME];
    const Frame frame = frame_of(frame_body);
    const int c = b->crash_timer;
    // Copies, because the crash offsets below must not change the definition.
    float pl[3] = {d.peg_left[0], d.peg_left[1], d.peg_left[2]};
    float pr[3] = {d.peg_right[0], d.peg_right[1], d.peg_right[2]};
    if (c > 0) {
        // Off the pegs: the feet swing out, up and back as the crash goes on.
        float k = clampf((float)c, 1, 128) / 128;
        // The three movements start at different times. At a timer of 64, k is 0.5 and the feet
        // are up by the full 1.75 and back by 0.67 but not yet outward; at 128 all three are
        // complete.
        float s = 0.5f * clampf(2 * k - 1, 0, 1), up = 1.75f * clampf(2 * k, 0, 1), e = clampf(k * 4 / 3, 0, 1);
        pl[0] -= s;
        pr[0] += s;
        pl[1] += up;
        pr[1] += up;
        pl[2] += e;
        pr[2] += e;
    }
    V3 fl = point(frame, pl), fr = point(frame, pr);
    float wl = 0, wr = 0;

    // From 128 on the crash blend below replaces the feet completely, so the dab is not worked
    // out.
    if (b->dab_amount != 0 && c <= 127) {
        V3 hl = point(rider, d.hip_left), hr = point(rider, d.hip_right);
        V3 hv = hr - hl;
        V3 F = axis(frame, 2) * -1;
        float lean = bike_lean_angle(frame_body);
        V3 v{(float)frame.vel[0], (float)frame.vel[1], (float)frame.vel[2]};
        // Forward speed as a share of BASE_DAB_SPEED. Rolling backward counts as standing still.
        float sp = clampf(dot(F, v) / BASE_DAB_SPEED, 0, 1);
        // Reaches 1 at a lean of a quarter pi, or 45 degrees, to either side.
        float lf = clampf(std::fabs(lean) * 4 / (float)M_PI, 0, 1);
        // Moves the foot along the bike. At full lean it lands 0.625 behind the hip at standstill,
        // level with it at a fifth of the dab speed, and 2.5 ahead at full dab speed.
        V3 o = F * ((1.25f * sp - 0.25f) * lf * 2.5f);
        float m = 1 - b->dab_amount;
        // The two tests overlap between -0.1 and 0.1, so an almost upright bike puts both feet
        // down.
        if (lean > -0.1f) {
            // Upright, the foot lands half a hip width outside the hip. By full lean it has moved
            // in to directly below the hip.
            V3 t = hl + hv * (0.5f * lf - 0.5f) + o;
            t.y = ground_height(t.x, t.z) + 0.125f;
            // In this branch the lean is above -0.1, and 2.5 * (-0.1 + 0.5) is already 1, so the
            // clamp gives 1 and the weight works out to dab_amount. The right side mirrors this.
            wl = 1 - clampf(2.5f * (lean + 0.5f), 0, 1) * m;
            fl = fl + (t - fl) * wl;
        }
        if (lean < 0.1f) {
            V3 t = hr + hv * (0.5f - 0.5f * lf) + o;
            t.y = ground_height(t.x, t.z) + 0.125f;
            wr = 1 - clampf(-2.5f * (lean - 0.5f), 0, 1) * m;
            fr = fr + (t - fr) * wr;
        }
    }

    // The stored foot positions begin to take over from a timer of 64: t is 0.5 at 96 and 1 at
    // 128. Before that it stays at 1 / 128.
    if (c > 0) {
        // Written so that t = 1 lands on the crash feet exactly.
        float t = clampf(2.0f * (float)c - 128, 1, 128) / 128;
        V3 cl = v3(b->left_foot_pos), cr = v3(b->right_foot_pos);
        fl = fl * (1 - t) + cl * t;
        fr = fr * (1 - t) + cr * t;
        // Full weight from the first crash step, so pose_legs orients the shins by the bend of the
        // leg even while t is small.
        wl = wr = 1;
    }
    put(left, fl);
    put(right, fr);
    if (left_weight) *left_weight = wl;
    if (right_weight) *right_weight = wr;
}

void pose_legs(const Bike* b, const Frame& rider, RiderSkeleton* s)
{
    const BikeDef& d = b->def;
    V3 hl = point(rider, d.hip_left), hr = point(rider, d.hip_right);
    V3 hv = hr - hl;
    float fl[3], fr[3], wl, wr;
    // The feet must be known first, as both the knees and the side vectors below depend on them.
    pose_foot(b, rider, fl, &wl, fr, &wr);
    V3 footl = v3(fl), footr = v3(fr);
    // Two units ahead of the hip and half a unit outward, which makes the knees bend forward and
    // slightly apart.
    V3 pole_l = point(rider, d.hip_left[0] - 0.5f, d.hip_left[1], d.hip_left[2] - 2.0f);
    V3 pole_r = point(rider, d.hip_right[0] + 0.5f, d.hip_right[1], d.hip_right[2] - 2.0f);
    V3 kl, kr;
    ik(&kl, hl, d.thigh_length, footl, d.shin_length, pole_l);
    ik(&kr, hr, d.thigh_length, footr, d.shin_length, pole_r);

    // The shins' side: across the hips on the pegs, across the leg's own
    // bend once the foot is off them.
    auto side = [&](V3 hip, V3 knee, V3 foot, float w) {
        // The normal of the plane through hip, knee and foot; with the knee in front it points
        // from left to right, like hv. A nearly straight leg gives almost no normal, so hv is used
        // instead.
        V3 n = cross(hip - knee, foot - knee);
        return dot(n, n) >= 0.001f ? hv + (n - hv) * w : hv;
    };
    V3 sl = side(hl, kl, footl, wl), sr = side(hr, kr, footr, wr);

    put(s->points[4], kl);
    put(s->points[5], kr);
    put(s->points[6], hl);
    put(s->points[7], hr);
    // The long axis of a leg bone runs upward, from foot to knee and from knee to hip, as +y does
    // in the rest pose.
    V3 r1 = unit(kl - footl);
    V3 r2 = unit(cross(sl, r1));
    set_frame(s->frames[4], cross(r1, r2), r1, r2);
    r1 = unit(kr - footr);
    r2 = unit(cross(sr, r1));
    set_frame(s->frames[5], cross(r1, r2), r1, r2);
    r1 = unit(hl - kl);
    // The thighs take the hip line whatever the foot weight, so they stay lined up with the pelvis
    // while the shins may turn.
    r2 = unit(cross(hv, r1));
    set_frame(s->frames[6], cross(r1, r2), r1, r2);
    r1 = unit(hr - kr);
    r2 = unit(cross(hv, r1));
    set_frame(s->frames[7], cross(r1, r2), r1, r2);
}

void pose_torso(const Bike* b, const Frame& rider, RiderSkeleton* s)
{
    const BikeDef& d = b->def;
    V3 pelvis = point(rider, 0, d.hip_left[1], d.hip_left[2]);
    V3 chest = point(rider, 0, d.shoulder_left[1], d.shoulder_left[2]);
    put(s->points[8], pelvis);
    // The spine has no x part in the rider's frame, so it is already square to this axis and the
    // frame needs no correction. It is the ninth and last bone.
    V3 r0 = axis(rider, 0);
    V3 r1 = unit(chest - pelvis);
    set_frame(s->frames[8], r0, r1, cross(r0, r1));
}

// The rider frame drawing uses: sitting up close to the bars he leans back,
// turning about the left hip point.  Only the copy changes.
Frame leaned_rider(const Bike* b)
{
    const BikeDef& d = b->def;
    Frame f = frame_of(b->bodies[BODY_RIDER]);
    const Frame fork = frame_of(b->bodies[BODY_FORK_UPPER]);
    V3 a = point(f, 0, d.shoulder_left[1], d.shoulder_left[2]);
    V3 g = point(fork, 0, d.grip_left[1], d.grip_left[2]);
    // No lean at a chest-to-grip distance of 1.25 or more, half at 0.75 and the full amount at
    // 0.25 or less.
    float p = clampf(1.25f - length(a - g), 0, 1);
    if (p > 0) {
        V3 hip = point(f, d.hip_left);
        V3 X = axis(f, 0), Y = axis(f, 1), Z = axis(f, 2);
        // Tilts the up axis toward the rear. At p = 1 the slope is 0.375, about 20.6 degrees.
        V3 y1 = unit(Y + Z * (0.375f * p));
        // Two cross products rebuild a square, right-handed set of axes about the unchanged X.
        V3 z1 = unit(cross(X, y1));
        V3 y2 = cross(z1, X);
        const V3 cols[3] = {X, y2, z1};
        for (int j = 0; j < 3; j++) {
            f.rot[j] = cols[j].x;
            f.rot[4 + j] = cols[j].y;
            f.rot[8 + j] = cols[j].z;
        }
        // The rotation was replaced about the body's origin, so the hip has moved. Shifting the
        // position by the difference puts it back, and the right hip with it, since the turn was
        // about X.
        V3 moved = point(f, d.hip_left);
        f.pos[0] += hip.x - moved.x;
        f.pos[1] += hip.y - moved.y;
        f.pos[2] += hip.z - moved.z;
    }
    return f;
}

// ---------------------------------------------------------------- GL helpers

// Shader programs with the units they need to work with.
bool programs_in_use() { return shader_active && gl_caps.glActiveTextureARB; }
// The specular map goes on unit 2, the third one, so at least three units are needed.
bool has_specular_unit() { return gl_caps.texture_units >= 3; }

void draw_on_body(Model* model, dBodyID body, const float camera[3], bool reflective)
{
    // A missing model is skipped, and so is one without reflective parts in the shiny pass, before
    // any matrix is pushed.
    if (!model || (reflective && !model_has_reflective(model))) return;
    float position[3], rotation[9];
    body_push_transform(body, position, rotation);
    if (reflective)
        model_draw_reflective_simple(model, camera, position, rotation);
    else
        model_draw_simple(model, camera, position, rotation);
    // Pairs with the push inside body_push_transform, which happens even for a null body.
    glPopMatrix();
}

// What one frame of drawing a bike works from.
struct DrawPose {
    // bike_draw fills the skeleton and pivots only if the rider is shown, and the head fields only
    // if the head is. Reading them in another view would use uninitialised values.
    Frame rider;
    float rider_position[3], rider_rotation[9];
    RiderSkeleton skeleton;
    float pivots[RIDER_BONES][3];
    float head_position[3], head_rotation[9];
};

void draw_skinned(Model* model, const DrawPose& p, const float camera[3], bool reflective)
{
    if (!model) return;
    // The nested arrays are passed as flat ones: three floats per pivot and offset, nine per
    // matrix, for RIDER_BONES bones. The pivots are rest-pose joints, the offsets the same joints
    // posed in the world.
    const float* pivots = &p.pivots[0][0];
    const float* offsets = &p.skeleton.points[0][0];
    const float* matrices = &p.skeleton.frames[0][0];
    if (reflective)
        model_draw_reflective(model, camera, p.rider_position, p.rider_rotation, pivots, offsets, matrices,
                              RIDER_BONES);
    else
        model_draw(model, camera, p.rider_position, p.rider_rotation, pivots, offsets, matrices, RIDER_BONES);
}

void draw_head(Model* model, const DrawPose& p, const float camera[3], bool reflective)
{
    if (!model) return;
    const float* r = p.head_rotation;
    // OpenGL expects columns one after another, so the row-ordered rotation is transposed here.
    const float m[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0, 0, 0, 0, 1};
    glPushMatrix();
    glTranslatef(p.head_position[0], p.head_position[1], p.head_position[2]);
    glMultMatrixf(m);
    if (reflective)
        model_draw_reflective_simple(model, camera, p.head_position, p.head_rotation);
    else
        model_draw_simple(model, camera, p.head_position, p.head_rotation);
    glPopMatrix();
}

// In the shiny pass a group's environment program is chosen once, before its
// first reflective model.
struct EnvGroup {
    unsigned normal_map;
    bool bound = false;
    // Tells whether the model has a shiny part to draw, and binds on the first yes. A group with
    // nothing reflective causes no program change, and the later models of a group reuse the
    // binding.
    bool need(Model* m)
    {
        if (!m || !model_has_reflective(m)) return false;
        if (!bound) material_bind_env(normal_map);
        bound = true;
        return true;
    }
};

}  // namespace

// ---------------------------------------------------------------- public pose

void two_bone_ik(float joint[3], const float root[3], float l1, const float target[3], float l2, const float pole[3])
{
    V3 r = v3(root), t = v3(target), q = v3(pole);
    float d = length(t - r);
    // Written as a negation so that a NaN distance also ends up here.
    if (!(d > 0)) {
        // Target on the root: no direction to reach in.  The first bone
        // points at the pole, or the joint stays at the root.
        put(joint, r + unit(q - r) * l1);
        return;
    }
    V3 u = (t - r) * (1 / d);
    // The reach is capped at 95 percent so that the limb keeps a slight bend. With arms of 0.9 and
    // 1.15 the cap is 1.9475; a grip further away is treated as if it were at that distance.
    d = std::fmin(d, 0.95f * (l1 + l2));
    // The law of cosines gives the joint's distance along the line from root to target. With bones
    // of 0.9 and 1.15 and d = 1.5, g is 0.579 and h below is 0.689, which leaves exactly 1.15 to
    // the target.
    float g = (l1 * l1 + d * d - l2 * l2) / (2 * d);
    // Nearer than the bones can fold to: the first bone lies on the line,
    // keeping its length.
    g = std::fmax(std::fmin(g, l1), -l1);
    V3 pq = q - r;
    // The part of the pole direction that is square to the line decides which way the joint bends.
    // A pole on the line itself gives zero, and the joint then stays on the line.
    V3 w = unit(pq - u * dot(pq, u));
    float h = std::sqrt(std::fmax(l1 * l1 - g * g, 0.0f));
    put(joint, r + u * g + w * h);
}

// This and the next four functions pose from the body as simulated, without the lean that
// bike_draw adds, so their results can differ from what is on screen.
void rider_pose_head(Bike* b, float position[3], float rotation[9])
{
    pose_head(b, frame_of(b->bodies[BODY_RIDER]), position, rotation);
}

void rider_pose_arms(Bike* b, RiderSkeleton* skeleton) { pose_arms(b, frame_of(b->bodies[BODY_RIDER]), skeleton); }

void rider_pose_foot(Bike* b, float left[3], float* left_weight, float right[3], float* right_weight)
{
    pose_foot(b, frame_of(b->bodies[BODY_RIDER]), left, left_weight, right, right_weight);
}

void rider_pose_legs(Bike* b, RiderSkeleton* skeleton) { pose_legs(b, frame_of(b->bodies[BODY_RIDER]), skeleton); }

void rider_pose_torso(Bike* b, RiderSkeleton* skeleton) { pose_torso(b, frame_of(b->bodies[BODY_RIDER]), skeleton); }

// ---------------------------------------------------------------- drawing

void body_push_transform(dBodyID body, float position[3], float rotation[9])
{
    // Pushed before the null test, so the caller owes one glPopMatrix in either case.
    glPushMatrix();
    if (!body) {
        // With no body the outputs become the origin and no rotation, and the current matrix is
        // left as it was.
        static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        position[0] = position[1] = position[2] = 0;
        memcpy(rotation, identity, sizeof identity);
        return;
    }
    const dReal* p = dBodyGetPosition(body);
    const dReal* r = dBodyGetRotation(body);
    for (int i = 0; i < 3; i++) {
        position[i] = (float)p[i];
        // Packs ODE's rows of four into rows of three, dropping the padding.
        for (int j = 0; j < 3; j++) rotation[3 * i + j] = (float)r[4 * i + j];
    }
    const GLdouble m[16] = {r[0], r[4], r[8], 0, r[1], r[5], r[9], 0, r[2], r[6], r[10], 0, 0, 0, 0, 1};
    glTranslated(p[0], p[1], p[2]);
    glMultMatrixd(m);
}

void material_bind(unsigned texture, unsigned normal_map, unsigned specular_map)
{
    if (programs_in_use()) {
        // The specular map is used together with a normal map or not at all. Binding 0 otherwise
        // clears what the previous material left on the unit.
        if (has_specular_unit()) gl_bind_unit(2, normal_map && specular_map ? specular_map : 0);
        gl_bind_unit(1, normal_map);
        shader_use(normal_map && specular_map ? SHADER_NORM_SPEC_LIT : normal_map ? SHADER_NORM_LIT : SHADER_LIT);
        // Unit 0 has to be selected again before the bind below, or the colour texture would land
        // on the wrong unit.
        gl_select_unit(0);
    }
    glBindTexture(GL_TEXTURE_2D, texture);
}

// Changes the program and the normal map but not unit 0, where bike_draw has put the environment
// map. Without programs there is nothing to switch.
void material_bind_env(unsigned normal_map)
{
    if (!programs_in_use()) return;
    gl_bind_unit(1, normal_map);
    gl_select_unit(0);
    shader_use(normal_map ? SHADER_NORM_ENV : SHADER_ENV);
}

// Emits sixteen vertices, so it must be called between glBegin(GL_QUADS) and glEnd.
void path_marker_draw(const float point[3], const float color[3], float half_height)
{
    const float x = point[0], y = point[1], z = point[2];
    // The black square is sent twice in opposite winding so that it can be seen from above and
    // below. It is half a unit wider on each side than the coloured ones, which gives them a dark
    // border.
    glColor3f(0, 0, 0);
    const float a = 1.5f;
    glVertex3f(x - a, y, z - a);
    glVertex3f(x + a, y, z - a);
    glVertex3f(x + a, y, z + a);
    glVertex3f(x - a, y, z + a);
    glVertex3f(x - a, y, z + a);
    glVertex3f(x + a, y, z + a);
    glVertex3f(x + a, y, z - a);
    glVertex3f(x - a, y, z - a);
    glColor3f(color[0], color[1], color[2]);
    const float top = y + half_height, bottom = y - half_height;
    glVertex3f(x - 1, top, z - 1);
    glVertex3f(x - 1, top, z + 1);
    glVertex3f(x + 1, top, z + 1);
    glVertex3f(x + 1, top, z - 1);
    glVertex3f(x - 1, bottom, z - 1);
    glVertex3f(x + 1, bottom, z - 1);
    glVertex3f(x + 1, bottom, z + 1);
    glVertex3f(x - 1, bottom, z + 1);
}

void bike_draw(Bike* b, int view_kind, const float camera[3])
{
    if (!b) return;
    // A damaged demo frame or peer state can leave a bike nowhere: draw none of it.
    for (dBodyID body : b->bodies)
        if (!finite_body(body)) return;

    // Outside the full view some parts are left out so long as the bike is not crashing. Once the
    // crash timer runs, they are drawn in every view.
    const bool hide = view_kind != BIKE_DRAW_ALL && b->crash_timer == 0;
    const bool rider = view_kind != BIKE_DRAW_NO_RIDER;
    // The head depends on the view alone and stays hidden in first person even during a crash.
    const bool head = view_kind == BIKE_DRAW_ALL;
    // A bike without a first-person body falls back to the full one.
    Model* body_model =
        view_kind == BIKE_DRAW_FIRST_PERSON && b->body_first_person_model ? b->body_first_person_model : b->body_model;

    DrawPose pose;
    // The lean comes first, because arms, legs, torso and head are all posed from this one frame;
    // mixing frames would pull the joints apart.
    pose.rider = leaned_rider(b);
    for (int i = 0; i < 3; i++) {
        pose.rider_position[i] = (float)pose.rider.pos[i];
        for (int j = 0; j < 3; j++) pose.rider_rotation[3 * i + j] = (float)pose.rider.rot[4 * i + j];
    }
    if (rider) {
        pose_arms(b, pose.rider, &pose.skeleton);
        pose_legs(b, pose.rider, &pose.skeleton);
        pose_torso(b, pose.rider, &pose.skeleton);
        for (int i = 0; i < RIDER_BONES; i++)
            for (int k = 0; k < 3; k++) pose.pivots[i][k] = b->def.draw_points ? b->def.draw_points[i][k] : 0;
    }
    if (head) pose_head(b, pose.rider, pose.head_position, pose.head_rotation);

    const bool programs = programs_in_use();
    glEnable(GL_LIGHTING);
    const float material[4] = {1, 1, 1, rider_alpha};
    glMaterialfv(GL_FRONT, GL_AMBIENT, material);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, material);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Texturing is switched on per unit, so unit 0 must be the active one for the two calls that
    // follow.
    if (programs) gl_select_unit(0);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    dBodyID* bodies = b->bodies;
    // Solid pass.
    material_bind(b->bike_texture, b->bike_normal_map, b->bike_specular_map);
    draw_on_body(b->frame_model, bodies[BODY_FRAME], camera, false);
    draw_on_body(b->fork_upper_model, bodies[BODY_FORK_UPPER], camera, false);
    draw_on_body(b->fork_lower_model, bodies[BODY_FORK_LOWER], camera, false);
    if (!hide) draw_on_body(b->swingarm_model, bodies[BODY_SWINGARM], camera, false);
    material_bind(b->wheel_texture, b->wheel_normal_map, b->wheel_specular_map);
    draw_on_body(b->front_wheel_model, bodies[BODY_FRONT_WHEEL], camera, false);
    if (!hide) draw_on_body(b->rear_wheel_model, bodies[BODY_REAR_WHEEL], camera, false);
    if (rider) {
        material_bind(b->body_texture, b->body_normal_map, b->body_specular_map);
        draw_skinned(body_model, pose, camera, false);
    }
    if (head) {
        material_bind(b->head_texture, b->head_normal_map, b->head_specular_map);
        draw_head(b->head_model, pose, camera, false);
    }
    // Zero maps also clear the normal map of the previous material and select the plain lit
    // program.
    material_bind(b->number_plate_texture, 0, 0);
    draw_on_body(b->front_plate_model, bodies[BODY_FORK_UPPER], camera, false);
    draw_on_body(b->side_plates_model, bodies[BODY_FRAME], camera, false);
    if (head) draw_skinned(b->rider_plate_model, pose, camera, false);

    // Shiny pass: the environment map added on top.
    glDisable(GL_LIGHTING);
    // Adds to the colours already drawn, so the solid pass has to come first.
    glBlendFunc(GL_ONE, GL_ONE);
    if (programs && has_specular_unit()) gl_bind_unit(2, 0);
    if (programs) gl_select_unit(0);
    // One bind serves every group below, because material_bind_env leaves the texture of unit 0
    // alone.
    glBindTexture(GL_TEXTURE_2D, lighting_env_map);
    // Parts that share a normal map form one group. With programs on, each group binds its own map
    // before its first shiny model.
    EnvGroup bike_group{b->bike_normal_map};
    if (bike_group.need(b->frame_model)) draw_on_body(b->frame_model, bodies[BODY_FRAME], camera, true);
    if (bike_group.need(b->fork_upper_model)) draw_on_body(b->fork_upper_model, bodies[BODY_FORK_UPPER], camera, true);
    // The lower fork and the front wheel lose their shine in the reduced views, although the solid
    // pass draws them there.
    if (!hide && bike_group.need(b->fork_lower_model))
        draw_on_body(b->fork_lower_model, bodies[BODY_FORK_LOWER], camera, true);
    if (!hide && bike_group.need(b->swingarm_model))
        draw_on_body(b->swingarm_model, bodies[BODY_SWINGARM], camera, true);
    EnvGroup wheel_group{b->wheel_normal_map};
    if (!hide && wheel_group.need(b->front_wheel_model))
        draw_on_body(b->front_wheel_model, bodies[BODY_FRONT_WHEEL], camera, true);
    if (!hide && wheel_group.need(b->rear_wheel_model))
        draw_on_body(b->rear_wheel_model, bodies[BODY_REAR_WHEEL], camera, true);
    EnvGroup body_group{b->body_normal_map};
    if (rider && body_group.need(body_model)) draw_skinned(body_model, pose, camera, true);
    EnvGroup head_group{b->head_normal_map};
    if (head && head_group.need(b->head_model)) draw_head(b->head_model, pose, camera, true);
    EnvGroup plate_group{0};
    if (plate_group.need(b->front_plate_model))
        draw_on_body(b->front_plate_model, bodies[BODY_FORK_UPPER], camera, true);
    if (plate_group.need(b->side_plates_model)) draw_on_body(b->side_plates_model, bodies[BODY_FRAME], camera, true);
    if (head && plate_group.need(b->rider_plate_model)) draw_skinned(b->rider_plate_model, pose, camera, true);

    // Puts the program and unit 1 back, but lighting stays off and the additive blend function
    // stays set. Code that draws after this must set both as it needs them.
    if (programs) {
        gl_bind_unit(1, 0);
        gl_select_unit(0);
        shader_use(SHADER_FIXED);
    }

    if (game_options.debug == 2) {
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        // Opened once around the whole path, so the loop may issue nothing but vertices and
        // colours until glEnd.
        glBegin(GL_QUADS);
        static const float white[3] = {1, 1, 1}, grey[3] = {0.5f, 0.5f, 0.5f}, blue[3] = {0.5f, 0.5f, 1};
        for (int i = 0; i < b->robot_path.count; i++) {
            const PathSample* s = (const PathSample*)dyn_at(&b->robot_path, i);
            float p[3] = {s->x, s->y, s->z};
            // The sample the autopilot is at stands out in white and at twice the height. The
            // others are grey, or blue where the stored speed is negative.
            if (i == b->autopilot_path_index)
                path_marker_draw(p, white, 0.25f);
            else
                path_marker_draw(p, s->speed >= 0 ? grey : blue, 0.125f);
        }
        glEnd();
    }
}
