// Roost particles (pool, flight, landing, billboards) and the terrain brush
// and shading paint they erode the ground with, on a small lit field.
#include "track/objects/roost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "frontend/game.h"
#include "racing/race/race.h"
#include "track/objects/lighting.h"
#include "track/objects/objects.h"
#include "track/terrain/ground_tiles.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_brush.h"
#include "track/terrain/terrain_shading.h"

namespace {

// With N = 33 a side spans 32 cells, 128 feet, and the buffers below hold 33 x 33 = 1089 vertices.
const int N = 33;          // vertices a side, 4 feet apart
const float L = 4.0f;
const float GROUND = 5.0f;  // flat ground height

// The weight of a vertex d cells from the brush point.
float brush_weight(float d)
{
    // A smooth fall from 1 at the brush point to 0 two cells away. At d = 1, e is 0.5 and the
    // weight is 1 - 0.75 + 0.25 = 0.5; at a diagonal neighbour, d = 1.414, it is about 0.207.
    float e = d / 2;
    return d > 2 ? 0.0f : 1 - 3 * e * e + 2 * e * e * e;
}

// A flat field with shading, shadows and one low-detail dirty byte, lit by a
// slanted sun so that slopes change the lit colour; the roost's billboards
// and a clean pool.
struct Roost : ::testing::Test {
    // The initialisers copy the globals while the fixture is built, before SetUp overwrites them;
    // TearDown puts them back so that later tests see the old state.
    Terrain* saved_terrain = terrain_current;
    Lighting saved_lighting = lighting;
    float saved_erode = game_options.erode;
    int saved_tick = race_state.tick;
    std::unique_ptr<Terrain> t{new Terrain()};
    std::vector<float> heights = std::vector<float>((size_t)N * N, GROUND);
    std::vector<unsigned char> shading = std::vector<unsigned char>((size_t)N * N * 3);
    std::vector<unsigned char> shadows = std::vector<unsigned char>((size_t)N * N);
    unsigned char dirty = 0;
    RoostType type = {};

    void SetUp() override
    {
        // The terrain gets bare pointers into the fixture's vectors, which must therefore keep
        // their size while a test runs.
        t->heights = heights.data();
        t->shading = shading.data();
        t->shadows = shadows.data();
        t->lowdetail_dirty = &dirty;
        t->w = 1;
        t->n = N;
        t->spacing = L;
        t->field_size = (float)(N - 1) * L;
        // A recognisable value: the brush test checks that it is still 7 afterwards.
        t->change_counter = 7;
        terrain_current = t.get();
        // A unit vector (0.36 + 0.64 = 1) leaning along x, so a slope in x meets the light at
        // another angle than flat ground.
        lighting.sun_vector[0] = 0.6f, lighting.sun_vector[1] = 0.8f, lighting.sun_vector[2] = 0;
        for (int c = 0; c < 3; c++) lighting.sun_color[c] = 0.8f, lighting.ambient[c] = 0.3f;
        // Comes after the lighting is set, because the shading made here is the base that the
        // paint offsets are measured from.
        reset_ground();
        // Erosion is off unless a test turns it on, so plain flight tests leave the ground as it
        // is.
        game_options.erode = 0;
        race_state.tick = 0;

        roost_type_defaults(&type);
        type.texture = 77;
        type.drag = 0;

        // The object lists must exist before the billboards are added to them, and the pool is
        // reset last because that hides the particles' billboards.
        objects_create_lists();
        roost_create_billboards();
        roost_reset();
    }
    void TearDown() override
    {
        // The pool is reset while the billboards still exist. After NoTrackLoaded the lists are
        // already gone, so both calls must also cope with that.
        roost_reset();
        objects_free_lists();
        terrain_current = saved_terrain;
        lighting = saved_lighting;
        game_options.erode = saved_erode;
        race_state.tick = saved_tick;
    }

    // Flat, freshly lit, unmodified and writable.
    void reset_ground()
    {
        std::fill(heights.begin(), heights.end(), GROUND);
        t->min_height = t->max_height = GROUND;
        t->modified = t->read_only = 0;
        terrain_reshade_rect(t.get(), 0, 0, N - 1, N - 1);
        // Cleared last, so that a test sees only the marks made after the reset.
        dirty = 0;
    }
    float& height(int i, int j) { return heights[(size_t)i + (size_t)N * j]; }
    // The painted offset of a vertex in one channel.
    int offset(int i, int j, int c)
    {
        // The lit colour is worked out afresh from the present heights, so the difference is the
        // paint alone; a negative result means darker than the light gives. Paint cut off at 0 or
        // 255 shows up smaller than it was asked for.
        unsigned char lit[3];
        terrain_vertex_shade(t.get(), i, j, lit);
        return (int)shading[((size_t)i + (size_t)N * j) * 3 + c] - (int)lit[c];
    }
    // Gives 1 when a particle was thrown and 0 when it was refused, for instance because the pool
    // is empty.
    int spawn(float x, float y, float z, float vx, float vy, float vz, float amount = 0.1f)
    {
        float p[3] = {x, y, z}, v[3] = {vx, vy, vz};
        return roost_spawn(p, v, amount, &type);
    }
    bool active(const RoostParticle* p)
    {
        for (RoostParticle* a = roost_active; a; a = a->next)
            if (a == p) return true;
        return false;
    }
    void fly_until_landed(int max_ticks)
    {
        // The tick limit keeps a particle that fails to land from hanging the test; the check
        // after the loop then reports it.
        for (int i = 0; i < max_ticks && roost_active; i++) roost_update();
        EXPECT_EQ(roost_active, nullptr);
    }
};

TEST_F(Roost, ResetFreesAllInIndexOrderAndHidesTheirBillboards)
{
    ASSERT_EQ(billboards.count, ROOST_PARTICLES);
    // Takes five particles out of the free list, so the index order found after the reset must
    // have been rebuilt.
    for (int i = 0; i < 5; i++) ASSERT_EQ(spawn(10, 20, 10, 0, 1, 0), 1);
    EXPECT_EQ(billboard_at(roost_active->billboard)->texture, 77u);
    roost_reset();

    EXPECT_EQ(roost_active, nullptr);
    int i = 0;
    for (RoostParticle* p = roost_free; p; p = p->next, i++) {
        // Stops the walk if the list is too long or runs in a circle; the count after the loop
        // catches one that is too short.
        ASSERT_LT(i, ROOST_PARTICLES);
        ASSERT_EQ(p, &roost_particles[i]);
        EXPECT_EQ(p->billboard, i);
        EXPECT_EQ(billboard_at(i)->texture, 0u);
    }
    EXPECT_EQ(i, ROOST_PARTICLES);
}

TEST_F(Roost, SpawnPlacesTheBillboardAndStopsWhenThePoolIsEmpty)
{
    type.size = 0.75f;
    type.r = 10, type.g = 20, type.b = 30, type.a = 40;
    for (int i = 0; i < ROOST_PARTICLES; i++) ASSERT_EQ(spawn(1, 30, 2, 0, 5, 0), 1) << i;
    const Billboard* b = billboard_at(roost_active->billboard);
    EXPECT_EQ(b->x, 1);
    EXPECT_EQ(b->y, 30);
    EXPECT_EQ(b->z, 2);
    EXPECT_EQ(b->height, 0.75f);
    EXPECT_EQ(b->texture, 77u);
    EXPECT_EQ(b->color[0], 10);
    EXPECT_EQ(b->color[1], 20);
    EXPECT_EQ(b->color[2], 30);
    EXPECT_EQ(b->color[3], 40);

    RoostParticle* head = roost_active;
    // One throw more than the pool holds is refused and leaves the active list as it was, rather
    // than recycling a flying particle.
    EXPECT_EQ(spawn(1, 30, 2, 0, 5, 0), 0);
    EXPECT_EQ(roost_active, head);
    EXPECT_EQ(roost_free, nullptr);
}

TEST_F(Roost, AmountBecomesDirt)
{
    struct Case {
        // Dirt is a byte that is full at an amount of 0.25: 0.001 / 0.25 * 255 is about 1.02 and
        // gives 1, 0.3 is held at 255 and a negative amount at 0.
        float amount;
        int dirt;
    } cases[] = {{0.3f, 255}, {0.25f, 255}, {0.001f, 1}, {-1.0f, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(spawn(10, 20, 10, 0, 0, 0, c.amount), 1);
        // A new particle goes to the head of the active list, so this reads the one just thrown.
        EXPECT_EQ(roost_active->dirt, c.dirt) << c.amount;
    }
}

TEST_F(Roost, RisingClodBelowGroundLandsOnlyWhenFalling)
{
    // The clod climbs only about 6 feet from -5, so it stays under the ground at 5 for the whole
    // rise; the falling speed, not the crossing of the surface, decides the landing.
    ASSERT_EQ(spawn(40, GROUND - 10, 40, 0, 20, 0), 1);
    RoostParticle* p = roost_active;
    // 20 ft/s loses 0.25 a tick: 80 ticks rising (the last ends at rest).
    for (int i = 0; i < 80; i++) {
        roost_update();
        ASSERT_TRUE(active(p)) << i;
    }
    // An exact comparison works because 20 and the steps of 0.25 have exact float values.
    EXPECT_EQ(p->velocity[1], 0.0f);
    // The 81st tick makes the speed negative, and the clod lands at once: it goes to the head of
    // the free list with its billboard hidden.
    roost_update();
    EXPECT_FALSE(active(p));
    EXPECT_EQ(roost_free, p);
    EXPECT_EQ(billboard_at(p->billboard)->texture, 0u);
}

TEST_F(Roost, FlightDragsAndTheBillboardFollowsGrowsAndFades)
{
    type.drag = 0.5f;
    type.size = 1, type.grow = 128;
    type.r = 200, type.a = 150;
    type.fade_r = 100, type.fade_a = -100;
    // Starts at 1000 feet so that it can't land within the three ticks.
    ASSERT_EQ(spawn(40, 1000, 40, 10, 0, -6), 1);
    RoostParticle* p = roost_active;
    const Billboard* b = billboard_at(p->billboard);
    // A tick is 1/128 second, so a drag of 0.5 leaves 0.99609375 of the sideways speed after one
    // tick.
    const float factor = 1 - 0.5f / 128;
    for (int i = 0; i < 3; i++) {
        float vx = p->velocity[0], vz = p->velocity[2];
        roost_update();
        EXPECT_FLOAT_EQ(p->velocity[0], vx * factor);
        EXPECT_FLOAT_EQ(p->velocity[2], vz * factor);
        EXPECT_EQ(b->x, p->position[0]);
        EXPECT_EQ(b->y, p->position[1]);
        EXPECT_EQ(b->z, p->position[2]);
    }
    // Each tick moves the clod by the speed it had before that tick's drag: (10 + 9.961 + 9.922) /
    // 128 = 0.233 feet in x.
    EXPECT_FLOAT_EQ(p->position[0], 40 + (10 + 10 * factor + 10 * factor * factor) / 128);
    // Growth is per second: 1 + 3 * 128 / 128 = 4.
    EXPECT_FLOAT_EQ(b->height, 4);
    // Three ticks of fading push red from 200 past 255 and alpha from 150 below 0; both stop at
    // the limit instead of wrapping round.
    EXPECT_EQ(b->color[0], 255);
    EXPECT_EQ(b->color[3], 0);
}

TEST_F(Roost, BrushWeightsAndReadOnly)
{
    struct Case {
        float amount;
        int read_only;
    } cases[] = {{2, 0}, {-2, 0}, {2, 1}};
    const float diag = brush_weight(std::sqrt(2.0f));
    // The weights of the nine vertices in reach add up to about 3.828. Dividing by W spreads the
    // amount without changing its total, so 2 raises the centre by 0.522 feet.
    const float W = 1 + 4 * 0.5f + 4 * diag;
    for (const Case& c : cases) {
        reset_ground();
        t->read_only = c.read_only;
        // Fixed because the dithering of the paint depends on the tick.
        race_state.tick = 3;
        terrain_brush(t.get(), 10 * L, 12 * L, c.amount);
        float a = c.read_only ? 0 : c.amount;
        EXPECT_NEAR(height(10, 12) - GROUND, a / W, 1e-6f) << c.amount;
        for (int k = 0; k < 4; k++) {
            static const int axis[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
            EXPECT_NEAR(height(10 + axis[k][0], 12 + axis[k][1]) - GROUND, 0.5f * a / W, 1e-6f) << k;
        }
        EXPECT_NEAR(height(11, 13) - GROUND, diag * a / W, 1e-6f);
        // At exactly two cells the weight is 0, so the height must be untouched to the last bit.
        EXPECT_EQ(height(12, 12), GROUND);
        EXPECT_EQ(height(8, 12), GROUND);
        EXPECT_EQ(t->modified, !c.read_only);
        // Digging moves the lower bound alone and heaping the upper one: an amount of 2 gives a
        // maximum of 5.522 and leaves the minimum at 5.
        EXPECT_FLOAT_EQ(t->max_height, GROUND + std::max(a, 0.0f) / W);
        EXPECT_FLOAT_EQ(t->min_height, GROUND + std::min(a, 0.0f) / W);
        // The brushed ground darkens (green by at least one step), read-only or not.
        EXPECT_LT(offset(10, 12, 1), 0) << c.amount;
        EXPECT_EQ(offset(20, 20, 1), 0);
        EXPECT_EQ(t->change_counter, 7);
        EXPECT_EQ(dirty, 0);
    }
}

TEST_F(Roost, BrushKeepsPaintOnTheNewSlope)
{
    // (12, 12) is two cells from the brush: its height and own paint stay,
    // but its neighbour's rise re-lights it.
    unsigned char* s = &shading[((size_t)12 + (size_t)N * 12) * 3];
    for (int c = 0; c < 3; c++) s[c] = (unsigned char)(s[c] + 10);
    unsigned char before = s[0];
    // Lifts the neighbour (11, 12) by 0.5 * 20 / 3.828 = 2.6 feet, which tilts the ground at (12,
    // 12).
    terrain_brush(t.get(), 10 * L, 12 * L, 20);
    // Shows that the light really changed; without it the offset check below could pass on a
    // vertex nobody touched.
    EXPECT_NE(s[0], before);
    for (int c = 0; c < 3; c++) EXPECT_EQ(offset(12, 12, c), 10) << c;
}

TEST_F(Roost, PaintDithersByVertexAndTickAndClamps)
{
    // At vertex (2, 3) the threshold is 0.55 at tick 0 and 0.11 at tick 5.
    struct Case {
        // Half weight towards 3 asks for 1.5, rounded down to 1 and raised to 2 if the fraction
        // 0.5 exceeds the threshold: not at 0.55, but at 0.11. Towards -3, -1.5 rounds down to -2
        // and may rise to -1.
        int tick, target, offset;
    } cases[] = {{0, 3, 1}, {5, 3, 2}, {0, -3, -2}, {5, -3, -1}};
    for (const Case& c : cases) {
        reset_ground();
        race_state.tick = c.tick;
        const int target[3] = {c.target, c.target, c.target};
        terrain_paint_shading(t.get(), 2, 3, 0.5f, target);
        for (int ch = 0; ch < 3; ch++) EXPECT_EQ(offset(2, 3, ch), c.offset) << c.tick << " " << c.target;
    }
    const int bright[3] = {400, 400, -400};
    terrain_paint_shading(t.get(), 2, 3, 1, bright);
    const unsigned char* s = &shading[((size_t)2 + (size_t)N * 3) * 3];
    EXPECT_EQ(s[0], 255);
    EXPECT_EQ(s[2], 0);
}

TEST_F(Roost, NoErosionLeavesTheGroundAlone)
{
    type.drag = 0.5f;
    std::vector<float> h0 = heights;
    std::vector<unsigned char> s0 = shading;
    // The throws start at x from 3.7 to about 118.5 and drift some 2.5 feet at most, so they land
    // inside the 128-foot field.
    for (int i = 0; i < 500; i++) ASSERT_EQ(spawn(3.7f + 0.23f * (float)i, GROUND, 60, 4, 10, -3, 0.25f), 1);
    fly_until_landed(1000);
    EXPECT_EQ(heights, h0);
    EXPECT_EQ(shading, s0);
    EXPECT_EQ(t->modified, 0);
}

TEST_F(Roost, FullErosionPutsBackWhatItDug)
{
    game_options.erode = 1;
    type.drag = 0.5f;
    ASSERT_EQ(spawn(41, GROUND, 50, 0, 8, 0, 0.25f), 1);
    // The throw at (41, 50) is at cell (10.25, 12.5), so vertex (10, 12) is within reach of the
    // digging.
    EXPECT_LT(height(10, 12), GROUND);
    fly_until_landed(1000);
    // With no sideways speed the clod lands where it was dug, so the same brush weights fill the
    // hole, up to float rounding.
    for (float h : heights) ASSERT_NEAR(h, GROUND, 1e-5f);
    EXPECT_EQ(t->modified, 1);
}

TEST_F(Roost, NonFiniteAndHugeInputsDoNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<float> h0 = heights;
    std::vector<unsigned char> s0 = shading;
    struct Brush {
        float x, z, amount;
    } brushes[] = {{nan, 40, 1}, {40, inf, 1}, {-inf, 40, 1}, {1e30f, 40, 1}, {40, -1e30f, 1}, {40, 40, nan}, {40, 40, inf}};
    // 1e30 is finite but far beyond an int, so the position has to be rejected before it is turned
    // into a vertex index.
    for (const Brush& b : brushes) terrain_brush(t.get(), b.x, b.z, b.amount);
    const int target[3] = {-32, -64, -64};
    terrain_paint_shading(t.get(), 5, 5, nan, target);
    terrain_paint_shading(t.get(), 5, 5, inf, target);
    EXPECT_EQ(heights, h0);
    EXPECT_EQ(shading, s0);
    EXPECT_EQ(t->modified, 0);

    game_options.erode = 1;
    struct Throw {
        float pos[3], vel[3], amount;
    } throws[] = {{{40, 5, 40}, {0, 1, 0}, nan},
                  {{nan, 5, 40}, {0, 1, 0}, 0.1f},
                  {{40, 5, 40}, {0, -inf, 0}, 0.1f}};
    for (const Throw& th : throws) EXPECT_EQ(roost_spawn(th.pos, th.vel, th.amount, &type), 0);
    // A refused throw must not take a particle from the pool nor, with erosion on, dig a hole
    // first.
    EXPECT_EQ(roost_free, &roost_particles[0]);
    EXPECT_EQ(heights, h0);

    // A drag that blows the flight up gives the particle back to the pool.
    type.drag = 1e30f;
    // The first tick multiplies the speed by about -7.8e27 and the second would pass the largest
    // float, 3.4e38, so four ticks are plenty.
    ASSERT_EQ(spawn(40, 100, 40, 1, 1, 1), 1);
    for (int i = 0; i < 4; i++) roost_update();
    EXPECT_EQ(roost_active, nullptr);
}

TEST_F(Roost, NoTrackLoaded)
{
    objects_free_lists();
    // Null heights stand for no track; the brush must return without touching the ground.
    t->heights = nullptr;
    terrain_brush(t.get(), 40, 40, 1);
    game_options.erode = 1;
    // Starts at the former ground height and falls, so it would land at once if there were ground.
    // It also flies without a billboard, as the lists are gone.
    ASSERT_EQ(spawn(40, 5, 40, 0, -1, 0), 1);
    for (int i = 0; i < 10; i++) roost_update();
    EXPECT_NE(roost_active, nullptr);  // no ground to land on
}

}  // namespace
