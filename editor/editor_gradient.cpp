// Height gradients: a directed line on the map with a profile of heights
// along it, made by New Gradient and the "edinfo" reader.  (The profile
// evaluation, the paints and the mouse actions are not built yet.)
#include <cmath>

#include "editor/editor.h"

EditorGradient* editor_gradient_at(int i)
{
    if (i < 0 || i >= editor.gradients.count) return nullptr;
    return (EditorGradient*)dyn_at(&editor.gradients, i);
}

EditorGradient* editor_selected_gradient() { return editor_gradient_at(editor.selected_gradient); }

float editor_gradient_length(const EditorGradient* g)
{
    return std::hypot(g->end_x - g->start_x, g->end_z - g->start_z);
}

static void profile_append(EditorGradient* g, float distance, float height, unsigned char type)
{
    ProfilePoint p{distance, height};
    dyn_append(&g->points, &p);
    dyn_append(&g->segment_types, &type);
}

void editor_gradient_new()
{
    EditorGradient g{};
    g.start_x = editor.view_centre[0];
    g.start_z = editor.view_centre[1];
    g.end_x = g.start_x + 50;
    g.end_z = g.start_z;
    dyn_init(&g.points, sizeof(ProfilePoint));
    dyn_init(&g.segment_types, 1);
    dyn_append(&editor.gradients, &g);
    editor.selected_gradient = editor.gradients.count - 1;
    editor_gradient_reset_profile();
}

void editor_gradient_reset_profile()
{
    EditorGradient* g = editor_selected_gradient();
    if (!g) return;
    g->points.count = 0;
    g->segment_types.count = 0;
    profile_append(g, 0, 0, SEGMENT_LINE);
    profile_append(g, editor_gradient_length(g), 0, SEGMENT_LINE);
    editor.selected_point = -1;
}

float editor_gradient_profile_height(float) { return 0; }
float editor_gradient_slope(int) { return 0; }

float editor_gradient_hermite(int i, float t)
{
    // Until the curve is built: the straight line of the segment.
    EditorGradient* g = editor_selected_gradient();
    if (!g || i < 0 || i >= g->points.count) return 0;
    const ProfilePoint* p = (const ProfilePoint*)dyn_at(&g->points, i);
    if (i + 1 >= g->points.count) return p->height;
    return p->height + t * (p[1].height - p->height);
}

float editor_gradient_linear_height(float, float) { return 0; }
float editor_gradient_radial_height(float, float) { return 0; }
void editor_gradient_copy() {}
void editor_gradient_apply_segment_type() {}
void editor_gradient_set_from_terrain() {}
void editor_gradient_placement_press() {}
void editor_gradient_placement_hold() {}
void editor_gradient_placement_release() {}
void editor_gradient_edit_press() {}
void editor_gradient_edit_hold() {}
int editor_edinfo_save() { return 1; }
