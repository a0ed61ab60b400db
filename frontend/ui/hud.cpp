// Head-up display.  (Not built yet.)
#include "frontend/ui/hud.h"

int hud_draw_fps = 0, hud_draw_time = 0, hud_draw_ping = 1, hud_draw_render_stats = 0;

void hud_draw_race(int) {}
void hud_draw_results_stats(int) {}
