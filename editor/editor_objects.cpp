// The object tools: timing gates (moved, turned, resized), billboards (picked,
// painted as copies along the mouse path, raised, deleted), statues (moved,
// turned, duplicated, deleted) and decals (painted with an orientation rule,
// moved, turned, duplicated, deleted) on the map.
//
// Every tool works on the map point under the mouse, m.  A point is "at" m
// when it lies within the pick radius, half the marker size.  The handle of a
// statue or decal lies four marker sizes behind it; a gate's on its rim.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/model/model.h"
#include "base/model/shape.h"
#include "base/image/texture.h"
#include "base/util/rng.h"
#include "editor/editor.h"
#include "track/objects/gates.h"
#include "track/objects/objects.h"
#include "track/terrain/decals.h"
#include "track/terrain/terrain.h"

namespace {

const float PI = 3.14159265358979f;

EditorPoint mouse_point() { return editor_screen_to_map(ui_mouse_x, ui_mouse_y); }

float pick_radius() { return editor_marker_size() / 2; }

// Whether (x, z) lies within radius r of m.
bool within(float x, float z, EditorPoint m, float r)
{
    float dx = x - m.x, dz = z - m.z;
    return dx * dx + dz * dz < r * r;
}

bool at_mouse(float x, float z, EditorPoint m) { return within(x, z, m, pick_radius()); }

int terrain_read_only() { return editor.terrain && editor.terrain->read_only; }

void set_terrain_modified()
{
    if (editor.terrain) editor.terrain->modified = 1;
}

// A handle four marker sizes behind an object turned by angle.
void handle_point(float x, float z, float angle, float* hx, float* hz)
{
    float h = 4 * editor_marker_size();
    *hx = x - h * std::sin(angle);
    *hz = z - h * std::cos(angle);
}

// Removes element i of a list; the later ones move down by one.
void remove_at(DynArray* a, int i)
{
    char* items = (char*)a->items;
    memmove(items + (size_t)i * a->size, items + (size_t)(i + 1) * a->size, (size_t)(a->count - 1 - i) * a->size);
    a->count--;
}

// The first index, starting after `after` and going around a list of count
// once, for which hit(i) holds; -1 for none.  A stale `after` starts at 0.
template <class Hit>
int search_around(int after, int count, Hit hit)
{
    int start = after >= 0 && after < count ? after + 1 : 0;
    for (int k = 0; k < count; k++) {
        int i = (start + k) % count;
        if (hit(i)) return i;
    }
    return -1;
}

// ---------------------------------------------------------------- gates

TimingGate* gate_at(int i) { return timing_gates && i >= 0 && i < timing_gate_count ? &timing_gates[i] : nullptr; }

// The gate's handle on its rim along its direction; a gate without a
// direction shows it straight down the map (+z), where the view draws it.
void gate_handle(const TimingGate* g, float* hx, float* hz)
{
    float dx = g->direction[0], dz = g->direction[2];
    float len = std::sqrt(dx * dx + dz * dz);
    if (!(len > 0)) {
        dx = 0;
        dz = 1;
        len = 1;
    }
    *hx = g->center[0] + g->radius * dx / len;
    *hz = g->center[2] + g->radius * dz / len;
}

// ---------------------------------------------------------------- billboards

// A billboard's copy at m: same height offset, height, aspect, texture and
// colour.  Returns the new index.
int billboard_copy_at(int source, EditorPoint m)
{
    Billboard b = *billboard_at(source);  // the add may move the list
    const char* name = b.texture_name ? b.texture_name : tex_name_of(b.texture);
    int i = billboard_add(m.x, b.y_offset, m.z, b.height, b.aspect, name);
    Billboard* copy = billboard_at(i);
    // The name is stored without its colour prefix: the colour and texture
    // come from the source itself.
    copy->texture = b.texture;
    copy->texture_name = b.texture_name;
    for (int c = 0; c < 3; c++) copy->color[c] = b.color[c];
    return i;
}

// Whether a press or delete can pick the billboard.  The roost particles at
// the head of the list have neither texture nor name: they are never drawn,
// all stand at the field's corner, and copies of them would be invisible and
// dropped by Save.
bool billboard_pickable(const Billboard* b) { return b->texture || (b->texture_name && b->texture_name[0]); }

// ---------------------------------------------------------------- decals

Terrain* decal_terrain()
{
    Terrain* t = editor.terrain;
    return t && t->decals.items && t->decals.count > 0 ? t : nullptr;
}

Decal* decal_of(Terrain* t, int i) { return (Decal*)dyn_at(&t->decals, i); }

// With "Hide different" = Yes only decals with the selected decal's texture
// are looked at (0 without a selection).
bool decal_looked_at(Terrain* t, const Decal* d)
{
    if (editor_panel.hide_different.index != 1) return true;
    const Decal* s = decal_of(t, editor.selected_decal);
    return d->texture == (s ? s->texture : 0u);
}

// The decal's rear point for Flow2 painting: Spacing * length / 2 behind it.
void decal_rear(const Decal* d, float* rx, float* rz)
{
    float h = (float)editor_panel.decal_spacing.value * d->length / 2;
    *rx = d->x - d->sin_angle * h;
    *rz = d->z - d->cos_angle * h;
}

float random_angle() { return (float)sk_rand() * 3.0518509e-5f * 2 * PI - PI; }

}  // namespace

// ---------------------------------------------------------------- timing gates

void editor_gate_press()
{
    EditorPoint m = mouse_point();
    for (int i = 0; i < timing_gate_count; i++) {
        const TimingGate* g = gate_at(i);
        if (!g) break;
        float hx, hz;
        gate_handle(g, &hx, &hz);
        int drag = at_mouse(g->center[0], g->center[2], m) ? 1 : at_mouse(hx, hz, m) ? 2 : 0;
        if (drag) {
            editor.drag = drag;
            editor.selected_gate = i;
            return;
        }
    }
    editor.drag = 0;
    editor.selected_gate = -1;
}

void editor_gate_hold()
{
    TimingGate* g = gate_at(editor.selected_gate);
    if (!g || terrain_read_only()) return;
    EditorPoint m = mouse_point();
    if (editor.drag == 1) {
        g->center[0] = m.x;
        g->center[1] = 0;
        g->center[2] = m.z;
        set_terrain_modified();
    } else if (editor.drag == 2) {
        // The race measures gates in x and z only.  On the centre itself the
        // gate keeps its direction: a zero one has no handle to turn by.
        float dx = m.x - g->center[0], dz = m.z - g->center[2];
        if (dx == 0 && dz == 0) return;
        g->direction[0] = dx;
        g->direction[1] = 0;
        g->direction[2] = dz;
        g->radius = std::sqrt(dx * dx + dz * dz);
        set_terrain_modified();
    }
}

// ---------------------------------------------------------------- billboards

void editor_billboard_press()
{
    EditorPoint m = mouse_point();
    int hit = search_around(editor.selected_billboard, billboards.count, [&](int i) {
        const Billboard* b = billboard_at(i);
        return billboard_pickable(b) && at_mouse(b->x, b->z, m);
    });
    if (hit >= 0) {
        editor.selected_billboard = hit;
        editor.last_painted_billboard = -1;
        editor_panel.billboard_height.value = billboard_at(hit)->y_offset;
        return;
    }
    if (!billboard_at(editor.selected_billboard)) return;
    editor.last_painted_billboard = billboard_copy_at(editor.selected_billboard, m);
}

void editor_billboard_hold()
{
    const Billboard* last = billboard_at(editor.last_painted_billboard);
    if (!billboard_at(editor.selected_billboard) || !last) return;
    EditorPoint m = mouse_point();
    float spacing = (float)editor_panel.billboard_spacing.value * last->aspect * last->height;
    if (within(last->x, last->z, m, spacing)) return;
    for (int i = 0; i < billboards.count; i++) {
        const Billboard* b = billboard_at(i);
        if (within(b->x, b->z, m, spacing)) return;
    }
    editor.last_painted_billboard = billboard_copy_at(editor.selected_billboard, m);
}

void editor_billboard_delete()
{
    EditorPoint m = mouse_point();
    int hit = search_around(editor.selected_billboard, billboards.count, [&](int i) {
        const Billboard* b = billboard_at(i);
        return billboard_pickable(b) && at_mouse(b->x, b->z, m);
    });
    // The loader's own billboards (roost particles, flaggers) stay.
    if (hit < 0 || hit < billboard_file_first) return;
    remove_at(&billboards, hit);
    // Two depth-sort entries belong to every billboard.
    if (billboard_sort.count >= 2) billboard_sort.count -= 2;
}

void editor_billboard_height_changed()
{
    Billboard* b = billboard_at(editor.selected_billboard);
    if (!b) return;
    float h = (float)editor_panel.billboard_height.value;
    b->y_offset = h;
    b->y = (editor.terrain ? terrain_height_at(editor.terrain, b->x, b->z) : 0.0f) + h;
}

// ---------------------------------------------------------------- statues

void editor_statue_press()
{
    EditorPoint m = mouse_point();
    for (int i = 0; i < statues.count; i++) {
        const Statue* s = statue_at(i);
        if (at_mouse(s->x, s->z, m)) {
            editor.drag = 1;
            editor.selected_statue = i;
            return;
        }
    }
    for (int i = 0; i < statues.count; i++) {
        const Statue* s = statue_at(i);
        float hx, hz;
        handle_point(s->x, s->z, s->angle, &hx, &hz);
        if (at_mouse(hx, hz, m)) {
            editor.drag = 2;
            editor.selected_statue = i;
            return;
        }
    }
    editor.drag = 0;
    editor.selected_statue = -1;
}

void editor_statue_hold()
{
    Statue* s = statue_at(editor.selected_statue);
    if (!s || terrain_read_only()) return;
    EditorPoint m = mouse_point();
    if (editor.drag == 1) {
        s->x = m.x;
        s->y = 0;
        s->z = m.z;
        statue_place(s);
        statue_grid_rebuild();
        set_terrain_modified();
    } else if (editor.drag == 2) {
        if (s->angle >= 3.25f) return;  // no heading to turn
        int upright = s->angle <= -2 * PI;
        // The handle follows the mouse.
        float a = std::atan2(-(m.x - s->x), -(m.z - s->z));
        if (upright) a -= 4 * PI;
        s->angle = a;
        statue_place(s);
        set_terrain_modified();
    }
}

void editor_statue_delete()
{
    if (terrain_read_only()) return;
    EditorPoint m = mouse_point();
    for (int i = statue_file_first < 0 ? 0 : statue_file_first; i < statues.count; i++) {
        Statue* s = statue_at(i);
        if (!at_mouse(s->x, s->z, m)) continue;
        free(s->shape);
        remove_at(&statues, i);
        statue_grid_rebuild();
        set_terrain_modified();
        return;
    }
}

void editor_statue_duplicate()
{
    const Statue* selected = statue_at(editor.selected_statue);
    if (!selected || terrain_read_only()) return;
    Statue s = *selected;  // the add may move the list
    EditorPoint m = mouse_point();
    const char* model = s.model_name ? s.model_name : s.model ? model_name(s.model) : nullptr;
    const char* texture = s.texture_name ? s.texture_name : tex_name_of(s.texture);
    const char* shape = s.shape_name ? s.shape_name : s.shape ? shape_name(s.shape) : nullptr;
    statue_add(m.x, s.y_offset, m.z, s.angle, model, texture, shape);
    statue_grid_rebuild();
    set_terrain_modified();
}

// ---------------------------------------------------------------- decals

void editor_decal_press()
{
    Terrain* t = decal_terrain();
    if (!t) return;
    EditorPoint m = mouse_point();
    for (int i = 0; i < t->decals.count; i++) {
        const Decal* d = decal_of(t, i);
        if (decal_looked_at(t, d) && at_mouse(d->x, d->z, m)) {
            editor.drag = 1;
            editor.selected_decal = i;
            return;
        }
    }
    for (int i = 0; i < t->decals.count; i++) {
        const Decal* d = decal_of(t, i);
        float hx, hz;
        handle_point(d->x, d->z, d->angle, &hx, &hz);
        if (decal_looked_at(t, d) && at_mouse(hx, hz, m)) {
            editor.drag = 2;
            editor.selected_decal = i;
            return;
        }
    }
    editor.drag = 0;
    editor_decal_add(0);
}

void editor_decal_hold()
{
    Terrain* t = decal_terrain();
    if (!t) return;
    int i = editor.selected_decal;
    Decal* d = decal_of(t, i);
    if (!d) return;
    EditorPoint m = mouse_point();
    if (editor.drag == 1) {
        if (!(std::fabs(m.x - d->x) >= 0.001f || std::fabs(m.z - d->z) >= 0.001f)) return;
        decal_grid_remove(t, i);
        d->x = m.x;
        d->z = m.z;
        decal_grid_add(t, i);
    } else if (editor.drag == 2) {
        float a = std::atan2(d->x - m.x, d->z - m.z);
        if (!(std::fabs(d->angle - a) >= 0.001f)) return;
        decal_grid_remove(t, i);
        d->angle = a;
        d->sin_angle = std::sin(a);
        d->cos_angle = std::cos(a);
        decal_grid_add(t, i);
    } else {
        float spacing = (float)editor_panel.decal_spacing.value * d->length;
        float dx = m.x - d->x, dz = m.z - d->z;
        float dist = std::sqrt(dx * dx + dz * dz);
        if (editor_panel.orientation.index == ORIENT_FLOW2) {
            float rx, rz;
            decal_rear(d, &rx, &rz);
            float rdx = m.x - rx, rdz = m.z - rz;
            dist = std::fmin(dist, std::sqrt(rdx * rdx + rdz * rdz));
        }
        if (dist > spacing) editor_decal_add(0);
    }
}

void editor_decal_add(int one_spacing)
{
    Terrain* t = decal_terrain();
    if (!t) return;
    const Decal* selected = decal_of(t, editor.selected_decal);
    if (!selected) return;
    Decal d = *selected;  // the append may move the list
    EditorPoint m = mouse_point();
    float spacing = (float)editor_panel.decal_spacing.value;
    if (one_spacing) {
        // One step from the selected decal toward the mouse.  With the mouse
        // on it there is no direction to step in.
        float dx = m.x - selected->x, dz = m.z - selected->z;
        float len = std::sqrt(dx * dx + dz * dz);
        if (!(len > 0)) return;
        d.x = selected->x + dx / len * spacing * selected->length;
        d.z = selected->z + dz / len * spacing * selected->length;
    } else {
        d.x = m.x;
        d.z = m.z;
    }
    switch (editor_panel.orientation.index) {
    case ORIENT_RANDOM: d.angle = random_angle(); break;
    case ORIENT_FLOW:
        // Pointing from the mouse back toward the selected decal.
        d.angle = std::atan2(-(m.x - selected->x), -(m.z - selected->z));
        break;
    case ORIENT_FLOW2: {
        // The new decal's rear end meets the mouse point (or, one step on,
        // the selected decal's rear end), so that the chain stays joined.
        float rx, rz;
        decal_rear(selected, &rx, &rz);
        d.angle = std::atan2(-(m.x - rx), -(m.z - rz));
        float h = spacing * d.length / 2;
        if (one_spacing) {
            d.x = rx - std::sin(d.angle) * h;
            d.z = rz - std::cos(d.angle) * h;
        } else {
            d.x = m.x + std::sin(d.angle) * h;
            d.z = m.z + std::cos(d.angle) * h;
        }
        break;
    }
    case ORIENT_UPHILL: {
        float n[3];
        terrain_normal_at(t, d.x, d.z, n);
        if (n[0] * n[0] + n[1] * n[1] + n[2] * n[2] >= 1.0f / 1024)
            d.angle = std::atan2(n[0], n[2]);
        else
            d.angle = random_angle();
        break;
    }
    default: break;  // Copy keeps the angle
    }
    d.sin_angle = std::sin(d.angle);
    d.cos_angle = std::cos(d.angle);
    if (!dyn_append(&t->decals, &d)) return;
    editor.selected_decal = t->decals.count - 1;
    decal_grid_add(t, editor.selected_decal);
}

void editor_decal_delete(float radius)
{
    Terrain* t = decal_terrain();
    if (!t) return;
    EditorPoint m = mouse_point();
    float r = radius > 0 ? radius : pick_radius();
    int count = t->decals.count;
    const Decal* before = decal_of(t, editor.selected_decal);
    int selected = before ? editor.selected_decal : -1;
    unsigned texture = before ? before->texture : 0;

    // Out of the grid first, while the indices still name the decals (this
    // also marks the ground under them for recomposition).
    bool* removed = (bool*)xcalloc((size_t)count, sizeof(bool));
    for (int i = 0; i < count; i++) {
        const Decal* d = decal_of(t, i);
        if (!decal_looked_at(t, d) || !within(d->x, d->z, m, r)) continue;
        removed[i] = true;
        decal_grid_remove(t, i);
    }
    Decal* items = (Decal*)t->decals.items;
    int kept = 0, new_selected = -1;
    for (int i = 0; i < count; i++) {
        if (removed[i]) continue;
        if (i == selected) new_selected = kept;
        items[kept++] = items[i];
    }
    t->decals.count = kept;
    free(removed);

    // Without a selection now: the last decal of the texture selected before,
    // else the last decal.
    if (new_selected < 0) {
        for (int i = kept - 1; i >= 0 && new_selected < 0; i--)
            if (items[i].texture == texture) new_selected = i;
        if (new_selected < 0) new_selected = kept > 0 ? kept - 1 : 0;
    }
    editor.selected_decal = new_selected;
    decal_grid_rebuild(t);
}
