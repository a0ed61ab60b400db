// The roost particle pool: spawning, flight and landing, with the digging and
// putting back of the dirt when erosion is on.
#include "track/objects/roost.h"

#include <cmath>

#include "frontend/game.h"
#include "track/objects/objects.h"
#include "track/terrain/ground_tiles.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_brush.h"

RoostParticle roost_particles[ROOST_PARTICLES];
RoostParticle* roost_active;
RoostParticle* roost_free;

namespace {

const float tick_seconds = 1.0f / 128.0f;

void link_free_list()
{
    roost_active = nullptr;
    for (int i = 0; i < ROOST_PARTICLES; i++)
        roost_particles[i].next = i + 1 < ROOST_PARTICLES ? &roost_particles[i + 1] : nullptr;
    roost_free = &roost_particles[0];
}

// Before any track is loaded the pool is free and owns no billboard, so a
// clod thrown then flies unseen instead of moving someone else's billboard.
struct InitialPool {
    InitialPool()
    {
        for (RoostParticle& p : roost_particles) p.billboard = -1;
        link_free_list();
    }
} initial_pool;

Billboard* particle_billboard(const RoostParticle* p)
{
    return p->billboard >= 0 && p->billboard < billboards.count ? billboard_at(p->billboard) : nullptr;
}

bool finite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

unsigned char fade_byte(unsigned char c, int step)
{
    int v = (int)c + step;
    return (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
}

void move_dirt(const RoostParticle* p, float sign)
{
    float amount = sign * (float)p->dirt * game_options.erode / 1020.0f;
    terrain_brush(terrain_current, p->position[0], p->position[2], amount);
}

}  // namespace

void roost_create_billboards()
{
    for (RoostParticle& p : roost_particles) p.billboard = billboard_add(0, 0, 0, 1, 1, nullptr);
}

void roost_reset()
{
    link_free_list();
    for (RoostParticle& p : roost_particles)
        if (Billboard* b = particle_billboard(&p)) b->texture = 0;
}

int roost_spawn(const float position[3], const float velocity[3], float amount, const RoostType* type)
{
    // A clod that could never be placed or land would hold its particle for
    // the rest of the race: throw nothing.
    if (!type || !std::isfinite(amount) || !finite3(position) || !finite3(velocity)) return 0;
    RoostParticle* p = roost_free;
    if (!p) return 0;
    roost_free = p->next;

    for (int c = 0; c < 3; c++) {
        p->position[c] = position[c];
        p->velocity[c] = velocity[c];
    }
    p->type = type;
    float a = amount < 0 ? 0.0f : amount > 0.25f ? 0.25f : amount;
    int dirt = (int)(a * 1020.0f);
    p->dirt = (unsigned char)(dirt < 0 ? 0 : dirt > 255 ? 255 : dirt);

    move_dirt(p, -1.0f);

    if (Billboard* b = particle_billboard(p)) {
        b->x = position[0];
        b->y = position[1];
        b->z = position[2];
        b->height = type->size;
        b->texture = type->texture;
        b->color[0] = type->r;
        b->color[1] = type->g;
        b->color[2] = type->b;
        b->color[3] = type->a;
    }

    p->next = roost_active;
    roost_active = p;
    return 1;
}

void roost_update()
{
    const Terrain* t = terrain_current;
    const bool ground = t && t->heights;
    RoostParticle** link = &roost_active;
    while (RoostParticle* p = *link) {
        const RoostType* type = p->type;
        float* pos = p->position;
        float* vel = p->velocity;
        for (int c = 0; c < 3; c++) pos[c] += vel[c] * tick_seconds;
        float k = tick_seconds * type->drag;
        for (int c = 0; c < 3; c++) vel[c] -= vel[c] * k;
        vel[1] -= 32.0f * tick_seconds;

        Billboard* b = particle_billboard(p);
        if (b) {
            b->x = pos[0];
            b->y = pos[1];
            b->z = pos[2];
            b->height += tick_seconds * type->grow;
            b->color[0] = fade_byte(b->color[0], type->fade_r);
            b->color[1] = fade_byte(b->color[1], type->fade_g);
            b->color[2] = fade_byte(b->color[2], type->fade_b);
            b->color[3] = fade_byte(b->color[3], type->fade_a);
        }

        // A clod whose flight blew up (an extreme drag) can never meet the
        // ground: it is dropped like one that landed.
        bool lost = !finite3(pos) || !finite3(vel);
        bool landed = ground && vel[1] < 0 && terrain_height_at(t, pos[0], pos[2]) > pos[1];
        if (!landed && !lost) {
            link = &p->next;
            continue;
        }
        if (b) b->texture = 0;
        move_dirt(p, 1.0f);
        *link = p->next;
        p->next = roost_free;
        roost_free = p;
    }
}
