// The scene's billboards (depth keys, radix sort, texture-run lookahead,
// drawing) and the flaggers' pictures.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "base/gl/draw2d.h"
#include "base/gl/render_state.h"
#include "frontend/scene_billboards.h"
#include "frontend/ui/settings_items.h"
#include "racing/bike/bike.h"
#include "racing/race/race.h"
#include "tests/base/gl_solid_texture.h"
#include "tests/base/test_glcaps_context.h"
#include "tests/racing/lap_list_fixture.h"
#include "track/objects/flaggers.h"
#include "track/objects/gates.h"
#include "track/objects/objects.h"
#include "track/terrain/terrain.h"

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();
// Written into sort_word by add(), so that a test can tell an entry that was given a depth key
// from one that was passed over.
const unsigned SENTINEL = 0xdeadbeef;

// Swaps the game's billboard, flagger, gate and race globals for the test's
// own and puts them all back afterwards.
class BillboardWorld : public ::testing::Test {
protected:
    DynArray saved_billboards{}, saved_flaggers{};
    StartFlagger saved_start{};
    FinishFlagger saved_finish{};
    TimingGate* saved_gates = nullptr;
    int saved_gate_count = 0;
    int* saved_lap_list = nullptr;
    int saved_counts[4] = {};
    // Copied while the fixture object is being built, before SetUp clears race_state; googletest
    // builds a new object for each test. saved_terrain and saved_lookahead below are taken at the
    // same moment, which is why SetUp has no lines for them.
    std::unique_ptr<RaceState> saved_race{new RaceState(race_state)};
    RiderSlot saved_slots[RACE_SLOTS];
    Terrain* saved_terrain = terrain_current;
    int saved_lookahead = billboard_optimize_lookahead;

    std::vector<TimingGate> gates;
    std::vector<int> laps;
    std::vector<std::unique_ptr<Bike>> bikes;

    void SetUp() override
    {
        // The array headers must be copied before dyn_init resets the globals in place; from then
        // on the saved copies are what leads back to the game's elements.
        saved_billboards = billboards;
        saved_flaggers = flaggers;
        saved_start = start_flagger;
        saved_finish = finish_flagger;
        saved_gates = timing_gates;
        saved_gate_count = timing_gate_count;
        saved_lap_list = lap_list;
        saved_counts[0] = first_lap_count;
        saved_counts[1] = normal_lap_count;
        saved_counts[2] = first_lap_segments;
        saved_counts[3] = normal_lap_segments;
        std::copy(rider_slots, rider_slots + RACE_SLOTS, saved_slots);

        dyn_init(&billboards, sizeof(Billboard));
        dyn_init(&flaggers, sizeof(Flagger));
        // Index -1 stands for no billboard. Tests that set up one kind of flagger still call
        // flaggers_animate with the other kinds left like this.
        start_flagger = StartFlagger{-1, {}, {}, {}, 1.0f};
        finish_flagger = FinishFlagger{-1, {}};
        timing_gates = nullptr;
        timing_gate_count = 0;
        lap_list = nullptr;
        first_lap_count = normal_lap_count = first_lap_segments = normal_lap_segments = 0;
        race_state = RaceState{};
        // The tests count 128 ticks to the second, so 640 ticks put the start signal at 5 s. The
        // tick numbers in StartFlaggerWalksAndChangesPicture depend on this value.
        race_state.five_seconds = 640;
        race_state.halfway_lap_target = race_state.final_lap_target = RACE_LAP_UNSET;
        for (RiderSlot& s : rider_slots) s = RiderSlot{nullptr, 1};
        terrain_current = nullptr;
    }
    void TearDown() override
    {
        // The test's own arrays are freed before the saved headers overwrite them, as nothing
        // would lead to their elements afterwards.
        dyn_free(&billboards);
        dyn_free(&flaggers);
        billboards = saved_billboards;
        flaggers = saved_flaggers;
        start_flagger = saved_start;
        finish_flagger = saved_finish;
        // googletest destroys the fixture's members after TearDown, so timing_gates here and
        // rider_slots below stop pointing into gates and bikes while those still exist.
        timing_gates = saved_gates;
        timing_gate_count = saved_gate_count;
        lap_list = saved_lap_list;
        first_lap_count = saved_counts[0];
        normal_lap_count = saved_counts[1];
        first_lap_segments = saved_counts[2];
        normal_lap_segments = saved_counts[3];
        race_state = *saved_race;
        std::copy(saved_slots, saved_slots + RACE_SLOTS, rider_slots);
        terrain_current = saved_terrain;
        billboard_optimize_lookahead = saved_lookahead;
    }

    // Returns the index of the new billboard. The index matters to the result: entries below
    // ROOST_BILLBOARDS are keyed as roost clods, so tests that want plain billboards call pad_to
    // first. The defaults make a drawable white billboard; texture 0 or alpha 0 makes one that the
    // sort skips.
    int add(float x, float y, float z, float height, float aspect, unsigned texture, unsigned char alpha = 255)
    {
        Billboard b{};
        b.x = x;
        b.y = y;
        b.z = z;
        b.height = height;
        b.aspect = aspect;
        b.sort_word = SENTINEL;
        b.texture = texture;
        b.color[0] = b.color[1] = b.color[2] = 255;
        b.color[3] = alpha;
        EXPECT_TRUE(dyn_append(&billboards, &b));
        return billboards.count - 1;
    }
    // Pads the list with undrawn entries up to index n (the roost clods).
    void pad_to(int n)
    {
        while (billboards.count < n) add(0, 0, 0, 1, 1, 0);
    }
    // Runs the depth sort and returns the visible indices from far to near, checking on the way
    // that the list ends with -1.
    std::vector<int> visible(const float camera[3], const float back[3])
    {
        // One element more than there are billboards, because the -1 follows the last index even
        // when all of them are visible. The filler -7 is neither an index nor the end mark, so a
        // missing end mark shows.
        std::vector<int> order((size_t)billboards.count + 1, -7);
        int n = billboard_sort_visible(camera, back, order.data());
        EXPECT_EQ(order[(size_t)n], -1);
        order.resize((size_t)n);
        return order;
    }
    // Lays out a lap list whose first entries, as many as first says, are the first lap and whose
    // remainder is the normal lap that repeats. Gates and list are kept in members because
    // timing_gates points into the vector after the call returns.
    void course(int gate_count, std::vector<int> list, int first)
    {
        gates.assign((size_t)gate_count, TimingGate{});
        timing_gates = gates.data();
        timing_gate_count = gate_count;
        laps = std::move(list);
        use_lap_list(laps, first);
    }
    // Puts a new bike in the slot and appends it to the running order, so the first call after the
    // order is emptied makes the leader. The bikes are held by pointer, which keeps their
    // addresses fixed while the vector grows.
    Bike* rider(int slot, int gates_passed, int down = 0, int finished = 0)
    {
        bikes.emplace_back(new Bike());
        Bike* b = bikes.back().get();
        b->gates_passed = gates_passed;
        b->down = down;
        b->finished = finished;
        rider_slots[slot].bike = b;
        race_state.order[race_state.order_count++] = RaceOrderEntry{slot, gates_passed, 0};
        return b;
    }
};

// ---------------------------------------------------------------- keys and sort

TEST(BillboardKeys, FlooredScaledAndClamped)
{
    // With this axis the depth is z itself, so the x and y of the points below must not show in
    // the key. The key is 2^24 + floor(1024 * (z + extra)), held within 32 bits: z 0.5 and extra
    // 0.25 give 16777216 + 768. A smaller key is farther ahead. NaN and both infinities give 0, so
    // +INF is not clamped to the top as 1e30 is.
    const float back[3] = {0, 0, 1};
    struct Case {
        float z, extra;
        unsigned key;
    } cases[] = {
        {-1.0f, 0.0f, 16777216u - 1024u},
        {0.5f, 0.25f, 16777216u + 768u},
        {-0.0001f, 0.0f, 16777215u},  // floored, not truncated
        {0.0f, 0.0f, 16777216u},
        {1e30f, 0.0f, 4294967295u},
        {-1e30f, 0.0f, 0u},
        {NaN, 0.0f, 0u},
        {INF, 0.0f, 0u},
        {-INF, 0.0f, 0u},
        {1.0f, NaN, 0u},
    };
    for (const Case& c : cases) {
        const float p[3] = {123.0f, -45.0f, c.z};
        EXPECT_EQ(billboard_depth_key(back, p, c.extra), c.key) << "z " << c.z << " extra " << c.extra;
    }
}

TEST_F(BillboardWorld, RadixSortMatchesStableSort)
{
    std::mt19937 rng(1234);
    // Key makers: every byte random, few distinct keys, keys that differ only
    // in some bytes (passes that change nothing), keys as a scene makes them.
    auto full = [&] { return (unsigned)rng(); };
    // Five distinct keys with the same value in all four bytes, 0x00000000 to 0x04040404. The many
    // ties show whether each pass keeps equal keys in their earlier order.
    auto few = [&] { return (unsigned)(rng() % 5) * 0x01010101u; };
    // The shift binds before the |, so the low three bytes are the same in every key and just the
    // top byte orders them.
    auto high_only = [&] { return ((unsigned)rng() % 7) << 24 | 0x00abcdefu; };
    // Depths from 0 to about 195 units ahead at 1024 steps to the unit. The top byte is 0 in all
    // but the key 16777216 itself.
    auto scene = [&] { return 16777216u - (unsigned)(rng() % 200000); };
    std::function<unsigned()> makers[] = {full, few, high_only, scene};
    for (int size : {0, 1, 2, 3, 17, 1000, 2600}) {
        for (auto& make : makers) {
            dyn_free(&billboards);
            dyn_init(&billboards, sizeof(Billboard));
            // Five billboards more than are sorted, so the order holds a true subset of the list
            // and its indices cannot be confused with positions.
            for (int i = 0; i < size + 5; i++) billboard_at(add(0, 0, 0, 1, 1, 1))->sort_word = make();
            // A shuffled subset of the indices, as the visible ones would be.
            std::vector<int> order((size_t)size + 5);
            for (int i = 0; i < size + 5; i++) order[(size_t)i] = i;
            std::shuffle(order.begin(), order.end(), rng);
            order.resize((size_t)size);
            std::vector<int> expect = order;
            // The shuffled order is the input of both sorts, so billboards with equal keys must
            // come out in shuffled order, not in index order.
            std::stable_sort(expect.begin(), expect.end(),
                             [](int a, int b) { return billboard_at(a)->sort_word < billboard_at(b)->sort_word; });
            billboard_radix_sort(order.data(), size);
            ASSERT_EQ(order, expect) << "size " << size;
        }
    }
}

TEST_F(BillboardWorld, VisibleAreKeyedAndOrderedFarToNear)
{
    const float camera[3] = {10, 2, 0}, back[3] = {0, 0, 1};
    int clod = add(0, 0, -3, 1, 2, 5);  // roost clod: depth taken at foot + aspect * height
    pad_to(ROOST_BILLBOARDS);
    // Level with the camera along the view axis. Its key equals 16777216, and a billboard needs a
    // smaller one to count as in front.
    int at_camera = add(10, 0, 0, 1, 1, 5);
    int far_tree = add(0, 0, -3, 1, 2, 5);
    // One key step ahead of the camera: -1/1024 * 1024 is -1, which gives 16777215, the largest
    // key that still counts as in front.
    int just_in_front = add(0, 0, -1.0f / 1024, 1, 1, 5);
    int no_texture = add(0, 0, -2, 1, 1, 0);
    int clear = add(0, 0, -2, 1, 1, 5, 0);
    int nan_foot = add(NaN, 0, -2, 1, 1, 5);
    int inf_foot = add(0, INF, -2, 1, 1, 5);
    int behind = add(0, 0, 5, 1, 1, 5);
    int nan_clod_size = 1;  // a clod slot of the padding, made drawable with no size
    *billboard_at(nan_clod_size) = *billboard_at(clod);
    // The height enters a clod's depth through aspect * height, so a NaN here spoils the depth
    // although the foot is finite.
    billboard_at(nan_clod_size)->height = NaN;
    billboard_at(nan_clod_size)->sort_word = SENTINEL;

    // The clod and the far tree share a foot at z -3, but the clod is keyed at -3 + 2 * 1 = -1 and
    // so comes out nearer than the tree.
    EXPECT_EQ(visible(camera, back), (std::vector<int>{far_tree, clod, just_in_front}));
    EXPECT_EQ(billboard_at(clod)->sort_word, 16777216u - 1024u);
    EXPECT_EQ(billboard_at(far_tree)->sort_word, 16777216u - 3072u);
    EXPECT_EQ(billboard_at(at_camera)->sort_word, 16777216u);  // keyed, but not in front
    EXPECT_EQ(billboard_at(behind)->sort_word, 16777216u + 5120u);
    // The sentinel is still there, so these were dropped before a key was written, unlike
    // at_camera and behind, which were keyed and then left out.
    for (int skipped : {no_texture, clear, nan_foot, inf_foot, nan_clod_size})
        EXPECT_EQ(billboard_at(skipped)->sort_word, SENTINEL) << skipped;

    const float nan_camera[3] = {NaN, 0, 0};
    EXPECT_TRUE(visible(nan_camera, back).empty());
}

// ---------------------------------------------------------------- lookahead

// Independent of the cross products: each billboard as the interval of view
// angles its foot spans, seen from a camera that has them all in front.
struct ViewSpan {
    // Radians from the view direction, growing to the right. With the billboards in front of the
    // camera the angles stay within a quarter turn either way, so a span cannot wrap round and lo
    // is less than hi.
    double lo, hi;
};
ViewSpan view_span(const Billboard& b, const float camera[3], const float right[3])
{
    double fwd_x = right[2], fwd_z = -right[0];  // the horizontal view direction
    // The aspect is width over height, so this is half the width, laid off along the camera's
    // right axis on both sides of the foot.
    double half = (double)b.aspect * b.height / 2;
    auto angle = [&](double s) {
        double x = b.x + right[0] * s - camera[0], z = b.z + right[2] * s - camera[2];
        return std::atan2(x * right[0] + z * right[2], x * fwd_x + z * fwd_z);
    };
    return ViewSpan{angle(-half), angle(half)};
}
// The comparisons are strict: spans that merely touch at an edge do not overlap and may change
// places.
bool views_overlap(const ViewSpan& a, const ViewSpan& b) { return a.hi > b.lo && b.hi > a.lo; }

// Counts the texture binds needed to draw in this order, starting from none bound: textures 1, 2,
// 1 take three and 1, 1, 2 take two.
int texture_switches(const std::vector<int>& order)
{
    int n = 0;
    unsigned bound = 0;
    for (int i : order)
        if (billboard_at(i)->texture != bound) bound = billboard_at(i)->texture, n++;
    return n;
}

// Builds random scenes and checks the lookahead against the angle spans: the result must be a
// reordering, each pair that overlaps in view must keep its far to near order, and no scene may
// need more texture switches than before.
TEST_F(BillboardWorld, LookaheadGathersTexturesOnlyPastNonOverlapping)
{
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> u(0, 1);
    int switches_before = 0, switches_after = 0;
    for (int set = 0; set < 24; set++) {
        dyn_free(&billboards);
        dyn_init(&billboards, sizeof(Billboard));
        float heading = 6.2831853f * u(rng), tilt = 0.8f * (u(rng) - 0.5f);
        const float camera[3] = {500 * u(rng), 3, 500 * u(rng)};
        const float back[3] = {std::sin(heading) * std::cos(tilt), std::sin(tilt), std::cos(heading) * std::cos(tilt)};
        // The horizontal axis at right angles to back. The tilt stays within 0.4 rad, so the
        // length divided by below is at least about 0.92.
        float right[3] = {back[2], 0, -back[0]};
        float len = std::hypot(right[0], right[2]);
        right[0] /= len, right[2] /= len;
        const float fwd[2] = {right[2], -right[0]};
        int count = 50 + (int)(400 * u(rng));
        // Cycles through 1 to 4 textures. With one texture there is nothing to gain, which is why
        // the switches of a single set are tested with "not more" and just the sum over the sets
        // must fall.
        int textures = 1 + set % 4;
        for (int i = 0; i < count; i++) {
            float d = 20 + 150 * u(rng), side = d * 1.2f * (2 * u(rng) - 1);  // within about 50 degrees
            add(camera[0] + fwd[0] * d + right[0] * side, 0, camera[2] + fwd[1] * d + right[2] * side,
                0.5f + 5 * u(rng), 0.2f + 1.5f * u(rng), 1 + (unsigned)(rng() % (unsigned)textures));
        }
        std::vector<int> depth = visible(camera, back);
        // All must be visible, or the position tables below would have gaps. The first entries sit
        // in clod slots, as the list is not padded, but even these stay in front: at the least
        // distance and worst tilt a foot is about 17 ahead, and aspect * height takes off less
        // than 1.7 * 5.5 = 9.35.
        ASSERT_EQ((int)depth.size(), count);
        // A lookahead of 0 or 1 reaches no further billboard, so the order must stay exactly as it
        // was.
        for (int n : {0, 1}) {
            std::vector<int> same = depth;
            billboard_texture_lookahead(same.data(), (int)same.size(), n, camera, right);
            EXPECT_EQ(same, depth) << "lookahead " << n;
        }
        std::vector<int> moved = depth;
        billboard_texture_lookahead(moved.data(), (int)moved.size(), 8, camera, right);

        std::vector<int> a = depth, b = moved;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        // This has to hold before the tables are filled, because they are indexed by the entries
        // of moved.
        ASSERT_EQ(a, b) << "not a reordering";
        std::vector<int> before(billboards.count), after(billboards.count);
        // Turns both orders inside out: before[i] and after[i] are the places of billboard i in
        // the two drawing orders.
        for (int i = 0; i < count; i++) before[depth[i]] = after[moved[i]] = i;
        for (int p = 0; p < count; p++)
            for (int q = p + 1; q < count; q++) {
                ViewSpan sp = view_span(*billboard_at(p), camera, right), sq = view_span(*billboard_at(q), camera, right);
                if (views_overlap(sp, sq)) {
                    // A pair that overlaps must stand the same way round in both orders, or the
                    // far one would be blended over the near one.
                    ASSERT_EQ(before[p] < before[q], after[p] < after[q]) << "set " << set << ": " << p << ", " << q;
                }
            }
        int sb = texture_switches(depth), sa = texture_switches(moved);
        EXPECT_LE(sa, sb) << "set " << set;
        switches_before += sb;
        switches_after += sa;
    }
    EXPECT_LT(switches_after, switches_before);
}

TEST_F(BillboardWorld, LookaheadMovesTheMatchNextToItsTexture)
{
    // Camera at the origin looking along -z; far to near: A (texture 1), X, B (texture 1).
    const float camera[3] = {0, 0, 0}, back[3] = {0, 0, 1}, right[3] = {1, 0, 0};
    struct Case {
        const char* what;
        float x_of_x;  // where X stands, 20 ft ahead
        // The reach counts the starting billboard itself: from A in place 0, a lookahead of 3
        // covers places 0 to 2 and finds B, while 2 ends at X.
        int lookahead;
        bool moves;
    } cases[] = {
        {"X off to the side", 10, 8, true},
        {"X behind B as seen", -10, 8, false},  // B at x = -5, 10 ft ahead: both 20 to 30 degrees left
        {"B out of reach", 10, 2, false},
        {"B just in reach", 10, 3, true},
    };
    for (const Case& c : cases) {
        dyn_free(&billboards);
        dyn_init(&billboards, sizeof(Billboard));
        // The padding puts A, X and B past the clod slots, so each is ordered by its foot alone:
        // 30, 20 and 10 ft ahead.
        pad_to(ROOST_BILLBOARDS);
        int a = add(-10, 0, -30, 2, 1, 1), x = add(c.x_of_x, 0, -20, 2, 1, 2), b = add(-5, 0, -10, 2, 1, 1);
        std::vector<int> order = visible(camera, back);
        ASSERT_EQ(order, (std::vector<int>{a, x, b}));
        billboard_texture_lookahead(order.data(), 3, c.lookahead, camera, right);
        // B may pass X just where their spans are apart. X at x 10 spans about 24 to 29 degrees to
        // the right; at x -10 it spans the same to the left, inside B's 22 to 31 degrees left.
        EXPECT_EQ(order, c.moves ? (std::vector<int>{a, b, x}) : (std::vector<int>{a, x, b})) << c.what;
    }
}

// ---------------------------------------------------------------- drawing

// Solid 1 x 1 textures, deleted with the test.
struct SolidTextures {
    std::vector<unsigned> ids;
    unsigned make(unsigned char r, unsigned char g, unsigned char b)
    {
        unsigned id = gl_solid_texture(r, g, b);
        ids.push_back(id);
        return id;
    }
    ~SolidTextures()
    {
        if (!ids.empty()) glDeleteTextures((int)ids.size(), ids.data());
    }
};

TEST_F(BillboardWorld, DrawBlendsFarUnderNearWithoutDepthWrites)
{
    TestGlContext ctx;
    ctx.window = kesp_gl_window_open("Skidmoor billboard test", 128, 128, 24, 0, 16, 0, 0);
    if (!ctx.window) GTEST_SKIP() << "no OpenGL display";
    // Declared after ctx, so it is destroyed first and the textures are deleted before the context
    // object goes.
    SolidTextures tex;
    unsigned red = tex.make(255, 0, 0), blue = tex.make(0, 0, 255);

    // The near one first in the list: only the depth sort puts it on top.
    pad_to(ROOST_BILLBOARDS);
    // A foot at y -2 and a height of 4 bring both quads across the view axis, so the pixel read at
    // the centre of the window lies under both.
    add(0, -2, -5, 4, 1, blue, 128);
    add(0, -2, -10, 4, 1, red, 128);
    view_set_projection(128, 128);  // identity modelview: the camera's axes are the world's
    glDisable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The counts checked below must come from this one draw.
    render_stats_reset();
    const float camera[3] = {0, 0, 0}, back[3] = {0, 0, 1};
    billboards_draw(camera, back);
    glFinish();

    unsigned char px[4] = {};
    float depth = 0;
    glReadPixels(64, 64, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glReadPixels(64, 64, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    // Blue at half over (red at half over black): red about 64, blue about 128.
    EXPECT_NEAR(px[0], 64, 4);
    EXPECT_NEAR(px[2], 128, 4);
    // The depth buffer was cleared to 1, so reading exactly 1 back means that neither quad wrote
    // its depth.
    EXPECT_EQ(depth, 1.0f) << "billboards wrote depth";
    // The padding entries have texture 0 and must not be counted.
    EXPECT_EQ(render_stats.billboards, 2);
    EXPECT_EQ(render_stats.texture_changes, 2);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    unsigned char mask = 0;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    // Depth writes must be on again after the draw, since glClear leaves the depth buffer alone
    // while the mask is off.
    EXPECT_TRUE(mask);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
}

// ---------------------------------------------------------------- flaggers

TEST(FlaggerPictures, StartFlaggerAroundItsSignal)
{
    // Signal at 5 s, a 2 s walk: pictures change at 5.1, 5.4, 6 and 8 s.
    struct Case {
        float t;
        int picture;
    } cases[] = {{0, 0},    {5.09f, 0}, {5.11f, 1}, {5.39f, 1}, {5.41f, 2}, {5.99f, 2},
                 {6.01f, 3}, {7.99f, 3}, {8.01f, 4}, {100, 4}};
    // The times lie 0.01 s to either side of each change, so float rounding at the exact moment
    // does not matter. The walk starts 1 s after the signal and ends 2 s later.
    for (const Case& c : cases) EXPECT_EQ(start_flagger_picture(c.t, 5, 2), c.picture) << "t " << c.t;
    // At 6.5 s a 2 s walk would still show picture 3; a walk time that is not a number must give
    // the final picture.
    EXPECT_EQ(start_flagger_picture(6.5f, 5, NaN), 4);
}

TEST_F(BillboardWorld, FinishFlaggerLapsAndPictures)
{
    course(8, {0, 1, 2, 3, 4, 5, 6}, 3);  // first lap 3 entries, then laps of 4
    struct Laps {
        int gates, laps;
    } laps_cases[] = {{0, 0}, {1, 0}, {2, 1}, {5, 1}, {6, 2}, {9, 2}, {10, 3}, {14, 4}};
    // A lap counts once gates_passed reaches the last entry of the first lap, 2 here, and then
    // every 4 more: for 9 gates 1 + (9 - 2) / 4 = 2 in whole numbers, for 10 gates 3.
    for (const Laps& c : laps_cases) EXPECT_EQ(finish_flagger_laps(c.gates), c.laps) << "gates " << c.gates;

    race_state.halfway_lap_target = 2;
    race_state.final_lap_target = 4;
    const int pictures[] = {0, 0, 1, 2, 3, 3};  // laps 0..5: half-way at 2, last lap 3, flag from 4
    for (int l = 0; l < 6; l++) EXPECT_EQ(finish_flagger_picture(l), pictures[l]) << "laps " << l;
    race_state.halfway_lap_target = 3;  // half-way and last lap at once: the last lap shows
    EXPECT_EQ(finish_flagger_picture(3), 2);
    // Without lap targets the flagger keeps picture 0 however many laps are done.
    race_state.halfway_lap_target = race_state.final_lap_target = RACE_LAP_UNSET;
    EXPECT_EQ(finish_flagger_picture(5), 0);

    // The flagger itself follows the leader.
    finish_flagger = FinishFlagger{add(0, 0, 0, 1, 1, 21), {21, 22, 23, 24}};
    race_state.halfway_lap_target = 2;
    race_state.final_lap_target = 4;
    // Ten gates are 3 laps, one short of the target of 4, so picture 2 and the third texture, 23,
    // are due. The second rider has done 1 lap and would give texture 21, so a mix-up of the two
    // shows.
    rider(3, 10);  // the leader, on lap 3
    rider(4, 2);
    flaggers_animate();
    EXPECT_EQ(billboard_at(finish_flagger.billboard)->texture, 23u);

    // A course of one lap only: no division by its empty normal lap.
    course(8, {0, 1, 2}, 3);
    EXPECT_EQ(finish_flagger_laps(1), 0);
    EXPECT_EQ(finish_flagger_laps(2), 1);
    // With no normal lap to repeat, the count stays at 1 however many gates are passed.
    EXPECT_EQ(finish_flagger_laps(50), 1);
}

TEST_F(BillboardWorld, StartFlaggerWalksAndChangesPicture)
{
    start_flagger = StartFlagger{add(0, 0, 0, 2, 1, 11), {11, 12, 13, 14, 15}, {0, 1, 0}, {8, 1, 4}, 2.0f};
    Billboard* b = billboard_at(start_flagger.billboard);

    flaggers_animate();  // no lap entries: nothing moves
    EXPECT_EQ(b->x, 0.0f);
    // The height would be 1 had the flagger been placed, so a y of 0 shows that the billboard was
    // left alone.
    EXPECT_EQ(b->y, 0.0f);

    course(4, {0, 1, 2, 3}, 4);
    // The walk runs from (0, 0) to (8, 4) between 6 and 8 s. Tick 832 is 6.5 s, a quarter of the
    // way, so x is 2 and z is 1; tick 1023 is one tick short of the end.
    struct Case {
        int tick;
        unsigned texture;
        float x, z;
    } cases[] = {
        {0, 11, 0, 0},
        {652, 11, 0, 0},  // 5.094 s
        {653, 12, 0, 0},  // 5.102 s
        {704, 13, 0, 0},  // 5.5 s
        {832, 14, 2, 1},  // 6.5 s: a quarter of the walk
        {1023, 14, 7.96875f, 3.984375f},
        {1024, 15, 8, 4},  // 8 s: there
        {5000, 15, 8, 4},
        {0, 11, 0, 0},  // a restarted race starts over
    };
    for (const Case& c : cases) {
        // The tick is set outright rather than stepped, so place and picture have to follow from
        // it and not from earlier calls; the jump from 5000 back to 0 tests this.
        race_state.tick = c.tick;
        flaggers_animate();
        EXPECT_EQ(b->texture, c.texture) << "tick " << c.tick;
        EXPECT_FLOAT_EQ(b->x, c.x) << "tick " << c.tick;
        EXPECT_FLOAT_EQ(b->y, 1.0f) << "no terrain: the height above the ground only";
        EXPECT_FLOAT_EQ(b->z, c.z) << "tick " << c.tick;
    }
}

TEST_F(BillboardWorld, TrackFlaggersAlertForTheNextGateOfADownedRider)
{
    // First lap: gates 0, 1, 2 (passed without a segment); then laps of 3, 4, 5, 1.
    course(6, {0, 1, LAP_PASS_MARK + 2, 3, LAP_PASS_MARK + 4, 5, 1}, 3);
    // Each flagger has a billboard, its usual and its alert texture, and the gates he watches. The
    // unused places, -1, also stand before and between used ones, so a search must not stop at the
    // first of them.
    Flagger list[] = {
        {add(0, 0, -1, 1, 1, 31), 31, 41, {1, -1, -1, -1}},
        {add(0, 0, -2, 1, 1, 32), 32, 42, {-1, 4, -1, 2}},
        {add(0, 0, -3, 1, 1, 33), 33, 43, {5, 0, 3, -1}},
    };
    for (const Flagger& f : list) dyn_append(&flaggers, &f);
    struct Case {
        // Past the first lap the entry is 3 + (gates_passed - 3) % 4: 9 gates give entry 5, which
        // is gate 5, and 10 give entry 6, which is gate 1 again.
        int gates_passed, down, finished;
        int gate;  // marked, -1 none
    } cases[] = {
        {1, 2, 0, 1},
        {2, 2, 0, 2},    // the pass offset taken off
        {4, 2, 0, 4},
        {7, 2, 0, 3},    // wrapped to the normal lap's start
        {9, 2, 0, 5},
        {10, 2, 0, 1},
        {4, 0, 0, -1},   // riding
        {4, 2, 1, -1},   // down after the finish
    };
    for (const Case& c : cases) {
        // All marks start set, so the check below also shows that the marks of the other gates are
        // cleared.
        for (TimingGate& g : gates) g.mark = 1;
        race_state.order_count = 0;
        // This frees the bikes that slots 0 and 7 point to; the two rider() calls fill the same
        // slots again before anything reads them.
        bikes.clear();
        // A leader who is riding, with gate 0 next, must raise no alert; the downed rider comes
        // second, so the search has to go beyond the leader.
        rider(0, 0);
        rider(7, c.gates_passed, c.down, c.finished);
        flaggers_animate();
        for (int g = 0; g < 6; g++) EXPECT_EQ(gates[(size_t)g].mark, (int)(g == c.gate)) << "passed " << c.gates_passed << " gate " << g;
        for (const Flagger& f : list) {
            // The test for c.gate >= 0 is needed because -1 would otherwise be found among the
            // unused places and count as an alert.
            bool alert = std::find(f.gates, f.gates + FLAGGER_GATES, c.gate) != f.gates + FLAGGER_GATES && c.gate >= 0;
            EXPECT_EQ(billboard_at(f.billboard)->texture, alert ? f.alert_texture : f.texture)
                << "passed " << c.gates_passed << " flagger " << f.billboard;
        }
    }
}

}  // namespace
