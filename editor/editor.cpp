// The editor's state record, its start and stop with the loaded track, the
// undo ring of terrain snapshots and the reading of "edinfo".
#include "editor/editor.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/files/vfile.h"
#include "track/objects/objects.h"
#include "track/objects/track_load.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_shading.h"

// Keeps one global editor record tied to the loaded terrain. editor_init allocates buffers sized
// to that terrain, stores the loaded state as the first undo level and then reads the track's
// gradients from "edinfo"; editor_free releases it all. Edits are expected to set the modified
// flag, which editor_snapshot turns into a new entry in a ring of height and shading copies.
// editor_undo steps back through that ring and writes an older copy into the terrain.
int editor_enabled = 0;
EditorState editor;
KespWindow* editor_window = nullptr;

// C++ keeps the sign of the dividend in %, so -1 first gives -1; adding the slot count and
// reducing again turns it into the last slot.
static int ring_index(int i) { return ((i % EDITOR_UNDO_SLOTS) + EDITOR_UNDO_SLOTS) % EDITOR_UNDO_SLOTS; }

static size_t vertex_count(const Terrain* t) { return (size_t)t->n * (size_t)t->n; }

// Counts the leading entries whose bits 16-23 and 8-15 both equal their own index, and returns the
// last such index, or 0 when there is none. With 0x000000, 0x010100, 0x020100 the third fails, as
// its middle byte is 1 and not 2, so the result is 1.
int editor_tile_maximum(const Terrain* terrain)
{
    int count = 0;
    while (count < terrain->tile_count && count < GROUND_TILE_SLOTS) {
        int id = terrain->tile_transition[count];
        if (((id >> 16) & 255) != count || ((id >> 8) & 255) != count) break;
        count++;
    }
    return count > 0 ? count - 1 : 0;
}

void editor_init(KespWindow* window, Terrain* terrain)
{
    // A load that follows another without a free in between starts afresh.
    editor_free();
    editor_window = window;
    editor.hot_widget = -1;
    editor.key_text[0] = 0;
    editor.last_mouse[0] = editor.last_mouse[1] = -1000000;
    editor.left_hold = editor.pan_hold = 0;
    editor.steps_since_press = 0;
    editor.pan_anchor[0] = editor.pan_anchor[1] = 0;
    editor.mode = EDITOR_RAISE;
    editor.selected_gate = -1;
    editor.drag = 0;
    editor.smudge_anchor[0] = editor.smudge_anchor[1] = 0;
    editor.selected_point = -1;
    editor.selected_gradient = -1;
    // The lists start with the billboards the loader adds itself (roost
    // particles without a texture): painting copies start from the file's.
    editor.selected_billboard = billboard_file_first;
    editor.last_painted_billboard = -1;
    editor.selected_statue = 0;
    editor.selected_decal = 0;

    editor.terrain = terrain;
    editor.view_centre[0] = editor.view_centre[1] = terrain->field_size / 2;
    dyn_init(&editor.gradients, sizeof(EditorGradient));

    size_t n2 = vertex_count(terrain);
    // A slot takes 7 bytes a vertex, 3 for shading and 4 for height: about 29 MB for a terrain of
    // 2049 x 2049.
    for (UndoSlot& s : editor.undo) {
        s.shading = (unsigned char*)xmalloc(n2 * 3);
        s.heights = (float*)xmalloc(n2 * sizeof(float));
    }
    editor.base_heights = (float*)xmalloc(n2 * sizeof(float));
    editor.undo_next = 0;
    editor.undo_levels = 0;

    editor.status = "OK";
    // editor_snapshot does nothing unless modified is set. This first copy is the state as loaded,
    // the furthest back undo can go until the ring wraps.
    editor.modified = 1;
    editor_snapshot();

    editor_panel.tile.max = editor_tile_maximum(terrain);
    editor_edinfo_load();
    editor.status = "OK";
}

// Pointers are cleared after freeing, so editor_init can call this first even when nothing is
// allocated. The terrain itself is not freed here; only the reference to it is dropped.
void editor_free()
{
    free(editor.base_heights);
    editor.base_heights = nullptr;
    for (UndoSlot& s : editor.undo) {
        free(s.shading);
        free(s.heights);
        s.shading = nullptr;
        s.heights = nullptr;
    }
    // The lists inside each gradient go first, since they are reached through the outer list.
    for (int i = 0; i < editor.gradients.count; i++) {
        EditorGradient* g = editor_gradient_at(i);
        dyn_free(&g->points);
        dyn_free(&g->segment_types);
    }
    dyn_free(&editor.gradients);
    editor.terrain = nullptr;
    editor.undo_levels = editor.undo_next = 0;
    editor.selected_gradient = editor.selected_point = -1;
}

// With no change since the last copy this returns at once, so repeated calls add no duplicate
// levels. undo_next is the slot to write next, which puts the newest copy just before it.
void editor_snapshot()
{
    if (!editor.modified || !editor_active()) return;
    Terrain* t = editor.terrain;
    size_t n2 = vertex_count(t);
    editor.modified = 0;
    memcpy(editor.base_heights, t->heights, n2 * sizeof(float));
    UndoSlot& s = editor.undo[editor.undo_next];
    memcpy(s.heights, t->heights, n2 * sizeof(float));
    memcpy(s.shading, t->shading, n2 * 3);
    editor.undo_next = ring_index(editor.undo_next + 1);
    // Once the ring is full the count stays put and each new copy overwrites the oldest.
    if (editor.undo_levels < EDITOR_UNDO_SLOTS) editor.undo_levels++;
}

void editor_undo()
{
    editor.status = "OK";
    // Saves pending edits first, so that the newest level equals the terrain as it stands. After
    // one edit following editor_init, this fills slot 1 and makes two levels; the code below then
    // drops back to one and restores slot 0.
    editor_snapshot();
    if (!editor_active()) return;
    // The newest level is the current state, so going back needs a second one beneath it.
    if (editor.undo_levels < 2) {
        editor.status = "No more undo levels!";
        return;
    }
    editor.undo_levels--;
    editor.undo_next = ring_index(editor.undo_next - 1);
    const UndoSlot& s = editor.undo[ring_index(editor.undo_next - 1)];
    Terrain* t = editor.terrain;
    size_t n2 = vertex_count(t);
    memcpy(editor.base_heights, s.heights, n2 * sizeof(float));
    memcpy(t->heights, s.heights, n2 * sizeof(float));
    memcpy(t->shading, s.shading, n2 * 3);
    // The terrain now matches the newest remaining level; a set flag would make the next undo
    // store a duplicate and merely return to it.
    editor.modified = 0;
    t->change_counter++;
    terrain_mark_shading_dirty(t, 0, 0, t->n, t->n);
    editor.status = "Undo!";
}

// ---------------------------------------------------------------- "edinfo"

// The text after keyword when line starts with it followed by white space or
// the end of the line, else null.
static const char* command_args(const char* line, const char* keyword)
{
    size_t n = strlen(keyword);
    if (strncmp(line, keyword, n) != 0) return nullptr;
    char c = line[n];
    // Without this check "add_pointer" would pass for "add_point". The cast is needed because
    // isspace is undefined for negative char values.
    if (c != 0 && !isspace((unsigned char)c)) return nullptr;
    const char* p = line + n;
    while (*p && isspace((unsigned char)*p)) p++;
    return p;
}

// sscanf's %f also accepts "nan" and "inf", which this keeps out of the gradients.
static int all_finite(const float* v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return 0;
    return 1;
}

// Points carry no gradient of their own: they join the selected one, so an add_gradient line must
// come before its add_point lines. Unknown commands and lines with too few numbers are ignored.
static void edinfo_line(const char* line)
{
    while (*line && isspace((unsigned char)*line)) line++;
    const char* args;
    if ((args = command_args(line, "add_gradient"))) {
        float v[4];
        if (sscanf(args, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]) != 4 || !all_finite(v, 4)) return;
        editor_gradient_new();
        EditorGradient* g = editor_selected_gradient();
        if (!g) return;
        g->start_x = v[0];
        g->start_z = v[1];
        g->end_x = v[2];
        g->end_z = v[3];
        // Drops any points the new gradient starts with, leaving just those from the file.
        g->points.count = 0;
        g->segment_types.count = 0;
    } else if ((args = command_args(line, "add_point"))) {
        int type;
        float v[2];
        if (sscanf(args, "%d %f %f", &type, &v[0], &v[1]) != 3 || !all_finite(v, 2)) return;
        EditorGradient* g = editor_selected_gradient();
        if (!g) return;
        ProfilePoint p{v[0], v[1]};
        // Type 1 is a curve and any other number a line. Both lists grow together, so index i in
        // one belongs to index i in the other.
        unsigned char t = type == 1 ? SEGMENT_CURVE : SEGMENT_LINE;
        dyn_append(&g->points, &p);
        dyn_append(&g->segment_types, &t);
    }
}

void editor_edinfo_read(VFile* f)
{
    char line[EDITOR_EDINFO_LINE];
    while (vfile_gets(f, line, sizeof line)) edinfo_line(line);
}

// A track without the file is no error and simply adds no gradients. For "rabbithill" the name is
// "@rabbithill/edinfo".
void editor_edinfo_load()
{
    char name[TRACK_NAME_MAX + 16];
    snprintf(name, sizeof name, "@%s/edinfo", track_current_name);
    VFile* f = vfile_fopen(name, "rb");
    if (!f) return;
    editor_edinfo_read(f);
    vfile_fclose(f);
}
