// The editor's ground tools on the small k = 6 track (N = 129, 2 feet apart,
// 256 feet a side) in a 640 x 480 window: the height brushes, Snap and the
// tile painter, driven by the left button and the editor's steps as the game
// drives them.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/util/rng.h"
#include "frontend/bindings.h"
#include "platform/kesp_input.h"
#include "tests/editor/editor_fixture.h"

namespace {

const int WIN_W = 640, WIN_H = 480;

struct TerrainTools : EditorFixture {
    ViewOptions saved_view = view_options;
    int saved_mouse[2] = {ui_mouse_x, ui_mouse_y};
    int saved_left = ui_keys[UI_KEY_CURSOR_LEFT];

    void SetUp() override
    {
        EditorFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (ui_keys[UI_KEY_CURSOR_LEFT] == 0) ui_keys[UI_KEY_CURSOR_LEFT] = KESP_EVENT_MOUSE_LEFT;
        view_options.window_width = WIN_W;
        view_options.window_height = WIN_H;
        editor_panel.zoom.value = 0;  // the whole field in the window height
        editor_panel.focus.value = 1;
        aim(128, 128);
    }
    void TearDown() override
    {
        EditorFixture::TearDown();
        view_options = saved_view;
        ui_mouse_x = saved_mouse[0];
        ui_mouse_y = saved_mouse[1];
        ui_keys[UI_KEY_CURSOR_LEFT] = saved_left;
    }

    // The mouse at the window centre over map point (x, z) feet.
    static void aim(float x, float z)
    {
        editor.view_centre[0] = x;
        editor.view_centre[1] = z;
        ui_mouse_x = WIN_W / 2;
        ui_mouse_y = WIN_H / 2;
    }
    static void press() { editor_handle_event(ui_keys[UI_KEY_CURSOR_LEFT], 1); }
    static void release() { editor_handle_event(ui_keys[UI_KEY_CURSOR_LEFT], 0); }
    static void hold(int steps)
    {
        for (int i = 0; i < steps; i++) editor_step();
    }
    // Press, the one application of the first step, release.
    static void stroke()
    {
        press();
        hold(1);
        release();
    }
    // Ground of our own, taken as the brushes' base the way an edit is.
    void set_ground(const std::function<float(int, int)>& f)
    {
        for (int z = 0; z < t->n; z++)
            for (int x = 0; x < t->n; x++) t->heights[x + t->n * z] = f(x, z);
        editor.modified = 1;
        editor_snapshot();
    }
    // Heights 0..256 in steps of 1/16: every disc sum of them is exact in double.
    void random_ground(unsigned seed)
    {
        sk_srand(seed);
        set_ground([](int, int) { return (float)(sk_rand() % 4096) / 16.0f; });
    }
    float h(int x, int z) const { return t->heights[x + t->n * z]; }
    // Brush radius in feet for a Radius value at the current zoom.
    static float radius_feet(double radius) { return (float)radius * 256.0f / (WIN_H * std::exp2((float)editor_panel.zoom.value)); }
    // Distance in feet from vertex (x, z) to the point (cx, cz).
    float dist(int x, int z, float cx, float cz) const { return std::hypot(x * t->spacing - cx, z * t->spacing - cz); }
};

// ---------------------------------------------------------------- Raise and Lower

TEST_F(TerrainTools, RaiseOnFlatGroundIsFullWithinFocusFollowsTheRingAndStopsAtTheRadius)
{
    set_ground([](int, int) { return 0.0f; });
    editor.mode = EDITOR_RAISE;
    editor_panel.strength.value = 8;
    editor_panel.focus.value = 0.5;
    editor_panel.radius.value = 64;
    editor_panel.zoom.value = 1;
    t->min_height = t->max_height = 0;
    stroke();
    const double R = radius_feet(64);
    int inner = 0, ring = 0;
    for (int z = 0; z < t->n; z++)
        for (int x = 0; x < t->n; x++) {
            double d = dist(x, z, 128, 128);
            if (d < R / 2) {
                inner++;
                ASSERT_EQ(h(x, z), 8.0f) << x << "," << z;
            } else if (d < R) {
                ring++;
                double s = (d - R / 2) / (R / 2);
                ASSERT_NEAR(h(x, z), 8 * (1 - 3 * s * s + 2 * s * s * s), 1e-4) << x << "," << z;
            } else {
                ASSERT_EQ(h(x, z), 0.0f) << x << "," << z;
            }
        }
    EXPECT_GT(inner, 40);
    EXPECT_GT(ring, 100);
    EXPECT_EQ(t->max_height, 8.0f);
}

TEST_F(TerrainTools, HoldingRaiseDoesNotCompoundAndTheNextStrokeRaisesAgain)
{
    set_ground([](int, int) { return 0.0f; });
    editor.mode = EDITOR_RAISE;
    editor_panel.strength.value = 8;
    editor_panel.focus.value = 0.5;
    press();
    hold(1);
    std::vector<float> once = heights();
    hold(128 * 3);  // three seconds more, twelve more applications
    EXPECT_EQ(heights(), once);
    release();
    EXPECT_EQ(base(), once);

    stroke();
    std::vector<float> twice = heights();
    EXPECT_EQ(h(64, 64), 16.0f);
    for (size_t i = 0; i < n2(); i++) ASSERT_EQ(twice[i], 2 * once[i]) << i;

    // Moving within the stroke keeps whichever raised a vertex more: the
    // brush's edge passing over the hill does not cut it down.
    set_ground([](int, int) { return 0.0f; });
    aim(128, 128);
    ui_mouse_x += 20;
    stroke();
    std::vector<float> moved_alone = heights();
    set_ground([](int, int) { return 0.0f; });
    aim(128, 128);
    press();
    hold(1);
    ui_mouse_x += 20;
    hold(32);
    release();
    for (size_t i = 0; i < n2(); i++) ASSERT_EQ(heights()[i], std::max(once[i], moved_alone[i])) << i;
}

TEST_F(TerrainTools, LowerAfterARaiseStrokeWithTheSameValuesRestoresEveryHeight)
{
    set_ground([](int, int) { return 0.0f; });
    std::vector<float> before = heights();
    editor_panel.strength.value = 7.25;
    editor_panel.focus.value = 0.25;
    editor_panel.radius.value = 100;
    editor.mode = EDITOR_RAISE;
    stroke();
    ASSERT_NE(heights(), before);
    editor.mode = EDITOR_LOWER;
    stroke();
    EXPECT_EQ(heights(), before);
}

TEST_F(TerrainTools, SubModesClampEveryResultAgainstTheBase)
{
    struct Case {
        int mode, submode;
        bool changes;
    } cases[] = {
        {EDITOR_LOWER, SUBMODE_RAISE_ONLY, false},
        {EDITOR_RAISE, SUBMODE_LOWER_ONLY, false},
        {EDITOR_LOWER, SUBMODE_LOWER_ONLY, true},
        {EDITOR_RAISE, SUBMODE_ASSIGN, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 10 + c.submode);
        random_ground(3);
        std::vector<float> before = heights();
        editor.mode = c.mode;
        editor_panel.submode.index = c.submode;
        stroke();
        EXPECT_EQ(heights() != before, c.changes);
    }
}

// ---------------------------------------------------------------- Smooth

// The mean of the base over the disc of radius r vertices round (x, z), every
// sample clamped into the field, summed in double sample by sample.
double disc_mean(const std::vector<float>& b, int n, int x, int z, int r)
{
    double sum = 0;
    int count = 0;
    for (int dz = -(r - 1); dz <= r - 1; dz++) {
        int half = (int)std::sqrt((double)(r * r - dz * dz));
        for (int dx = -half; dx <= half; dx++) {
            int sx = std::min(std::max(x + dx, 0), n - 1), sz = std::min(std::max(z + dz, 0), n - 1);
            sum += b[(size_t)sx + (size_t)n * sz];
            count++;
        }
    }
    return sum / count;
}

TEST_F(TerrainTools, SmoothTakesTheDiscMeanOfTheBaseWithClampedEdges)
{
    struct Case {
        float strength;
        int r;
        float cx, cz;  // brush centre, feet
    } cases[] = {
        {0, 1, 128, 128},   {1.75f, 1, 10, 6},  {2, 2, 6, 10},        {5.5f, 5, 250, 246},
        {5, 5, 128, 3},     {17, 17, 6, 10},    {17.75f, 17, 251, 250},
    };
    editor.mode = EDITOR_SMOOTH;
    editor_panel.radius.value = 40;
    const float R = radius_feet(40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strength);
        SCOPED_TRACE(c.cx);
        random_ground(11);
        std::vector<float> b = base();
        editor_panel.strength.value = c.strength;
        aim(c.cx, c.cz);
        stroke();
        int inside = 0;
        for (int z = 0; z < t->n; z++)
            for (int x = 0; x < t->n; x++) {
                float d = dist(x, z, c.cx, c.cz);
                if (std::fabs(d - R) < 1e-3f) continue;
                float old = b[(size_t)x + (size_t)t->n * z];
                if (d > R) {
                    ASSERT_EQ(h(x, z), old) << x << "," << z;
                    continue;
                }
                inside++;
                float mean = (float)disc_mean(b, t->n, x, z, c.r);
                ASSERT_EQ(h(x, z), old + (mean - old)) << x << "," << z;
            }
        EXPECT_GT(inside, 100);
    }
}

// ---------------------------------------------------------------- Smudge

TEST_F(TerrainTools, SmudgeWaitsForAFootOfMovementThenDragsTheGroundAlongTheStroke)
{
    // A ramp up along x, one foot per vertex.
    set_ground([](int x, int) { return (float)x; });
    std::vector<float> before = heights();
    editor.mode = EDITOR_SMUDGE;
    editor_panel.strength.value = 4;
    editor_panel.radius.value = 20;
    aim(100, 100);
    press();
    int counter = t->change_counter;
    hold(1);  // the mouse still sits on the anchor
    EXPECT_EQ(heights(), before);
    EXPECT_EQ(t->change_counter, counter);

    ui_mouse_x += 10;  // 5.33 feet along +x
    hold(32);
    EditorPoint m = editor_screen_to_map(ui_mouse_x, ui_mouse_y);
    EXPECT_FLOAT_EQ(editor.smudge_anchor[0], m.x - 1);
    EXPECT_FLOAT_EQ(editor.smudge_anchor[1], m.z);
    // Samples every half spacing back along -x over 4 spacings: 0, 1, .. 7
    // feet, whose mean lies 3.5 feet (1.75 vertices) down the ramp.
    const float R = radius_feet(20);
    int inside = 0;
    for (int z = 0; z < t->n; z++)
        for (int x = 0; x < t->n; x++) {
            float d = dist(x, z, m.x, m.z);
            if (d < R - 1e-3f) {
                inside++;
                ASSERT_FLOAT_EQ(h(x, z), (float)x - 1.75f) << x << "," << z;
            } else if (d > R + 1e-3f) {
                ASSERT_EQ(h(x, z), (float)x) << x << "," << z;
            }
        }
    EXPECT_GT(inside, 50);
    release();

    // No length, no samples: nothing moves.
    editor_panel.strength.value = 0;
    std::vector<float> smudged = heights();
    press();
    ui_mouse_x += 10;
    hold(1);
    EXPECT_EQ(heights(), smudged);
}

// ---------------------------------------------------------------- gradient paints

TEST_F(TerrainTools, GradientPaintApproachesItsTargetByTheRateAndNeverPassesIt)
{
    // No gradient selected: the paints pull the ground toward height 0.
    struct Case {
        int mode;
        double strength;
        float ground;
        std::vector<float> after;  // the heights inside after each application
    } cases[] = {
        {EDITOR_GRADIENT_LINEAR_PAINT, 0.25, 10, {7.5f, 5, 2.5f, 0, 0, 0}},
        {EDITOR_GRADIENT_LINEAR_PAINT, 0.25, -10, {-7.5f, -5, -2.5f, 0, 0}},
        {EDITOR_GRADIENT_RADIAL_PAINT, 0.5, 10, {5, 0, 0}},
        {EDITOR_GRADIENT_LINEAR_PAINT, 3, 10, {0, 0}},
        // Strength 0 moves nothing, down or up.
        {EDITOR_GRADIENT_LINEAR_PAINT, 0, 10, {10, 10}},
        {EDITOR_GRADIENT_RADIAL_PAINT, 0, -10, {-10, -10}},
    };
    editor_panel.radius.value = 20;
    const float R = radius_feet(20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strength);
        SCOPED_TRACE(c.ground);
        set_ground([&c](int, int) { return c.ground; });
        editor.mode = c.mode;
        editor_panel.strength.value = c.strength;
        press();
        for (size_t a = 0; a < c.after.size(); a++) {
            hold(a == 0 ? 1 : 32);
            for (int z = 0; z < t->n; z++)
                for (int x = 0; x < t->n; x++) {
                    float d = dist(x, z, 128, 128);
                    if (d < R - 1e-3f) {
                        ASSERT_EQ(h(x, z), c.after[a]) << a << ": " << x << "," << z;
                    } else if (d > R + 1e-3f) {
                        ASSERT_EQ(h(x, z), c.ground) << a << ": " << x << "," << z;
                    }
                }
        }
        release();
    }
}

TEST_F(TerrainTools, AGradientWithoutLengthPaintsNothingButTheApplicationStillCounts)
{
    editor_gradient_new();
    EditorGradient* g = editor_selected_gradient();
    ASSERT_NE(g, nullptr);
    g->end_x = g->start_x;
    g->end_z = g->start_z;
    ASSERT_EQ(editor_gradient_length(g), 0.0f);
    const int modes[] = {EDITOR_GRADIENT_LINEAR_PAINT, EDITOR_GRADIENT_LINEAR_ADD, EDITOR_GRADIENT_RADIAL_PAINT,
                         EDITOR_GRADIENT_RADIAL_ADD};
    std::vector<float> before = heights();
    for (int mode : modes) {
        SCOPED_TRACE(mode);
        editor.mode = mode;
        editor_panel.strength.value = 1;
        int counter = t->change_counter;
        editor.status = "OK";
        stroke();
        EXPECT_EQ(heights(), before);
        EXPECT_STREQ(editor.status, "Update needed!");
        EXPECT_EQ(t->change_counter, counter + 1);
    }
}

// ---------------------------------------------------------------- Snap

// The height at (x, z) of the plane through three points (vertex x, height, vertex z).
double plane_at(const double a[3], const double b[3], const double c[3], double x, double z)
{
    double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    double nx = e1[1] * e2[2] - e1[2] * e2[1], ny = e1[2] * e2[0] - e1[0] * e2[2], nz = e1[0] * e2[1] - e1[1] * e2[0];
    return a[1] - (nx * (x - a[0]) + nz * (z - a[2])) / ny;
}

TEST_F(TerrainTools, SnapMakesTheCellUnderTheMouseTheTwoPlanesOfItsCorners)
{
    struct Case {
        float strength;
        int cell;  // vertices a side
        float mx, mz;
    } cases[] = {
        {8, 4, 41, 57},    // cell (5, 7), diagonal from its low corner
        {8, 4, 49, 57},    // cell (6, 7), the other diagonal
        {5, 4, 255, 3},    // at the field's corner
        {16, 8, 100, 60},  // cell (6, 3)
        {2.5f, 2, 11, 11}, {2.5f, 2, 11, 13},
    };
    editor.mode = EDITOR_SNAP;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mx);
        SCOPED_TRACE(c.strength);
        random_ground(21);
        std::vector<float> b = base();
        editor_panel.strength.value = c.strength;
        aim(c.mx, c.mz);
        stroke();
        const int D = c.cell;
        const int x0 = (int)std::floor(c.mx / 2) / D * D, z0 = (int)std::floor(c.mz / 2) / D * D;
        const int x1 = x0 + D, z1 = z0 + D;
        auto corner = [&](int x, int z, double out[3]) {
            out[0] = x;
            out[1] = b[(size_t)x + (size_t)t->n * z];
            out[2] = z;
        };
        double c00[3], c10[3], c01[3], c11[3];
        corner(x0, z0, c00), corner(x1, z0, c10), corner(x0, z1, c01), corner(x1, z1, c11);
        const bool odd = ((x0 / D + z0 / D) & 1) != 0;
        int changed = 0;
        for (int z = 0; z < t->n; z++)
            for (int x = 0; x < t->n; x++) {
                float old = b[(size_t)x + (size_t)t->n * z];
                if (x < x0 || x > x1 || z < z0 || z > z1) {
                    ASSERT_EQ(h(x, z), old) << x << "," << z;
                    continue;
                }
                if ((x == x0 || x == x1) && (z == z0 || z == z1)) {
                    ASSERT_EQ(h(x, z), old) << "corner " << x << "," << z;
                    continue;
                }
                int bx = x - x0, bz = z - z0;
                double e;
                if (odd)
                    e = bx + bz <= D ? plane_at(c00, c10, c01, x, z) : plane_at(c10, c11, c01, x, z);
                else
                    e = bz <= bx ? plane_at(c00, c10, c11, x, z) : plane_at(c00, c11, c01, x, z);
                ASSERT_NEAR(h(x, z), e, 1e-3) << x << "," << z;
                changed += h(x, z) != old;
            }
        EXPECT_GT(changed, 0);
    }
}

TEST_F(TerrainTools, SnapWithAStrengthUpToTheSpacingChangesNothing)
{
    editor.mode = EDITOR_SNAP;
    for (double strength : {0.0, 1.0, 2.0}) {
        SCOPED_TRACE(strength);
        random_ground(5);
        std::vector<float> before = heights();
        editor_panel.strength.value = strength;
        aim(63, 71);
        int counter = t->change_counter;
        press();
        hold(1);
        EXPECT_EQ(heights(), before);
        EXPECT_EQ(t->change_counter, counter + 1);
        EXPECT_STREQ(editor.status, "Update needed!");
        release();
    }
}

// The surface the tools sample: at the finest level it is the terrain's own
// ground; on a coarse level the vertices lie on its planes.
TEST_F(TerrainTools, TheBaseSurfaceIsTheTerrainsGroundAtTheFinestLevel)
{
    random_ground(9);
    const float points[][2] = {{1.5f, 0.5f}, {2.5f, 0.5f}, {77.3f, 101.9f}, {3.0f, 3.0f}, {-20, 40},
                               {300, 12.25f}, {255.9f, 255.9f}, {256, 256}, {123.0f, 7.75f}};
    for (const auto& p : points)
        EXPECT_NEAR(editor_base_height_at(t, t->k, p[0], p[1]), terrain_height_at(t, p[0], p[1]), 1e-4) << p[0] << "," << p[1];
    for (int z = 0; z < t->n; z += 3)
        for (int x = 0; x < t->n; x += 5)
            ASSERT_NEAR(editor_coarse_height(t, t->k - 3, x, z), editor_base_height_at(t, t->k - 3, x * 2.0f, z * 2.0f), 1e-4)
                << x << "," << z;
    // The base, not the heights being changed.
    editor.mode = EDITOR_RAISE;
    press();
    hold(1);
    EXPECT_EQ(editor_base_height_at(t, t->k, 128, 128), base()[64 + 64 * t->n]);
    EXPECT_NE(editor_base_height_at(t, t->k, 128, 128), h(64, 64));
    release();
}

// ---------------------------------------------------------------- cadence and read-only ground

TEST_F(TerrainTools, HalfASecondHoldsTwoBrushAndFourSnapApplications)
{
    struct Case {
        int mode;
        int applications;
    } cases[] = {{EDITOR_RAISE, 2}, {EDITOR_SMOOTH, 2}, {EDITOR_GRADIENT_LINEAR_ADD, 2}, {EDITOR_SNAP, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        editor.mode = c.mode;
        int counter = t->change_counter;
        press();
        hold(64);
        release();
        EXPECT_EQ(t->change_counter - counter, c.applications);
    }
}

TEST_F(TerrainTools, ReadOnlyGroundIsLeftAloneButStillSaysAnUpdateIsNeeded)
{
    const int modes[] = {EDITOR_RAISE, EDITOR_LOWER, EDITOR_SMOOTH, EDITOR_SMUDGE, EDITOR_GRADIENT_RADIAL_PAINT, EDITOR_SNAP};
    t->read_only = 1;
    t->modified = 0;
    const std::vector<float> before = heights();
    const float lo = t->min_height, hi = t->max_height;
    for (int mode : modes) {
        SCOPED_TRACE(mode);
        memset(t->shading, 0, n2() * 3);
        editor.mode = mode;
        editor_panel.strength.value = 12;
        aim(128, 128);
        press();
        ui_mouse_x += 10;  // so that Smudge has a stroke
        hold(1);
        EXPECT_EQ(heights(), before);
        EXPECT_EQ(t->modified, 0);
        EXPECT_EQ(t->min_height, lo);
        EXPECT_EQ(t->max_height, hi);
        EXPECT_STREQ(editor.status, "Update needed!");
        // The ground under the mouse is lit again all the same.
        EXPECT_NE(shading(), std::vector<unsigned char>(n2() * 3, 0));
        release();
    }
}

// ---------------------------------------------------------------- tile painter

// Grass (0) and dirt (1), the fourteen grass-dirt transitions (tile 1 + corner
// bits: 1 +x+z, 2 -x+z, 4 +x-z, 8 -x-z) and a dirt variant (16), on a map of
// grass.
struct TileTools : TerrainTools {
    enum { GRASS = 0, DIRT = 1, DIRT_ALT = 16 };
    void add_files() override
    {
        std::string info;
        auto add = [&](const std::string& name) { info += "texture @ground/" + name + ".png\naddtile\n"; };
        add("grass");
        add("dirt");
        for (int bits = 1; bits <= 14; bits++) {
            std::string c;
            for (int i = 0; i < 4; i++) c += (bits & (8 >> i)) ? '1' : '0';
            add("grass-dirt-" + c);
        }
        add("dirt-alt1");
        write_file(folder() + "/tileinfo", info);
        write_file(folder() + "/tilemap", std::string(64 * 64, '\0'));
    }
    void SetUp() override
    {
        TerrainTools::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(t->tile_count, 17);
        ASSERT_EQ(t->tile_transition[1 + 5], (GRASS << 16) | (DIRT << 8) | 5);
        ASSERT_EQ(t->tile_transition[DIRT_ALT], t->tile_transition[DIRT]);
        editor.mode = EDITOR_TILEMAP_EDIT;
        editor_panel.tile.value = DIRT;
        editor_panel.radius.value = 1;
    }
    int tile(int tx, int tz) const { return t->tile_map[tx + 64 * tz]; }
    // The mouse on the centre of tile (tx, tz).
    static void aim_tile(int tx, int tz) { aim((2 * tx + 1) * 2.0f, (2 * tz + 1) * 2.0f); }
    // Every tile of the map against the expected ones (others grass); a
    // painted tile is dirt or its variant.
    struct Expect {
        int tx, tz, tile;
    };
    void expect_map(const std::vector<Expect>& tiles) const
    {
        for (int tz = 0; tz < 64; tz++)
            for (int tx = 0; tx < 64; tx++) {
                int want = GRASS;
                for (const Expect& e : tiles)
                    if (e.tx == tx && e.tz == tz) want = e.tile;
                int got = tile(tx, tz);
                if (want == DIRT)
                    ASSERT_TRUE(got == DIRT || got == DIRT_ALT) << tx << "," << tz << ": " << got;
                else
                    ASSERT_EQ(got, want) << tx << "," << tz;
            }
    }
};

TEST_F(TileTools, PaintingATileGivesItsEightNeighboursTheTransitionsThatMeetIt)
{
    const char* status = editor.status;
    int levels = editor.undo_levels, modified = editor.modified;
    aim_tile(10, 20);
    stroke();
    // Each neighbour's corners that touch the painted tile turn to dirt.
    expect_map({{10, 20, DIRT},
                {9, 19, 1 + 1},   // its +x+z corner
                {10, 19, 1 + 3},  // both +z corners
                {11, 19, 1 + 2},  // its -x+z corner
                {9, 20, 1 + 5},   // both +x corners
                {11, 20, 1 + 10}, // both -x corners
                {9, 21, 1 + 4},   // its +x-z corner
                {10, 21, 1 + 12}, // both -z corners
                {11, 21, 1 + 8}});
    EXPECT_EQ(t->modified, 1);
    // The painter leaves the undo ring and the status alone.
    EXPECT_EQ(editor.status, status);
    EXPECT_EQ(editor.undo_levels, levels);
    EXPECT_EQ(editor.modified, modified);

    // Painting next to it joins the two: the shared transitions turn into
    // the ones with both dirt tiles' corners.
    aim_tile(11, 20);
    stroke();
    EXPECT_EQ(tile(10, 19), 1 + 3);
    EXPECT_EQ(tile(11, 19), 1 + 3);
    EXPECT_EQ(tile(12, 19), 1 + 2);
    EXPECT_EQ(tile(9, 20), 1 + 5);
    EXPECT_EQ(tile(12, 20), 1 + 10);
}

TEST_F(TileTools, PaintingAtTheMapEdgeWritesOnlyInsideTheMap)
{
    struct Case {
        int tx, tz;
        std::vector<Expect> map;
    } cases[] = {
        {0, 0, {{0, 0, DIRT}, {1, 0, 1 + 10}, {0, 1, 1 + 12}, {1, 1, 1 + 8}}},
        {63, 63, {{63, 63, DIRT}, {62, 63, 1 + 5}, {63, 62, 1 + 3}, {62, 62, 1 + 1}}},
        {63, 0, {{63, 0, DIRT}, {62, 0, 1 + 5}, {62, 1, 1 + 4}, {63, 1, 1 + 12}}},
        {0, 40, {{0, 40, DIRT}, {0, 39, 1 + 3}, {1, 39, 1 + 2}, {1, 40, 1 + 10}, {0, 41, 1 + 12}, {1, 41, 1 + 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tx * 100 + c.tz);
        memset(t->tile_map, GRASS, 64 * 64);
        aim_tile(c.tx, c.tz);
        stroke();
        expect_map(c.map);
    }
    // A brush wider than the field, off its corner, paints up to the edges.
    memset(t->tile_map, GRASS, 64 * 64);
    editor_panel.radius.value = 128;
    aim(270, 270);
    stroke();
    EXPECT_NE(tile(63, 63), GRASS);
    EXPECT_EQ(tile(0, 0), GRASS);
}

TEST_F(TileTools, VariantsComeFromTheSeededGeneratorAndBothAppear)
{
    editor_panel.radius.value = 24;  // about 12.8 feet: some forty tile centres
    auto paint = [&](unsigned seed) {
        memset(t->tile_map, GRASS, 64 * 64);
        sk_srand(seed);
        aim(128, 128);
        stroke();
        return std::vector<unsigned char>(t->tile_map, t->tile_map + 64 * 64);
    };
    std::vector<unsigned char> first = paint(5);
    int plain = 0, variant = 0;
    for (unsigned char v : first) {
        plain += v == DIRT;
        variant += v == DIRT_ALT;
    }
    EXPECT_GT(plain, 0);
    EXPECT_GT(variant, 0);
    EXPECT_EQ(paint(5), first);
    EXPECT_NE(paint(6), first);
}

TEST_F(TileTools, ReadOnlyGroundKeepsItsTiles)
{
    t->read_only = 1;
    t->modified = 0;
    std::vector<unsigned char> before(t->tile_map, t->tile_map + 64 * 64);
    memset(t->shading, 0, n2() * 3);
    aim_tile(10, 20);
    stroke();
    EXPECT_EQ(std::vector<unsigned char>(t->tile_map, t->tile_map + 64 * 64), before);
    EXPECT_EQ(t->modified, 0);
    EXPECT_NE(shading(), std::vector<unsigned char>(n2() * 3, 0));  // still lit again
}

}  // namespace
