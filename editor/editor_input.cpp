// The editor's input: keys and clicks on the map and on the tool panel, the
// per-step handling of the mouse (hot widget, panning, slider drags, held
// strokes), and Save.
#include <cmath>
#include <cstdio>

#include "editor/editor.h"
#include "frontend/bindings.h"
#include "track/objects/gates.h"
#include "track/objects/objects.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_files.h"

// Turns button and key events into changes of the shared editor state, and leaves continuous work
// to the simulation step. A left press is recorded in left_hold as a map stroke or a held widget;
// editor_step reads it and repeats the map tool or the slider drag until the release clears it.
// Both entry points refresh hot_widget first, because it decides whether the panel or the map gets
// the input. A ui_keys entry of 0 means unbound and matches no code.
static int is_ui_key(int code, int which) { return ui_keys[which] != 0 && code == ui_keys[which]; }

// Recomputes the hot widget when the mouse has moved since the last time.
static void track_mouse()
{
    if (ui_mouse_x == editor.last_mouse[0] && ui_mouse_y == editor.last_mouse[1]) return;
    editor.last_mouse[0] = ui_mouse_x;
    editor.last_mouse[1] = ui_mouse_y;
    // The rectangles are in widget-id order, so the position of the hit is the widget id; -1 means
    // the mouse is over the map.
    editor.hot_widget = ui_hit_list(editor_panel_rects);
}

static void snapshot_ok()
{
    // editor_snapshot takes a level only when the modified flag is set, so calling this with
    // nothing changed uses up no undo slot.
    editor.status = "OK";
    editor_snapshot();
}

static void select_mode(int mode)
{
    // The gradient paints and the tile map take no snapshot on press or release, so leaving the
    // mode is what closes their edits as an undo level ('u' does it by hand). Choosing the current
    // mode again takes none.
    if (mode != editor.mode) snapshot_ok();
    editor.mode = mode;
}

// Strength limited to 0..field size (the keys may go beyond the slider's range).
static void set_strength(double v)
{
    double hi = editor_field_size();
    // Written as a negated test so that a NaN also becomes 0. Without a terrain the field size is
    // 0 and the strength ends at 0.
    if (!(v > 0)) v = 0;
    if (v > hi) v = hi;
    editor_panel.strength.value = v;
}

// ---------------------------------------------------------------- map strokes

static void map_press()
{
    switch (editor.mode) {
    case EDITOR_RAISE:
    case EDITOR_LOWER:
    case EDITOR_SMOOTH:
    case EDITOR_SNAP:
        // The brushes work from the heights of the last snapshot, so one is taken before the
        // stroke to make that base match the present ground. Pending changes become a level of
        // their own.
        snapshot_ok();
        break;
    case EDITOR_SMUDGE: {
        EditorPoint m = editor_screen_to_map(ui_mouse_x, ui_mouse_y);
        // Kept as a world point, unlike pan_anchor, which is in window pixels.
        editor.smudge_anchor[0] = m.x;
        editor.smudge_anchor[1] = m.z;
        snapshot_ok();
        break;
    }
    case EDITOR_GRADIENT_PLACEMENT: editor_gradient_placement_press(); break;
    case EDITOR_GRADIENT_EDIT: editor_gradient_edit_press(); break;
    case EDITOR_TIMING_GATE: editor_gate_press(); break;
    case EDITOR_BILLBOARDS: editor_billboard_press(); break;
    case EDITOR_STATUES: editor_statue_press(); break;
    case EDITOR_DECALS: editor_decal_press(); break;
    default: break;  // the gradient paints and the tile map start nothing
    }
}

static void map_release()
{
    switch (editor.mode) {
    case EDITOR_RAISE:
    case EDITOR_LOWER:
    case EDITOR_SMOOTH:
    case EDITOR_SMUDGE:
    case EDITOR_SNAP:
        // Stores the finished stroke as its own undo level, apart from whatever is edited next.
        snapshot_ok();
        break;
    case EDITOR_GRADIENT_PLACEMENT: editor_gradient_placement_release(); break;
    default: break;
    }
}

static void map_hold()
{
    // Runs once per step while the button is down, so a brush keeps working under a still mouse.
    // The object and gradient tools depend on what their press handler set up:
    // editor_gradient_edit_hold, for one, does nothing unless the press left drag at 1.
    switch (editor.mode) {
    case EDITOR_RAISE:
    case EDITOR_LOWER:
    case EDITOR_SMOOTH:
    case EDITOR_SMUDGE:
    case EDITOR_GRADIENT_LINEAR_PAINT:
    case EDITOR_GRADIENT_LINEAR_ADD:
    case EDITOR_GRADIENT_RADIAL_PAINT:
    case EDITOR_GRADIENT_RADIAL_ADD:
        editor_brush_step();
        break;
    case EDITOR_SNAP: editor_snap_step(); break;
    case EDITOR_TILEMAP_EDIT: editor_tilemap_step(); break;
    case EDITOR_GRADIENT_PLACEMENT: editor_gradient_placement_hold(); break;
    case EDITOR_GRADIENT_EDIT: editor_gradient_edit_hold(); break;
    case EDITOR_TIMING_GATE: editor_gate_hold(); break;
    case EDITOR_BILLBOARDS: editor_billboard_hold(); break;
    case EDITOR_STATUES: editor_statue_hold(); break;
    case EDITOR_DECALS: editor_decal_hold(); break;
    default: break;
    }
}

// ---------------------------------------------------------------- keys

// The character keys on the map; 1 when the key was taken.
static int character_key(int code)
{
    // Indexed by the digit less one, so '3' reads entry 2, the linear gradient paint. The order is
    // independent of EditorMode; Raise, Lower and Smudge have no digit.
    static const int number_modes[9] = {
        EDITOR_SMOOTH,         EDITOR_SNAP,          EDITOR_GRADIENT_LINEAR_PAINT,
        EDITOR_GRADIENT_LINEAR_ADD, EDITOR_GRADIENT_RADIAL_PAINT, EDITOR_GRADIENT_RADIAL_ADD,
        EDITOR_GRADIENT_PLACEMENT,  EDITOR_GRADIENT_EDIT,         EDITOR_TIMING_GATE};
    if (code >= '1' && code <= '9') {
        select_mode(number_modes[code - '1']);
        return 1;
    }
    switch (code) {
    case 8: editor_undo(); return 1;
    // The window shows F / 2^Zoom feet, so a step of 0.5 scales the view by the square root of 2
    // and two presses halve or double it. Only zooming out is limited here.
    case '-': editor_panel.zoom.value = std::fmax(editor_panel.zoom.value - 0.5, editor_panel.zoom.min); return 1;
    case '=': editor_panel.zoom.value += 0.5; return 1;
    case '[': set_strength(editor_panel.strength.value * 0.5); return 1;
    case ']': set_strength(editor_panel.strength.value * 2); return 1;
    case 'f': editor_gradient_reset_profile(); return 1;
    case 'p':
        editor.status = editor_pov_export() ? "Pov!" : "Pov failed!";
        return 1;
    case 's': editor_save(); return 1;
    case 'u': snapshot_ok(); return 1;
    case 127:
    case 'x':
        if (editor.mode == EDITOR_BILLBOARDS) {
            editor_billboard_delete();
            return 1;
        }
        if (editor.mode == EDITOR_STATUES) {
            editor_statue_delete();
            return 1;
        }
        if (editor.mode == EDITOR_DECALS) editor_decal_delete(0);
        return 0;
    case 'X':
        if (editor.mode != EDITOR_DECALS) return 0;
        editor_decal_delete(50);
        return 1;
    case 'd':
        if (editor.mode == EDITOR_STATUES) {
            editor_statue_duplicate();
            return 1;
        }
        if (editor.mode == EDITOR_DECALS) {
            editor_decal_add(1);
            return 1;
        }
        return 0;
    default: return 0;
    }
}

int editor_handle_event(int code, int pressed)
{
    if (code == 9) return 0;  // Tab: the front end cycles the view
    // Done before the key is dispatched, so a handler that sets its own status replaces this text.
    // Pressing 'a' gives "Pressed 0x61 ('a')".
    if (pressed && code >= 0 && code < 256) {
        if (code >= 32 && code <= 126)
            snprintf(editor.key_text, sizeof editor.key_text, "Pressed 0x%02x ('%c')", code, code);
        else
            snprintf(editor.key_text, sizeof editor.key_text, "Pressed 0x%02x", code);
        // Status keeps only a pointer, so the text has to live in the editor state and not on the
        // stack.
        editor.status = editor.key_text;
    }
    track_mouse();

    if (is_ui_key(code, UI_KEY_CURSOR_LEFT)) {
        if (pressed) {
            editor.steps_since_press = 0;
            if (editor.hot_widget >= 0) {
                // The offset keeps widget ids apart from the values 0 (up) and 1 (map stroke):
                // holding Zoom, id 18, gives 65554.
                editor.left_hold = EDITOR_HOLD_WIDGET + editor.hot_widget;
                editor_panel_click(code);
                return 0;
            }
            editor.left_hold = 1;
            map_press();
            return 1;
        }
        // Decided by where the press began, so a stroke that ends over the panel is still
        // finished, and letting go of a widget ends no stroke.
        if (editor.left_hold == 1) map_release();
        editor.left_hold = 0;
        return 1;
    }
    if (is_ui_key(code, UI_KEY_CURSOR_RIGHT)) {
        editor.pan_hold = pressed ? 1 : 0;
        if (pressed) {
            editor.pan_anchor[0] = (float)ui_mouse_x;
            editor.pan_anchor[1] = (float)ui_mouse_y;
        }
        return 1;
    }
    // Over the panel every key goes to the widget under the mouse.
    if (editor.hot_widget >= 0) {
        // A release over the panel is consumed without any effect.
        if (pressed) editor_panel_click(code);
        return 1;
    }
    if (!pressed) return 0;

    int left = is_ui_key(code, UI_KEY_LEFT), right = is_ui_key(code, UI_KEY_RIGHT);
    int up = is_ui_key(code, UI_KEY_UP), down = is_ui_key(code, UI_KEY_DOWN);
    if (left || right || up || down) {
        // A quarter of the visible height on both axes: with 512 feet shown, one press moves the
        // centre by 128. Smaller z is towards the top of the window.
        float q = (float)(editor_visible_height() / 4);
        if (left) editor.view_centre[0] -= q;
        if (right) editor.view_centre[0] += q;
        if (up) editor.view_centre[1] -= q;
        if (down) editor.view_centre[1] += q;
        return 1;
    }
    return character_key(code);
}

// ---------------------------------------------------------------- panel

void editor_panel_click(int code)
{
    // Also reached from editor_step with UI_CODE_DRAG, so a held slider takes the same path as a
    // key.
    int w = editor.hot_widget;
    EditorPanel& p = editor_panel;
    // Ids 0..15 are the EditorMode values themselves. A new mode therefore also needs EW_SUBMODE
    // moved up, or its button id would collide with the widgets after it.
    if (w >= EW_MODE_FIRST && w < (int)EW_MODE_FIRST + (int)EDITOR_MODE_COUNT) {
        if (ui_button_key(&p.modes[w - EW_MODE_FIRST], code)) select_mode(w - EW_MODE_FIRST);
        return;
    }
    switch (w) {
    case EW_SUBMODE: ui_choice_key(&p.submode, code); break;
    case EW_ORIENTATION: ui_choice_key(&p.orientation, code); break;
    case EW_HIDE_DIFFERENT: ui_choice_key(&p.hide_different, code); break;
    case EW_SEGMENT_TYPE: {
        // Compared before and after, so that a key which leaves the choice as it was does not
        // write to the selected point.
        int before = p.segment_type.index;
        ui_choice_key(&p.segment_type, code);
        if (p.segment_type.index != before) editor_gradient_apply_segment_type();
        break;
    }
    case EW_SAVE:
        if (ui_button_key(&p.save, code)) editor_save();
        break;
    case EW_NEW_GRADIENT:
        if (ui_button_key(&p.new_gradient, code)) editor_gradient_new();
        break;
    case EW_COPY_GRADIENT:
        if (ui_button_key(&p.copy_gradient, code)) editor_gradient_copy();
        break;
    case EW_SET_FROM_TERRAIN:
        if (ui_button_key(&p.set_from_terrain, code)) editor_gradient_set_from_terrain();
        break;
    case EW_FLATTEN:
        if (ui_button_key(&p.flatten, code)) editor_gradient_reset_profile();
        break;
    case EW_ZOOM: ui_slider_key(&p.zoom, code); break;
    case EW_STRENGTH: ui_slider_key(&p.strength, code); break;
    case EW_FOCUS: ui_slider_key(&p.focus, code); break;
    case EW_RADIUS: ui_slider_key(&p.radius, code); break;
    case EW_BILLBOARD_SPACING: ui_slider_key(&p.billboard_spacing, code); break;
    case EW_BILLBOARD_HEIGHT:
        if (ui_slider_key(&p.billboard_height, code)) editor_billboard_height_changed();
        break;
    case EW_GRANULARITY: ui_slider_key(&p.granularity, code); break;
    case EW_TILE: ui_slider_key(&p.tile, code); break;
    case EW_DECAL_SPACING: ui_slider_key(&p.decal_spacing, code); break;
    default: break;  // the panel background and anything else
    }
}

// ---------------------------------------------------------------- step

void editor_step()
{
    track_mouse();
    if (editor.pan_hold) {
        // The centre moves against the mouse, so the ground follows the cursor: 10 pixels to the
        // right at 0.5 feet per pixel lowers the centre's x by 5. The anchor is then moved to the
        // mouse; otherwise the same distance would be added again on every step.
        float s = editor_pixel_size();
        editor.view_centre[0] += (editor.pan_anchor[0] - (float)ui_mouse_x) * s;
        editor.view_centre[1] += (editor.pan_anchor[1] - (float)ui_mouse_y) * s;
        editor.pan_anchor[0] = (float)ui_mouse_x;
        editor.pan_anchor[1] = (float)ui_mouse_y;
    }
    if (editor.left_hold == 0) return;
    // The bit test works because every widget id is below 65536. Off its slider the drag pauses,
    // and it resumes when the mouse returns with the button still held.
    if (editor.left_hold & EDITOR_HOLD_WIDGET) {
        // Holding the button on a slider drags it.
        if (editor.hot_widget == editor.left_hold - EDITOR_HOLD_WIDGET) editor_panel_click(UI_CODE_DRAG);
        return;
    }
    if (editor.left_hold == 1) map_hold();
}

// ---------------------------------------------------------------- save

void editor_save()
{
    // Every saver runs even when an earlier one failed; each names its own
    // failure on the console.
    int ok = 1;
    // &= does not short-circuit, and comparing with 1 reduces each result to 0 or 1, so one
    // failure keeps ok at 0.
    ok &= billboard_file_save() == 1;
    ok &= gates_file_save() == 1;
    // Having no terrain counts as a failed save, though the other files are still attempted.
    ok &= editor.terrain ? terrain_save(editor.terrain) == 1 : 0;
    ok &= statue_file_save() == 1;
    ok &= editor_edinfo_save() == 1;
    editor.status = ok ? "Saved!" : "Save failed!";
}
