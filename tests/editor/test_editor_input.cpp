// The editor's input: the keys on the map and on the panel, the left and
// right buttons, the per-step slider drag, and Save into the home folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/gl/draw2d.h"
#include "frontend/bindings.h"
#include "platform/kesp_input.h"
#include "tests/editor/editor_fixture.h"

namespace {

// Window pixels of the test's panel, drawn by hand: a 200-pixel column of 20-pixel rows.
enum { PANEL_W = 200, ROW = 20 };
// This point lies right of the panel's 200 pixels and of the slider rows, which reach x = 240, so
// a mouse here is on the map whatever the row.
const int map_x = 400, map_y = 240;
// The last hand-placed row, Radius, ends at y = 378, so y = 470 can only hit the panel's
// background.
const int bg_x = 100, bg_y = 470;  // panel background, where hidden widgets would sit
const int zoom_row = 16, strength_row = 17, radius_row = 18;
// The bar spans 127 pixels for the 127 steps from 1 to 128, so a mouse at x reads x - 63: x = 100
// gives 37.
const int bar_x0 = 64, bar_x1 = 191;  // Radius 1..128 in steps of 1: one pixel per step

// True for a regular file only. A folder of that name counts as absent, like a missing file.
bool exists(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Tests drive the editor through editor_handle_event and editor_step with no panel drawn, so SetUp
// has to give the widgets their rectangles itself. The mouse, window size and key bindings are
// globals, and TearDown puts them back.
struct EditorInput : EditorFixture {
    int saved_keys[UI_KEY_COUNT];
    ViewOptions saved_view = view_options;
    int saved_mouse[2] = {ui_mouse_x, ui_mouse_y};

    // Rows start at r * 20 and leave a gap of 2 pixels below, so r * ROW + 9 is the middle of a
    // row: row 1 covers y = 20 to 38 and is hit at 29.
    static UiRect row(int r) { return UiRect{5, r * ROW, PANEL_W - 5, r * ROW + ROW - 2}; }
    static void slider_row(NumberItem* s, int r)
    {
        // The grace ends at 191 + 15 = 206 and the row at 240, which leaves pixels such as 207
        // that are inside the row but off the bar.
        s->rect = UiRect{5, r * ROW, PANEL_W + 40, r * ROW + ROW - 2};  // wider than the bar's 15-pixel grace
        s->bar_x0 = bar_x0;
        s->bar_x1 = bar_x1;
    }

    void SetUp() override
    {
        // The keys are copied before the base SetUp can skip or fail: TearDown runs even then, and
        // would otherwise write uninitialised values into ui_keys.
        memcpy(saved_keys, ui_keys, sizeof saved_keys);
        EditorFixture::SetUp();
        // GTEST_SKIP and a failed ASSERT return only from the base SetUp, so this one has to check
        // for itself before it uses the editor.
        if (IsSkipped() || HasFatalFailure()) return;
        const int fallback[UI_KEY_COUNT] = {
            KESP_EVENT_KEY + 0x148, KESP_EVENT_KEY + 0x150, KESP_EVENT_KEY + 0x14b, KESP_EVENT_KEY + 0x14d,
            KESP_EVENT_KEY + 0x1c,  KESP_EVENT_KEY + 0x11c, KESP_EVENT_KEY + 0x01,  KESP_EVENT_KEY + 0x45,
            KESP_EVENT_MOUSE_LEFT,  KESP_EVENT_MOUSE_RIGHT, KESP_EVENT_KEY + 0x149, KESP_EVENT_KEY + 0x151};
        // Only unbound keys, those at 0, get a fallback. The tests look codes up through ui_keys,
        // so they work with either binding.
        for (int i = 0; i < UI_KEY_COUNT; i++)
            if (ui_keys[i] == 0) ui_keys[i] = fallback[i];
        view_options.window_width = 640;
        view_options.window_height = 480;
        // The mode's index is its row, which puts Raise on row 0 and Lower on row 1, where the
        // event table expects them. The mode rows must end above row 16, where the sliders begin.
        for (int i = 0; i < EDITOR_MODE_COUNT; i++) editor_panel.modes[i].rect = row(i);
        slider_row(&editor_panel.zoom, zoom_row);
        slider_row(&editor_panel.strength, strength_row);
        slider_row(&editor_panel.radius, radius_row);
        // The background covers the whole column, the mode buttons included. A press on a button
        // must still find the button and not this rectangle.
        editor_panel.dummy.rect = UiRect{0, 0, PANEL_W, 480};
        // Tests that don't place the mouse themselves, such as the right-button pan, start from
        // this map point.
        mouse(map_x, map_y);
    }
    void TearDown() override
    {
        EditorFixture::TearDown();
        memcpy(ui_keys, saved_keys, sizeof saved_keys);
        view_options = saved_view;
        ui_mouse_x = saved_mouse[0];
        ui_mouse_y = saved_mouse[1];
    }

    // Moves the mouse without sending an event: the editor sees the new place at its next event or
    // step.
    static void mouse(int x, int y)
    {
        ui_mouse_x = x;
        ui_mouse_y = y;
    }
    static int left() { return ui_keys[UI_KEY_CURSOR_LEFT]; }
    // The track is loaded from folder(), in the data folder, while Save writes its copy under the
    // home folder. This path is in the copy.
    std::string saved(const char* name) const { return env.home() + "/t/" + name; }
};

// ---------------------------------------------------------------- one event

enum Where { MAP, BACKGROUND, ZOOM_BAR, RAISE_BUTTON, LOWER_BUTTON };
// Table codes below 0 name a fixed UI key: key(UI_KEY_LEFT) and so on.
constexpr int key(int which) { return -1 - which; }

// One row is a start state, one event and the state expected after it. The rows share one running
// editor, so undo levels and the view centre are given as changes, while mode, zoom and strength
// are set anew for each row.
struct EventCase {
    const char* what;
    int mode;
    // Applying -1 - x twice gives x again, so key(3) = -4 is turned back into index 3. The extra 1
    // keeps index 0 apart from a plain code of 0.
    int code;
    Where where;
    bool modified;  // a tool changed the ground before the event
    double zoom0, strength0;
    // expected
    int ret;
    const char* status;  // "before": left as it was
    int mode_after;
    int levels;  // undo levels added
    float dx, dz;  // view centre moved
    // Keys may pass the slider's end but not the value's own limits: "]" doubles 200 to 400, held
    // to the field's 256, and "-" takes -2.75 down by 0.5, held to -3.
    double zoom, strength;
};

// At Zoom 1 on the 256-foot field the window shows 128 feet: the arrows pan 32.
const EventCase event_cases[] = {
    {"s saves", EDITOR_RAISE, 's', MAP, false, 1, 8, 1, "Saved!", EDITOR_RAISE, 0, 0, 0, 1, 8},
    {"q is only shown", EDITOR_RAISE, 'q', MAP, false, 1, 8, 0, "Pressed 0x71 ('q')", EDITOR_RAISE, 0, 0, 0, 1, 8},
    {"Escape is not printable", EDITOR_RAISE, 27, MAP, false, 1, 8, 0, "Pressed 0x1b", EDITOR_RAISE, 0, 0, 0, 1, 8},
    {"key codes set no key text", EDITOR_RAISE, KESP_EVENT_KEY + 0x10, MAP, false, 1, 8, 0, "before", EDITOR_RAISE,
     0, 0, 0, 1, 8},
    {"Tab on the map", EDITOR_RAISE, 9, MAP, true, 1, 8, 0, "before", EDITOR_RAISE, 0, 0, 0, 1, 8},
    {"Tab on the panel", EDITOR_DECALS, 9, BACKGROUND, true, 1, 8, 0, "before", EDITOR_DECALS, 0, 0, 0, 1, 8},
    {"Tab on a slider", EDITOR_STATUES, 9, ZOOM_BAR, true, 1, 8, 0, "before", EDITOR_STATUES, 0, 0, 0, 1, 8},
    {"1 in Smooth", EDITOR_SMOOTH, '1', MAP, true, 1, 8, 1, "Pressed 0x31 ('1')", EDITOR_SMOOTH, 0, 0, 0, 1, 8},
    {"2 from Smooth", EDITOR_SMOOTH, '2', MAP, true, 1, 8, 1, "OK", EDITOR_SNAP, 1, 0, 0, 1, 8},
    {"9 from Raise", EDITOR_RAISE, '9', MAP, false, 1, 8, 1, "OK", EDITOR_TIMING_GATE, 0, 0, 0, 1, 8},
    {"] past the slider", EDITOR_RAISE, ']', MAP, false, 1, 16, 1, "Pressed 0x5d (']')", EDITOR_RAISE, 0, 0, 0, 1, 32},
    {"] up to the field", EDITOR_RAISE, ']', MAP, false, 1, 200, 1, "Pressed 0x5d (']')", EDITOR_RAISE, 0, 0, 0, 1,
     256},
    {"[ halves", EDITOR_RAISE, '[', MAP, false, 1, 0.25, 1, "Pressed 0x5b ('[')", EDITOR_RAISE, 0, 0, 0, 1, 0.125},
    {"[ at 0", EDITOR_RAISE, '[', MAP, false, 1, 0, 1, "Pressed 0x5b ('[')", EDITOR_RAISE, 0, 0, 0, 1, 0},
    {"- to the minimum", EDITOR_RAISE, '-', MAP, false, -2.75, 8, 1, "Pressed 0x2d ('-')", EDITOR_RAISE, 0, 0, 0, -3,
     8},
    {"- at the minimum", EDITOR_RAISE, '-', MAP, false, -3, 8, 1, "Pressed 0x2d ('-')", EDITOR_RAISE, 0, 0, 0, -3, 8},
    {"= past the slider", EDITOR_RAISE, '=', MAP, false, 8, 8, 1, "Pressed 0x3d ('=')", EDITOR_RAISE, 0, 0, 0, 8.5,
     8},
    {"left pans", EDITOR_RAISE, key(UI_KEY_LEFT), MAP, false, 1, 8, 1, "before", EDITOR_RAISE, 0, -32, 0, 1, 8},
    {"down pans", EDITOR_RAISE, key(UI_KEY_DOWN), MAP, false, 1, 8, 1, "before", EDITOR_RAISE, 0, 0, 32, 1, 8},
    {"right steps the slider", EDITOR_RAISE, key(UI_KEY_RIGHT), ZOOM_BAR, false, 1, 8, 1, "before", EDITOR_RAISE,
     0, 0, 0, 1.125, 8},
    {"right on the background", EDITOR_BILLBOARDS, key(UI_KEY_RIGHT), BACKGROUND, false, 1, 8, 1, "before",
     EDITOR_BILLBOARDS, 0, 0, 0, 1, 8},
    {"Backspace on the map", EDITOR_RAISE, 8, MAP, true, 1, 8, 1, "Undo!", EDITOR_RAISE, 0, 0, 0, 1, 8},
    {"Backspace on the panel", EDITOR_RAISE, 8, ZOOM_BAR, true, 1, 8, 1, "Pressed 0x08", EDITOR_RAISE, 0, 0, 0, 1, 8},
    {"u", EDITOR_RAISE, 'u', MAP, true, 1, 8, 1, "OK", EDITOR_RAISE, 1, 0, 0, 1, 8},
    {"Delete in Raise", EDITOR_RAISE, 127, MAP, false, 1, 8, 0, "Pressed 0x7f", EDITOR_RAISE, 0, 0, 0, 1, 8},
    {"x in Raise", EDITOR_RAISE, 'x', MAP, false, 1, 8, 0, "Pressed 0x78 ('x')", EDITOR_RAISE, 0, 0, 0, 1, 8},
    {"x in Statues", EDITOR_STATUES, 'x', MAP, false, 1, 8, 1, "Pressed 0x78 ('x')", EDITOR_STATUES, 0, 0, 0, 1, 8},
    {"x in Decals", EDITOR_DECALS, 'x', MAP, false, 1, 8, 0, "Pressed 0x78 ('x')", EDITOR_DECALS, 0, 0, 0, 1, 8},
    {"X in Statues", EDITOR_STATUES, 'X', MAP, false, 1, 8, 0, "Pressed 0x58 ('X')", EDITOR_STATUES, 0, 0, 0, 1, 8},
    {"X in Decals", EDITOR_DECALS, 'X', MAP, false, 1, 8, 1, "Pressed 0x58 ('X')", EDITOR_DECALS, 0, 0, 0, 1, 8},
    {"d in Billboards", EDITOR_BILLBOARDS, 'd', MAP, false, 1, 8, 0, "Pressed 0x64 ('d')", EDITOR_BILLBOARDS, 0, 0, 0,
     1, 8},
    {"d in Decals", EDITOR_DECALS, 'd', MAP, false, 1, 8, 1, "Pressed 0x64 ('d')", EDITOR_DECALS, 0, 0, 0, 1, 8},
    {"press on the map", EDITOR_RAISE, key(UI_KEY_CURSOR_LEFT), MAP, true, 1, 8, 1, "OK", EDITOR_RAISE, 1, 0, 0, 1,
     8},
    {"press on the background", EDITOR_RAISE, key(UI_KEY_CURSOR_LEFT), BACKGROUND, true, 1, 8, 0, "before",
     EDITOR_RAISE, 0, 0, 0, 1, 8},
    {"Raise button in Raise", EDITOR_RAISE, key(UI_KEY_CURSOR_LEFT), RAISE_BUTTON, true, 1, 8, 0, "before",
     EDITOR_RAISE, 0, 0, 0, 1, 8},
    {"Lower button in Raise", EDITOR_RAISE, key(UI_KEY_CURSOR_LEFT), LOWER_BUTTON, true, 1, 8, 0, "OK", EDITOR_LOWER,
     1, 0, 0, 1, 8},
    {"Enter on a mode button", EDITOR_DECALS, key(UI_KEY_ENTER), LOWER_BUTTON, false, 1, 8, 1, "OK", EDITOR_LOWER, 0,
     0, 0, 1, 8},
};

TEST_F(EditorInput, OneEventByModeKeyAndMousePlace)
{
    for (const EventCase& c : event_cases) {
        SCOPED_TRACE(c.what);
        editor.mode = c.mode;
        editor.left_hold = 0;
        editor_panel.zoom.value = c.zoom0;
        editor_panel.strength.value = c.strength0;
        // Both tables are indexed by Where and must keep its order. The last three places share x
        // = 100, which is on the Zoom bar and inside the mode buttons, and differ in y: 329, 9 and
        // 29.
        static const int px[] = {map_x, bg_x, 100, 100, 100};
        static const int py[] = {map_y, bg_y, zoom_row * ROW + 9, 0 * ROW + 9, 1 * ROW + 9};
        mouse(px[c.where], py[c.where]);
        if (c.modified) change();
        // Copied after change(), so the comparison below sees only what the event did. For undo
        // the copy holds the changed ground, which is why the result must differ from it.
        std::vector<float> h = heights();
        int levels = editor.undo_levels;
        float cx = editor.view_centre[0], cz = editor.view_centre[1];
        editor.status = "before";
        int code = c.code < 0 ? ui_keys[-1 - c.code] : c.code;

        EXPECT_EQ(editor_handle_event(code, 1), c.ret);
        EXPECT_STREQ(editor.status, c.status);
        EXPECT_EQ(editor.mode, c.mode_after);
        // The history is expected to stop at 8 levels: a row that adds one to a full history still
        // expects 8.
        EXPECT_EQ(editor.undo_levels, std::min(levels + c.levels, 8));
        EXPECT_FLOAT_EQ(editor.view_centre[0], cx + c.dx);
        EXPECT_FLOAT_EQ(editor.view_centre[1], cz + c.dz);
        EXPECT_DOUBLE_EQ(editor_panel.zoom.value, c.zoom);
        EXPECT_DOUBLE_EQ(editor_panel.strength.value, c.strength);
        // Only undo gives the ground back.
        if (!strcmp(c.status, "Undo!")) {
            EXPECT_NE(heights(), h);
        } else {
            EXPECT_EQ(heights(), h);
        }
        // The release ends any stroke or widget hold the press began, so that it can't reach into
        // the next row.
        editor_handle_event(code, 0);
        // A row that took no undo level may leave the flag set, and a later row that expects no
        // level would then add one.
        editor.modified = 0;
    }
}

// "u" twice with no change between adds one level; a stroke on the map takes
// a level at the press and one at the release, a press on the panel none.
TEST_F(EditorInput, SnapshotsComeFromStrokesAndTheUKeyOnly)
{
    change();
    editor_handle_event('u', 1);
    editor_handle_event('u', 1);
    // The level the editor started with and one from the first "u". The second "u" finds the flag
    // clear and adds nothing.
    EXPECT_EQ(editor.undo_levels, 2);

    editor.mode = EDITOR_SMUDGE;
    change();
    EXPECT_EQ(editor_handle_event(left(), 1), 1);
    EXPECT_EQ(editor.left_hold, 1);
    // The mouse has not moved since SetUp, so the smudge must be anchored at the map point under
    // the press.
    EditorPoint m = editor_screen_to_map(map_x, map_y);
    EXPECT_FLOAT_EQ(editor.smudge_anchor[0], m.x);
    EXPECT_FLOAT_EQ(editor.smudge_anchor[1], m.z);
    EXPECT_EQ(editor.undo_levels, 3);
    // This stands for the ground the stroke itself changes. Without it the release would have
    // nothing to take a level for.
    change();
    mouse(bg_x, bg_y);  // a stroke ends wherever the button comes up
    editor.status = "before";
    EXPECT_EQ(editor_handle_event(left(), 0), 1);
    EXPECT_STREQ(editor.status, "OK");
    EXPECT_EQ(editor.left_hold, 0);
    EXPECT_EQ(editor.undo_levels, 4);

    // On the panel: the press goes back to the front end, the release not.
    change();
    EXPECT_EQ(editor_handle_event(left(), 1), 0);
    // The hold value carries the widget's number on top of EDITOR_HOLD_WIDGET, so later steps know
    // which widget the press began on.
    EXPECT_EQ(editor.left_hold, (int)EDITOR_HOLD_WIDGET + (int)EW_DUMMY);
    EXPECT_EQ(editor_handle_event(left(), 0), 1);
    EXPECT_EQ(editor.left_hold, 0);
    EXPECT_EQ(editor.undo_levels, 4);
    // The change is still waiting for its undo level, since neither the press nor the release on
    // the panel took one.
    EXPECT_EQ(editor.modified, 1);
}

// Holding the left button on the Radius bar drags it every step while the
// mouse stays on it; 15 pixels beside the bar it stops, and another widget
// under the mouse is not touched.
TEST_F(EditorInput, HoldingOnTheRadiusBarDragsIt)
{
    const int y = radius_row * ROW + 9;
    mouse(100, y);
    EXPECT_EQ(editor_handle_event(left(), 1), 0);
    // The press alone already sets the value, before any step: 100 - 63 = 37.
    EXPECT_DOUBLE_EQ(editor_panel.radius.value, 37);
    // Each step starts from the value the one before left. At x = 49, the last pixel of the grace,
    // the value is held to 1. At 207 and on the Strength row it stays at 87, and back on the bar
    // the same hold goes on: 110 - 63 = 47.
    const struct {
        int x, y;
        double radius;
    } steps[] = {{120, y, 57}, {bar_x1, y, 128}, {80, y, 17}, {bar_x0 - 15, y, 1}, {150, y, 87},
                 {bar_x1 + 16, y, 87},  // off the bar, still inside the row
                 {120, strength_row * ROW + 9, 87}, {110, y, 47}};
    for (const auto& s : steps) {
        mouse(s.x, s.y);
        editor_step();
        EXPECT_DOUBLE_EQ(editor_panel.radius.value, s.radius) << s.x << "," << s.y;
    }
    EXPECT_DOUBLE_EQ(editor_panel.strength.value, 8);
    editor_handle_event(left(), 0);
    mouse(130, y);
    editor_step();
    // With the button up the mouse at 130 would mean 67, but the value stays at 47.
    EXPECT_DOUBLE_EQ(editor_panel.radius.value, 47);
}

// The right button drags the map along with the mouse.
TEST_F(EditorInput, TheRightButtonPansWithTheMouse)
{
    float cx = editor.view_centre[0], cz = editor.view_centre[1];
    EXPECT_EQ(editor_handle_event(ui_keys[UI_KEY_CURSOR_RIGHT], 1), 1);
    mouse(map_x + 30, map_y - 12);
    editor_step();
    // Feet per pixel: at Zoom 1 the window's 480 pixels show half of the 256-foot field. The
    // centre moves against the mouse, so 30 pixels to the right take it 8 feet to the left.
    float s = 256.0f / (480 * 2);
    EXPECT_FLOAT_EQ(editor.view_centre[0], cx - 30 * s);
    EXPECT_FLOAT_EQ(editor.view_centre[1], cz + 12 * s);
    EXPECT_EQ(editor_handle_event(ui_keys[UI_KEY_CURSOR_RIGHT], 0), 1);
    mouse(map_x, map_y);
    editor_step();
    // Were the button still held, the mouse back at its first place would have brought the centre
    // back to cx.
    EXPECT_FLOAT_EQ(editor.view_centre[0], cx - 30 * s);
}

// ---------------------------------------------------------------- Save

const char* const saved_files[] = {"billboards", "timing_gates", "terrain.hf", "terrain.png", "shading.ppm",
                                   "shadingx2.ppm", "tilemap", "statues"};

TEST_F(EditorInput, SaveWritesTheTrackThatLoadsBack)
{
    change(5);
    t->tile_map[7] = 0;
    std::vector<unsigned char> tiles(t->tile_map, t->tile_map + (size_t)terrain_tiles(t) * terrain_tiles(t));
    // Heights and tiles are copied before the save, so the loaded track is compared with what the
    // editor held at that moment.
    std::vector<float> h = heights();
    editor_save();
    EXPECT_STREQ(editor.status, "Saved!");
    for (const char* name : saved_files) EXPECT_TRUE(exists(saved(name))) << name;

    // The tile definitions stay in the data folder: bring them beside the copy.
    for (const char* name : {"texturelist", "tileinfo"})
        if (exists(folder() + "/" + name)) {
            std::ifstream in(folder() + "/" + name, std::ios::binary);
            std::ofstream(saved(name), std::ios::binary) << in.rdbuf();
        }
    // A second terrain, zeroed before the load as the fixture does with terrain_current, keeps the
    // edited one intact for the comparison. terrain_free releases its contents and free the
    // structure itself.
    Terrain* back = (Terrain*)calloc(1, sizeof(Terrain));
    ASSERT_EQ(terrain_load(back, (env.home() + "/t").c_str()), 1);
    // The loops and copies below index the loaded arrays by the sizes of the edited terrain, so a
    // different n has to stop the test here.
    ASSERT_EQ(back->n, t->n);
    EXPECT_EQ(std::vector<unsigned char>(back->tile_map, back->tile_map + tiles.size()), tiles);
    float lo = *std::min_element(h.begin(), h.end()), hi = *std::max_element(h.begin(), h.end());
    float worst = 0;
    for (size_t i = 0; i < h.size(); i++) worst = std::max(worst, std::fabs(back->heights[i] - h[i]));
    // Heights may be off by one step of the range cut into 65535 parts, about 0.0015 feet for a
    // range of 100. The factor 1.001 leaves room for float rounding.
    EXPECT_LE(worst, (hi - lo) / 65535.0f * 1.001f);
    terrain_free(back);
    free(back);
    EXPECT_FALSE(exists(saved("decals")));  // the track has none
}

struct EditorInputDecals : EditorInput {
    // The base SetUp calls this after writing the small track and before terrain_load, so the
    // decal is there when the track loads.
    void add_files() override { write_file(folder() + "/decals", "[10 20] 0.5 4 2 mud.png\n"); }
};

TEST_F(EditorInputDecals, SaveWritesTheDecalsOfATrackThatHasThem)
{
    // Makes sure the line was read as a decal, since a track without decals gets no such file.
    ASSERT_EQ(t->decals.count, 1);
    editor_save();
    EXPECT_STREQ(editor.status, "Saved!");
    EXPECT_TRUE(exists(saved("decals")));
}

// A saver that cannot write its file makes Save say so; the others still write.
TEST_F(EditorInput, OneFailedSaverIsReportedAndTheOthersStillWrite)
{
    // A folder under the temporary name keeps this saver from opening its file. The call also
    // creates the track's home folder if it isn't there yet.
    ASSERT_TRUE(std::filesystem::create_directories(saved("billboards.new")));
    // The key counts as handled even when the save fails; only the status tells of the failure.
    EXPECT_EQ(editor_handle_event('s', 1), 1);
    EXPECT_STREQ(editor.status, "Save failed!");
    EXPECT_FALSE(exists(saved("billboards")));
    for (const char* name : saved_files) {
        if (strcmp(name, "billboards") != 0) {
            EXPECT_TRUE(exists(saved(name))) << name;
        }
    }
}

}  // namespace
