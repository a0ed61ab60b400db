// The head-up display and the results overlay.
#pragma once

extern int hud_draw_fps, hud_draw_time, hud_draw_ping, hud_draw_render_stats;

void hud_draw_race(int slot);
void hud_draw_results_stats(int slot);
