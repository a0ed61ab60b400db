// What the scene renderer tells the lower floors about the frame it draws: the
// camera, and the counters of the render statistics.  The scene writes them
// each frame; model level of detail and reflections, statues and the
// statistics lines read them.
#pragma once

// The current camera position (feet) and its axes, columns right, up, back
// (the view looks along -back), stored column by column.
extern float camera_position[3];
extern float camera_axes[9];

// Counters of one frame's drawing, cleared when the scene begins a frame.
struct RenderStats {
    int ground_polygons;
    int model_polygons;
    int model_vertices;
    int billboards;
    int decals;
    int texture_changes;
};
extern RenderStats render_stats;

void render_stats_reset();
