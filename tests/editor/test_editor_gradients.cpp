// The editor's gradients: the profile and its heights on the map, the panel
// actions, the mouse drags of Gradient Placement and Gradient Edit, Set From
// Terrain and the "edinfo" file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "base/files/vfile.h"
#include "tests/editor/editor_fixture.h"

namespace {

struct Pt {
    float d, h;
    int type;
    bool operator==(const Pt&) const = default;
};
const int L = SEGMENT_LINE, C = SEGMENT_CURVE;

std::ostream& operator<<(std::ostream& o, const Pt& p)
{
    return o << "(" << p.d << ", " << p.h << ", " << p.type << ")";
}

std::vector<Pt> points(const EditorGradient* g)
{
    std::vector<Pt> out;
    for (int i = 0; g && i < g->points.count; i++) {
        const ProfilePoint* p = (const ProfilePoint*)dyn_at(&g->points, i);
        out.push_back({p->distance, p->height, *(const unsigned char*)dyn_at(&g->segment_types, i)});
    }
    return out;
}

// A new gradient from (sx, sz) to (ex, ez) with the given profile; it is the
// selected one.
EditorGradient* add(float sx, float sz, float ex, float ez, const std::vector<Pt>& profile)
{
    editor_gradient_new();
    EditorGradient* g = editor_selected_gradient();
    g->start_x = sx;
    g->start_z = sz;
    g->end_x = ex;
    g->end_z = ez;
    g->points.count = g->segment_types.count = 0;
    for (const Pt& p : profile) {
        ProfilePoint q{p.d, p.h};
        unsigned char t = (unsigned char)p.type;
        dyn_append(&g->points, &q);
        dyn_append(&g->segment_types, &t);
    }
    return g;
}

// The mouse on world point (x, z): the view is centred there and the mouse
// sits in the middle of the window.
void mouse_at(float x, float z)
{
    editor.view_centre[0] = x;
    editor.view_centre[1] = z;
    ui_mouse_x = view_options.window_width / 2;
    ui_mouse_y = view_options.window_height / 2;
}

void read_edinfo(const std::string& text)
{
    VFile* f = vfile_open_memory(text.data(), (int)text.size());
    ASSERT_NE(f, nullptr);
    editor_edinfo_read(f);
    vfile_fclose(f);
}

// The editor's state without a track: the map point is always the view
// centre, the marker size 1 foot (pick radius 1/2).
struct Gradients : ::testing::Test {
    EditorState saved = editor;
    int saved_mouse[2] = {ui_mouse_x, ui_mouse_y};

    void SetUp() override
    {
        editor = EditorState{};
        dyn_init(&editor.gradients, sizeof(EditorGradient));
        editor.selected_gradient = editor.selected_point = -1;
        editor_panel_reset();
    }
    void TearDown() override
    {
        editor_free();
        editor = saved;
        editor_panel_reset();
        ui_mouse_x = saved_mouse[0];
        ui_mouse_y = saved_mouse[1];
    }
    static void press_placement(float x, float z)
    {
        mouse_at(x, z);
        editor_gradient_placement_press();
    }
    static void hold_placement(float x, float z)
    {
        mouse_at(x, z);
        editor_gradient_placement_hold();
    }
    static void press_edit(float x, float z)
    {
        mouse_at(x, z);
        editor_gradient_edit_press();
    }
    static void hold_edit(float x, float z)
    {
        mouse_at(x, z);
        editor_gradient_edit_hold();
    }
};

// ---------------------------------------------------------------- profile

TEST_F(Gradients, HeightsAlongAndAroundTheGradient)
{
    struct Case {
        const char* what;
        float (*height)(float, float);
        float x, z, want;
    };
    // Start (100, 100), end (110, 100); profile (0, 0) Line, (10, 5) Line.
    const Case cases[] = {
        {"linear before the start", editor_gradient_linear_height, 95, 100, 0},
        {"linear half way", editor_gradient_linear_height, 105, 100, 2.5f},
        {"linear beside the line", editor_gradient_linear_height, 105, 140, 2.5f},
        {"linear past the end", editor_gradient_linear_height, 120, 100, 5},
        {"radial beside the start", editor_gradient_radial_height, 100, 96, 2},
        {"radial in front", editor_gradient_radial_height, 106, 108, 5},
        {"radial straight behind the start", editor_gradient_radial_height, 80, 100, 0},
        {"radial behind, beside the line", editor_gradient_radial_height, 80, 104, 2},
    };
    add(100, 100, 110, 100, {{0, 0, L}, {10, 5, L}});
    for (const Case& c : cases) EXPECT_FLOAT_EQ(c.height(c.x, c.z), c.want) << c.what;

    // A gradient turned the other way measures from its own start.
    add(100, 100, 100, 90, {{0, 0, L}, {10, 5, L}});
    EXPECT_FLOAT_EQ(editor_gradient_linear_height(100, 96), 2);
    EXPECT_FLOAT_EQ(editor_gradient_radial_height(100, 104), 0);

    // Without a selection or without points: 0.
    add(0, 0, 10, 0, {});
    EXPECT_EQ(editor_gradient_linear_height(5, 0), 0);
    EXPECT_EQ(editor_gradient_radial_height(5, 0), 0);
    editor.selected_gradient = -1;
    EXPECT_EQ(editor_gradient_linear_height(105, 100), 0);
    EXPECT_EQ(editor_gradient_profile_height(5), 0);
}

TEST_F(Gradients, CurvesMeetWithTheMeanSlope)
{
    add(0, 0, 20, 0, {{0, 0, C}, {10, 5, C}, {20, 0, L}});
    EXPECT_FLOAT_EQ(editor_gradient_slope(0), 0.5f);
    EXPECT_FLOAT_EQ(editor_gradient_slope(1), 0);   // (0.5 + -0.5) / 2
    EXPECT_FLOAT_EQ(editor_gradient_slope(2), -0.5f);
    // m0 = 0.5 * 10, m1 = 0 * 10.
    EXPECT_FLOAT_EQ(editor_gradient_profile_height(5), 3.125f);
    EXPECT_FLOAT_EQ(editor_gradient_profile_height(10), 5);
    EXPECT_FLOAT_EQ(editor_gradient_profile_height(15), 3.125f);  // m0 = 0, m1 = -0.5 * 10
    EXPECT_FLOAT_EQ(editor_gradient_hermite(0, 0.5f), 3.125f);
    EXPECT_FLOAT_EQ(editor_gradient_hermite(2, 0.5f), 0);  // the last point: its height

    // A Curve next to a Line takes the Line's slope.
    add(0, 0, 20, 0, {{0, 0, L}, {10, 5, C}, {20, 0, L}});
    EXPECT_FLOAT_EQ(editor_gradient_slope(1), 0.5f);
    add(0, 0, 20, 0, {{0, 0, C}, {10, 5, L}, {20, 0, L}});
    EXPECT_FLOAT_EQ(editor_gradient_slope(1), -0.5f);
}

TEST_F(Gradients, RepeatedOrFallingDistancesHaveNoSlope)
{
    // As "edinfo" may hold them (read unsorted), and as Flatten leaves a
    // gradient of no length.
    const std::vector<std::vector<Pt>> profiles = {
        {{0, 0, C}, {5, 2, C}, {5, 4, C}, {10, 0, C}},
        {{0, 1, C}, {8, 3, C}, {2, 6, C}, {9, 0, L}},
        {{0, 0, C}, {0, 0, C}},
        {{3, 7, C}},
        {},
    };
    for (const auto& profile : profiles) {
        add(0, 0, 10, 0, profile);
        for (int i = -2; i < (int)profile.size() + 2; i++) {
            EXPECT_TRUE(std::isfinite(editor_gradient_slope(i))) << profile.size() << " " << i;
            for (float t : {0.0f, 0.5f, 1.0f}) EXPECT_TRUE(std::isfinite(editor_gradient_hermite(i, t)));
        }
        for (float d = -1; d <= 11; d += 0.25f) {
            EXPECT_TRUE(std::isfinite(editor_gradient_profile_height(d))) << profile.size() << " " << d;
            EXPECT_TRUE(std::isfinite(editor_gradient_linear_height(d, 0)));
            EXPECT_TRUE(std::isfinite(editor_gradient_radial_height(d, 3)));
        }
    }
    // The segment of no length counts as flat next to its Curves.
    add(0, 0, 10, 0, {{0, 0, C}, {5, 2, C}, {5, 4, C}, {10, 0, C}});
    EXPECT_FLOAT_EQ(editor_gradient_slope(1), 0.2f);   // (0.4 + 0) / 2
    EXPECT_FLOAT_EQ(editor_gradient_slope(2), -0.4f);  // (0 + -0.8) / 2
    EXPECT_FLOAT_EQ(editor_gradient_profile_height(5), 4);
}

TEST_F(Gradients, AGradientWithoutLengthMeasuresFromItsStart)
{
    add(50, 50, 50, 50, {{0, 3, L}, {10, 8, L}});
    // Linear: no direction, so distance 0 everywhere.
    EXPECT_FLOAT_EQ(editor_gradient_linear_height(50, 50), 3);
    EXPECT_FLOAT_EQ(editor_gradient_linear_height(58, 44), 3);
    // Radial: the distance from the start.
    EXPECT_FLOAT_EQ(editor_gradient_radial_height(50, 50), 3);
    EXPECT_FLOAT_EQ(editor_gradient_radial_height(53, 54), 5.5f);

    // Flatten: two points at 0.
    editor_gradient_reset_profile();
    EXPECT_EQ(points(editor_selected_gradient()), (std::vector<Pt>{{0, 0, L}, {0, 0, L}}));
    EXPECT_EQ(editor_gradient_slope(0), 0);
    EXPECT_EQ(editor_gradient_linear_height(1, 2), 0);
}

TEST_F(Gradients, HugeNumbersInEdinfoGiveFiniteHeights)
{
    const char* files[] = {
        "add_gradient -3e38 -3e38 3e38 3e38\nadd_point 1 -3e38 3e38\nadd_point 1 3e38 -3e38\nadd_point 1 3.4e38 "
        "3.4e38\n",
        "add_gradient 3e38 0 3e38 0\nadd_point 1 0 3e38\nadd_point 1 1e-30 -3e38\nadd_point 1 2e-30 3e38\n",
        "add_gradient 0 0 1 0\nadd_point 1 0 -3.4e38\nadd_point 1 1e-38 3.4e38\nadd_point 1 3e38 -3.4e38\n",
        "add_gradient 1e30 -1e30 -1e30 1e30\nadd_point 0 -1e38 1e38\nadd_point 0 1e-38 -1e38\nadd_point 0 1e38 "
        "1e38\n",
    };
    for (const char* file : files) {
        editor_free();
        dyn_init(&editor.gradients, sizeof(EditorGradient));
        read_edinfo(file);
        EditorGradient* g = editor_selected_gradient();
        ASSERT_NE(g, nullptr) << file;
        ASSERT_EQ(g->points.count, 3);
        EXPECT_TRUE(std::isfinite(editor_gradient_length(g)));
        const float sx = g->start_x, sz = g->start_z, ex = g->end_x, ez = g->end_z;
        const float xs[][2] = {{sx, sz}, {ex, ez}, {sx + 1, sz - 1}, {ex, sz}, {sx, ez}, {3e38f, -3e38f},
                               {-3.4e38f, -3.4e38f}, {0, 0}};
        for (const auto& p : xs) {
            EXPECT_TRUE(std::isfinite(editor_gradient_linear_height(p[0], p[1]))) << file << p[0] << " " << p[1];
            EXPECT_TRUE(std::isfinite(editor_gradient_radial_height(p[0], p[1]))) << file << p[0] << " " << p[1];
        }
        for (int i = 0; i < 3; i++) {
            EXPECT_TRUE(std::isfinite(editor_gradient_slope(i)));
            EXPECT_TRUE(std::isfinite(editor_gradient_hermite(i, 0.5f)));
        }
        // Flatten keeps the length finite too.
        editor_gradient_reset_profile();
        for (const Pt& p : points(g)) EXPECT_TRUE(std::isfinite(p.d));
    }
}

// ---------------------------------------------------------------- panel

TEST_F(Gradients, CopyShiftsTenFeetSidewaysAndCopiesTheProfile)
{
    // Fill the array's first room so that the copy moves the records.
    for (int i = 0; i < 15; i++) editor_gradient_new();
    add(0, 0, 0, 20, {{0, 1, C}, {12, 4, L}, {20, 0, L}});
    editor.selected_point = 1;
    editor_gradient_copy();
    ASSERT_EQ(editor.gradients.count, 17);
    EXPECT_EQ(editor.selected_gradient, 16);
    EditorGradient* copy = editor_selected_gradient();
    // Direction (0, 1): the shift is (1 * 10, -0 * 10).
    EXPECT_FLOAT_EQ(copy->start_x, 10);
    EXPECT_FLOAT_EQ(copy->start_z, 0);
    EXPECT_FLOAT_EQ(copy->end_x, 10);
    EXPECT_FLOAT_EQ(copy->end_z, 20);
    EXPECT_EQ(points(copy), (std::vector<Pt>{{0, 1, C}, {12, 4, L}, {20, 0, L}}));
    EXPECT_EQ(points(editor_gradient_at(15)), points(copy));
    EXPECT_EQ(editor.selected_point, -1);

    // A gradient without length is copied where it is.
    add(30, 40, 30, 40, {{0, 2, L}});
    editor_gradient_copy();
    copy = editor_selected_gradient();
    EXPECT_EQ(copy->start_x, 30);
    EXPECT_EQ(copy->start_z, 40);
    EXPECT_EQ(copy->end_x, 30);
    EXPECT_EQ(copy->end_z, 40);
    EXPECT_EQ(points(copy), (std::vector<Pt>{{0, 2, L}}));

    editor.selected_gradient = -1;
    editor.status = "OK";
    int count = editor.gradients.count;
    editor_gradient_copy();
    EXPECT_STREQ(editor.status, "No gradient selected");
    EXPECT_EQ(editor.gradients.count, count);
}

TEST_F(Gradients, SegmentTypeGoesToTheSelectedPoint)
{
    EditorGradient* g = add(0, 0, 20, 0, {{0, 0, L}, {10, 5, L}, {20, 0, L}});
    editor_panel.segment_type.index = SEGMENT_CURVE;
    editor_gradient_apply_segment_type();  // no point selected
    EXPECT_EQ(points(g), (std::vector<Pt>{{0, 0, L}, {10, 5, L}, {20, 0, L}}));
    editor.selected_point = 1;
    editor_gradient_apply_segment_type();
    EXPECT_EQ(points(g)[1].type, C);
    editor_panel.segment_type.index = SEGMENT_LINE;
    editor_gradient_apply_segment_type();
    EXPECT_EQ(points(g)[1].type, L);
}

// ---------------------------------------------------------------- Gradient Placement

TEST_F(Gradients, DraggingTheStart)
{
    // Unshaped: only the start moves, and the release flattens over the new length.
    EditorGradient* g = add(100, 100, 150, 100, {{0, 0, L}, {50, 0, L}});
    press_placement(100.3f, 100.3f);  // within the pick radius of 1/2
    EXPECT_EQ(editor.drag, 1);
    hold_placement(110, 80);
    EXPECT_EQ(g->start_x, 110);
    EXPECT_EQ(g->start_z, 80);
    EXPECT_EQ(g->end_x, 150);
    EXPECT_EQ(g->end_z, 100);
    editor_gradient_placement_release();
    std::vector<Pt> flat = points(g);
    ASSERT_EQ(flat.size(), 2u);
    EXPECT_EQ(flat[0], (Pt{0, 0, L}));
    EXPECT_FLOAT_EQ(flat[1].d, std::sqrt(2000.0f));
    EXPECT_EQ(flat[1].h, 0);

    // Shaped (a point of height 1): the whole gradient moves.
    g = add(100, 100, 150, 100, {{0, 0, L}, {20, 1, L}, {50, 0, L}});
    press_placement(100, 100);
    hold_placement(90, 130);
    hold_placement(95, 140);
    EXPECT_EQ(g->start_x, 95);
    EXPECT_EQ(g->start_z, 140);
    EXPECT_EQ(g->end_x, 145);
    EXPECT_EQ(g->end_z, 140);
    editor_gradient_placement_release();
    EXPECT_EQ(points(g).size(), 3u);
}

TEST_F(Gradients, DraggingTheEnd)
{
    // Unshaped: the end goes where the mouse is.
    EditorGradient* g = add(0, 0, 50, 0, {{0, 0, L}, {50, 0, L}});
    press_placement(50, 0.5f);  // on the rim of the pick radius
    EXPECT_EQ(editor.drag, 2);
    hold_placement(0, 30);
    EXPECT_EQ(g->end_x, 0);
    EXPECT_EQ(g->end_z, 30);

    // Shaped: it turns about the start and keeps the last point's distance.
    g = add(0, 0, 50, 0, {{0, 0, L}, {20, 1, C}, {40, 0, L}});
    press_placement(50, 0);
    hold_placement(-30, 40);
    EXPECT_FLOAT_EQ(g->end_x, -24);
    EXPECT_FLOAT_EQ(g->end_z, 32);
    EXPECT_FLOAT_EQ(editor_gradient_length(g), 40);
    // With the mouse on the start there is no direction: nothing moves.
    hold_placement(0, 0);
    EXPECT_FLOAT_EQ(g->end_x, -24);
    EXPECT_FLOAT_EQ(g->end_z, 32);
    EXPECT_TRUE(std::isfinite(g->end_x) && std::isfinite(g->end_z));
}

TEST_F(Gradients, PressingAwayFromTheEndsSelectsAnotherGradient)
{
    add(0, 0, 10, 0, {{0, 0, L}, {10, 0, L}});
    add(200, 0, 300, 0, {{0, 0, L}, {100, 0, L}});
    add(0, 50, 10, 0, {{0, 0, L}, {50, 0, L}});  // ends on gradient 0's end
    add(500, 500, 510, 500, {{0, 0, L}, {10, 0, L}});
    editor.selected_point = 1;
    press_placement(10, 0);
    EXPECT_EQ(editor.drag, 0);
    EXPECT_EQ(editor.selected_gradient, 2);  // the last one there
    EXPECT_EQ(editor.selected_point, -1);
    press_placement(10, 0);  // now the selected one's end
    EXPECT_EQ(editor.drag, 2);

    editor.selected_gradient = -1;
    editor.drag = 5;
    press_placement(200, 0);
    EXPECT_EQ(editor.selected_gradient, -1);
    EXPECT_EQ(editor.drag, 5);
}

// ---------------------------------------------------------------- Gradient Edit

TEST_F(Gradients, EditingProfilePoints)
{
    // The graph: point i at (start x + d, start z - h).
    EditorGradient* g = add(100, 100, 140, 100, {{0, 0, L}, {10, 2, C}, {20, 3, L}, {40, 0, L}});
    editor_panel.granularity.value = 0.25;

    // A press on point 1 selects it and shows its type.
    press_edit(110.2f, 98.1f);
    EXPECT_EQ(editor.selected_point, 1);
    EXPECT_EQ(editor.drag, 1);
    EXPECT_EQ(editor_panel.segment_type.index, SEGMENT_CURVE);
    // Dragged to distance 3.1, height 0.9: rounded to quarters.
    hold_edit(103.1f, 99.1f);
    EXPECT_EQ(points(g)[1], (Pt{3, 1, C}));

    // The first and last points keep their distance.
    press_edit(140, 100);
    EXPECT_EQ(editor.selected_point, 3);
    EXPECT_EQ(editor_panel.segment_type.index, SEGMENT_LINE);
    hold_edit(150, 96);
    EXPECT_EQ(points(g)[3], (Pt{40, 4, L}));

    // A press between points 1 and 2 inserts a point with the type of point 1.
    editor_panel.granularity.value = 0;
    editor_panel.segment_type.index = SEGMENT_LINE;
    press_edit(115, 95);
    EXPECT_EQ(points(g), (std::vector<Pt>{{0, 0, L}, {3, 1, C}, {15, 5, C}, {20, 3, L}, {40, 4, L}}));
    EXPECT_EQ(editor.selected_point, 2);
    EXPECT_EQ(editor.drag, 1);
    EXPECT_EQ(editor_panel.segment_type.index, SEGMENT_CURVE);

    // Dragged onto its left neighbour's distance, it goes.
    hold_edit(103, 90);
    EXPECT_EQ(points(g), (std::vector<Pt>{{0, 0, L}, {3, 1, C}, {20, 3, L}, {40, 4, L}}));
    EXPECT_EQ(editor.drag, 0);
    EXPECT_EQ(editor.selected_point, -1);
    hold_edit(110, 90);  // nothing is held any more
    EXPECT_EQ(points(g).size(), 4u);

    // A press beyond the profile selects and inserts nothing.
    press_edit(160, 120);
    EXPECT_EQ(editor.drag, 0);
    EXPECT_EQ(points(g).size(), 4u);
}

// ---------------------------------------------------------------- with a track

struct GradientTrack : EditorFixture {
    ViewOptions saved_view = view_options;
    int saved_mouse[2] = {ui_mouse_x, ui_mouse_y};
    void SetUp() override
    {
        EditorFixture::SetUp();
        view_options.window_width = 640;
        view_options.window_height = 480;
    }
    void TearDown() override
    {
        EditorFixture::TearDown();
        view_options = saved_view;
        ui_mouse_x = saved_mouse[0];
        ui_mouse_y = saved_mouse[1];
    }
    // The ground (and its base for the tools) from a height per world x.
    void ground(float (*h)(float x))
    {
        for (int j = 0; j < t->n; j++)
            for (int i = 0; i < t->n; i++)
                t->heights[i + t->n * j] = editor.base_heights[i + t->n * j] = h((float)i * t->spacing);
    }
};

TEST_F(GradientTrack, SetFromTerrainFollowsTheGround)
{
    ASSERT_EQ(t->spacing, 2);
    editor.selected_point = 1;

    // Flat: two Line points.
    ground([](float) { return 7.0f; });
    ASSERT_EQ(editor_base_height_at(t, t->k, 33, 44), 7.0f);
    EditorGradient* g = add(21, 50, 121, 50, {{0, 0, L}, {100, 0, L}});
    editor_gradient_set_from_terrain();
    EXPECT_EQ(points(g), (std::vector<Pt>{{0, 7, L}, {100, 7, L}}));
    EXPECT_EQ(editor.selected_point, -1);

    // A ramp, along a diagonal gradient: one Line.
    ground([](float x) { return x / 4; });
    g = add(20, 30, 80, 110, {});
    editor_gradient_set_from_terrain();
    EXPECT_EQ(points(g), (std::vector<Pt>{{0, 5, L}, {100, 20, L}}));

    // Flat, a bump, flat: Lines on the flat, Curves over the bump, points
    // only where it bends.
    auto bump = [](float x) {
        float u = (x - 128) / 32;
        return std::fabs(u) < 1 ? 6 * (1 + std::cos(u * 3.14159265f)) : 0.0f;
    };
    ground(bump);
    g = add(40, 60, 220, 60, {});
    editor_gradient_set_from_terrain();
    std::vector<Pt> p = points(g);
    ASSERT_GE(p.size(), 5u);
    EXPECT_LT(p.size(), 40u);  // of 91 samples
    EXPECT_EQ(p.front(), (Pt{0, 0, L}));
    EXPECT_EQ(p[1].d, 56);  // the foot of the bump
    EXPECT_EQ(p.back(), (Pt{180, 0, L}));
    EXPECT_EQ(p[p.size() - 2].d, 120);
    EXPECT_EQ(p[1].type, C);
    EXPECT_EQ(p[p.size() - 2].type, L);
    for (float d = 0; d <= 180; d += 1)
        EXPECT_NEAR(editor_gradient_profile_height(d), bump(40 + d), 0.25f) << d;

    // No length: the one point under the end.
    g = add(128, 60, 128, 60, {{0, 1, L}});
    editor_gradient_set_from_terrain();
    EXPECT_EQ(points(g), (std::vector<Pt>{{0, 12, L}}));

    // However long the gradient (as "edinfo" may make it), the samples are
    // bounded and every point is finite.
    g = add(-3e38f, 60, 3e38f, 60, {});
    editor_gradient_set_from_terrain();
    p = points(g);
    ASSERT_GE(p.size(), 2u);
    EXPECT_LE(p.size(), (size_t)(1 << 20) + 1);
    for (const Pt& q : p) EXPECT_TRUE(std::isfinite(q.d) && std::isfinite(q.h));
}

TEST_F(GradientTrack, EdinfoRoundTrip)
{
    add(10, 20, 60, 20, {{0, 0, L}, {25.5f, 3, C}, {50, 0, L}});
    add(-12.345678f, 1000.125f, 3.5f, -7.25f, {{0, -1.5f, C}, {0.000001f, 2.75f, C}, {17.654321f, 9999.5f, L}});
    add(1, 1, 1, 1, {});
    ASSERT_EQ(editor_edinfo_save(), 1);
    const std::string path = env.home() + "/t/edinfo";
    std::string text = read_file(path);
    EXPECT_EQ(text.substr(0, text.find("add_gradient", 1)),
              "add_gradient 10.000000 20.000000 60.000000 20.000000\n"
              "add_point 0 0.000000 0.000000\n"
              "add_point 1 25.500000 3.000000\n"
              "add_point 0 50.000000 0.000000\n");
    EXPECT_FALSE(file_exists(path + ".new"));

    struct Saved {
        float s[4];
        std::vector<Pt> p;
    };
    std::vector<Saved> before;
    for (int i = 0; i < editor.gradients.count; i++) {
        const EditorGradient* g = editor_gradient_at(i);
        before.push_back({{g->start_x, g->start_z, g->end_x, g->end_z}, points(g)});
    }
    editor_free();
    EXPECT_EQ(editor.gradients.count, 0);
    editor_init(nullptr, terrain_current);
    ASSERT_EQ(editor.gradients.count, (int)before.size());
    EXPECT_EQ(editor.selected_gradient, 2);
    for (size_t i = 0; i < before.size(); i++) {
        const EditorGradient* g = editor_gradient_at((int)i);
        const float s[4] = {g->start_x, g->start_z, g->end_x, g->end_z};
        for (int k = 0; k < 4; k++) EXPECT_NEAR(s[k], before[i].s[k], 1e-6 * (1 + std::fabs(s[k]))) << i;
        std::vector<Pt> p = points(g);
        ASSERT_EQ(p.size(), before[i].p.size()) << i;
        for (size_t k = 0; k < p.size(); k++) {
            EXPECT_NEAR(p[k].d, before[i].p[k].d, 1e-6) << i << " " << k;
            EXPECT_NEAR(p[k].h, before[i].p[k].h, 1e-6 * (1 + std::fabs(p[k].h))) << i << " " << k;
            EXPECT_EQ(p[k].type, before[i].p[k].type) << i << " " << k;
        }
    }
}

TEST_F(GradientTrack, AFailedSaveKeepsTheOldFile)
{
    add(10, 20, 60, 20, {{0, 0, L}, {50, 0, L}});
    ASSERT_EQ(editor_edinfo_save(), 1);
    const std::string path = env.home() + "/t/edinfo";
    const std::string old = read_file(path);

    add(0, 0, 5, 5, {{0, 1, C}});
    // A folder holds the temporary name: nothing can be written.
    ASSERT_EQ(mkdir((path + ".new").c_str(), 0755), 0);
    message_log_clear();
    EXPECT_EQ(editor_edinfo_save(), 0);
    EXPECT_STREQ(message_log_line(0), "Can't open 'edinfo'\n");
    EXPECT_EQ(read_file(path), old);
    rmdir((path + ".new").c_str());

    // Without a loaded track there is nowhere to write.
    track_current_name[0] = 0;
    EXPECT_EQ(editor_edinfo_save(), 0);
    EXPECT_STREQ(message_log_line(0), "Can't open 'edinfo'\n");
}

TEST_F(GradientTrack, PickRadiusFollowsTheZoom)
{
    // Field 256 feet, Zoom 1: 128 feet shown, markers 1.28 feet, picks within 0.64.
    ASSERT_FLOAT_EQ(editor_marker_size(), 1.28f);
    EditorGradient* g = add(100, 100, 150, 100, {{0, 0, L}, {50, 0, L}});
    mouse_at(100.6f, 100);
    editor_gradient_placement_press();
    EXPECT_EQ(editor.drag, 1);
    mouse_at(100.7f, 100);
    editor_gradient_placement_press();
    EXPECT_EQ(editor.drag, 0);
    // The map point under a pixel away from the middle.
    mouse_at(100, 100);
    ui_mouse_x += 30;  // 30 * 128 / 480 = 8 feet
    editor.drag = 1;
    editor_gradient_placement_hold();
    EXPECT_FLOAT_EQ(g->start_x, 108);
}

}  // namespace
