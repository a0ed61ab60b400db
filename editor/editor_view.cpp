// The editor's view: the track from straight above with the tool panel down
// the left side, and the map transform every mouse tool uses.  (The drawing
// comes next.)
#include <cmath>

#include "base/gl/draw2d.h"
#include "editor/editor.h"
#include "track/terrain/terrain.h"

float editor_field_size() { return editor.terrain ? editor.terrain->field_size : 0.0f; }

float editor_visible_height() { return editor_field_size() / std::exp2((float)editor_panel.zoom.value); }

EditorPoint editor_screen_to_map(int px, int py)
{
    int w = view_options.window_width, h = view_options.window_height;
    float scale = editor_visible_height() / (float)(h > 0 ? h : 1);
    return EditorPoint{editor.view_centre[0] + (float)(px - w / 2) * scale,
                       editor.view_centre[1] + (float)(py - h / 2) * scale};
}

float editor_marker_size()
{
    float m = editor_visible_height() * 0.01f;
    return m > 1 ? m : 1;
}

float editor_pixel_size()
{
    int h = view_options.window_height;
    return editor_visible_height() / (float)(h > 0 ? h : 1);
}

void editor_render() {}
void editor_draw_ring(float, float, float, float) {}
void editor_draw_marker(float, float, float) {}
void editor_draw_gradient(int) {}
void editor_draw_billboard_marker(const Billboard*, const float*, const float*) {}
void editor_draw_snap_cell() {}
void editor_draw_statue_wireframes() {}
void editor_draw_tile_swatch(unsigned) {}
void editor_draw_decal_markers() {}
