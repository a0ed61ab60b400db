// Wheel roost: how many clods (or drops) a wheel throws each tick, where from
// and how fast, from its ground contact and the roost types of the tile under
// it.  The particles' flight and the digging are the roost pool's business.
#include "racing/race/roost_emit.h"

#include <ode/ode.h>

#include <cmath>
#include <cstdint>

#include "base/util/rng.h"
#include "frontend/game.h"
#include "racing/bike/bike.h"
#include "racing/collide/collide.h"
#include "racing/collide/contact_geometry.h"
#include "racing/collide/vec3.h"
#include "racing/race/race.h"
#include "track/objects/roost.h"
#include "track/terrain/ground_tiles.h"
#include "track/terrain/terrain.h"

namespace {

const float PI_F = 3.14159265358979323846f;
const float TICK = 1.0f / 128.0f;
// A splash sprays sideways from the way the wheel moves; a wheel slower than
// this over the water has no such way and throws nothing.
const float SPLASH_MIN_SPEED = 1.0f / 1024.0f;
const int FREQUENCY_MAX = 1000;

// The generator's draws in [0, 1): the low 31 or the low 24 bits.
inline float draw31() { return (float)(rng_next() & 0x7fffffffu) * (1.0f / 2147483648.0f); }
inline float draw24() { return (float)(rng_next() & 0xffffffu) * (1.0f / 16777216.0f); }

// Particles of one roost type this tick: the whole part of its count and one
// more with the chance of its fraction, at most the budget.  The count is
// bounded in floating point first, so NaN or a huge value stays defined.
int particle_count(float count, int budget)
{
    float c = count >= 0 ? (count < 1e6f ? count : 1e6f) : 0;
    float whole = std::floor(c);
    if (draw31() < c - whole) whole += 1;
    return whole < (float)budget ? (int)whole : budget;
}

// Water thrown to both sides of the way the wheel moves over the ground.
void throw_splash(const WheelContact* w, const RoostType* r, int m, float amount, const float v[3])
{
    const float* n = w->normal;
    float vn = dot3(v, n);
    float vt[3] = {v[0] - n[0] * vn, v[1] - n[1] * vn, v[2] - n[2] * vn};
    float speed = std::sqrt(dot3(vt, vt));
    if (!(speed >= SPLASH_MIN_SPEED) || !std::isfinite(speed)) return;
    float along[3] = {vt[0] / speed, vt[1] / speed, vt[2] / speed};
    float side[3];
    cross3(side, n, along);
    float g = speed * 0.70710677f;
    float d1[3], d2[3];
    for (int c = 0; c < 3; c++) {
        d1[c] = (n[c] + side[c]) * g;
        d2[c] = (n[c] - side[c]) * g;
    }
    for (int i = 0; i < m; i++) {
        const float* d = ((race_state.tick ^ i) & 1) == 0 ? d1 : d2;
        float k = (float)i * TICK / (float)m;
        float u1 = draw24();
        float u2 = draw24();
        float u3 = draw24();
        float u4 = draw31();
        float jitter[3] = {u1 - 0.5f, u2 - 0.5f, u3 - 0.5f};
        float pos[3], vel[3];
        for (int c = 0; c < 3; c++) {
            pos[c] = w->point[c] + d[c] * k;
            vel[c] = (d[c] + r->randomize * jitter[c]) * r->vscale * u4;
        }
        roost_spawn(pos, vel, amount, r);
    }
}

// The spread of the dirt behind the contact: narrow while the tyre slides
// with the bike, from slow_angle to fast_angle as the wheel spins up.
float dirt_spread(const RoostType* r, const float v[3], const float pv[3], const float omega[3], float angle_limit)
{
    if (dot3(v, pv) >= 0) return PI_F / 64;
    float w2 = dot3(omega, omega);
    float s2 = r->slow_speed * r->slow_speed, f2 = r->fast_speed * r->fast_speed;
    float t;
    if (f2 == s2)
        t = w2 >= f2 ? 1.0f : 0.0f;  // no ramp between equal speeds: a step
    else
        t = (w2 - s2) / (f2 - s2);
    t = t > 0 ? (t < 1 ? t : 1.0f) : 0.0f;
    float alpha = r->slow_angle + (r->fast_angle - r->slow_angle) * t;
    return alpha > angle_limit ? angle_limit : alpha;
}

// Dirt thrown off the tyre where it leaves the ground: each clod from the
// contact point turned back round the axle by a random part of the spread.
void throw_dirt(const WheelContact* w, const RoostType* r, int m, float amount, float alpha, const float center[3],
                const float axis[3])
{
    float rel[3] = {w->point[0] - center[0], w->point[1] - center[1], w->point[2] - center[2]};
    float a_cross_r[3];
    cross3(a_cross_r, axis, rel);
    float a_dot_r = dot3(axis, rel);
    for (int i = 0; i < m; i++) {
        float theta = draw24() * alpha;
        // Rodrigues' rotation about the axle through -theta.
        float cs = std::cos(theta), sn = -std::sin(theta);
        float p[3];
        for (int c = 0; c < 3; c++)
            p[c] = center[c] + rel[c] * cs + a_cross_r[c] * sn + axis[c] * a_dot_r * (1 - cs);
        float pv[3];
        point_velocity(w->body, p, pv);
        float k = (float)i * TICK / (float)m;
        float u1 = draw24();
        float u2 = draw24();
        float u3 = draw24();
        float jitter[3] = {u1 - 0.5f, u2 - 0.5f, u3 - 0.5f};
        float pos[3], vel[3];
        for (int c = 0; c < 3; c++) {
            pos[c] = p[c] + pv[c] * k;
            vel[c] = (pv[c] + r->randomize * jitter[c]) * r->vscale;
        }
        roost_spawn(pos, vel, amount, r);
    }
}

}  // namespace

void roost_emit_bike(Bike* b, int use_stored)
{
    if (!b) return;
    int d = game_options.roost_frequency;
    d = d < 0 ? 0 : d > FREQUENCY_MAX ? FREQUENCY_MAX : d;
    int budget = d / 100;
    if ((int)(rng_next() % 100u) < d % 100) budget++;
    if (budget <= 0) return;
    roost_emit_wheel(&b->front_contact, use_stored, budget, PI_F / 8);
    roost_emit_wheel(&b->rear_contact, use_stored, budget, 2 * PI_F);
}

void roost_emit_wheel(WheelContact* w, int use_stored, int budget, float angle_limit)
{
    if (!w || !w->body) return;
    const Terrain* t = terrain_current;
    if (!use_stored) {
        float point[3], normal[3], depth = 0;
        if (!t || !collide_wheel_terrain(t, w, point, normal, &depth) || !(depth > 0) || !std::isfinite(depth) ||
            !finite3(point) || !finite3(normal)) {
            w->depth = 0;
            return;
        }
        for (int c = 0; c < 3; c++) {
            w->point[c] = point[c];
            w->normal[c] = normal[c];
        }
        w->depth = depth;
        point_velocity(w->body, w->point, w->point_velocity);
    }
    float depth = w->depth;
    if (!t || !(depth > 0) || !std::isfinite(depth)) return;
    // A contact the physics could not make sense of throws nothing.
    if (!finite3(w->point) || !finite3(w->point_velocity) || !finite3(w->normal)) return;

    float v[3], omega[3], center[3], axis[3];
    copy_vec(v, dBodyGetLinearVel(w->body));
    copy_vec(omega, dBodyGetAngularVel(w->body));
    copy_vec(center, dBodyGetPosition(w->body));
    const dReal* rot = dBodyGetRotation(w->body);
    axis[0] = (float)rot[0];
    axis[1] = (float)rot[4];
    axis[2] = (float)rot[8];
    if (!finite3(v) || !finite3(omega) || !finite3(center) || !finite3(axis)) return;

    int tile = terrain_tile_at(t, w->point[0], w->point[2]);
    float amount = (depth < 0.1f ? depth : 0.1f);
    const float* pv = w->point_velocity;
    for (int s = 0; s < GROUND_ROOST_TYPES; s++) {
        const RoostType* r = &t->roost[tile][s];
        if (r->kind == ROOST_NONE) break;
        int m = particle_count(r->count, budget);
        float dug = amount * r->dig;
        if (r->kind == ROOST_SPLASH) {
            if (m > 0) throw_splash(w, r, m, dug, v);
            continue;
        }
        if (m <= 0 || !(dot3(pv, pv) >= r->slip_threshold * r->slip_threshold)) continue;
        throw_dirt(w, r, m, dug, dirt_spread(r, v, pv, omega, angle_limit), center, axis);
    }
}
