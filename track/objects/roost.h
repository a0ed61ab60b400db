// Roost: the clods of dirt a spinning rear wheel throws.  A fixed pool of
// particles, each shown by one of the first billboards of the track, flies
// under drag and gravity and lands back on the ground; with erosion on
// ("--erode") each clod is dug out where it is thrown and put back where it
// lands.
#pragma once

struct RoostType;

enum { ROOST_PARTICLES = 2000 };

struct RoostParticle {
    float position[3];  // feet
    float velocity[3];  // feet per second
    int billboard;      // index into the billboard list
    unsigned char dirt;  // 0..255; 255 carries a quarter of the brush's amount unit
    const RoostType* type;
    RoostParticle* next;
};

extern RoostParticle roost_particles[ROOST_PARTICLES];
extern RoostParticle* roost_active;
extern RoostParticle* roost_free;

// Gives every particle its own billboard (the track load does this before any
// other billboard is added, so particle i owns billboard i).
void roost_create_billboards();
// No particle flies; all are free in index order and their billboards hidden.
void roost_reset();
// Throws a clod; 1, or 0 when every particle is in the air.
int roost_spawn(const float position[3], const float velocity[3], float amount, const RoostType* type);
// Moves every flying clod by one tick and lands those that reach the ground.
void roost_update();
