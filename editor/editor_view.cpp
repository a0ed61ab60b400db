// The editor's view: the track from straight above with the tool panel down
// the left side, and the map transform every mouse tool uses.
#include <GL/gl.h>

#include <cmath>
#include <cstdio>

#include "base/gl/draw2d.h"
#include "base/gl/font.h"
#include "base/gl/shader.h"
#include "base/image/texture.h"
#include "base/model/model.h"
#include "editor/editor.h"
#include "frontend/game.h"
#include "track/objects/gates.h"
#include "track/objects/lighting.h"
#include "track/objects/objects.h"
#include "track/terrain/decals.h"
#include "track/terrain/ground_compose.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_lod.h"

// Turns the window, the Zoom slider and the view centre into one map scale, then draws with it.
// editor_render converts the mouse to a map point once and hands it to draw_map, which clears the
// buffers and draws ground, statues and mode overlay, and then to draw_panel, which blends over
// the result. The sizing functions all rest on the field size, which is 0 without a usable
// terrain, so the scale collapses to 0 and draw_map stops after its clear. Markers are laid flat
// at y = 0 and rely on the map transform and blending that draw_map sets up. The shared editor and
// editor_panel globals carry the mode, selections and slider values.
float editor_field_size()
{
    float f = editor.terrain ? editor.terrain->field_size : 0.0f;
    return std::isfinite(f) && f > 0 ? f : 0.0f;
}

// The Zoom value.  The "=" key may take it past the slider's maximum, and the
// view follows; a value that is not a number shows the whole field, and one
// past 30 (a map narrower than a millionth of the field) stops there.
static float zoom_value()
{
    float z = (float)editor_panel.zoom.value;
    return std::isfinite(z) ? clampf(z, -3.0f, 30.0f) : 0.0f;
}

// Each whole Zoom step halves the map height that fits in the window: a field of 1000 feet shows
// 1000 at zoom 0, 250 at zoom 2 and 8000 at the lower limit of -3.
float editor_visible_height() { return editor_field_size() / std::exp2(zoom_value()); }

EditorPoint editor_screen_to_map(int px, int py)
{
    // Both axes use the scale taken from the window height, so map squares stay square in a wide
    // window. In an 800 by 600 window showing 1200 feet, a pixel is 2 feet and pixel (500, 300)
    // lies 200 feet to the +x side of the view centre. Screen y grows downwards and so does map z,
    // hence no sign change.
    int w = view_options.window_width, h = view_options.window_height;
    float scale = editor_visible_height() / (float)(h > 0 ? h : 1);
    return EditorPoint{editor.view_centre[0] + (float)(px - w / 2) * scale,
                       editor.view_centre[1] + (float)(py - h / 2) * scale};
}

float editor_marker_size()
{
    // One hundredth of the visible height keeps markers the same size on screen at different
    // zooms. Below 100 visible feet the floor of 1 foot takes over, and markers then grow on
    // screen.
    float m = editor_visible_height() * 0.01f;
    return m > 1 ? m : 1;
}

float editor_pixel_size()
{
    // A window height of 0 is replaced by 1 to keep the division defined. The brushes multiply
    // their radius by this value, so a change here alters the ground they touch as well as the
    // drawing.
    int h = view_options.window_height;
    return editor_visible_height() / (float)(h > 0 ? h : 1);
}

// ---------------------------------------------------------------- helpers

namespace {

const float PI = 3.14159265358979f;
const float black[4] = {0, 0, 0, 1};
const float white[4] = {1, 1, 1, 1};
const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
const UiColor label_text = {0.9f, 0.9f, 0.9f, 1};
const UiColor label_box = {0, 0, 0, 0.25f};
const float PANEL_WIDTH = 20;

// Profile graphs and grids never draw more than this many lines or samples
// per segment, however far apart a profile's points lie.
const int MAX_STEPS = 4096;

bool finite2(float a, float b) { return std::isfinite(a) && std::isfinite(b); }

void colour(const float c[4]) { glColor4fv(c); }

// The outer and inner ring of a marker of radius M/2 at (x, z).
void marker_rings(float x, float z, float m, const float outer[4], const float inner[4])
{
    // The wide ring goes first and the narrower one covers its middle, which leaves a border on
    // both sides. With m = 8 the outer ring spans radii 2.5 to 5.5 and the inner one 3 to 5.
    colour(outer);
    editor_draw_ring(x, z, m / 2, 0.375f * m);
    colour(inner);
    editor_draw_ring(x, z, m / 2, 0.25f * m);
}

void selected_colours(int selected, const float** outer, const float** inner)
{
    *outer = selected ? black : grey;
    *inner = selected ? white : black;
}

// A line loop circle of 64 segments in the plane y = 0.
void circle(float x, float z, float r)
{
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < 64; i++) {
        float a = (float)i * PI / 32;
        glVertex3f(x + r * std::cos(a), 0, z + r * std::sin(a));
    }
    glEnd();
}

// A bar of width w from (x0, z0) to (x1, z1) in the plane y = 0.
void bar(float x0, float z0, float x1, float z1, float w)
{
    float dx = x1 - x0, dz = z1 - z0;
    float len = std::sqrt(dx * dx + dz * dz);
    // Coinciding ends give no direction, and the normal below would divide by zero; the negated
    // test also drops a NaN length.
    if (!(len > 0)) return;
    float nx = -dz / len * w / 2, nz = dx / len * w / 2;
    glBegin(GL_QUADS);
    glVertex3f(x0 + nx, 0, z0 + nz);
    glVertex3f(x1 + nx, 0, z1 + nz);
    glVertex3f(x1 - nx, 0, z1 - nz);
    glVertex3f(x0 - nx, 0, z0 - nz);
    glEnd();
}

// The object marker at (x, z) turned by angle about the vertical.
void object_marker(float x, float z, float angle, int selected)
{
    if (!finite2(x, z) || !std::isfinite(angle)) return;
    const float *outer, *inner;
    selected_colours(selected, &outer, &inner);
    float m = editor_marker_size();
    glPushMatrix();
    glTranslatef(x, 0, z);
    // OpenGL wants degrees. The arrow of editor_draw_marker points to -z, so angle 0 points up the
    // screen and a quarter turn (PI / 2) points it to -x, the left.
    glRotatef(angle * 180 / PI, 0, 1, 0);
    // The marker below is built in units of the marker size: its rings have radius 0.5 and the
    // second ring sits 4 units from the first.
    glScalef(m, m, m);
    colour(outer);
    editor_draw_marker(0.5f, 4, 0.375f);
    colour(inner);
    editor_draw_marker(0.5f, 4, 0.25f);
    glPopMatrix();
}

// The selected gradient's profile as a graph lying on the map: distance along
// +x and height up the screen (-z) from the gradient's start.
void draw_profile_graph(const EditorGradient* g)
{
    int n = g->points.count;
    if (n < 1) return;
    const ProfilePoint* p = (const ProfilePoint*)g->points.items;
    const unsigned char* types = (const unsigned char*)g->segment_types.items;
    float sx = g->start_x, sz = g->start_z;
    // The first and last points are taken as the horizontal extent, so the graph depends on the
    // points being stored in order of distance.
    float d0 = p[0].distance, d1 = p[n - 1].distance;
    if (!finite2(d0, d1) || !finite2(sx, sz)) return;

    glColor4f(1, 1, 1, 0.25f);
    glBegin(GL_QUADS);
    glVertex3f(sx + d0, 0, sz);
    glVertex3f(sx + d1, 0, sz);
    glVertex3f(sx + d1, 0, sz - 100);
    glVertex3f(sx + d0, 0, sz - 100);
    glEnd();

    // Grid lines: every 10 feet at alpha 1/4, every 2.5 feet at alpha 1/16.
    const float steps[2] = {10, 2.5f}, alphas[2] = {0.25f, 1.0f / 16};
    for (int k = 0; k < 2; k++) {
        float step = steps[k];
        glColor4f(0, 0, 0, alphas[k]);
        glBegin(GL_LINES);
        for (int i = 0; i * step <= 100; i++) {
            float h = (float)i * step;
            glVertex3f(sx + d0, 0, sz - h);
            glVertex3f(sx + d1, 0, sz - h);
        }
        // For a 35 foot profile this gives 3 and then 14, so vertical lines at 0, 10, 20 and 30
        // feet in the first pass and every 2.5 feet up to 35 in the second. The clamp also keeps
        // the int conversion below in range for huge profiles.
        float count = clampf((d1 - d0) / step, 0, MAX_STEPS);
        for (int i = 0; i <= (int)count; i++) {
            float d = d0 + (float)i * step;
            glVertex3f(sx + d, 0, sz);
            glVertex3f(sx + d, 0, sz - 100);
        }
        glEnd();
    }

    // The outline of the area under the profile.
    glColor4f(0, 0, 0, 1);
    // The loop starts on the base line below the first point and ends on it below the last, and
    // GL_LINE_LOOP closes it along that base line.
    glBegin(GL_LINE_LOOP);
    glVertex3f(sx + d0, 0, sz);
    for (int i = 0; i < n; i++) {
        if (finite2(p[i].distance, p[i].height)) glVertex3f(sx + p[i].distance, 0, sz - p[i].height);
        // Segments of other types need no extra vertices, because the line to the next point is
        // already straight. The index test comes first, since the last point has no segment after
        // it.
        if (i + 1 >= n || !types || types[i] != SEGMENT_CURVE) continue;
        float a = p[i].distance, b = p[i + 1].distance, span = b - a;
        if (!(span > 0) || !std::isfinite(span)) continue;
        // Samples lie a quarter foot apart until that would exceed MAX_STEPS, which happens past
        // 1024 feet. A span of 2048 feet is sampled every 0.5 feet instead.
        float step = span / 0.25f > MAX_STEPS ? span / MAX_STEPS : 0.25f;
        int samples = (int)clampf(span / step, 0, MAX_STEPS);
        // Both ends are left out because the profile points supply them. A 10 foot span has 40
        // steps, so s runs from 1 to 39 and the last sample lies at 9.75 feet.
        for (int s = 1; s < samples; s++) {
            float d = a + (float)s * step;
            float h = editor_gradient_hermite(i, (d - a) / span);
            if (std::isfinite(h)) glVertex3f(sx + d, 0, sz - h);
        }
    }
    glVertex3f(sx + d1, 0, sz);
    glEnd();

    float m = editor_marker_size();
    for (int i = 0; i < n; i++) {
        if (!finite2(p[i].distance, p[i].height)) continue;
        const float *outer, *inner;
        selected_colours(i == editor.selected_point, &outer, &inner);
        marker_rings(sx + p[i].distance, sz - p[i].height, m, outer, inner);
    }
}

void draw_timing_gates()
{
    float m = editor_marker_size();
    if (!timing_gates) return;
    for (int i = 0; i < timing_gate_count; i++) {
        const TimingGate* g = &timing_gates[i];
        float cx = g->center[0], cz = g->center[2], r = g->radius;
        float dx = g->direction[0], dz = g->direction[2];
        if (!finite2(cx, cz) || !finite2(dx, dz) || !std::isfinite(r)) continue;
        int selected = i == editor.selected_gate;
        // The arguments are x then z, so the angle is measured from +z towards +x. That is why
        // sine gives x and cosine gives z in the points below.
        float a = std::atan2(dx, dz);
        colour(selected ? white : black);
        glBegin(GL_LINE_LOOP);
        // The 33 points sweep half a circle, from 90 degrees before the direction to 90 after it.
        // The centre added after the loop lies on the closing diameter, so the outline is a half
        // disc bulging the way the gate points.
        for (int k = 0; k <= 32; k++) {
            float b = a - PI / 2 + (float)k * PI / 32;
            glVertex3f(cx + r * std::sin(b), 0, cz + r * std::cos(b));
        }
        glVertex3f(cx, 0, cz);
        glEnd();
        const float *outer, *inner;
        selected_colours(selected, &outer, &inner);
        marker_rings(cx, cz, m, outer, inner);
        // The handle: the gate radius along the direction (straight down the
        // map without one).
        marker_rings(cx + r * std::sin(a), cz + r * std::cos(a), m, outer, inner);
    }
    // The numbers get their own pass so that no later gate's rings cover them; the depth test
    // always passes here, so drawing order decides what is on top. The radius is not tested, so a
    // gate whose radius is not finite still shows its number.
    for (int i = 0; i < timing_gate_count; i++) {
        const TimingGate* g = &timing_gates[i];
        if (!finite2(g->center[0], g->center[2])) continue;
        char text[16];
        snprintf(text, sizeof text, "%d", i);
        glPushMatrix();
        glTranslatef(g->center[0], 0, g->center[2]);
        glRotatef(-90, 1, 0, 0);  // text up is up the screen (-z)
        // The text is sized in map feet, so it grows with the zoom, while the rings follow the
        // marker size.
        glScalef(25, 25, 25);
        font_draw_white(text);
        glPopMatrix();
    }
    glDisable(GL_TEXTURE_2D);
}

void draw_billboards()
{
    // A negative first index starts the loop at 0. Billboards before billboard_file_first get no
    // marker in this loop.
    for (int i = billboard_file_first < 0 ? 0 : billboard_file_first; i < billboards.count; i++)
        editor_draw_billboard_marker(billboard_at(i), black, grey);
    // The selected billboard is drawn again after all others, with the colours reversed, so that
    // its marker ends up on top of any neighbours and of its own plain marker.
    if (const Billboard* b = billboard_at(editor.selected_billboard)) editor_draw_billboard_marker(b, white, black);
}

void draw_statue_markers()
{
    for (int i = 0; i < statues.count; i++) {
        const Statue* s = statue_at(i);
        object_marker(s->x, s->z, s->angle, i == editor.selected_statue);
    }
}

void draw_brush_circles(EditorPoint m)
{
    // The Radius slider counts screen pixels, and the pixel size turns them into feet exactly as
    // editor_brush_step does, so the outer circle is the brush's real reach. With radius 50, focus
    // 0.5 and 2 feet a pixel the circles are 50 and 100 feet. Inside the inner one the brush has
    // full weight, and between the two it fades to nothing.
    float s = editor_pixel_size();
    float radius = (float)editor_panel.radius.value, focus = (float)editor_panel.focus.value;
    glColor4f(1, 1, 1, 1);
    if (focus > 0 && std::isfinite(radius * focus * s)) circle(m.x, m.z, radius * focus * s);
    if (std::isfinite(radius * s)) circle(m.x, m.z, radius * s);
}

void draw_mode_overlay(EditorPoint m)
{
    int mode = editor.mode;
    switch (mode) {
    case EDITOR_SNAP: editor_draw_snap_cell(); break;
    case EDITOR_GRADIENT_PLACEMENT:
        for (int i = 0; i < editor.gradients.count; i++) editor_draw_gradient(i);
        break;
    case EDITOR_GRADIENT_EDIT:
        for (int i = 0; i < editor.gradients.count; i++) editor_draw_gradient(i);
        if (const EditorGradient* g = editor_selected_gradient()) draw_profile_graph(g);
        break;
    case EDITOR_TIMING_GATE: draw_timing_gates(); break;
    case EDITOR_BILLBOARDS: draw_billboards(); break;
    case EDITOR_STATUES: draw_statue_markers(); break;
    case EDITOR_DECALS: editor_draw_decal_markers(); break;
    case EDITOR_RAISE:
    case EDITOR_LOWER:
    case EDITOR_SMOOTH:
    case EDITOR_SMUDGE:
    case EDITOR_TILEMAP_EDIT: draw_brush_circles(m); break;
    case EDITOR_GRADIENT_LINEAR_PAINT:
    case EDITOR_GRADIENT_LINEAR_ADD:
    case EDITOR_GRADIENT_RADIAL_PAINT:
    case EDITOR_GRADIENT_RADIAL_ADD:
        for (int i = 0; i < editor.gradients.count; i++) editor_draw_gradient(i);
        draw_brush_circles(m);
        break;
    default: break;
    }
}

// The map: the ground from straight above, the statues and the mode's overlay.
void draw_map(EditorPoint m, int w, int h)
{
    Terrain* t = editor.terrain;
    int decals_mode = editor.mode == EDITOR_DECALS;
    if (t) {
        // The terrain's camera is put at the map point under the mouse, not at the view centre,
        // and this must happen before the textures are updated and the terrain is drawn.
        t->camera_pos[0] = m.x;
        t->camera_pos[1] = 0;
        t->camera_pos[2] = m.z;
        t->view_dir[0] = t->view_dir[1] = t->view_dir[2] = 0;
        for (int i = 0; i < (decals_mode ? 4 : 1); i++) ground_update_textures(t);
    }

    float X = view_extent_x, Y = view_extent_y;
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-X, X, -Y, Y, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    if (shader_active) {
        static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        shader_set_envmat(identity);
    }
    glEnable(GL_DEPTH_TEST);
    // The ground is drawn without a depth comparison but still writes its depth, which the statues
    // are tested against later. The depth mask must be on before glClear, because the clear obeys
    // it.
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    float f = editor_field_size();
    // Scale is view units per foot, chosen so that editor_visible_height covers the full 2 * Y.
    // With f = 1000, zoom 1 and Y = 1 it is 0.004, and the 500 visible feet fill 2 units. This
    // must agree with editor_screen_to_map, or tools would act away from the pointer.
    float scale = f > 0 ? std::exp2(zoom_value()) * 2 * Y / f : 0;
    if (!t || !(scale > 0) || !std::isfinite(scale) || !finite2(editor.view_centre[0], editor.view_centre[1]))
        return;
    // These calls apply to a vertex in reverse: the view centre moves to the origin, the map is
    // scaled, then pushed one unit away, and the turn about x sends +z down the screen and height
    // towards the viewer.
    glLoadIdentity();
    glRotatef(90, 1, 0, 0);
    glTranslatef(0, -1, 0);
    glScalef(scale, scale, scale);
    glTranslatef(-editor.view_centre[0], 0, -editor.view_centre[1]);

    // Only the coarse ground textures: the detailed windows would be wasted
    // on a view of the whole field.  Decals want their full detail.
    int saved_reduction = game_options.ground_texture_reduction;
    if (!decals_mode) game_options.ground_texture_reduction = TERRAIN_WINDOW_LEVELS;
    terrain_draw(t);
    // game_options is global, so the override must last for this one draw only.
    game_options.ground_texture_reduction = saved_reduction;

    const float sun[4] = {lighting.sun_vector[0], lighting.sun_vector[1], lighting.sun_vector[2], 0};
    const float one[4] = {1, 1, 1, 1}, none[4] = {0, 0, 0, 1};
    // OpenGL transforms a light position by the current modelview matrix, so this has to come
    // after the map transform. The fourth component of 0 makes it a direction instead of a place.
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    // Full ambient with no diffuse or specular lights surfaces evenly under fixed-function
    // lighting, whatever way they face.
    glLightfv(GL_LIGHT0, GL_AMBIENT, one);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, none);
    glLightfv(GL_LIGHT0, GL_SPECULAR, none);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);

    // From here depth counts: statues are hidden by nearer surfaces, and the alpha test throws
    // away fragments with alpha of 0.75 or less so that they leave no depth either.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.75f);
    editor_draw_statue_wireframes();
    const float viewer[3] = {0, 1000, 0};
    statue_draw_all(viewer);

    glDisable(GL_ALPHA_TEST);
    // The overlay lies at y = 0 and the ground may rise above it, so the depth test has to pass
    // always or hills would hide the markers.
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    draw_mode_overlay(m);
    glDisable(GL_TEXTURE_2D);
}

// ---------------------------------------------------------------- the panel

struct Panel {
    // The pen is the position in window pixels and ppu the pixels per panel unit, negative in y
    // because panel units go up and pixels go down. The window is 64 units high, so at 720 pixels
    // a row step of 1.5 units is about 17 pixels.
    UiVec2 pen, ppu;
    void down(float units) { ui_pen_move(&pen, &ppu, 0, -units); }
    void label(const char* text)
    {
        down(1.5f);
        ui_label_box(text ? text : "", label_text, label_box, PANEL_WIDTH, 0);
    }
    void button(ButtonItem* b, int id, int also_selected = 0)
    {
        // The pen moves before the item is drawn, so the order of calls is the order of rows;
        // also_selected keeps the current mode's button lit when the mouse is elsewhere.
        down(1.5f);
        ui_draw_button(b, also_selected || editor.hot_widget == id, &pen, &ppu, PANEL_WIDTH, 0);
    }
    void choice(ChoiceItem* c, int id, float gap = 1.5f)
    {
        down(gap);
        ui_draw_choice(c, editor.hot_widget == id, &pen, &ppu, PANEL_WIDTH, 0, 0.5f);
    }
    void slider(NumberItem* n, int id)
    {
        down(1.5f);
        ui_draw_slider(n, editor.hot_widget == id, &pen, &ppu, PANEL_WIDTH, 0, 0.5f);
    }
};

// Clears the rectangles of the mode items (Spacing to Hide different) outside
// the widget ids first..last, so that the items of other modes cannot be hit.
void clear_mode_items_except(int first, int last)
{
    // The ranges passed in rely on the order of the widget ids: items of one mode must stay next
    // to each other in the enum, or a visible item would lose its rectangle.
    for (int id = EW_BILLBOARD_SPACING; id <= EW_HIDE_DIFFERENT; id++)
        if (id < first || id > last) ui_rect_clear(editor_panel_rects[id]);
}

void draw_mode_items(Panel& p)
{
    EditorPanel& e = editor_panel;
    char text[160];
    switch (editor.mode) {
    case EDITOR_BILLBOARDS: {
        clear_mode_items_except(EW_BILLBOARD_SPACING, EW_BILLBOARD_HEIGHT);
        p.slider(&e.billboard_spacing, EW_BILLBOARD_SPACING);
        p.slider(&e.billboard_height, EW_BILLBOARD_HEIGHT);
        const Billboard* b = billboard_at(editor.selected_billboard);
        const char* name = b && b->texture ? tex_name_of(b->texture) : nullptr;
        p.label(name && name[0] ? name : "[none]");
        break;
    }
    case EDITOR_GRADIENT_PLACEMENT:
        clear_mode_items_except(EW_NEW_GRADIENT, EW_COPY_GRADIENT);
        p.button(&e.new_gradient, EW_NEW_GRADIENT);
        p.button(&e.copy_gradient, EW_COPY_GRADIENT);
        if (const EditorGradient* g = editor_selected_gradient()) {
            snprintf(text, sizeof text, "Length: %.2f", editor_gradient_length(g));
            p.label(text);
        }
        break;
    case EDITOR_GRADIENT_EDIT: {
        clear_mode_items_except(EW_SEGMENT_TYPE, EW_FLATTEN);
        p.choice(&e.segment_type, EW_SEGMENT_TYPE);
        p.slider(&e.granularity, EW_GRANULARITY);
        p.down(1.5f);
        p.button(&e.set_from_terrain, EW_SET_FROM_TERRAIN);
        p.button(&e.flatten, EW_FLATTEN);
        const EditorGradient* g = editor_selected_gradient();
        const ProfilePoint* point = g ? (const ProfilePoint*)dyn_at(&g->points, editor.selected_point) : nullptr;
        if (point) {
            snprintf(text, sizeof text, "Slope: %.3f", editor_gradient_slope(editor.selected_point));
            p.label(text);
            snprintf(text, sizeof text, "Height: %.2f", point->height);
            p.label(text);
        }
        break;
    }
    case EDITOR_TILEMAP_EDIT: {
        clear_mode_items_except(EW_TILE, EW_TILE);
        p.slider(&e.tile, EW_TILE);
        // The slider value is truncated and clamped before it is used as an index, the same way as
        // in editor_tilemap_step, so the swatch shows the tile that will be painted: 7.9 gives
        // slot 7.
        int slot = (int)clampf(std::trunc((float)e.tile.value), 0, GROUND_TILE_SLOTS - 1);
        glPushMatrix();
        // The swatch is 4 units a side and is drawn upwards from its lower edge, so it fills 0.5
        // to 4.5 units below the pen. The move of 4.5 after it puts the next row clear of it.
        glTranslatef(0.5f, -4.5f, 0);
        glScalef(4, 4, 1);
        editor_draw_tile_swatch(editor.terrain ? editor.terrain->tile_textures[slot] : 0);
        glPopMatrix();
        p.down(4.5f);
        break;
    }
    case EDITOR_DECALS:
        clear_mode_items_except(EW_DECAL_SPACING, EW_HIDE_DIFFERENT);
        p.slider(&e.decal_spacing, EW_DECAL_SPACING);
        p.choice(&e.orientation, EW_ORIENTATION);
        p.choice(&e.hide_different, EW_HIDE_DIFFERENT);
        break;
    // EW_COUNT for both ends keeps no rectangle, provided it lies outside the looped ids, so a
    // mode without items of its own has nothing left to hit.
    default: clear_mode_items_except(EW_COUNT, EW_COUNT); break;
    }
}

void draw_panel(EditorPoint m, int h)
{
    float X = view_extent_x, Y = view_extent_y;
    glLoadIdentity();
    glTranslatef(-X, Y, -1);
    // From here the origin is the window's top left corner and 64 units span its height, so the
    // panel keeps its proportions at any window size.
    glScalef(2 * Y / 64, 2 * Y / 64, 2 * Y / 64);
    int hh = h > 0 ? h : 0;
    editor_panel.dummy.rect = UiRect{0, 0, 20 * hh / 64, hh};

    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_QUADS);
    glColor4f(0, 0, 0, 0.5f);
    glVertex3f(0, 0, 0);
    glVertex3f(0, -64, 0);
    glVertex3f(21, -64, 0);
    glVertex3f(21, 0, 0);
    // The second quad is a strip a quarter unit wide that fades the panel's edge: its first two
    // corners keep the half-opaque black and the last two are fully transparent.
    glVertex3f(21, 0, 0);
    glVertex3f(21, -64, 0);
    glColor4f(0, 0, 0, 0);
    glVertex3f(21.25f, -64, 0);
    glVertex3f(21.25f, 0, 0);
    glEnd();

    Panel p;
    p.pen = UiVec2{0, 0};
    p.ppu = UiVec2{(float)hh / 64, -(float)hh / 64};
    ui_pen_move(&p.pen, &p.ppu, 0.5f, 0);
    EditorPanel& e = editor_panel;
    // The button index, the mode number and the widget id offset are one and the same, so modes,
    // their buttons and the ids from EW_MODE_FIRST must keep the same order.
    for (int i = 0; i < EDITOR_MODE_COUNT; i++) p.button(&e.modes[i], EW_MODE_FIRST + i, editor.mode == i);
    p.choice(&e.submode, EW_SUBMODE);
    p.button(&e.save, EW_SAVE);
    p.slider(&e.zoom, EW_ZOOM);
    p.slider(&e.strength, EW_STRENGTH);
    p.slider(&e.focus, EW_FOCUS);
    p.slider(&e.radius, EW_RADIUS);
    char text[160];
    float s = editor_pixel_size();
    // Shows the brush reach in feet, with the full-weight inner radius in brackets: 50 pixels at 2
    // feet each and focus 0.5 reads 100.00 (50.00).
    snprintf(text, sizeof text, "Actual Radius: %.2f (%.2f)", e.radius.value * s, e.radius.value * e.focus.value * s);
    p.label(text);
    draw_mode_items(p);
    float height = editor.terrain ? terrain_height_at(editor.terrain, m.x, m.z) : 0;
    snprintf(text, sizeof text, "%.2f %.2f %.2f", m.x, height, m.z);
    p.label(text);
    p.label(editor.status);
}

}  // namespace

// ---------------------------------------------------------------- drawing

void editor_render()
{
    int w = view_options.window_width, h = view_options.window_height;
    // glViewport rejects negative sizes, so they are raised to 0 first.
    if (w < 0) w = 0;
    if (h < 0) h = 0;
    EditorPoint m = editor_screen_to_map(ui_mouse_x, ui_mouse_y);

    draw_map(m, w, h);
    draw_panel(m, h);

    // Leave the state as the scene renderer does for the overlays drawn
    // after us: its projection, depth test on and always passing, no blending,
    // alpha test or lighting, modulated textures.
    view_set_projection((float)w, (float)h);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

void editor_draw_ring(float x, float z, float radius, float width)
{
    if (!finite2(x, z) || !finite2(radius, width)) return;
    float r0 = radius - width / 2, r1 = radius + width / 2;
    glBegin(GL_QUAD_STRIP);
    // The strip has 65 steps so that the last pair of vertices falls on the first and closes the
    // ring.
    for (int i = 0; i <= 64; i++) {
        float a = (float)i * PI / 32, c = std::cos(a), s = std::sin(a);
        glVertex3f(x + r0 * c, 0, z + r0 * s);
        glVertex3f(x + r1 * c, 0, z + r1 * s);
    }
    glEnd();
}

void editor_draw_marker(float a, float b, float w)
{
    editor_draw_ring(0, 0, a, w);
    editor_draw_ring(0, -b, a, w);
    // The shaft runs from the edge of the first ring to the near edge of the second, and two arms
    // slant back from its tip. With a = 0.5 and b = 4 the tip is at z = -3.5 and the arms end at x
    // = 1 and -1, z = -2.5.
    bar(0, -a, 0, a - b, w);
    bar(0, a - b, b / 4, a - 0.75f * b, w);
    bar(0, a - b, -b / 4, a - 0.75f * b, w);
}

void editor_draw_gradient(int index)
{
    const EditorGradient* g = editor_gradient_at(index);
    if (!g || !finite2(g->start_x, g->start_z) || !finite2(g->end_x, g->end_z)) return;
    int selected = index == editor.selected_gradient;
    float alpha = selected && editor.mode == EDITOR_GRADIENT_PLACEMENT ? 1.0f : 0.25f;
    float m = editor_marker_size();
    float sx = g->start_x, sz = g->start_z;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, alpha);
    glBegin(GL_LINES);
    glVertex3f(sx, 0, sz);
    glVertex3f(g->end_x, 0, g->end_z);
    glVertex3f(sx - 2 * m, 0, sz);
    glVertex3f(sx + 2 * m, 0, sz);
    glVertex3f(sx, 0, sz - 2 * m);
    glVertex3f(sx, 0, sz + 2 * m);
    glEnd();
    const float ring_black[4] = {0, 0, 0, alpha}, ring_white[4] = {1, 1, 1, alpha};
    marker_rings(sx, sz, m, ring_black, ring_white);
    marker_rings(g->end_x, g->end_z, m, ring_black, ring_white);
    if (!selected) return;
    float r = editor_gradient_length(g);
    const ProfilePoint* point = (const ProfilePoint*)dyn_at(&g->points, editor.selected_point);
    // While a profile is edited the circle passes through the selected point's distance from the
    // start; otherwise it has the gradient's whole length as radius.
    if (editor.mode == EDITOR_GRADIENT_EDIT && point) r = point->distance;
    if (!std::isfinite(r)) return;
    glColor4f(1, 1, 1, 0.25f);
    circle(sx, sz, r);
}

void editor_draw_billboard_marker(const Billboard* b, const float c1[4], const float c2[4])
{
    if (!b || !finite2(b->x, b->z)) return;
    // The radius is half the billboard's width, aspect times height: aspect 2 and height 10 give a
    // 10 foot circle.
    float r = b->aspect * b->height / 2;
    colour(c1);
    if (std::isfinite(r)) circle(b->x, b->z, r);
    float m = editor_marker_size();
    marker_rings(b->x, b->z, m, c2, c1);
}

void editor_draw_snap_cell()
{
    const Terrain* t = editor.terrain;
    if (!t) return;
    float c = t->spacing, strength = (float)editor_panel.strength.value;
    if (!(c > 0) || !std::isfinite(c)) return;
    // Doubles the spacing until it reaches Strength, as editor_snap_step picks its cell: spacing 2
    // and strength 10 give 16. The limit of 64 doublings ends the loop for any strength.
    for (int i = 0; i < 64 && c < strength; i++) c *= 2;
    EditorPoint m = editor_screen_to_map(ui_mouse_x, ui_mouse_y);
    // Rounding down, not towards zero, keeps the mouse inside the cell on the negative side too:
    // with c = 16, x = -3 gives a cell from -16 to 0.
    float x0 = c * std::floor(m.x / c), z0 = c * std::floor(m.z / c);
    if (!finite2(x0, z0) || !std::isfinite(c)) return;
    glColor4f(1, 1, 1, 1);
    glBegin(GL_LINE_LOOP);
    glVertex3f(x0, 0, z0);
    glVertex3f(x0 + c, 0, z0);
    glVertex3f(x0 + c, 0, z0 + c);
    glVertex3f(x0, 0, z0 + c);
    glEnd();
}

void editor_draw_statue_wireframes()
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glColor4f(0, 0, 0, 1);
    for (int i = 0; i < statues.count; i++) {
        const Statue* s = statue_at(i);
        if (!s->model) continue;
        const float* r = s->rotation;
        // OpenGL reads matrices column by column while the rotation is stored row by row, so the
        // entries are transposed here; without that statues would turn the opposite way.
        const float matrix[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0, 0, 0, 0, 1};
        glPushMatrix();
        glTranslatef(s->x, s->y, s->z);
        glMultMatrixf(matrix);
        for (const Model* part = s->model; part; part = part->next) model_draw_wireframe(part);
        glPopMatrix();
    }
}

void editor_draw_tile_swatch(unsigned texture)
{
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    // GL_DECAL shows the texture without multiplying it by the current colour. The mode is shared
    // state, so GL_MODULATE is put back before returning.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex3f(0, 0, 0);
    glTexCoord2f(1, 1);
    glVertex3f(1, 0, 0);
    glTexCoord2f(1, 0);
    glVertex3f(1, 1, 0);
    glTexCoord2f(0, 0);
    glVertex3f(0, 1, 0);
    glEnd();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

void editor_draw_decal_markers()
{
    Terrain* t = editor.terrain;
    if (!t || !t->decals.items || t->decals.count <= 0) return;
    EditorPoint m = editor_screen_to_map(ui_mouse_x, ui_mouse_y);
    if (!finite2(m.x, m.z)) return;
    const Decal* selected = (const Decal*)dyn_at(&t->decals, editor.selected_decal);
    int hide_different = editor_panel.hide_different.index == 1 && selected;
    // The grid query takes a square reaching 100 feet each way, and the distance test in the loop
    // trims it to a circle: a decal 80 feet off in both x and z is 113 feet away and is skipped.
    const DynArray* found = decal_grid_query(t, m.x - 100, m.z - 100, m.x + 100, m.z + 100);
    if (!found) return;
    for (int k = 0; k < found->count; k++) {
        // The query yields indices into the terrain's decal list, not decals, which is what lets
        // the selected one be recognised by its index below.
        int i = *(const int*)dyn_at(found, k);
        const Decal* d = (const Decal*)dyn_at(&t->decals, i);
        if (!d) continue;
        float dx = d->x - m.x, dz = d->z - m.z;
        if (!(dx * dx + dz * dz <= 100 * 100)) continue;
        if (hide_different && d->texture != selected->texture) continue;
        object_marker(d->x, d->z, d->angle, i == editor.selected_decal);
    }
}
