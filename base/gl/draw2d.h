// 2D drawing: the projection from the field of view, the overlay plane z = -1,
// the unit systems and pen of menus and the HUD, filled rectangles and the
// loading screen.  Called by every overlay (menus, HUD, console, editor panel)
// and by the track load and race start.
#pragma once

// A widget's hit rectangle in window pixels (y grows downward); all four are
// -1 while the widget is not on screen.
struct UiRect {
    int x0, y0, x1, y1;
};

// The drawing pen (overlay units) and the pixels per unit of the current 2D
// unit system (ppu.y is negative: units grow upward, pixel rows downward).
struct UiVec2 {
    float x, y;
};

// Half width and half height of the view frustum at distance 1.
extern float view_extent_x, view_extent_y;

// What the projection and the menu area take from the front end: the window's
// client size in pixels (the size the frame loop keeps, written whenever it
// changes) and the 'Field Of View' setting in degrees (pointed at the setting
// once at start-up; until then the default view of 110 degrees).
struct ViewOptions {
    int window_width, window_height;
    const double* field_of_view;
};
extern ViewOptions view_options;

// The build text drawn in the bottom-right corner of the loading screen and
// the menus.
extern const char* const build_text;

// Viewport, frustum and identity modelview for a window of width x height pixels.
void view_set_projection(float width, float height);

// A 4:3 menu area `height` units high, the local origin at (x, y) units from
// its top-left corner; writes the pen and the pixels per unit.
void ui_begin_menu(float height, float x, float y, UiVec2* pen, UiVec2* ppu);
// The window `height` units high, the origin one unit below its top-left
// corner.
void ui_begin_hud(float height);
// Pops what ui_begin_menu or ui_begin_hud pushed.
void ui_end();
// Translates the modelview by (dx, dy) and keeps the pen in step.
void ui_pen_move(UiVec2* pen, const UiVec2* ppu, float dx, float dy);
// The window pixels a widget w units wide drawn at the pen covers.
UiRect ui_rect_at(const UiVec2* pen, const UiVec2* ppu, float w);
void ui_rect_clear(UiRect* r);
void ui_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1);
// Blends a colour over the whole window in the overlay plane (the modelview is
// kept).
void ui_fill_window(float r, float g, float b, float a);

// The black screen with the title picture, the message and the build text.
void loading_screen_draw(const char* message);
