// The earth-moving vehicle.  The chassis faces -z like a bike in its
// definition pose, x to its right; the even wheels are on its -x side.
#include "racing/dozer.h"

#include <cmath>
#include <cstdlib>

#include "editor/editor.h"
#include "frontend/game.h"
#include "racing/collide/collide.h"
#include "racing/collide/vec3.h"
#include "racing/race/race.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_shading.h"

const float dozer_track_width = 10, dozer_wheelbase = 10, dozer_chassis_height = 2;
const float dozer_blade_width = 12, dozer_blade_reach = 7;

namespace {

const float wheel_mass_radius = 1.5f, wheel_density = 1.25f;
const float chassis_density = 7.8125f, chassis_sides[3] = {10, 5, 10};
const float motor_force = 10000;
// The wheels touch the ground as spheres of radius 1, gripping fully along
// their rolling direction and half as much along the axle, so that the
// speed difference of the two sides can skid the vehicle round.
const float wheel_contact_radius = 1, wheel_grip = 1, wheel_side_grip = 0.5f;
// The blade hangs on an arm of the blade reach from the pivot 2 feet below
// the chassis' centre; the blade setting tilts the arm 0.25 radians per unit
// from the level arm at setting 0.5 (up above it, down below it).  The arm's
// end is the blade's cutting edge: the lowest line of the blade's cylinder,
// whose horizontal axis lies one radius (the tile size) above it, across the
// vehicle.  Standing on flat ground at the setting 0.5 the edge just touches
// the ground; setting 1 carries it 0.87 feet up, -1 cuts 2.6 feet deep.
const float blade_pivot_drop = 2, blade_tilt_per_unit = 0.25f, blade_level_setting = 0.5f;
// Smooth and fill work on the vertices this close to the blade's axis;
// smoothing takes the mean of the 21 x 21 vertices around one.
const float blade_touch = 0.5f;
const int smooth_half = 10;

void start_position(int body, float pos[3])
{
    if (body == DOZER_CHASSIS) {
        pos[0] = 0, pos[1] = dozer_chassis_height, pos[2] = 0;
        return;
    }
    int pair = body / 2;
    pos[0] = (body & 1) ? dozer_track_width / 2 : -dozer_track_width / 2;
    pos[1] = dozer_chassis_height / 2;
    pos[2] = ((float)pair / 3.0f - 0.5f) * dozer_wheelbase;
}

inline float& height_ref(Terrain* t, int x, int z) { return t->heights[(size_t)x + (size_t)t->n * (size_t)z]; }

inline float height_clamped(const Terrain* t, int x, int z)
{
    int last = t->n - 1;
    x = x < 0 ? 0 : (x > last ? last : x);
    z = z < 0 ? 0 : (z > last ? last : z);
    return t->heights[(size_t)x + (size_t)t->n * (size_t)z];
}

// Every height the vehicle writes goes through here (the caller has checked
// the read-only flag).
void write_height(Terrain* t, int x, int z, float h, int box[4])
{
    if (!std::isfinite(h)) return;
    height_ref(t, x, z) = h;
    t->modified = 1;
    if (h > t->max_height) t->max_height = h;
    if (h < t->min_height) t->min_height = h;
    if (box) {
        if (x < box[0]) box[0] = x;
        if (z < box[1]) box[1] = z;
        if (x > box[2]) box[2] = x;
        if (z > box[3]) box[3] = z;
    }
}

inline int sign_of(float v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

}  // namespace

// ---------------------------------------------------------------- the vehicle

EarthMover* dozer_create()
{
    if (!physics_world) return nullptr;
    EarthMover* d = (EarthMover*)std::calloc(1, sizeof(EarthMover));
    if (!d) return nullptr;
    for (int i = 0; i < DOZER_BODIES; i++) {
        d->bodies[i] = dBodyCreate(physics_world);
        dMass m;
        if (i == DOZER_CHASSIS)
            dMassSetBoxTotal(&m, chassis_density, chassis_sides[0], chassis_sides[1], chassis_sides[2]);
        else
            dMassSetSphereTotal(&m, wheel_density, wheel_mass_radius);
        dBodySetMass(d->bodies[i], &m);
    }
    dozer_reset(d);
    for (int i = 0; i < DOZER_WHEELS; i++) {
        dJointID j = dJointCreateHinge(physics_world, nullptr);
        // Chassis first: a positive motor velocity rolls the vehicle forward (-z).
        dJointAttach(j, d->bodies[DOZER_CHASSIS], d->bodies[i]);
        float pos[3];
        start_position(i, pos);
        dJointSetHingeAnchor(j, pos[0], pos[1], pos[2]);
        dJointSetHingeAxis(j, 1, 0, 0);
        d->joints[i] = j;
    }
    dozer_drive(d, 0);
    return d;
}

void dozer_destroy(EarthMover* d)
{
    if (!d) return;
    for (dJointID j : d->joints)
        if (j) dJointDestroy(j);
    for (dBodyID b : d->bodies)
        if (b) dBodyDestroy(b);
    std::free(d);
}

dBodyID dozer_get_chassis(const EarthMover* d) { return d ? d->bodies[DOZER_CHASSIS] : nullptr; }

void dozer_set_steer(EarthMover* d, float steer) { d->steer = steer; }
void dozer_set_blade_target(EarthMover* d, float target) { d->blade_target = target; }
void dozer_set_blade_rate(EarthMover* d, float rate) { d->blade_rate = rate; }
void dozer_set_mode(EarthMover* d, int mode) { d->mode = mode; }

void dozer_drive(EarthMover* d, float speed)
{
    for (int i = 0; i < DOZER_WHEELS; i++) {
        if (!d->joints[i]) continue;
        dJointSetHingeParam(d->joints[i], dParamVel, (i & 1) ? speed + d->steer : speed - d->steer);
        dJointSetHingeParam(d->joints[i], dParamFMax, motor_force);
    }
}

void dozer_reset(EarthMover* d)
{
    dMatrix3 identity;
    dRSetIdentity(identity);
    for (int i = 0; i < DOZER_BODIES; i++) {
        float pos[3];
        start_position(i, pos);
        dBodySetPosition(d->bodies[i], pos[0], pos[1], pos[2]);
        dBodySetRotation(d->bodies[i], identity);
        dBodySetLinearVel(d->bodies[i], 0, 0, 0);
        dBodySetAngularVel(d->bodies[i], 0, 0, 0);
    }
    d->steer = 0;
    d->blade = 0.5f;
    d->blade_target = 0.5f;
    d->blade_rate = 0;
    d->mode = DOZER_DIG_PUSH;
}

void dozer_move(EarthMover* d, float dx, float dy, float dz)
{
    for (dBodyID b : d->bodies) {
        const dReal* p = dBodyGetPosition(b);
        dBodySetPosition(b, p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

void dozer_blade_update(EarthMover* d)
{
    const dReal* v = dBodyGetLinearVel(d->bodies[DOZER_CHASSIS]);
    float travel = (float)(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * dt);
    // Toward the target without passing it.
    float step = std::fabs(travel * d->blade_target / dozer_blade_reach * 0.5f);
    float blade = d->blade;
    if (blade < d->blade_target)
        blade = std::fmin(blade + step, d->blade_target);
    else if (blade > d->blade_target)
        blade = std::fmax(blade - step, d->blade_target);
    blade += d->blade_rate * (float)dt;
    // A setting that is not a number keeps the blade where it was.
    if (!std::isfinite(blade)) return;
    d->blade = blade < -1 ? -1 : (blade > 1 ? 1 : blade);
}

// ---------------------------------------------------------------- ground work

void dozer_ground_step(EarthMover* d)
{
    Terrain* t = terrain_current;
    if (!d || !t || !t->heights || t->n < 2) return;

    for (int i = 0; i < DOZER_WHEELS; i++) {
        dBodyID w = d->bodies[i];
        float c[3], dir[3];
        copy_vec(c, dBodyGetPosition(w));
        dVector3 axis;
        dBodyVectorToWorld(w, -1, 0, 0, axis);
        copy_vec(dir, axis);
        if (finite3(c)) collide_sphere_ground_dir(t, c, wheel_contact_radius, wheel_grip, wheel_side_grip, dir, w);
    }
    if (t->read_only) return;

    // The blade in world coordinates (see the constants above).
    const dReal* p = dBodyGetPosition(d->bodies[DOZER_CHASSIS]);
    const dReal* r = dBodyGetRotation(d->bodies[DOZER_CHASSIS]);
    float up[3] = {(float)r[1], (float)r[5], (float)r[9]};
    float ahead[3] = {-(float)r[2], -(float)r[6], -(float)r[10]};
    float tilt = (d->blade - blade_level_setting) * blade_tilt_per_unit;
    float arm[3], edge[3];
    for (int k = 0; k < 3; k++) {
        arm[k] = std::cos(tilt) * ahead[k] + std::sin(tilt) * up[k];
        edge[k] = (float)p[k] - blade_pivot_drop * up[k] + dozer_blade_reach * arm[k];
    }
    // The blade stays horizontal, square to the vehicle's heading.
    float fx = ahead[0], fz = ahead[2], flen = std::sqrt(fx * fx + fz * fz);
    if (flen > 1e-3f)
        fx /= flen, fz /= flen;
    else
        fx = 0, fz = -1;
    float side[2] = {-fz, fx};
    const float L = t->spacing, radius = 2 * t->spacing, half = dozer_blade_width / 2;
    float ax = edge[0] - half * side[0], az = edge[2] - half * side[1];
    float bx = edge[0] + half * side[0], bz = edge[2] + half * side[1];
    float axis_y = edge[1] + radius;
    if (!(L > 0) || !finite3(edge) || !std::isfinite(d->blade)) return;

    // The vertex rectangle under the blade's reach, inside the field.
    const int last = t->n - 1;
    float lo_x = (std::fmin(ax, bx) - radius) / L, hi_x = (std::fmax(ax, bx) + radius) / L;
    float lo_z = (std::fmin(az, bz) - radius) / L, hi_z = (std::fmax(az, bz) + radius) / L;
    if (hi_x < 0 || hi_z < 0 || lo_x > (float)last || lo_z > (float)last) return;
    int x0 = terrain_vertex_index(std::floor(lo_x), t->n), x1 = terrain_vertex_index(std::ceil(hi_x), t->n);
    int z0 = terrain_vertex_index(std::floor(lo_z), t->n), z1 = terrain_vertex_index(std::ceil(hi_z), t->n);

    // Pushed ground goes ahead of the blade, against its face's normal.
    const float push[3] = {fx, 0, fz};
    const float none[3] = {0, 0, 0};
    const int tiles = terrain_tiles(t);
    int box[4] = {x0, z0, x1, z1};
    bool changed = false;
    float ex = bx - ax, ez = bz - az, elen2 = ex * ex + ez * ez;
    // Visited from behind the blade toward its front, so that ground pushed
    // ahead is carried on past the vertices still to be dug.
    for (int rz = 0; rz <= z1 - z0; rz++)
        for (int rx = 0; rx <= x1 - x0; rx++) {
            int z = fz < 0 ? z1 - rz : z0 + rz, x = fx < 0 ? x1 - rx : x0 + rx;
            float px = (float)x * L - ax, pz = (float)z * L - az;
            float s = elen2 > 0 ? (px * ex + pz * ez) / elen2 : 0;
            s = s < 0 ? 0 : (s > 1 ? 1 : s);
            float qx = px - s * ex, qz = pz - s * ez;
            float dist = std::sqrt(qx * qx + qz * qz);
            if (dist >= radius) continue;
            float bottom = axis_y - std::sqrt(radius * radius - dist * dist);
            float h = height_ref(t, x, z);
            int tx = x / 2 < tiles ? x / 2 : tiles - 1, tz = z / 2 < tiles ? z / 2 : tiles - 1;
            switch (d->mode) {
            case DOZER_SMOOTH: {
                if (dist > blade_touch) break;
                double sum = 0;
                for (int j = -smooth_half; j <= smooth_half; j++)
                    for (int i = -smooth_half; i <= smooth_half; i++) sum += height_clamped(t, x + i, z + j);
                int count = (2 * smooth_half + 1) * (2 * smooth_half + 1);
                float mean = (float)(sum / count);
                if (mean != h) {
                    write_height(t, x, z, mean, nullptr);
                    changed = true;
                }
                break;
            }
            case DOZER_FILL:
                if (dist > blade_touch || !(bottom > h)) break;
                // Filled in place: the hollow rises to the blade's edge.
                dozer_deposit(t, bottom - h, x, z, none, box);
                dozer_paint_tile(t, tx, tz, 0);
                changed = true;
                break;
            case DOZER_DIG_PUSH:
            case DOZER_DIG:
                if (!(bottom < h)) break;
                write_height(t, x, z, bottom, nullptr);
                dozer_paint_tile(t, tx, tz, 0);
                if (d->mode == DOZER_DIG_PUSH) dozer_deposit(t, h - bottom, x, z, push, box);
                changed = true;
                break;
            default:
                break;
            }
        }
    if (!changed) return;
    terrain_reshade_rect(t, box[0], box[1], box[2], box[3]);
    t->change_counter++;
}

void dozer_deposit(Terrain* t, float amount, int x, int z, const float push[3], int box[4])
{
    if (!t || !t->heights || t->read_only) return;
    if (!(amount > 0) || !std::isfinite(amount)) return;
    const int last = t->n - 1;
    if (x < 0 || z < 0 || x > last || z > last) return;
    int sx = 0, sz = 0;
    if (push && std::isfinite(push[0]) && std::isfinite(push[2])) sx = sign_of(push[0]), sz = sign_of(push[2]);

    // The lower of the next vertex in x and in z that lies in the field (x
    // on a tie); none at the edge or without a direction.
    auto next = [&](int cx, int cz, int* nx, int* nz) {
        bool has_x = sx != 0 && cx + sx >= 0 && cx + sx <= last;
        bool has_z = sz != 0 && cz + sz >= 0 && cz + sz <= last;
        if (!has_x && !has_z) return false;
        if (has_x && (!has_z || height_ref(t, cx + sx, cz) <= height_ref(t, cx, cz + sz)))
            *nx = cx + sx, *nz = cz;
        else
            *nx = cx, *nz = cz + sz;
        return true;
    };

    float rest = amount;
    int nx, nz;
    if (next(x, z, &nx, &nz)) {
        x = nx, z = nz;
        // Each vertex on the way rises at most to the lower next one plus L/2.
        while (next(x, z, &nx, &nz)) {
            float room = height_ref(t, nx, nz) + t->spacing / 2 - height_ref(t, x, z);
            if (room >= rest) break;
            if (room > 0) {
                write_height(t, x, z, height_ref(t, x, z) + room, box);
                rest -= room;
            }
            x = nx, z = nz;
        }
    }
    // The remainder fits here, or this is the last vertex in the field.
    write_height(t, x, z, height_ref(t, x, z) + rest, box);
}

// ---------------------------------------------------------------- tiles

void dozer_paint_tile(Terrain* t, int tx, int tz, int tile)
{
    if (!t || !t->tile_map || t->read_only) return;
    const int tiles = terrain_tiles(t);
    if (tx < 0 || tz < 0 || tx >= tiles || tz >= tiles || tile < 0 || tile >= t->tile_count) return;
    unsigned char& cell = t->tile_map[(size_t)tx + (size_t)tiles * (size_t)tz];
    if (cell == tile) return;
    cell = (unsigned char)tile;
    t->modified = 1;
    dozer_fix_corners(t, tx, tz, tile);
}

void dozer_fix_corners(Terrain* t, int tx, int tz, int type) { editor_tilemap_fix_neighbours(t, tx, tz, type); }
