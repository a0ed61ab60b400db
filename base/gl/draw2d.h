// 2D drawing: the projection from the field of view, the overlay plane and
// the loading screen.
#pragma once

extern float view_extent_x, view_extent_y;

void view_set_projection(int width, int height);
// Sets up the 2D overlay whose height is the given number of units.
void ui_begin_hud(float height);
void ui_end_hud();
void loading_screen_draw(const char* message);
