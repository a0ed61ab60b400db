// The head-up display and the results overlay.  The texts and choices they
// show come from the small functions below; the drawing only places them.
#pragma once
#include "racing/race/race.h"

struct Bike;

extern int hud_draw_fps, hud_draw_time, hud_draw_ping, hud_draw_render_stats;

void hud_draw_race(int slot);
void hud_draw_results_stats(int slot);

// The lean indicator of a bike (hud_draw_race draws it when 'Lean Indicator'
// is on).
void hud_draw_lean_indicator(Bike* b);
// A quad strip between two radii from angle a0 to a1 (radians, 0 up, positive
// clockwise), about 62 segments a full turn; RGBA colours of the inner and
// outer edge.
void hud_draw_arc(float a0, float a1, float r_inner, float r_outer, const float* inner_rgba, const float* outer_rgba);

// The textures the race HUD draws with: the start-up textures "!@tach.png",
// "!@shifter.png" and "!@pitboard.png" (from the texture cache) and the
// track's map (0: none).
struct HudTextures {
    unsigned tach, shifter, pitboard, map;
};
// Loads the three start-up textures (once, at start-up: they live for the run,
// so a missing one is not looked for again every frame).
void hud_load_textures();
HudTextures hud_textures();
// hud_draw_race with the given textures.
void hud_draw_race_with(int slot, const HudTextures* textures);

// ---- what the overlays show

// Laps an order entry with this many gates has completed: 0 on the first lap
// and on a course without timing gates.
int hud_lap_number(int gates);
// Ticks between the rider at order position i and the one it is measured
// against: the leader's lead (positive), everybody else's distance to the
// rider ahead (negative); 0 with fewer than two riders or no common tick.
int hud_gap_ticks(const RaceOrderEntry* order, int count, int i);
// The rider numbers of those about to lap the bike in slot, " 12  7 ", cut to
// size - 1 characters ("" when nobody is close).
void hud_lapper_line(int slot, char* out, int size);
// The race length under the track name: "%d laps", "%d minutes" or
// "%d minutes + %d laps".
void hud_race_length_text(int time_limit, int laps, char* out, int size);
// The shifter atlas cell (3 x 3) of a gear index.
void hud_gear_cell(int gear, int* column, int* row);
// The frame rate of the slowest frame, trunc(1 / frame_time_max); 0 while no
// frame has been timed.
int hud_fps(double frame_time_max);

// The pit board's texts for the bike in slot (empty strings: not shown).
struct HudPitBoard {
    char number[16];
    char place[32];  // "L%d P%d", or "P%d" in a time trial
    char gap[32];
    char last[48];
    char best[48];
};
void hud_pit_board(int slot, HudPitBoard* out);

// The results table: one row per finished rider of the order shown, the
// total race time and the cut-track penalties once the results are official.
struct HudResultsRow {
    int slot;
    float rgba[4];
    int band;  // a light band behind the row
    char number[16], lap[16], gap[24], best[32], best_lap[16];
};
struct HudResults {
    int shown;  // the leader has finished: the table is drawn
    int official;
    int row_count;
    HudResultsRow rows[RACE_SLOTS];
    char total[64];  // "" unless official
    int penalty_count;
    char penalties[RACE_SLOTS][128];
};
void hud_results_table(int viewed_slot, HudResults* out);

// The lines beside the results table: the switched-on statistics lines (the
// render-statistics maxima rise to the counters here) and then the message
// log's on-screen lines, oldest first.
enum { HUD_LINES_MAX = 24, HUD_LINE_WIDTH = 128 };
struct HudLines {
    int count;
    char text[HUD_LINES_MAX][HUD_LINE_WIDTH];
};
void hud_stats_lines(int fps, HudLines* out);
// Starts the render-statistics maxima over from 0.
void hud_reset_render_maxima();
