// The 3D scene renderer: one frame of the world for one camera.
#pragma once

// How opaque the riders being drawn are: 1, lowered while a ghost is drawn.
extern float rider_alpha;

// Draws the world from a camera: position, axes (columns right, up, back,
// column by column; the view looks along -back), and the slot whose rider
// the camera sits in, or -1.
void world_draw(const float position[3], const float axes[9], int slot);

// A replayed ghost's opacity at this distance from the own rider with the
// 'Ghost Fade Distance' fade: 0 up to fade/2, 1 from fade on; a fade of 0 or
// less does not fade.
float ghost_alpha(float distance, float fade);
// The opacity the renderer gives slot's rider this frame: 0 for an online
// rider silent for a second (not drawn), a ghost's fade, else 1.  own is the
// first slot of the local rider, or -1.
float scene_rider_alpha(int slot, int own);
