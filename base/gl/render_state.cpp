// The camera and render statistics of the frame being drawn.
#include "base/gl/render_state.h"

#include <cstring>

float camera_position[3];
float camera_axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
RenderStats render_stats;

void render_stats_reset() { memset(&render_stats, 0, sizeof render_stats); }
