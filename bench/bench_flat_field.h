// The physics world and a flat in-memory field 256 ft a side, for the
// benchmarks whose bikes need no window: the bikes load only their collision
// shapes, from SK_HOME or the "game" folder beside the program.
#pragma once
#include <ode/ode.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "base/files/fs.h"
#include "bench/bench_files.h"
#include "frontend/game.h"
#include "racing/bike/bike.h"
#include "racing/race/race.h"
#include "track/terrain/terrain.h"

struct BenchFlatField {
    static const int N = 65;
    std::vector<float> heights = std::vector<float>((size_t)N * N, 0.0f);
    std::vector<unsigned char> tiles = std::vector<unsigned char>((size_t)32 * 32, 0);
    std::unique_ptr<Terrain> terrain{new Terrain()};
    Terrain* saved_terrain = terrain_current;

    BenchFlatField()
    {
        setenv("SK_HOME", bench_game_dir().c_str(), 1);
        fs_reset();
        dInitODE2(0);
        physics_world = dWorldCreate();
        dWorldSetGravity(physics_world, 0, -32, 0);
        contact_group = dJointGroupCreate(0);
        bike_loaders = bike_loaders_none;
        terrain->heights = heights.data();
        terrain->tile_map = tiles.data();
        terrain->n = N;
        terrain->k = 5;
        terrain->spacing = 4;
        terrain->tile_size = 8;
        terrain->field_size = 256;
        terrain->tile_count = 1;
        terrain->friction_mu[0][0] = 1;
        terrain_current = terrain.get();
    }
    // Bike i of eight rows of five, each turned a little, in a gear with the
    // throttle half open.
    static Bike* grid_bike(int i)
    {
        Bike* b = bike_create(bike_defs[i % BIKE_DEF_COUNT]->name, i, "1", nullptr, nullptr, nullptr, nullptr);
        bike_set_heading(b, 0, 1, 0, 0.1 * i);
        bike_translate(b, 40 + 30 * (i % 5), 1, 40 + 20 * (i / 5));
        b->gear = i % 5;
        b->throttle = 0.5f;
        b->engine_speed = 500;
        return b;
    }
    // Frees the bikes of every slot and the world.
    ~BenchFlatField()
    {
        for (RiderSlot& s : rider_slots) {
            if (s.bike) bike_destroy(s.bike);
            s = RiderSlot{nullptr, SLOT_REMOTE};
        }
        terrain_current = saved_terrain;
        terrain->heights = nullptr;
        terrain->tile_map = nullptr;
        dJointGroupDestroy(contact_group);
        dWorldDestroy(physics_world);
        physics_world = nullptr;
        contact_group = nullptr;
        dCloseODE();
    }
};
