// Height gradients: a directed line on the map with a profile of heights
// along it.  The profile is evaluated for the gradient paints, edited with the
// mouse (Gradient Placement and Gradient Edit) and the panel, and kept in the
// track's "edinfo" file.
//
// The arithmetic runs in double and every result is brought back into the
// range of a float: a profile read from a file may hold any finite numbers,
// and none of them may turn into an infinity or a NaN on the ground.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/files/vfile.h"
#include "editor/editor.h"
#include "frontend/ui/widgets.h"
#include "track/objects/track_save.h"
#include "track/terrain/terrain.h"

namespace {

// Set From Terrain never takes more samples than this, however long the
// gradient: past it the samples lie farther apart than the vertices.
const double MAX_TERRAIN_SAMPLES = 1 << 20;

float to_float(double v)
{
    if (!(v == v)) return 0;
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
    return (float)v;
}

ProfilePoint* points_of(const EditorGradient* g) { return (ProfilePoint*)g->points.items; }

int type_of(const EditorGradient* g, int i)
{
    const unsigned char* t = (const unsigned char*)dyn_at(&g->segment_types, i);
    return t && *t == SEGMENT_CURVE ? SEGMENT_CURVE : SEGMENT_LINE;
}

void set_type(EditorGradient* g, int i, int type)
{
    if (unsigned char* t = (unsigned char*)dyn_at(&g->segment_types, i)) *t = (unsigned char)type;
}

// The slope of segment j; a segment whose distance does not increase has none.
double segment_slope(const EditorGradient* g, int j)
{
    const ProfilePoint* p = points_of(g);
    double span = (double)p[j + 1].distance - p[j].distance;
    if (!(span > 0)) return 0;
    return ((double)p[j + 1].height - p[j].height) / span;
}

float point_slope(const EditorGradient* g, int i)
{
    int n = g->points.count;
    if (n < 2) return 0;
    if (i < 1) return to_float(segment_slope(g, 0));
    if (i >= n - 1) return to_float(segment_slope(g, n - 2));
    if (type_of(g, i - 1) != SEGMENT_CURVE) return to_float(segment_slope(g, i - 1));
    if (type_of(g, i) != SEGMENT_CURVE) return to_float(segment_slope(g, i));
    return to_float((segment_slope(g, i - 1) + segment_slope(g, i)) / 2);
}

float hermite(const EditorGradient* g, int i, double t)
{
    int n = g->points.count;
    if (i < 0 || i >= n) return 0;
    const ProfilePoint* p = points_of(g);
    if (i >= n - 1) return p[i].height;
    double span = (double)p[i + 1].distance - p[i].distance;
    double m0 = to_float(point_slope(g, i) * span), m1 = to_float(point_slope(g, i + 1) * span);
    double h0 = p[i].height, h1 = p[i + 1].height;
    return to_float(h0 + m0 * t + (3 * (h1 - h0) - 2 * m0 - m1) * t * t + (m0 + m1 + 2 * (h0 - h1)) * t * t * t);
}

float profile_height(const EditorGradient* g, double x)
{
    int n = g ? g->points.count : 0;
    if (n < 1) return 0;
    const ProfilePoint* p = points_of(g);
    if (x < p[0].distance) return p[0].height;
    for (int i = 0; i + 1 < n; i++) {
        if (!(p[i].distance <= x && x < p[i + 1].distance)) continue;
        double span = (double)p[i + 1].distance - p[i].distance;
        double t = (x - p[i].distance) / span;
        if (type_of(g, i) == SEGMENT_CURVE) return hermite(g, i, t);
        return to_float(p[i].height + t * ((double)p[i + 1].height - p[i].height));
    }
    return p[n - 1].height;
}

// The gradient's direction end - start and its length, in double.
double direction(const EditorGradient* g, double* ax, double* az)
{
    *ax = (double)g->end_x - g->start_x;
    *az = (double)g->end_z - g->start_z;
    return std::sqrt(*ax * *ax + *az * *az);
}

// Unshaped: at most two points, every height 0.
bool unshaped(const EditorGradient* g)
{
    if (g->points.count > 2) return false;
    for (int i = 0; i < g->points.count; i++)
        if (points_of(g)[i].height != 0) return false;
    return true;
}

void profile_append(EditorGradient* g, float distance, float height, unsigned char type)
{
    ProfilePoint p{distance, height};
    dyn_append(&g->points, &p);
    dyn_append(&g->segment_types, &type);
}

void profile_insert(EditorGradient* g, int i, float distance, float height, unsigned char type)
{
    int n = g->points.count;
    profile_append(g, distance, height, type);
    if (g->points.count != n + 1 || g->segment_types.count != n + 1) return;
    ProfilePoint* p = points_of(g);
    unsigned char* t = (unsigned char*)g->segment_types.items;
    memmove(p + i + 1, p + i, sizeof(ProfilePoint) * (size_t)(n - i));
    memmove(t + i + 1, t + i, (size_t)(n - i));
    p[i] = ProfilePoint{distance, height};
    t[i] = type;
}

void profile_remove(EditorGradient* g, int i)
{
    int n = g->points.count;
    ProfilePoint* p = points_of(g);
    unsigned char* t = (unsigned char*)g->segment_types.items;
    memmove(p + i, p + i + 1, sizeof(ProfilePoint) * (size_t)(n - i - 1));
    memmove(t + i, t + i + 1, (size_t)(n - i - 1));
    g->points.count = n - 1;
    g->segment_types.count = n - 1;
}

EditorPoint mouse_point() { return editor_screen_to_map(ui_mouse_x, ui_mouse_y); }

// Within the pick radius r of the map point m (the rim counts).
bool within(float x, float z, EditorPoint m, float r)
{
    double dx = (double)x - m.x, dz = (double)z - m.z;
    return dx * dx + dz * dz <= (double)r * r;
}

float pick_radius() { return editor_marker_size() / 2; }

float ground_height(float x, float z)
{
    Terrain* t = editor.terrain;
    return t ? editor_base_height_at(t, t->k, x, z) : 0.0f;
}

struct Sample {
    float d, h;
    unsigned char type;
};

// One thinning pass from the second last point down to the second: point m
// goes when it lies within tolerance of the straight join of its neighbours
// (and, with curves_only, both its segments are Curve); the segment before a
// removed point becomes a Line when to_line is set.  The right neighbour is
// always the nearest point kept so far, so the pass is linear.
std::vector<Sample> thin(std::vector<Sample> s, double tolerance, bool curves_only, bool to_line)
{
    int n = (int)s.size();
    if (n < 3) return s;
    std::vector<Sample> kept;  // in reverse
    kept.push_back(s[n - 1]);
    for (int m = n - 2; m >= 1; m--) {
        const Sample &a = s[m - 1], &b = kept.back();
        double span = (double)b.d - a.d;
        double lerp = span > 0 ? a.h + ((double)s[m].d - a.d) * ((double)b.h - a.h) / span : a.h;
        bool straight = std::fabs(s[m].h - lerp) < tolerance;
        if (curves_only && !(a.type == SEGMENT_CURVE && s[m].type == SEGMENT_CURVE)) straight = false;
        if (!straight) {
            kept.push_back(s[m]);
            continue;
        }
        if (to_line) s[m - 1].type = SEGMENT_LINE;
    }
    kept.push_back(s[0]);
    return std::vector<Sample>(kept.rbegin(), kept.rend());
}

}  // namespace

EditorGradient* editor_gradient_at(int i)
{
    if (i < 0 || i >= editor.gradients.count) return nullptr;
    return (EditorGradient*)dyn_at(&editor.gradients, i);
}

EditorGradient* editor_selected_gradient() { return editor_gradient_at(editor.selected_gradient); }

float editor_gradient_length(const EditorGradient* g)
{
    double ax, az;
    return to_float(direction(g, &ax, &az));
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

// ---------------------------------------------------------------- profile

float editor_gradient_profile_height(float distance) { return profile_height(editor_selected_gradient(), distance); }

float editor_gradient_slope(int i)
{
    const EditorGradient* g = editor_selected_gradient();
    return g ? point_slope(g, i) : 0.0f;
}

float editor_gradient_hermite(int i, float t)
{
    const EditorGradient* g = editor_selected_gradient();
    return g ? hermite(g, i, t) : 0.0f;
}

float editor_gradient_linear_height(float x, float z)
{
    const EditorGradient* g = editor_selected_gradient();
    if (!g || g->points.count < 1) return 0;
    double ax, az, len = direction(g, &ax, &az);
    // Without a direction there is nothing to measure along: distance 0.
    if (!(len > 0)) return profile_height(g, 0);
    return profile_height(g, (((double)x - g->start_x) * ax + ((double)z - g->start_z) * az) / len);
}

float editor_gradient_radial_height(float x, float z)
{
    const EditorGradient* g = editor_selected_gradient();
    if (!g || g->points.count < 1) return 0;
    double ax, az, len = direction(g, &ax, &az);
    double px = (double)x - g->start_x, pz = (double)z - g->start_z;
    // In front of the start (always, without a direction): around the start.
    if (!(px * ax + pz * az < 0) || !(len > 0)) return profile_height(g, std::hypot(px, pz));
    // Behind it: straight on, the distance from the gradient's line.
    double ux = ax / len, uz = az / len, along = px * ux + pz * uz;
    return profile_height(g, std::hypot(px - ux * along, pz - uz * along));
}

// ---------------------------------------------------------------- panel

void editor_gradient_copy()
{
    int from = editor.selected_gradient;
    if (!editor_gradient_at(from)) {
        editor.status = "No gradient selected";
        return;
    }
    editor_gradient_new();  // may move the records: look the source up again
    const EditorGradient* src = editor_gradient_at(from);
    EditorGradient* g = editor_selected_gradient();
    double ax, az, len = direction(src, &ax, &az);
    double sx = 0, sz = 0;
    if (len > 0) {
        sx = az / len * 10;
        sz = -ax / len * 10;
    }
    g->start_x = to_float(src->start_x + sx);
    g->start_z = to_float(src->start_z + sz);
    g->end_x = to_float(src->end_x + sx);
    g->end_z = to_float(src->end_z + sz);
    g->points.count = 0;
    g->segment_types.count = 0;
    for (int i = 0; i < src->points.count; i++) {
        const ProfilePoint& p = points_of(src)[i];
        profile_append(g, p.distance, p.height, (unsigned char)type_of(src, i));
    }
}

void editor_gradient_apply_segment_type()
{
    EditorGradient* g = editor_selected_gradient();
    if (!g || !dyn_at(&g->points, editor.selected_point)) return;
    set_type(g, editor.selected_point, editor_panel.segment_type.index == SEGMENT_CURVE ? SEGMENT_CURVE : SEGMENT_LINE);
}

void editor_gradient_set_from_terrain()
{
    EditorGradient* g = editor_selected_gradient();
    if (!g) return;
    double ax, az, len = direction(g, &ax, &az);
    std::vector<Sample> s;
    if (len > 0) {
        double ux = ax / len, uz = az / len;
        double step = editor.terrain ? editor.terrain->spacing : 0;
        if (!(step > 0) || !std::isfinite(step)) step = len;
        if (len / step > MAX_TERRAIN_SAMPLES) step = len / MAX_TERRAIN_SAMPLES;
        for (double k = 0; k * step < len; k++) {
            double t = k * step;
            float h = ground_height(to_float(g->start_x + ux * t), to_float(g->start_z + uz * t));
            s.push_back(Sample{to_float(t), h, SEGMENT_CURVE});
        }
    }
    s.push_back(Sample{to_float(len), ground_height(g->end_x, g->end_z), SEGMENT_LINE});
    s = thin(s, 1.0 / 1024, false, true);
    s = thin(s, 1.0 / 16, true, false);
    g->points.count = 0;
    g->segment_types.count = 0;
    for (const Sample& p : s) profile_append(g, p.d, p.h, p.type);
    editor.selected_point = -1;
}

// ---------------------------------------------------------------- Gradient Placement

void editor_gradient_placement_press()
{
    const EditorGradient* g = editor_selected_gradient();
    if (!g) return;
    EditorPoint m = mouse_point();
    float r = pick_radius();
    if (within(g->start_x, g->start_z, m, r)) {
        editor.drag = 1;
        return;
    }
    if (within(g->end_x, g->end_z, m, r)) {
        editor.drag = 2;
        return;
    }
    editor.drag = 0;
    for (int i = 0; i < editor.gradients.count; i++) {
        const EditorGradient* other = editor_gradient_at(i);
        if (within(other->start_x, other->start_z, m, r) || within(other->end_x, other->end_z, m, r)) {
            editor.selected_gradient = i;
            editor.selected_point = -1;
        }
    }
}

void editor_gradient_placement_hold()
{
    EditorGradient* g = editor_selected_gradient();
    if (!g) return;
    EditorPoint m = mouse_point();
    if (editor.drag == 1) {
        if (!unshaped(g)) {
            g->end_x = to_float((double)g->end_x + ((double)m.x - g->start_x));
            g->end_z = to_float((double)g->end_z + ((double)m.z - g->start_z));
        }
        g->start_x = m.x;
        g->start_z = m.z;
    } else if (editor.drag == 2) {
        if (unshaped(g)) {
            g->end_x = m.x;
            g->end_z = m.z;
            return;
        }
        // Turn about the start, keeping the profile's length; with the mouse
        // on the start there is no direction to turn to.
        double dx = (double)m.x - g->start_x, dz = (double)m.z - g->start_z, r = std::hypot(dx, dz);
        if (!(r > 0)) return;
        double length = points_of(g)[g->points.count - 1].distance;
        g->end_x = to_float(g->start_x + dx / r * length);
        g->end_z = to_float(g->start_z + dz / r * length);
    }
}

void editor_gradient_placement_release()
{
    EditorGradient* g = editor_selected_gradient();
    if (editor.drag != 0 && g && unshaped(g)) editor_gradient_reset_profile();
}

// ---------------------------------------------------------------- Gradient Edit

void editor_gradient_edit_press()
{
    EditorGradient* g = editor_selected_gradient();
    if (!g) return;
    EditorPoint m = mouse_point();
    float r = pick_radius();
    int n = g->points.count;
    const ProfilePoint* p = points_of(g);
    for (int i = 0; i < n; i++) {
        if (!within(g->start_x + p[i].distance, g->start_z - p[i].height, m, r)) continue;
        editor.selected_point = i;
        editor.drag = 1;
        editor_panel.segment_type.index = type_of(g, i);
        return;
    }
    editor.drag = 0;
    if (n < 2) return;
    // The new point lies strictly between its neighbours' distances.
    float d = m.x - g->start_x, h = g->start_z - m.z;
    for (int i = 1; i < n; i++) {
        if (!(p[i - 1].distance < d && d < p[i].distance)) continue;
        int type = type_of(g, i - 1);
        profile_insert(g, i, d, h, (unsigned char)type);
        if (g->points.count != n + 1) return;
        editor.selected_point = i;
        editor.drag = 1;
        editor_panel.segment_type.index = type;
        return;
    }
}

void editor_gradient_edit_hold()
{
    EditorGradient* g = editor_selected_gradient();
    int i = editor.selected_point, n = g ? g->points.count : 0;
    if (editor.drag != 1 || i < 0 || i >= n) return;
    EditorPoint m = mouse_point();
    float d = m.x - g->start_x, h = g->start_z - m.z;
    double step = editor_panel.granularity.value;
    if (step != 0) {
        d = to_float(std::floor(d / step + 0.5) * step);
        h = to_float(std::floor(h / step + 0.5) * step);
    }
    ProfilePoint* p = points_of(g);
    if (i == 0 || i == n - 1) {
        p[i].height = h;
    } else if (p[i - 1].distance < d && d < p[i + 1].distance) {
        p[i].distance = d;
        p[i].height = h;
    } else {
        // Dragged past a neighbour: the point goes.
        profile_remove(g, i);
        editor.drag = 0;
        editor.selected_point = -1;
    }
}

// ---------------------------------------------------------------- "edinfo"

int editor_edinfo_save()
{
    StagedFile file = {};
    VFile* f = staged_open_one(&file, "edinfo");
    if (!f) return 0;
    int ok = 1;
    for (int i = 0; i < editor.gradients.count; i++) {
        const EditorGradient* g = editor_gradient_at(i);
        ok &= vfile_printf(f, "add_gradient %f %f %f %f\n", g->start_x, g->start_z, g->end_x, g->end_z) > 0;
        for (int k = 0; k < g->points.count; k++) {
            const ProfilePoint& p = points_of(g)[k];
            ok &= vfile_printf(f, "add_point %d %f %f\n", type_of(g, k), p.distance, p.height) > 0;
        }
    }
    return staged_finish_one(&file, f, ok);
}
