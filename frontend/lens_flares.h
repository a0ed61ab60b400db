// Lens flares: each flare source of the track's lighting that the camera sees
// unhidden glows as a row of additive sprites across the view.
#pragma once

// How much of a flare shows from the read-back at its pixel: rgb bright
// enough, the expected depth (expected, 0 near .. 1 far) not behind the
// linear depth read there; fading over the last 1/32 of the view at the
// edges.  s is the screen position, tx and ty the view extents at distance 1.
float lens_flare_visibility(const unsigned char rgb[3], float depth, float expected, const float s[2], float tx,
                            float ty);
// The linear depth 0 (near plane) .. 1 (far plane) of a depth buffer value.
float lens_flare_linear_depth(float d);
// Tests and draws every flare for the camera (position and axes as the
// scene's); nothing without flares or with 'Enable Lens Flares' off.
void lens_flares_draw(const float position[3], const float axes[9]);
