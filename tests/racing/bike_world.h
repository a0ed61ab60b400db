// A physics world for bike tests, without a window: ODE started once, a world
// with the game's gravity and contact group set as the race's, a flat
// in-memory terrain of one tile (grip 1, rolling resistance (5, 15)), the
// generated data folder for the collision shapes (a fresh home folder in
// front of it), and bikes made with the
// loaders that load no textures or models.  tick() runs one race tick.
#pragma once
#include <ode/ode.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "base/files/fs.h"
#include "racing/bike/bike.h"
#include "racing/race/race.h"
#include "tests/test_env.h"
#include "track/terrain/terrain.h"

inline void bike_world_init_ode()
{
    static bool started = false;
    if (!started) dInitODE2(0);
    started = true;
}

struct BikeWorld {
    TestEnv env;  // home() is searched before the game folder: tests may put files there
    std::unique_ptr<Terrain> terrain{new Terrain()};  // too big for the stack
    std::vector<float> heights;
    std::vector<unsigned char> tiles;
    Terrain* saved_terrain = terrain_current;
    BikeLoaders saved_loaders = bike_loaders;
    RaceState saved_race = race_state;

    // n vertices a side (odd), L feet apart, every height h.
    explicit BikeWorld(int n = 65, float spacing = 4.0f, float h = 0.0f)
    {
        bike_world_init_ode();
        setenv("SK_HOME", SK_GAME_DIR, 1);
        fs_reset();
        bike_loaders = bike_loaders_none;
        physics_world = dWorldCreate();
        dWorldSetGravity(physics_world, 0, -32, 0);
        contact_group = dJointGroupCreate(0);
        heights.assign((size_t)n * n, h);
        int t = (n - 1) / 2, k = 0;
        while ((1 << k) < t) k++;
        tiles.assign((size_t)t * t, 0);
        Terrain* tr = terrain.get();
        tr->heights = heights.data();
        tr->tile_map = tiles.data();
        tr->n = n;
        tr->k = k;
        tr->spacing = spacing;
        tr->tile_size = 2 * spacing;
        tr->field_size = (float)(n - 1) * spacing;
        tr->tile_count = 1;
        tr->friction_mu[0][0] = 1;
        tr->roll_ab[0][0][0] = 5;
        tr->roll_ab[0][0][1] = 15;
        terrain_current = tr;
        for (RiderSlot& s : rider_slots) s = RiderSlot{nullptr, SLOT_REMOTE};
        race_state = RaceState{};
    }
    ~BikeWorld()
    {
        for (RiderSlot& s : rider_slots) {
            if (s.bike) bike_destroy(s.bike);
            s = RiderSlot{nullptr, SLOT_REMOTE};
        }
        dJointGroupDestroy(contact_group);
        dWorldDestroy(physics_world);
        contact_group = nullptr;
        physics_world = nullptr;
        terrain->heights = nullptr;
        terrain->tile_map = nullptr;
        terrain_current = saved_terrain;
        bike_loaders = saved_loaders;
        race_state = saved_race;
        fs_reset();
    }
    void set_height(int i, int j, float h) { heights[(size_t)i + (size_t)terrain->n * j] = h; }

    // A bike of the model in the slot (the world owns it), settled on the spot.
    Bike* make_bike(const char* name = "crf250(2009)", int slot = 0, float x = 0, float z = 0, float heading = 0,
                    int kind = SLOT_LOCAL)
    {
        Bike* b = bike_create(name, slot, "1", nullptr, nullptr, nullptr, nullptr);
        race_settle_bike(b, x, z, heading);
        rider_slots_put(b, slot, kind);
        return b;
    }
    // Puts a bike of the test's own making in a slot (the world owns it then).
    void rider_slots_put(Bike* b, int slot = 0, int kind = SLOT_LOCAL) { rider_slots[slot] = RiderSlot{b, kind}; }
    // One race tick for every bike in the slots.
    void tick() { race_step(); }
    void run(int ticks)
    {
        for (int i = 0; i < ticks; i++) tick();
    }
};
