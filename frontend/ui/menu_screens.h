// Drawing the menu screens: every screen's widgets from the setting records
// in selection order, its titles and tables, recording each drawn widget's
// hit rectangle and clearing those it leaves out.  The frame loop calls it
// once per drawn frame, after the scene and the head-up display.
#pragma once

struct SeriesDef;

// Draws the screen menu_screen names (nothing for -1 or an id without a screen).
void menu_draw_screen();

// The points-series standings table: one row per series rider and one for
// the player (rider index rider_count), sorted by total points, highest
// first, equal totals by the standing in the last round, better first.
struct StandingsRow {
    int rider;  // 0..rider_count (rider_count: the player)
    int total;  // round points summed over the rounds run
    int last;   // standing in the last round run (0 best)
};
// Fills out (room for rider_count + 1 rows); returns the row count.
int menu_standings_rows(const SeriesDef* s, StandingsRow* out);
// The rounds of a series: the event index that closes each round, into
// out (room for the event count); returns the round count.
int menu_standings_rounds(const SeriesDef* s, int* out);
// The cell of a rider in a round (0-based): "%d (%d)", "%d (%d-%d)",
// "%d (%d-%d-%d)", "- (%d-)" or "-".
void menu_standings_cell(const SeriesDef* s, int rider, int round, char* out, int n);
