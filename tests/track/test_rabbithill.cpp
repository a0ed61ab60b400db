// The default track's ground as the game loads it is the ground the data
// generator meant: its heights, its tiles and their curves, its decals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/files/fs.h"
#include "base/gl/glcaps.h"
#include "base/util/console.h"
#include "frontend/game.h"
#include "tools/datagen/rabbithill_ground.h"
#include "track/terrain/decals.h"
#include "track/terrain/ground_tiles.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_files.h"

#include "tests/base/test_glcaps_context.h"
#include "tests/test_env.h"

TEST(Rabbithill, LoadsTheGroundTheGeneratorMade)
{
    TestEnv env;
    TestGlContext gl;
    NEED_GL(gl);
    gl_ext_init();
    setenv("SK_HOME", SK_GAME_DIR, 1);
    fs_reset();
    GameOptions saved = game_options;
    game_options.ground_texture_dim = 32;
    message_log_clear();
    std::unique_ptr<Terrain> t(new Terrain());
    ASSERT_EQ(terrain_load(t.get(), "@rabbithill"), 1);
    for (int i = 0; i < 10; i++) {
        const char* line = message_log_line(i);
        EXPECT_TRUE(!*line || strcmp(line, "Using frame buffer objects") == 0) << line;
    }

    using namespace rabbithill;
    EXPECT_EQ(t->k, K);
    EXPECT_EQ(t->n, N);
    EXPECT_FLOAT_EQ(t->spacing, L);
    EXPECT_FLOAT_EQ(t->field_size, FIELD);
    // The height range "terrain.hf" states is the ground's own lowest and
    // highest point, so the samples of "terrain.png" run from 0 to 65535.
    float lowest = 1e30f, highest = -1e30f, lowest_read = 1e30f, highest_read = -1e30f;
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++) {
            lowest = std::fmin(lowest, rabbithill_height(i, j));
            highest = std::fmax(highest, rabbithill_height(i, j));
            lowest_read = std::fmin(lowest_read, t->heights[(size_t)i + (size_t)N * j]);
            highest_read = std::fmax(highest_read, t->heights[(size_t)i + (size_t)N * j]);
        }
    EXPECT_NEAR(t->min_height, lowest, 1e-5f);
    EXPECT_NEAR(t->max_height, highest, 1e-5f);
    EXPECT_FLOAT_EQ(lowest_read, t->min_height);
    EXPECT_FLOAT_EQ(highest_read, t->max_height);
    float step = (t->max_height - t->min_height) / 65535.0f;
    int bad = 0;
    for (int j = 0; j < N; j++)
        for (int i = 0; i < N; i++)
            if (std::fabs(t->heights[(size_t)i + (size_t)N * j] - rabbithill_height(i, j)) > step && bad++ < 3)
                ADD_FAILURE() << "height at " << i << ", " << j;
    bad = 0;
    for (int z = 0; z < T; z++)
        for (int x = 0; x < T; x++)
            if (t->tile_map[(size_t)z * T + x] != rabbithill_tile(x, z) && bad++ < 3) ADD_FAILURE() << "tile " << x << ", " << z;

    // Every tile has its texture; the plain surfaces grip and roll as stated.
    ASSERT_EQ(t->tile_count, TILE_COUNT);
    for (int i = 0; i < TILE_COUNT; i++) EXPECT_NE(t->tile_textures[i], 0u) << tile_texture(i);
    for (int s = HARDPACK; s <= GRASS; s++) {
        for (int p = 0; p < 3; p++)
            EXPECT_NEAR(ground_friction(t.get(), s, FRICTION_V[p] * FRICTION_V[p]), FRICTION_MU[s][p], 1e-5f) << s;
        float a, b;
        ground_roll_resist(t.get(), s, 0.0f, &a, &b);
        EXPECT_NEAR(a, ROLL_AB[s][0][0], 1e-5f);
        ground_roll_resist(t.get(), s, 1000.0f, &a, &b);
        EXPECT_NEAR(b, ROLL_AB[s][1][1], 1e-5f);
        EXPECT_NE(t->roost[s][0].kind, ROOST_NONE) << s;
        EXPECT_NE(t->roost[s][0].texture, 0u) << s;
    }
    // Hard-pack loses grip as it is spun up; loam and grass grip less.
    EXPECT_GT(ground_friction(t.get(), HARDPACK, 1.0f), 1.05f);
    EXPECT_LT(ground_friction(t.get(), HARDPACK, 2500.0f), 0.95f);
    EXPECT_LT(ground_friction(t.get(), LOAM, 100.0f), ground_friction(t.get(), HARDPACK, 100.0f));
    EXPECT_NEAR(ground_friction(t.get(), GRASS, 100.0f), 0.6f, 0.05f);
    // Mixed tiles lead from hard-pack to the other surface.
    EXPECT_EQ(t->tile_transition[HARDPACK_GRASS_FIRST] >> 16, HARDPACK);
    EXPECT_EQ((t->tile_transition[HARDPACK_GRASS_FIRST] >> 8) & 255, GRASS);
    EXPECT_EQ((t->tile_transition[HARDPACK_LOAM_FIRST] >> 8) & 255, LOAM);

    // Each plain surface has one variant, which the editor's tile painter
    // finds by the transition id: it grips, rolls and throws dirt as its
    // surface does, and the tile map lays it on plain ground of that surface.
    for (int s = HARDPACK; s <= GRASS; s++) {
        std::vector<int> same;
        for (int i = 0; i < t->tile_count; i++)
            if (t->tile_transition[i] == t->tile_transition[s]) same.push_back(i);
        EXPECT_EQ(same, (std::vector<int>{s, ALT_FIRST + s})) << SURFACE_NAME[s];
        int alt = ALT_FIRST + s;
        EXPECT_EQ(memcmp(t->friction_mu[alt], t->friction_mu[s], sizeof t->friction_mu[s]), 0) << alt;
        EXPECT_EQ(memcmp(t->friction_v[alt], t->friction_v[s], sizeof t->friction_v[s]), 0) << alt;
        EXPECT_EQ(memcmp(t->roll_ab[alt], t->roll_ab[s], sizeof t->roll_ab[s]), 0) << alt;
        EXPECT_EQ(memcmp(t->roll_v[alt], t->roll_v[s], sizeof t->roll_v[s]), 0) << alt;
        EXPECT_EQ(memcmp(t->roost[alt], t->roost[s], sizeof t->roost[s]), 0) << alt;
        int laid = 0;
        for (int z = 0; z < T; z++)
            for (int x = 0; x < T; x++)
                if (t->tile_map[(size_t)z * T + x] == alt) {
                    laid++;
                    for (int cz = z; cz <= z + 1; cz++)
                        for (int cx = x; cx <= x + 1; cx++) EXPECT_EQ(corner_surface(cx, cz), s) << x << ", " << z;
                }
        EXPECT_GT(laid, 0) << tile_texture(alt);
    }

    ASSERT_GT(t->decals.count, 0);
    for (int i = 0; i < t->decals.count; i++) EXPECT_NE(((const Decal*)dyn_at(&t->decals, i))->texture, 0u);
    // The lap is long enough to race on.
    EXPECT_GE(lap_length(), 2500.0f);

    terrain_free(t.get());
    game_options = saved;
    fs_reset();
}
