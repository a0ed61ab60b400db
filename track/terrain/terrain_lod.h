// Terrain level of detail: the node errors built a little each frame, the
// per-frame upkeep run from the frame loop, and the ground drawing that walks
// the quadtree and covers it with the composed ground textures.
#pragma once

struct Terrain;

// Advances the node error build by about budget units of work; 1 when the
// errors are current (nothing to do, or the pass just completed), 0 when it
// stopped for lack of budget.  The front errors stay in use until a pass ends.
int terrain_build_errors(Terrain* terrain, int budget);
// Draws the ground for the camera position and view direction stored in the
// record; the caller sets the projection and model-view.
void terrain_draw(Terrain* terrain);
// Per-frame upkeep: a slice of the error build and one low-detail upload.
void terrain_idle_update(Terrain* terrain);
// Brings everything up to date at once (leaving the editor) and places the
// ground texture windows anew.
void terrain_finish_update(Terrain* terrain);

// Quadtree node (l, x, z): its index into the error arrays and split bits.
inline int terrain_node_index(int l, int x, int z) { return (((1 << (2 * l)) - 1) / 3) + x + (z << l); }
// Marks node (l, x, z) split, and its children, where the camera is closer
// than the node's error.
void terrain_mark_splits(Terrain* terrain, int l, int x, int z);
// Binds the composed texture of level lt (6: the coarse block) for node
// (l, x, z), unless it is the one bound last.
void terrain_bind_level_texture(Terrain* terrain, int l, int x, int z, int lt);
// Fan (r, n) of node (l, x, z): the centre and n rim vertices from rim number
// r, by vertex array or (with "--novertexarrays") by immediate-mode calls.
void terrain_draw_fan(Terrain* terrain, int l, int x, int z, int r, int n, int lt);
void terrain_draw_fan_immediate(Terrain* terrain, int l, int x, int z, int r, int n, int lt);
