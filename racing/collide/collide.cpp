// Contacts between bikes and the ground, the statues and each other.  The
// geometry (contact_geometry) finds where things touch; this file turns each
// touch into a soft contact joint in the world's contact group (or, for the
// second and later bike contacts of a tick, into a clamped spring-damper
// force), applies the ground's rolling resistance, keeps the ramming blame
// and fires the two crash triggers.
#include "racing/collide/collide.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "base/model/shape.h"
#include "racing/bike/bike.h"
#include "racing/bike/bike_draw.h"
#include "racing/bike/bike_dynamics.h"
#include "racing/collide/contact_geometry.h"
#include "racing/race/race.h"
#include "track/objects/objects.h"
#include "racing/collide/vec3.h"
#include "track/terrain/ground_tiles.h"
#include "track/terrain/terrain.h"

// Step length used to turn spring and damping constants into ODE's ERP and CFM. The conversion
// reproduces the given kp and kd only for a world step of this length, so changing it alters the
// softness of every contact joint made here.
const double contact_step = 1.0 / 128;

// ---------------------------------------------------------------- small vector helpers

static inline float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

static float body_speed_squared(dBodyID body)
{
    // A missing body counts as standing still, so the speed thresholds that use this are not
    // passed.
    if (!body) return 0;
    const dReal* v = dBodyGetLinearVel(body);
    return (float)(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

static const float identity_rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// ---------------------------------------------------------------- contact joints

dJointID contact_joint_make(dBodyID b1, dBodyID b2, const float pos[3], const float normal[3], float depth, float mu,
                            float mu2, float kp, float kd, int mode, const float* fdir)
{
    // Returns null when there is no world or contact group yet, so callers must test the result
    // before using the joint.
    if (!physics_world || !contact_group) return nullptr;
    double h = contact_step;
    // An implicit spring-damper over one step h has ERP = h*kp / (h*kp + kd) and CFM = 1 / (h*kp +
    // kd). For kp 2500 and kd 250, h*kp is about 19.5 and the sum about 269.5, giving an ERP of
    // about 0.072 and a CFM of about 0.0037.
    double stiffness = h * (double)kp + (double)kd;
    // No spring and no damping (or a negative or NaN sum) has no ERP and CFM.
    if (!(stiffness > 0) || !std::isfinite(stiffness)) return nullptr;
    // A contact the physics cannot use: it would poison the bodies.
    if (!finite3(pos) || !finite3(normal) || !std::isfinite(depth)) return nullptr;
    // Without a usable direction the flag is dropped and ODE picks its own friction axes, so the
    // contact is kept rather than lost.
    if ((mode & dContactFDir1) && (!fdir || !finite3(fdir))) mode &= ~dContactFDir1;

    dContact c;
    memset(&c, 0, sizeof c);
    // Approx1 makes mu scale with the normal force, as in Coulomb friction; without it ODE would
    // read mu as an absolute force limit.
    c.surface.mode = dContactSoftERP | dContactSoftCFM | dContactApprox1 | mode;
    // Friction is a bound of the friction force: never negative, never NaN.
    c.surface.mu = mu > 0 && std::isfinite(mu) ? mu : 0;
    // ODE reads mu2 only when mode carries dContactMu2; otherwise mu holds along both friction
    // axes. As with mu, an infinite value becomes 0 here, not unlimited grip.
    c.surface.mu2 = mu2 > 0 && std::isfinite(mu2) ? mu2 : 0;
    c.surface.soft_erp = h * (double)kp / stiffness;
    c.surface.soft_cfm = 1.0 / stiffness;
    for (int i = 0; i < 3; i++) {
        c.geom.pos[i] = pos[i];
        c.geom.normal[i] = normal[i];
        if (c.surface.mode & dContactFDir1) c.fdir1[i] = fdir[i];
    }
    c.geom.depth = depth;
    dJointID j = dJointCreateContact(physics_world, contact_group, &c);
    // The joint belongs to the contact group and dies when that group is emptied, so its pointer
    // must not be kept beyond that. A null body stands for the fixed world.
    dJointAttach(j, b1, b2);
    return j;
}

void body_pose(dBodyID body, float pos[3], float rot[9])
{
    copy_vec(pos, dBodyGetPosition(body));
    const dReal* r = dBodyGetRotation(body);
    // ODE stores a rotation as three rows of four values, hence the stride of 4 on the source and
    // 3 on the result.
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++) rot[row * 3 + col] = (float)r[row * 4 + col];
}

// Poses a shape copy: each sphere centre becomes rotation x the source's
// centre + position.  A shape without a source is taken as already posed.
static void shape_pose(CollisionShape* shape, const float pos[3], const float rot[9])
{
    // The centres are always computed afresh from the unposed source, so repeated posing does not
    // accumulate error. The result is written into the shape itself, and each new pose overwrites
    // the last one.
    const CollisionShape* src = shape->source;
    if (!src) return;
    int count = shape->sphere_count < src->sphere_count ? shape->sphere_count : src->sphere_count;
    for (int i = 0; i < count; i++) {
        const float* c = src->spheres[i].center;
        float* out = shape->spheres[i].center;
        for (int k = 0; k < 3; k++) out[k] = rot[k * 3] * c[0] + rot[k * 3 + 1] * c[1] + rot[k * 3 + 2] * c[2] + pos[k];
    }
}

// ---------------------------------------------------------------- the wheel on the ground

int collide_wheel_ground(const Terrain* terrain, WheelContact* wheel, float friction_factor)
{
    // Finds the tyre's contact, stores it in the wheel, then adds a contact joint whose stiffness
    // grows with tyre squash and a separate rolling resistance force. Both take effect in the next
    // world step.
    if (!wheel) return 0;
    float point[3], normal[3], depth = 0;
    if (!terrain || !wheel->body || !collide_wheel_terrain(terrain, wheel, point, normal, &depth) || !(depth > 0) ||
        !std::isfinite(depth) || !finite3(point) || !finite3(normal)) {
        // Depth must be cleared on a miss: it marks the rest of the report as stale, and
        // collide_shape_wheel stores its own contact only when it finds 0 here.
        wheel->depth = 0;
        return 0;
    }
    dBodyID body = wheel->body;
    memcpy(wheel->point, point, sizeof point);
    point_velocity(body, point, wheel->point_velocity);
    memcpy(wheel->normal, normal, sizeof normal);
    wheel->depth = depth;

    int tile = terrain_tile_at(terrain, point[0], point[2]);
    // The contact point of a cleanly rolling wheel is almost at rest, so this velocity measures
    // slip rather than travel speed. The grip lookup takes its square.
    const float* pv = wheel->point_velocity;
    // A track's curve may hold anything: a non-finite grip is no grip.
    float mu = finite_or_zero(ground_friction(terrain, tile, dot3(pv, pv)));

    // Share of the tyre's thickness that is pressed in, capped at 1. The cube keeps light contacts
    // soft: at half depth k3 is 0.125, so kp is 4000 and kd 487.5, while at full depth they reach
    // 25000 and 2500.
    float k = depth / wheel->tube_radius;
    if (!(k < 1)) k = 1;
    float k3 = k * k * k;
    float kp = 24000.0f * k3 + 1000.0f;
    float kd = 2300.0f * k3 + 200.0f;

    // Friction along the slip, or across the wheel when it barely slips.
    float fdir[3];
    // The cross product lies in the ground plane at right angles to the slip, which leaves ODE's
    // second friction axis along the slip. Since mu2 is not enabled, both axes get the same mu;
    // the direction only sets how the friction limits are aligned.
    cross3(fdir, normal, pv);
    // The limit is a slip of 1/32 along the ground, below which the slip direction is too unsteady
    // to use. Written with a negation so that NaN also falls back to the axle.
    if (!(dot3(fdir, fdir) >= 1.0f / 1024)) {
        dVector3 axle;
        dBodyVectorToWorld(body, wheel->axle[0], wheel->axle[1], wheel->axle[2], axle);
        float a[3];
        copy_vec(a, axle);
        cross3(fdir, normal, a);
    }
    int mode = 0;
    // ODE expects a unit first direction. If the axle is parallel to the normal the product is
    // zero, and the contact is made without a chosen direction.
    float len2 = dot3(fdir, fdir);
    if (len2 > 0 && std::isfinite(len2)) {
        float s = 1.0f / std::sqrt(len2);
        for (float& f : fdir) f *= s;
        mode = dContactFDir1;
    }
    dJointID j = contact_joint_make(body, nullptr, point, normal, depth, mu * friction_factor, 0, kp, kd, mode, fdir);
    // ODE writes the joint's forces into this struct during the world step, so the wheel must stay
    // in place for as long as the joint exists.
    if (j) dJointSetFeedback(j, &wheel->feedback);

    // Rolling resistance against the ground speed, fading out below 1 ft/s.
    const dReal* lv = dBodyGetLinearVel(body);
    float v[3];
    copy_vec(v, lv);
    float vn = dot3(v, normal);
    // Only the part of the velocity along the ground is resisted; the part along the normal is
    // left to the contact's damping.
    float vt[3] = {v[0] - normal[0] * vn, v[1] - normal[1] * vn, v[2] - normal[2] * vn};
    float w = std::sqrt(dot3(vt, vt));
    float ra = 0, rb = 0;
    ground_roll_resist(terrain, tile, w, &ra, &rb);
    ra = finite_or_zero(ra);
    rb = finite_or_zero(rb);
    // Blends from ra at a bare touch to rb at full squash: with ra 4, rb 8 and k 0.25 the force is
    // 5.
    float force = ra + (rb - ra) * k;
    // Above a speed of 1, dividing by w makes vt a unit direction, so the resistance has size
    // force at any speed. Below it the resistance shrinks with vt, half of force at 0.5, so it
    // cannot jerk a nearly still wheel back and forth.
    float scale = w > 1 ? force / w : force;
    float f[3] = {-vt[0] * scale, -vt[1] * scale, -vt[2] * scale};
    if (finite3(f)) dBodyAddForce(body, f[0], f[1], f[2]);
    return 1;
}

// ---------------------------------------------------------------- spheres and shapes

int collide_sphere_sphere(const ShapeSphere* a, dBodyID body_a, const ShapeSphere* b, dBodyID body_b, int force_mode,
                          WheelContact* report)
{
    // Tests two posed spheres and answers the touch either with a contact joint or, in force mode,
    // with a direct spring-damper push. The normal runs from a to b in both cases.
    float d[3] = {b->center[0] - a->center[0], b->center[1] - a->center[1], b->center[2] - a->center[2]};
    float reach = a->radius + b->radius;
    float dist2 = dot3(d, d);
    // Spheres that just meet do not count as touching, and a NaN distance fails the test too.
    if (!(reach * reach > dist2)) return 0;
    // With no body on either side there is nothing to push, so the touch is only reported as a hit
    // and the report is left unfilled.
    if (!body_a && !body_b) return 1;

    float dist = std::sqrt(dist2);
    float depth = reach - dist;
    // Coincident centres (a remote bike posed into another) push straight up.
    float n[3] = {0, 1, 0};
    if (dist > 1e-12f) {
        for (int i = 0; i < 3; i++) n[i] = d[i] / dist;
    }
    // Places the contact halfway through the overlap. For two spheres of radius 1 with centres 1.5
    // apart, depth is 0.5 and the point lies 0.75 from a's centre, the midpoint.
    float along = a->radius - depth * 0.5f;
    float point[3] = {a->center[0] + n[0] * along, a->center[1] + n[1] * along, a->center[2] + n[2] * along};

    if (report) {
        memcpy(report->point, point, sizeof point);
        point_velocity(body_a, point, report->point_velocity);
        memcpy(report->normal, n, sizeof n);
        report->depth = depth;
        memset(&report->feedback, 0, sizeof report->feedback);
    }

    // The weaker of the two materials decides friction, spring and damping, each on its own.
    float mu = a->friction < b->friction ? a->friction : b->friction;
    float kp = a->spring < b->spring ? a->spring : b->spring;
    float kd = a->damping < b->damping ? a->damping : b->damping;

    if (!force_mode) {
        // ODE wants the normal to point into the first body. Here it points toward b, so b goes
        // first; swapping the bodies would pull them together.
        contact_joint_make(body_b, body_a, point, n, depth, mu, 0, kp, kd, 0, nullptr);
        return 1;
    }
    float va[3], vb[3];
    point_velocity(body_a, point, va);
    point_velocity(body_b, point, vb);
    float rel[3] = {va[0] - vb[0], va[1] - vb[1], va[2] - vb[2]};
    // The relative velocity along n is positive while the spheres close in, so damping adds to the
    // spring then and reduces it as they part.
    float f = depth * kp + dot3(rel, n) * kd;
    if (!std::isfinite(f)) f = 0;
    // Caps the force so that a deep overlap cannot fling the bikes apart: depth 0.1 with kp 25000
    // asks for 2500 and gets 1000. Friction has no part in force mode.
    f = f < -1000 ? -1000 : f > 1000 ? 1000 : f;
    if (body_b && dBodyIsEnabled(body_b)) dBodyAddForceAtPos(body_b, f * n[0], f * n[1], f * n[2], point[0], point[1], point[2]);
    if (body_a && dBodyIsEnabled(body_a))
        dBodyAddForceAtPos(body_a, -f * n[0], -f * n[1], -f * n[2], point[0], point[1], point[2]);
    return 1;
}

// Both positions are taken as the centres of the shapes' bounding radii, so distant shapes are
// dropped before any sphere is posed. Every touching pair of spheres makes its own contact; the
// loop does not stop at the first hit.
int collide_shape_shape(CollisionShape* a, dBodyID body_a, const float pos_a[3], const float rot_a[9],
                        CollisionShape* b, dBodyID body_b, const float pos_b[3], const float rot_b[9], int force_mode)
{
    if (!a || !b) return 0;
    float d[3] = {pos_b[0] - pos_a[0], pos_b[1] - pos_a[1], pos_b[2] - pos_a[2]};
    float reach = a->radius + b->radius;
    if (!(dot3(d, d) < reach * reach)) return 0;
    shape_pose(a, pos_a, rot_a);
    shape_pose(b, pos_b, rot_b);
    int hit = 0;
    for (int i = 0; i < a->sphere_count; i++)
        for (int j = 0; j < b->sphere_count; j++)
            hit |= collide_sphere_sphere(&a->spheres[i], body_a, &b->spheres[j], body_b, force_mode, nullptr);
    return hit;
}

// Treats the wheel as a ring with a round tube. For each sphere of the shape, the nearest point of
// the ring circle becomes the centre of a tube-sized sphere, which reduces the problem to sphere
// against sphere.
int collide_shape_wheel(CollisionShape* shape, dBodyID body, const float pos[3], const float rot[9],
                        WheelContact* wheel, int force_mode)
{
    if (!shape || !wheel || !wheel->body) return 0;
    float c[3];
    copy_vec(c, dBodyGetPosition(wheel->body));
    float d[3] = {c[0] - pos[0], c[1] - pos[1], c[2] - pos[2]};
    float reach = wheel->tube_radius + wheel->ring_radius + shape->radius;
    if (!(dot3(d, d) < reach * reach)) return 0;

    dVector3 axle_w;
    dBodyVectorToWorld(wheel->body, wheel->axle[0], wheel->axle[1], wheel->axle[2], axle_w);
    float axle[3];
    copy_vec(axle, axle_w);
    shape_pose(shape, pos, rot);

    int hit = 0;
    WheelContact best, report;
    best.depth = 0;
    for (int i = 0; i < shape->sphere_count; i++) {
        ShapeSphere ring;
        circle_closest_point(ring.center, c, axle, wheel->ring_radius, shape->spheres[i].center);
        ring.radius = wheel->tube_radius;
        ring.friction = 1;
        // The same stiffness and damping the tyre has on the ground at full squash. The other
        // sphere's values still win where they are lower.
        ring.spring = 25000;
        ring.damping = 2500;
        report.depth = 0;
        if (collide_sphere_sphere(&ring, wheel->body, &shape->spheres[i], body, force_mode, &report)) {
            hit = 1;
            // Every touching sphere gets its contact, but only the deepest one can become the
            // wheel's report.
            if (report.depth > best.depth) best = report;
        }
    }
    // A wheel off the ground reports the shape as its contact.
    if (best.depth > 0 && wheel->depth == 0) {
        memcpy(wheel->point, best.point, sizeof best.point);
        memcpy(wheel->point_velocity, best.point_velocity, sizeof best.point_velocity);
        memcpy(wheel->normal, best.normal, sizeof best.normal);
        wheel->depth = best.depth;
        wheel->feedback = best.feedback;
    }
    return hit;
}

// The hit is reported even without a body, in which case no joint is made.
int collide_shape_terrain(CollisionShape* shape, dBodyID body, const float pos[3], const float rot[9],
                          const Terrain* terrain)
{
    if (!shape || !terrain) return 0;
    shape_pose(shape, pos, rot);
    int hit = 0;
    for (int i = 0; i < shape->sphere_count; i++) {
        const ShapeSphere* s = &shape->spheres[i];
        float point[3], normal[3], depth = 0;
        if (!collide_sphere_terrain(terrain, s->center, s->radius, point, normal, &depth)) continue;
        hit = 1;
        if (body) contact_joint_make(body, nullptr, point, normal, depth, s->friction, 0, 2500, 250, 0, nullptr);
    }
    return hit;
}

int collide_sphere_ground_dir(const Terrain* terrain, const float center[3], float radius, float mu, float mu2,
                              const float direction[3], dBodyID body)
{
    if (!terrain) return 0;
    float point[3], normal[3], depth = 0;
    if (!collide_sphere_terrain(terrain, center, radius, point, normal, &depth)) return 0;
    if (body) {
        float fdir[3] = {0, 0, 0};
        // The first friction axis lies in the ground at right angles to direction and takes mu;
        // mu2 acts on the axis at right angles to that one. If direction is null or parallel to
        // the normal, mu alone applies both ways.
        if (direction) cross3(fdir, normal, direction);
        float len2 = dot3(fdir, fdir);
        int mode = 0;
        if (len2 > 0 && std::isfinite(len2)) {
            float s = 1.0f / std::sqrt(len2);
            for (float& f : fdir) f *= s;
            mode = dContactMu2 | dContactFDir1;
        }
        contact_joint_make(body, nullptr, point, normal, depth, mu, mode ? mu2 : 0, 2500, 250, mode, fdir);
    }
    return 1;
}

// ---------------------------------------------------------------- crashes

void bike_crash(Bike* b)
{
    if (!b) return;
    // Attaching to no bodies switches the joint off without destroying it, so the pointer stays
    // valid and the joint can be attached again.
    if (b->joints[JOINT_RIDER]) dJointAttach(b->joints[JOINT_RIDER], nullptr, nullptr);
    rider_pose_foot(b, b->left_foot_pos, nullptr, b->right_foot_pos, nullptr);
    dBodyID rider = b->bodies[BODY_RIDER];
    // The feet must be placed first, because their velocities are the rider body's velocity at
    // those very points, spin included.
    point_velocity(rider, b->left_foot_pos, b->left_foot_vel);
    point_velocity(rider, b->right_foot_pos, b->right_foot_vel);
    // A positive timer is also what makes the setters zero throttle, sit/dab, back-up and lean and
    // ignore shifts. Nothing here tests for a crash already running, so calling again restarts the
    // timer; the callers check first.
    b->crash_timer = CRASH_TICKS;
}

// ---------------------------------------------------------------- bike passes

// A bike part's shape against the terrain with the part's own body.
static int part_terrain(Bike* b, CollisionShape* shape, int body, const Terrain* terrain)
{
    if (!shape) return 0;
    float pos[3], rot[9];
    body_pose(b->bodies[body], pos, rot);
    return collide_shape_terrain(shape, b->bodies[body], pos, rot, terrain);
}

int collide_bike_terrain(Bike* b)
{
    if (!b) return 0;
    const Terrain* terrain = terrain_current;
    float factor = 1;
    if (b->options & OPT_ARCADE) {
        float lean = bike_lean_angle(b->bodies[BODY_FRAME]);
        // Arcade grip falls with lean up to 45 degrees: upright gives factor 1, 22.5 degrees gives
        // x 0.5 and factor 0.8125, and 45 degrees or more gives 0.625. A NaN lean ends as x 0,
        // full grip.
        float x = 4.0f * std::fabs(lean) / (float)M_PI;
        x = x > 0 ? (x < 1 ? x : 1) : 0;
        factor = 1 - 0.375f * x;
    }
    int touched = collide_wheel_ground(terrain, &b->front_contact, factor);
    touched |= collide_wheel_ground(terrain, &b->rear_contact, factor);
    touched |= part_terrain(b, b->frame_shape, BODY_FRAME, terrain);

    // Forks, swingarm and rider are gathered apart from the wheels and frame, because only they
    // can set the down flag below.
    int group = part_terrain(b, b->fork_upper_shape, BODY_FORK_UPPER, terrain);
    group |= part_terrain(b, b->fork_lower_shape, BODY_FORK_LOWER, terrain);
    group |= part_terrain(b, b->swingarm_shape, BODY_SWINGARM, terrain);
    int rider = part_terrain(b, b->rider_shape, BODY_RIDER, terrain);
    group |= rider;

    // Upside down on the ground and still moving.
    if (rider) {
        dBodyID body = b->bodies[BODY_RIDER];
        const dReal* r = dBodyGetRotation(body);
        // r[5] is the vertical part of the rider's own up axis, negative once tilted past 90
        // degrees. The speed must exceed 5, and a negative blame, set on a rammed rider, blocks
        // the crash.
        if (r[4 + 1] < 0 && body_speed_squared(body) > 25 && b->crash_timer <= 0 && b->blame >= 0) bike_crash(b);
    }
    if (group && b->down == 0) b->down = 1;
    return touched | group;
}

int collide_bike_shape(Bike* b, CollisionShape* shape, dBodyID body, const float pos[3], const float rot[9],
                       int force_mode, int skip_front)
{
    if (!b || !shape) return 0;
    int bits = 0;
    // The wheels are tested as rings through their contact state, so they are missing from the
    // parts table below.
    if (!skip_front && collide_shape_wheel(shape, body, pos, rot, &b->front_contact, force_mode))
        bits |= PART_FRONT_WHEEL;
    if (collide_shape_wheel(shape, body, pos, rot, &b->rear_contact, force_mode)) bits |= PART_REAR_WHEEL;

    struct Part {
        CollisionShape* shape;
        int body;
        int bit;
        bool front;
    };
    const Part parts[] = {
        {b->frame_shape, BODY_FRAME, PART_FRAME, false},
        {b->fork_upper_shape, BODY_FORK_UPPER, PART_FORK_UPPER, true},
        {b->fork_lower_shape, BODY_FORK_LOWER, PART_FORK_LOWER, true},
        {b->swingarm_shape, BODY_SWINGARM, PART_SWINGARM, false},
        {b->rider_shape, BODY_RIDER, PART_RIDER, false},
    };
    float reach = shape->radius;
    for (const Part& p : parts) {
        if (!p.shape || (p.front && skip_front)) continue;
        float ppos[3], prot[9];
        dBodyID pbody = b->bodies[p.body];
        // The shape pass's own bounding test, before the rotation is fetched.
        copy_vec(ppos, dBodyGetPosition(pbody));
        float d[3] = {pos[0] - ppos[0], pos[1] - ppos[1], pos[2] - ppos[2]};
        float r = reach + p.shape->radius;
        if (!(dot3(d, d) < r * r)) continue;
        body_pose(pbody, ppos, prot);
        if (collide_shape_shape(p.shape, pbody, ppos, prot, shape, body, pos, rot, force_mode)) bits |= p.bit;
    }
    return bits;
}

int collide_bike_object(Bike* b, CollisionShape* shape, dBodyID body, const float pos[3], const float rot[9])
{
    int bits = collide_bike_shape(b, shape, body, pos, rot, 0, 0);
    // A null bike yields no bits, so this test also keeps the lines below from touching it.
    if ((bits & PART_RIDER) && b->crash_timer == 0) {
        const dReal* rv = dBodyGetLinearVel(b->bodies[BODY_RIDER]);
        float dv[3];
        copy_vec(dv, rv);
        if (body) {
            const dReal* ov = dBodyGetLinearVel(body);
            for (int i = 0; i < 3; i++) dv[i] -= (float)ov[i];
        }
        // The speed is relative to the object and must exceed 20. A rider at 25 hitting something
        // moving the same way at 10 closes at 15, so 225 is not over 400 and there is no crash.
        if (dot3(dv, dv) > 400 && b->crash_timer < 1 && b->blame >= 0) bike_crash(b);
    }
    return bits;
}

// A rammed rider's blame goes negative, which stands down both crash
// triggers for a while; a recent rammer's positive blame is left alone.
static void blame_rammed(Bike* b)
{
    // Hitting the same rider again sets the value back to -640, which renews the protection.
    if (b->blame <= 0 && b->blame > -640) b->blame = -640;
}

static void blame_rammer(Bike* b, float value)
{
    // Blame goes only to a bike moving at 5 or more and is only ever raised. A negative value is
    // replaced too, which arms the crash triggers again for a rider who rams after being rammed.
    if (body_speed_squared(b->bodies[BODY_FRAME]) >= 25 && b->blame < value) b->blame = value;
}

// How far any part of the bike reaches from its frame body: shapes by their
// bounding radius, wheels by their tyre as well.  A little over, never under.
static float bike_reach(const Bike* b, float frame[3])
{
    copy_vec(frame, dBodyGetPosition(b->bodies[BODY_FRAME]));
    // The order must follow the BODY_ indices, since the same i picks the shape, the body and the
    // wheel contact.
    const CollisionShape* shapes[BIKE_BODIES] = {b->frame_shape,      b->front_wheel_shape, b->rear_wheel_shape,
                                                 b->fork_upper_shape, b->fork_lower_shape,  b->swingarm_shape,
                                                 b->rider_shape};
    float reach = 0;
    for (int i = 0; i < BIKE_BODIES; i++) {
        float r = shapes[i] ? shapes[i]->radius : 0;
        const WheelContact* w = i == BODY_FRONT_WHEEL ? &b->front_contact : i == BODY_REAR_WHEEL ? &b->rear_contact : nullptr;
        if (w && w->ring_radius + w->tube_radius > r) r = w->ring_radius + w->tube_radius;
        float p[3];
        copy_vec(p, dBodyGetPosition(b->bodies[i]));
        float d[3] = {p[0] - frame[0], p[1] - frame[1], p[2] - frame[2]};
        float e = std::sqrt(dot3(d, d)) + r;
        if (e > reach) reach = e;
    }
    // The small margin covers float rounding, so the early exit in collide_bike_pair cannot drop a
    // pair that just touches.
    return reach + 0.01f;
}

int collide_bike_pair(Bike* a, Bike* b, int online)
{
    if (!a || !b || a == b) return 0;
    // Bikes farther apart than their reaches cannot touch: none of the part
    // tests below would pass its bounding test.
    float fa[3], fb[3];
    float reach = bike_reach(a, fa) + bike_reach(b, fb);
    float gap[3] = {fb[0] - fa[0], fb[1] - fa[1], fb[2] - fa[2]};
    if (!(dot3(gap, gap) < reach * reach)) return 0;
    int tick = race_state.tick;
    // Set when either bike has already touched another one this tick; the stamps are written only
    // at the end, so the whole of this pair uses one mode.
    int force_mode = tick == a->last_contact_tick || tick == b->last_contact_tick;

    struct Part {
        CollisionShape* shape;
        int body;
        int skip_front;
        int bit;
    };
    // When online is non-zero, b's front wheel and forks are tested only against a's front wheel
    // and forks, not against the rest of a.
    const Part parts[] = {
        {a->front_wheel_shape, BODY_FRONT_WHEEL, 0, PART_FRONT_WHEEL},
        {a->rear_wheel_shape, BODY_REAR_WHEEL, online, PART_REAR_WHEEL},
        {a->frame_shape, BODY_FRAME, online, PART_FRAME},
        {a->fork_upper_shape, BODY_FORK_UPPER, 0, PART_FORK_UPPER},
        {a->fork_lower_shape, BODY_FORK_LOWER, 0, PART_FORK_LOWER},
        {a->swingarm_shape, BODY_SWINGARM, online, PART_SWINGARM},
        {a->rider_shape, BODY_RIDER, online, PART_RIDER},
    };
    int r = 0, s = 0;
    for (const Part& p : parts) {
        if (!p.shape) continue;
        float pos[3], rot[9];
        dBodyID body = a->bodies[p.body];
        body_pose(body, pos, rot);
        // r collects the parts of b that were touched and s the parts of a that touched them.
        int hits = collide_bike_shape(b, p.shape, body, pos, rot, force_mode, p.skip_front);
        r |= hits;
        if (hits) s |= p.bit;
    }
    if (!r) return 0;

    // This branch needs the same front part, wheel or lower fork, in both sets. If a's front wheel
    // (2) meets b's rear wheel (4), s is 2 and r is 4, so the second branch runs: a may gain blame
    // 256 and b drops to -640 unless its blame is positive.
    if (s & r & PART_FRONT_END) {
        blame_rammer(a, 192);
        blame_rammer(b, 192);
    } else if (s & PART_FRONT_END) {
        blame_rammer(a, 256);
        blame_rammed(b);
    } else if (r & PART_FRONT_END) {
        blame_rammer(b, 256);
        blame_rammed(a);
    }
    for (Bike* k : {a, b}) {
        k->last_contact_tick = tick;
        for (int& id : k->recent_line_ids) id = 0;
    }
    return r;
}

// ---------------------------------------------------------------- statues

// Merges the ascending index list in into out (emptied first), dropping duplicates.
static void merge_sorted(DynArray* out, const DynArray* a, const DynArray* b)
{
    // Because out is emptied before reading, it must not be one of the inputs. Both inputs must be
    // ascending, which brings equal values together: 2, 5 and 5, 9 give 2, 5, 9.
    out->count = 0;
    int i = 0, j = 0, na = a->count, nb = b->count;
    const int* ia = (const int*)a->items;
    const int* ib = (const int*)b->items;
    int last = 0;
    bool any = false;
    while (i < na || j < nb) {
        int v;
        if (j >= nb || (i < na && ia[i] <= ib[j]))
            v = ia[i++];
        else
            v = ib[j++];
        // The any flag keeps a first index of 0 from being mistaken for a repeat of last's
        // starting value.
        if (any && v == last) continue;
        dyn_append(out, &v);
        last = v;
        any = true;
    }
}

void statue_collide_bike(Bike* b)
{
    if (!b) return;
    // The ground pass must come first: it refreshes each wheel's depth, which decides whether a
    // statue may become that wheel's contact.
    collide_bike_terrain(b);
    const Terrain* terrain = terrain_current;
    if (!terrain) return;

    float p[3];
    copy_vec(p, dBodyGetPosition(b->bodies[BODY_FRAME]));
    float size = terrain->field_size;
    // Looks up the cells under a square reaching 6 to each side of the frame, which may span
    // several cells.
    int x0 = statue_grid_cell(p[0] - 6, size), x1 = statue_grid_cell(p[0] + 6, size);
    int z0 = statue_grid_cell(p[2] - 6, size), z1 = statue_grid_cell(p[2] + 6, size);

    const DynArray* list;
    if (x0 == x1 && z0 == z1) {
        list = &statue_grid[z0 * STATUE_GRID_SIDE + x0];
    } else {
        // Two scratch lists in turn: each cell is merged into the other one.
        static DynArray scratch[2];
        // The lists are static and keep their storage between calls, so they are set up only while
        // they have none.
        for (DynArray& s : scratch)
            if (!s.items) dyn_init(&s, (int)sizeof(int));
        int cur = 0;
        scratch[cur].count = 0;
        for (int z = z0; z <= z1; z++)
            for (int x = x0; x <= x1; x++) {
                const DynArray* cell = &statue_grid[z * STATUE_GRID_SIDE + x];
                if (!cell->items || cell->count == 0) continue;
                // A statue listed in several cells must come out once, or it would be collided
                // repeatedly and its contact joints doubled.
                merge_sorted(&scratch[1 - cur], &scratch[cur], cell);
                cur = 1 - cur;
            }
        list = &scratch[cur];
    }
    if (!list->items) return;
    for (int i = 0; i < list->count; i++) {
        int index = ((const int*)list->items)[i];
        Statue* s = statue_at(index);
        if (!s || !s->shape) continue;
        float pos[3] = {s->x, s->y, s->z};
        // A non-zero facing_distance means the stored rotation is ignored and the shape is
        // collided unrotated.
        const float* rot = s->facing_distance != 0 ? identity_rotation : s->rotation;
        // Statues have no body, so contacts hold the bike against the fixed world and the rider's
        // full speed counts for the crash test.
        if (collide_bike_object(b, s->shape, nullptr, pos, rot)) s->last_hit = race_state.tick;
    }
}

int collide_bike_hook(Bike*) { return 0; }
