// The editor's tool panel records: their labels, defaults and ranges, and the
// hit-rectangle list the input walks in widget-id order.
#include "editor/editor.h"

// Builds one panel record from a table of defaults and exposes it as a global that the object
// tools read directly, by value or by choice index. A second table points at the rectangle inside
// each widget, so both tables must stay in step with the enums in the header. Resetting writes
// fresh defaults into the same record.
static const char* const submode_names[] = {"Assign", "Raise Only", "Lower Only"};
static const char* const segment_names[] = {"Line", "Curve"};
// The position is the stored index, which editor_decal_add switches on as ORIENT_ values, so
// reordering these names changes what each label does.
static const char* const orientation_names[] = {"Copy", "Random", "Flow", "Flow2", "Uphill"};
static const char* const no_yes[] = {"No", "Yes"};

// Widgets start from this, and a reset brings it back, dropping any rectangle set since.
static const UiRect cleared = {-1, -1, -1, -1};

static NumberItem number(const char* label, double value, double step, double lo, double hi)
{
    return NumberItem{label, value, step, lo, hi, cleared, 0, 0};
}

static ButtonItem button(const char* label) { return ButtonItem{label, cleared}; }

// The count must equal the length of names, because the array arrives as a bare pointer.
static ChoiceItem choice(const char* label, const char* const* names, int count, int index)
{
    return ChoiceItem{label, names, count, index, cleared};
}

static EditorPanel panel_defaults()
{
    // Indexed by editor mode. A missing label would leave a null pointer at the end, not a compile
    // error.
    static const char* const mode_labels[EDITOR_MODE_COUNT] = {
        "Raise",         "Lower",          "Smooth",
        "Smudge",        "Snap",           "Gradient Linear Paint",
        "Gradient Linear Add", "Gradient Radial Paint", "Gradient Radial Add",
        "Gradient Placement",  "Gradient Edit",         "Timing Gate",
        "Billboards",    "Statues",        "Tilemap Edit",
        "Decals"};
    EditorPanel p;
    for (int i = 0; i < EDITOR_MODE_COUNT; i++) p.modes[i] = button(mode_labels[i]);
    p.submode = choice("SubMode", submode_names, 3, SUBMODE_ASSIGN);
    p.save = button("Save");
    p.zoom = number("Zoom", 1, 0.125, -3, 8);
    p.strength = number("Strength", 8, 0.25, 0, 16);
    p.focus = number("Focus", 0.5, 0.03125, 0, 1);
    p.radius = number("Radius", 64, 1, 1, 128);
    // A multiple of the billboard's width, aspect * height: at 1, one 10 high with aspect 2 is
    // copied every 20 units.
    p.billboard_spacing = number("Spacing", 1, 0.25, 0.25, 1000);
    p.billboard_height = number("Height", 0, 0.25, -50, 50);
    p.new_gradient = button("New Gradient");
    p.copy_gradient = button("Copy Gradient");
    p.segment_type = choice("Segment Type", segment_names, 2, SEGMENT_LINE);
    p.granularity = number("Granularity", 0, 0.0625, 0, 1);
    p.set_from_terrain = button("Set From Terrain");
    p.flatten = button("Flatten");
    p.tile = number("Tile", 0, 1, 0, 255);
    // A multiple of the decal's length: at 0.75, a decal 8 long repeats once the mouse is more
    // than 6 away. The minimum above zero keeps a held mouse from adding one at every tiny move.
    p.decal_spacing = number("Spacing", 0.75, 0.0625, 0.25, 4);
    p.orientation = choice("Orientation", orientation_names, 5, ORIENT_FLOW);
    // Index 1 is Yes, which decal_looked_at tests for.
    p.hide_different = choice("Hide different", no_yes, 2, 0);
    p.dummy = ButtonItem{"dummy", UiRect{0, 0, 0, 0}};
    return p;
}

EditorPanel editor_panel = panel_defaults();

// The order is the widget id, and the null ends the list.
UiRect* editor_panel_rects[EW_COUNT + 1] = {
    &editor_panel.modes[0].rect,  &editor_panel.modes[1].rect,  &editor_panel.modes[2].rect,
    &editor_panel.modes[3].rect,  &editor_panel.modes[4].rect,  &editor_panel.modes[5].rect,
    &editor_panel.modes[6].rect,  &editor_panel.modes[7].rect,  &editor_panel.modes[8].rect,
    &editor_panel.modes[9].rect,  &editor_panel.modes[10].rect, &editor_panel.modes[11].rect,
    &editor_panel.modes[12].rect, &editor_panel.modes[13].rect, &editor_panel.modes[14].rect,
    &editor_panel.modes[15].rect, &editor_panel.submode.rect,   &editor_panel.save.rect,
    &editor_panel.zoom.rect,      &editor_panel.strength.rect,  &editor_panel.focus.rect,
    &editor_panel.radius.rect,    &editor_panel.billboard_spacing.rect, &editor_panel.billboard_height.rect,
    &editor_panel.new_gradient.rect, &editor_panel.copy_gradient.rect, &editor_panel.segment_type.rect,
    &editor_panel.granularity.rect,  &editor_panel.set_from_terrain.rect, &editor_panel.flatten.rect,
    &editor_panel.tile.rect,      &editor_panel.decal_spacing.rect, &editor_panel.orientation.rect,
    &editor_panel.hide_different.rect, &editor_panel.dummy.rect, nullptr};

// Assigns in place, so the pointers in editor_panel_rects stay valid.
void editor_panel_reset() { editor_panel = panel_defaults(); }
