// The track editor: its one state record, the undo ring, the tool panel, the
// top view with its overlays, its input and the tools that work on the loaded
// track.  The track load starts it ("--editor") and the track free stops it;
// the frame loop draws it, feeds it events and steps it in the editor view.
#pragma once
#include "base/util/util.h"
#include "frontend/ui/widgets.h"

struct KespWindow;
struct Terrain;
struct Billboard;

extern int editor_enabled;

enum EditorMode {
    EDITOR_RAISE,
    EDITOR_LOWER,
    EDITOR_SMOOTH,
    EDITOR_SMUDGE,
    EDITOR_SNAP,
    EDITOR_GRADIENT_LINEAR_PAINT,
    EDITOR_GRADIENT_LINEAR_ADD,
    EDITOR_GRADIENT_RADIAL_PAINT,
    EDITOR_GRADIENT_RADIAL_ADD,
    EDITOR_GRADIENT_PLACEMENT,
    EDITOR_GRADIENT_EDIT,
    EDITOR_TIMING_GATE,
    EDITOR_BILLBOARDS,
    EDITOR_STATUES,
    EDITOR_TILEMAP_EDIT,
    EDITOR_DECALS,
    EDITOR_MODE_COUNT
};

enum { EDITOR_UNDO_SLOTS = 8, EDITOR_KEY_TEXT = 112, EDITOR_EDINFO_LINE = 1000 };
// Left hold: a press on a panel widget holds this plus the widget id.
enum { EDITOR_HOLD_WIDGET = 65536 };

// One undo level: the terrain's shading (N*N*3 bytes) and heights (N*N floats).
struct UndoSlot {
    unsigned char* shading;
    float* heights;
};

enum SegmentType : unsigned char { SEGMENT_LINE = 0, SEGMENT_CURVE = 1 };

struct ProfilePoint {
    float distance;  // feet from the start along the gradient
    float height;    // feet
};

// A directed line on the map with a height profile along it.
struct EditorGradient {
    float start_x, start_z;
    float end_x, end_z;
    DynArray points;         // of ProfilePoint, distances ascending
    DynArray segment_types;  // of SegmentType, one per point: the segment to the next
};

struct EditorState {
    int hot_widget;  // panel widget under the mouse, -1 over the map
    char key_text[EDITOR_KEY_TEXT];
    int last_mouse[2];
    Terrain* terrain;
    float* base_heights;  // N*N: the heights at the last snapshot (the brushes' base)
    int modified;         // heights or shading changed since the last snapshot
    float view_centre[2];  // world x, z at the middle of the window
    int left_hold;  // 0 up, 1 a stroke on the map, EDITOR_HOLD_WIDGET + widget id
    int pan_hold;
    int steps_since_press;
    float pan_anchor[2];  // window pixels
    int mode;             // EditorMode
    int selected_gate;    // -1 none
    int drag;             // 0 nothing, 1 an object's position, 2 its handle
    float smudge_anchor[2];
    DynArray gradients;  // of EditorGradient
    int selected_point;     // -1 none
    int selected_gradient;  // -1 none
    int selected_billboard;
    int last_painted_billboard;  // -1 none
    int selected_statue;
    int selected_decal;
    UndoSlot undo[EDITOR_UNDO_SLOTS];
    int undo_next;    // the slot the next snapshot fills
    int undo_levels;  // filled slots, 0..8
    const char* status;  // a constant message or key_text
};

extern EditorState editor;
// The window the editor was started on (may be null in tests).
extern KespWindow* editor_window;

// Whether the editor holds a terrain now (between editor_init and editor_free).
inline int editor_active() { return editor.base_heights != nullptr; }

// ---------------------------------------------------------------- state, lifecycle, undo

// At the end of a track load with the editor on; a missing "edinfo" is normal.
void editor_init(KespWindow* window, Terrain* terrain);
// At the start of a track free; nothing when nothing is held.
void editor_free();
// Takes an undo level when the modified flag is set.
void editor_snapshot();
// Steps back one level ("Undo!", "No more undo levels!").
void editor_undo();
// Reads the loaded track's "edinfo", if there is one.
void editor_edinfo_load();
// The same over an open file (the fuzzer reads from memory).
void editor_edinfo_read(struct VFile* f);
// The panel's Tile maximum from the terrain's transition ids: the leading
// plain tiles less one, 0 without any.
int editor_tile_maximum(const Terrain* terrain);

// ---------------------------------------------------------------- tool panel

enum EditorWidget {
    EW_MODE_FIRST = 0,  // 0..15: the mode buttons, in EditorMode order
    EW_SUBMODE = 16,
    EW_SAVE,
    EW_ZOOM,
    EW_STRENGTH,
    EW_FOCUS,
    EW_RADIUS,
    EW_BILLBOARD_SPACING,
    EW_BILLBOARD_HEIGHT,
    EW_NEW_GRADIENT,
    EW_COPY_GRADIENT,
    EW_SEGMENT_TYPE,
    EW_GRANULARITY,
    EW_SET_FROM_TERRAIN,
    EW_FLATTEN,
    EW_TILE,
    EW_DECAL_SPACING,
    EW_ORIENTATION,
    EW_HIDE_DIFFERENT,
    EW_DUMMY,
    EW_COUNT
};

enum EditorSubMode { SUBMODE_ASSIGN, SUBMODE_RAISE_ONLY, SUBMODE_LOWER_ONLY };
enum DecalOrientation { ORIENT_COPY, ORIENT_RANDOM, ORIENT_FLOW, ORIENT_FLOW2, ORIENT_UPHILL };

struct EditorPanel {
    ButtonItem modes[EDITOR_MODE_COUNT];
    ChoiceItem submode;
    ButtonItem save;
    NumberItem zoom, strength, focus, radius;
    NumberItem billboard_spacing, billboard_height;
    ButtonItem new_gradient, copy_gradient;
    ChoiceItem segment_type;
    NumberItem granularity;
    ButtonItem set_from_terrain, flatten;
    NumberItem tile;
    NumberItem decal_spacing;
    ChoiceItem orientation, hide_different;
    ButtonItem dummy;  // never drawn; its rectangle is the whole panel column
};

extern EditorPanel editor_panel;
// The widgets' hit rectangles in widget-id order, null-terminated.
extern UiRect* editor_panel_rects[EW_COUNT + 1];
// Every widget back to its default value, every rectangle cleared ("dummy" to
// (0, 0, 0, 0)).
void editor_panel_reset();

// ---------------------------------------------------------------- view

struct EditorPoint {
    float x, z;
};
// The world point under window pixel (px, py).
EditorPoint editor_screen_to_map(int px, int py);
// The field size F of the terrain (0 without one), and the feet the window
// shows from top to bottom, F / 2^Zoom.
float editor_field_size();
float editor_visible_height();
// Marker size M in feet: max(1, F / 2^Zoom * 0.01).
float editor_marker_size();
// Feet per window pixel: F / (H * 2^Zoom).
float editor_pixel_size();

void editor_render();
void editor_draw_ring(float x, float z, float radius, float width);
void editor_draw_marker(float ring_radius, float handle_distance, float width);
void editor_draw_gradient(int index);
void editor_draw_billboard_marker(const Billboard* b, const float c1[4], const float c2[4]);
void editor_draw_snap_cell();
void editor_draw_statue_wireframes();
void editor_draw_tile_swatch(unsigned texture);
void editor_draw_decal_markers();

// ---------------------------------------------------------------- input

// 1 when the editor consumed the event.
int editor_handle_event(int code, int pressed);
void editor_panel_click(int code);
// Once per simulation step in the editor view.
void editor_step();
// Writes every editable file of the track; "Saved!" or "Save failed!".
void editor_save();

// ---------------------------------------------------------------- terrain tools

void editor_brush_step();
void editor_snap_step();
void editor_tilemap_step();
// The height at vertex (x, z) of the planar-triangle surface over the grid of
// level `level` (cells of 2^(k - level) vertices), made from the base heights
// (the terrain's own heights when the editor holds none).
float editor_coarse_height(const Terrain* terrain, int level, int x, int z);
// The same surface at a world point (x, z) in feet.
float editor_base_height_at(const Terrain* terrain, int level, float x, float z);
// Makes the corners of tile (tx, tz) named by mask (1 +x+z, 2 -x+z, 4 +x-z,
// 8 -x-z) have the given type, with the first tile whose corners match.  A
// tile outside the map is looked at through the clamped cell, never written.
void editor_tilemap_fix_corners(Terrain* terrain, int tx, int tz, int type, int mask);
// Fixes the eight neighbours of tile (tx, tz) after it was painted with type.
void editor_tilemap_fix_neighbours(Terrain* terrain, int tx, int tz, int type);

// ---------------------------------------------------------------- gradients

EditorGradient* editor_gradient_at(int i);
// The selected gradient, or null.
EditorGradient* editor_selected_gradient();
float editor_gradient_length(const EditorGradient* g);
float editor_gradient_profile_height(float distance);
float editor_gradient_slope(int i);
float editor_gradient_hermite(int i, float t);
float editor_gradient_linear_height(float x, float z);
float editor_gradient_radial_height(float x, float z);
// New Gradient: from the view centre 50 feet along +x, flat; it becomes the
// selected gradient.
void editor_gradient_new();
// Flatten: (0, 0) and (length, 0), both Line.
void editor_gradient_reset_profile();
void editor_gradient_copy();
void editor_gradient_apply_segment_type();
void editor_gradient_set_from_terrain();
void editor_gradient_placement_press();
void editor_gradient_placement_hold();
void editor_gradient_placement_release();
void editor_gradient_edit_press();
void editor_gradient_edit_hold();
// 1 when "edinfo" was written.
int editor_edinfo_save();

// ---------------------------------------------------------------- object tools

void editor_gate_press();
void editor_gate_hold();
void editor_billboard_press();
void editor_billboard_hold();
void editor_billboard_delete();
void editor_billboard_height_changed();
void editor_statue_press();
void editor_statue_hold();
void editor_statue_delete();
void editor_statue_duplicate();
void editor_decal_press();
void editor_decal_hold();
void editor_decal_delete(float radius);
void editor_decal_add(int one_spacing);

// ---------------------------------------------------------------- POV-Ray export

// Writes "track.pov" into the loaded track's folder; 1, or 0 when it cannot
// be opened ("Can't open 'track.pov'" on the console).
int editor_pov_export();
// Writes the POV-Ray identifier for a resource name ("@models/big rock.km"
// gives "_big_rock").
void editor_pov_identifier(struct VFile* f, const char* name);
