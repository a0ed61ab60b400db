// The editor's top view: the map transform and marker size every mouse tool
// uses, and editor_render over a loaded track in a window of its own: every
// mode draws cleanly, the panel's rectangles follow the mode, and the brush
// circles read back where they belong.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <memory>
#include <vector>

#include "frontend/ui/settings_items.h"
#include "tests/editor/editor_fixture.h"
#include "tests/frontend/overlay_window.h"
#include "track/objects/gates.h"

namespace {

// ---------------------------------------------------------------- the map transform

// The transform needs only a field size: a terrain record of our own, no GL.
struct EditorViewMath : ::testing::Test {
    EditorState saved_editor = editor;
    ViewOptions saved_view = view_options;
    std::unique_ptr<Terrain> field{new Terrain()};

    void set(float field_size, double zoom, int w, int h)
    {
        field->field_size = field_size;
        editor.terrain = field.get();
        editor_panel.zoom.value = zoom;
        view_options.window_width = w;
        view_options.window_height = h;
    }
    void SetUp() override
    {
        editor_panel_reset();
        editor.view_centre[0] = 100;
        editor.view_centre[1] = 60;
    }
    void TearDown() override
    {
        editor = saved_editor;
        view_options = saved_view;
        editor_panel_reset();
    }
};

TEST_F(EditorViewMath, WindowCentreIsTheViewCentreAndTheHeightShowsFieldOverTwoToTheZoom)
{
    struct Case {
        float field;
        double zoom;
        int w, h;
        float shown;  // feet from the top row to the bottom row
    } cases[] = {
        {256, 0, 640, 480, 256},  {256, 1, 640, 480, 128}, {1024, 3, 800, 600, 128},
        {512, -3, 641, 479, 4096}, {256, 8, 1280, 1024, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "F " << c.field << " zoom " << c.zoom << " " << c.w << "x" << c.h);
        set(c.field, c.zoom, c.w, c.h);
        EditorPoint centre = editor_screen_to_map(c.w / 2, c.h / 2);
        EXPECT_FLOAT_EQ(centre.x, 100);
        EXPECT_FLOAT_EQ(centre.z, 60);
        EditorPoint top = editor_screen_to_map(c.w / 2, 0), bottom = editor_screen_to_map(c.w / 2, c.h);
        EXPECT_NEAR(bottom.z - top.z, c.shown, c.shown * 1e-5);
        EXPECT_FLOAT_EQ(top.x, bottom.x);
        // x grows to the right at the same scale.
        EditorPoint right = editor_screen_to_map(c.w / 2 + 10, c.h / 2);
        EXPECT_NEAR(right.x - centre.x, 10 * c.shown / c.h, c.shown * 1e-5);
        EXPECT_NEAR(editor_pixel_size(), c.shown / c.h, c.shown * 1e-7);
    }
}

TEST_F(EditorViewMath, MarkerIsOneFootUpToAHundredFeetShown)
{
    struct Case {
        float field;
        double zoom;
        float marker;
    } cases[] = {
        {100, 0, 1}, {256, 2, 1}, {256, 1.35614381, 1}, {256, 1, 1.28f}, {4096, -3, 327.68f}, {1, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "F " << c.field << " zoom " << c.zoom);
        set(c.field, c.zoom, 640, 480);
        EXPECT_NEAR(editor_marker_size(), c.marker, 1e-4);
    }
}

TEST_F(EditorViewMath, DegenerateWindowsFieldsAndZoomsStayFinite)
{
    struct Case {
        float field;
        double zoom;
        int h;
    } cases[] = {{256, 1, 1}, {256, 1, 0}, {256, 1, -5}, {0, 1, 480}, {256, NAN, 480}, {256, 1e300, 480}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "F " << c.field << " zoom " << c.zoom << " h " << c.h);
        set(c.field, c.zoom, 640, c.h);
        EditorPoint p = editor_screen_to_map(1000, 1000);
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.z));
        EXPECT_TRUE(std::isfinite(editor_pixel_size()));
        EXPECT_GE(editor_marker_size(), 1);
        EXPECT_TRUE(std::isfinite(editor_marker_size()));
    }
    // One pixel high: the whole field in that one row.
    set(256, 0, 640, 1);
    EXPECT_FLOAT_EQ(editor_screen_to_map(320, 1).z - editor_screen_to_map(320, 0).z, 256);
}

// ---------------------------------------------------------------- drawing

const int W = 640, H = 480;

// The fixture's track in a 640 x 480 window, with a decal, billboards,
// statues, two timing gates and a gradient to draw.
struct EditorViewWindow : EditorFixture {
    OverlayWindow window;
    TimingGate gates[2] = {{{40, 0, 40}, {1, 0, 0}, 10, 0}, {{90, 0, 70}, {0, 0, -1}, 6, 0}};
    TimingGate* saved_gates = timing_gates;
    int saved_gate_count = timing_gate_count;
    int saved_mouse[2] = {ui_mouse_x, ui_mouse_y};

    bool open_window() override { return window.open("Skidmoor editor view test", W, H); }
    void close_window() override { window.close(); }
    void add_files() override
    {
        write_file(folder() + "/decals", "[ 60 60 ] 0.5 10 0.5 grass.png\n[ 70 55 ] 1 8 0.5 dirt.png\n");
    }
    void SetUp() override
    {
        EditorFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        timing_gates = gates;
        timing_gate_count = 2;
        billboard_add(30, 0, 30, 4, 1, nullptr);
        billboard_add(50, 0, 80, 6, 0.5f, nullptr);
        statue_add(80, 0, 40, 0.7f, nullptr, nullptr, nullptr);
        statue_add(100, 0, 100, -2, nullptr, nullptr, nullptr);
        editor_gradient_new();
        editor.selected_point = 1;
        ui_mouse_x = W / 2;
        ui_mouse_y = H / 2;
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override
    {
        timing_gates = saved_gates;
        timing_gate_count = saved_gate_count;
        ui_mouse_x = saved_mouse[0];
        ui_mouse_y = saved_mouse[1];
        EditorFixture::TearDown();
    }

    void render(int mode)
    {
        editor.mode = mode;
        editor_render();
    }
    // RGB of window pixel (x, y), y from the top.
    std::vector<unsigned char> read(int x, int y, int w, int h)
    {
        std::vector<unsigned char> p((size_t)w * h * 3);
        glReadPixels(x, H - y - h, w, h, GL_RGB, GL_UNSIGNED_BYTE, p.data());
        return p;
    }
    static bool any_white(const std::vector<unsigned char>& p)
    {
        for (size_t i = 0; i + 2 < p.size(); i += 3)
            if (p[i] == 255 && p[i + 1] == 255 && p[i + 2] == 255) return true;
        return false;
    }
};

TEST_F(EditorViewWindow, EveryModeDrawsWithoutGlErrorAndLeavesTheSceneState)
{
    int reduction = game_options.ground_texture_reduction;
    double levels = setting_ground_texture_levels.value;
    editor_panel.hide_different.index = 1;
    editor.selected_gate = 0;
    editor.selected_billboard = 1;
    for (int mode = 0; mode < EDITOR_MODE_COUNT; mode++) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        render(mode);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        // What the menus drawn after the view expect of the scene renderer.
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        GLint depth_func = 0;
        glGetIntegerv(GL_DEPTH_FUNC, &depth_func);
        EXPECT_EQ(depth_func, GL_ALWAYS);
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
        EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
        EXPECT_EQ(game_options.ground_texture_reduction, reduction);
        EXPECT_EQ(setting_ground_texture_levels.value, levels);
    }
    // A curve segment in the profile graph, and selections that name nothing.
    EditorGradient* g = editor_selected_gradient();
    ASSERT_NE(g, nullptr);
    ((unsigned char*)g->segment_types.items)[0] = SEGMENT_CURVE;
    render(EDITOR_GRADIENT_EDIT);
    editor.selected_point = 7;
    editor.selected_gradient = 5;
    editor.selected_billboard = -3;
    editor.selected_decal = 99;
    for (int mode : {EDITOR_GRADIENT_EDIT, EDITOR_GRADIENT_PLACEMENT, EDITOR_BILLBOARDS, EDITOR_DECALS}) render(mode);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(EditorViewWindow, ModeItemsShowOnlyInTheirModeAndTheOthersCannotBeHit)
{
    struct Case {
        int mode;
        std::vector<int> shown;
    } cases[] = {
        {EDITOR_BILLBOARDS, {EW_BILLBOARD_SPACING, EW_BILLBOARD_HEIGHT}},
        {EDITOR_GRADIENT_PLACEMENT, {EW_NEW_GRADIENT, EW_COPY_GRADIENT}},
        {EDITOR_GRADIENT_EDIT, {EW_SEGMENT_TYPE, EW_GRANULARITY, EW_SET_FROM_TERRAIN, EW_FLATTEN}},
        {EDITOR_TILEMAP_EDIT, {EW_TILE}},
        {EDITOR_DECALS, {EW_DECAL_SPACING, EW_ORIENTATION, EW_HIDE_DIFFERENT}},
        {EDITOR_RAISE, {}},
        {EDITOR_TIMING_GATE, {}},
    };
    // Each mode after Billboards, so that its sliders had rectangles before.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        render(EDITOR_BILLBOARDS);
        render(c.mode);
        for (int id = EW_MODE_FIRST; id <= EW_HIDE_DIFFERENT; id++) {
            const UiRect& r = *editor_panel_rects[id];
            bool shown = id <= EW_RADIUS;
            for (int s : c.shown) shown = shown || s == id;
            if (shown) {
                EXPECT_LT(r.x0, r.x1) << "widget " << id;
                EXPECT_LT(r.y0, r.y1) << "widget " << id;
                EXPECT_GE(r.y0, 0) << "widget " << id;
                EXPECT_LE(r.y1, H) << "widget " << id;
            } else {
                EXPECT_EQ(r.x0, -1) << "widget " << id;
                EXPECT_EQ(r.y0, -1) << "widget " << id;
                EXPECT_EQ(r.x1, -1) << "widget " << id;
                EXPECT_EQ(r.y1, -1) << "widget " << id;
            }
        }
    }
    // The column's items follow one another down the panel without overlap.
    render(EDITOR_GRADIENT_EDIT);
    for (int id = EW_MODE_FIRST + 1; id <= EW_RADIUS; id++)
        EXPECT_GE(editor_panel_rects[id]->y0, editor_panel_rects[id - 1]->y1) << "widget " << id;
    EXPECT_GE(editor_panel.set_from_terrain.rect.y0 - editor_panel.granularity.rect.y1,
              editor_panel.flatten.rect.y0 - editor_panel.set_from_terrain.rect.y1 + H / 64);
}

TEST_F(EditorViewWindow, DummyCoversThePanelColumn)
{
    for (int mode : {EDITOR_RAISE, EDITOR_DECALS}) {
        render(mode);
        const UiRect& r = editor_panel.dummy.rect;
        EXPECT_EQ(r.x0, 0);
        EXPECT_EQ(r.y0, 0);
        EXPECT_EQ(r.x1, 20 * H / 64);
        EXPECT_EQ(r.y1, H);
    }
}

TEST_F(EditorViewWindow, FocusZeroDrawsOnlyTheOuterBrushCircle)
{
    // At Zoom 1 on this field a pixel is s feet and the circles are Radius
    // and Radius * Focus pixels round the mouse.
    editor_panel.zoom.value = 1;
    editor_panel.radius.value = 64;
    const int mx = 400, my = 240, outer = 64, inner = 32;
    ui_mouse_x = mx;
    ui_mouse_y = my;
    // Timing Gate mode without gates: the ground alone.
    timing_gate_count = 0;
    render(EDITOR_TIMING_GATE);
    std::vector<unsigned char> ground_inner = read(mx + inner - 1, my - 1, 3, 3);
    std::vector<unsigned char> ground_outer = read(mx + outer - 1, my - 1, 3, 3);
    ASSERT_FALSE(any_white(ground_inner));
    ASSERT_FALSE(any_white(ground_outer));

    editor_panel.focus.value = 0.5;
    render(EDITOR_RAISE);
    EXPECT_TRUE(any_white(read(mx + outer - 1, my - 1, 3, 3)));
    EXPECT_TRUE(any_white(read(mx + inner - 1, my - 1, 3, 3)));

    editor_panel.focus.value = 0;
    render(EDITOR_RAISE);
    EXPECT_TRUE(any_white(read(mx + outer - 1, my - 1, 3, 3)));
    EXPECT_EQ(read(mx + inner - 1, my - 1, 3, 3), ground_inner);
    // Nothing at the centre either (a circle of radius 0).
    EXPECT_FALSE(any_white(read(mx - 1, my - 1, 3, 3)));
}

}  // namespace
