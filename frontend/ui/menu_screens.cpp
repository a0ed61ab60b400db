// The menu screens: each one a fixed arrangement of setting records drawn
// with the widgets, in selection order, plus its own texts and tables.
#include "frontend/ui/menu_screens.h"

#include <GL/gl.h>

#include <cstdio>
#include <vector>

#include "base/gl/draw2d.h"
#include "base/gl/font.h"
#include "base/util/console.h"
#include "base/util/util.h"
#include "frontend/bindings.h"
#include "frontend/game.h"
#include "frontend/net/net.h"
#include "frontend/ui/console_screen.h"
#include "frontend/ui/menu.h"
#include "frontend/ui/settings_items.h"
#include "racing/bike/bike_controls.h"
#include "racing/race/series.h"

// Guards of the standings helpers against a malformed series.
namespace {

// The size of the field with the player, who has the last index. The series' own count is held to
// 0..SERIES_RIDERS_MAX - 1 first, so the result is at least 1 and fits the rows array of
// draw_standings.
int riders_of(const SeriesDef* s)
{
    int n = s->rider_count;
    if (n < 0) n = 0;
    if (n > SERIES_RIDERS_MAX - 1) n = SERIES_RIDERS_MAX - 1;
    return n + 1;
}

// How many events can be read as finished: at most event_count, and 0 for a negative count or a
// series without events. Loops up to this value may index events.
int done_of(const SeriesDef* s)
{
    int d = s->events_done < s->event_count ? s->events_done : s->event_count;
    return d > 0 && s->events ? d : 0;
}

// Lets a stored standing index round_points: a negative place becomes 0, one beyond the table its
// last entry.
int position(int p)
{
    if (p < 0) return 0;
    return p < SERIES_RIDERS_MAX ? p : SERIES_RIDERS_MAX - 1;
}

// The higher total comes first, and equal totals go to the better place in the last scoring event:
// 47 points with last 0 stand before 47 with last 1. Comparing instead of subtracting keeps
// extreme totals from overflowing.
int standings_order(const void* a, const void* b)
{
    const StandingsRow* x = (const StandingsRow*)a;
    const StandingsRow* y = (const StandingsRow*)b;
    if (x->total != y->total) return x->total > y->total ? -1 : 1;
    return (x->last > y->last) - (x->last < y->last);
}

}  // namespace

namespace {

// The steps below follow from it: ROW comes to 1.375 and LIST_STEP to 1.25, so 20 list rows take
// 25 units.
const float M = 0.125f;             // ui_margin
const float ROW = 3 * M + 1;        // the row step
const float GAP = 0.5f;             // what a group gap adds to the row step
const float LIST_STEP = 2 * M + 1;  // rows of the paged lists
// INDENT + FULL and RIGHT + HALF both come to about 42.327, so full rows and right-hand half rows
// end on the same edge.
const float FULL = 41.99667f;       // a full row
const float HALF = 20.333334f;      // a half row
const float RIGHT = 21.993334f;     // where the right half starts
const float INDENT = 0.33f;         // full rows start here
const float BUTTON = 15;            // ui_title_width

// The pen of the current menu area and where it stands from the area's origin.
struct Layout {
    UiVec2 pen, ppu;
    // The pen's position in area units, kept because ui_pen_move takes offsets. Moving the pen
    // past to() would put them out of step and shift whatever is drawn next.
    float x, y;
    void begin(float h, float bx, float by)
    {
        ui_begin_menu(h, bx, by, &pen, &ppu);
        x = y = 0;
    }
    // Takes a place in the area, not a distance: from (0, -2), to(15.5, -3.375) moves the pen by
    // 15.5 and -1.375.
    void to(float nx, float ny)
    {
        ui_pen_move(&pen, &ppu, nx - x, ny - y);
        x = nx;
        y = ny;
    }
    // y falls towards the bottom of the screen, so down subtracts.
    void down(float dy) { to(x, y - dy); }
};

// One pen serves all the screens, as they are drawn one at a time; begin sets its place back to 0,
// 0.
Layout L;

// The item number has to be the position that build_tables in menu.cpp gave the item. Otherwise
// the highlight would sit on one item while the keys act on another.
int sel(int item) { return menu_selection == item; }

void begin_screen()
{
    menu_draw_backdrop();
    L.begin(32, 0, -(M + 1));
}

// Drawn at the area's origin. A null text, as from a series without a name, gives an empty box.
void title(const char* text)
{
    L.to(0, 0);
    ui_label_box(text ? text : "", ui_label_text, ui_label_box_colour, ui_title_width, 0);
}

void button(ButtonItem* b, int item, float w = BUTTON) { ui_draw_button(b, sel(item), &L.pen, &L.ppu, w, 0); }

// Same size as a default button, but with the action colours, which change with the selection.
void action(ButtonItem* b, int item)
{
    int s = sel(item);
    ui_draw_box_item(b, &L.pen, &L.ppu, BUTTON, 0, s ? ui_action_selected_text : ui_action_text,
                     s ? ui_action_selected_box : ui_action_box);
}

void choice(ChoiceItem* c, int item, float w, float split) { ui_draw_choice(c, sel(item), &L.pen, &L.ppu, w, 0, split); }
void slider(NumberItem* n, int item, float w, float split) { ui_draw_slider(n, sel(item), &L.pen, &L.ppu, w, 0, split); }

// A text centred over x0..x1 at the pen, dy lower or higher in the current units.
void text_centred(float dy, float x0, float x1, UiColor c, const char* text, int shadow)
{
    // The push and pop take the shift back, so the position that L records stays true.
    glPushMatrix();
    glTranslatef(0, dy, 0);
    if (shadow)
        font_draw_centered_shadowed(c.r, c.g, c.b, c.a, x0, x1, text);
    else
        font_draw_centered(c.r, c.g, c.b, c.a, x0, x1, text);
    glPopMatrix();
}

const UiColor white = {1, 1, 1, 1};

// ---------------------------------------------------------------- screens

void draw_main_menu()
{
    menu_draw_backdrop();
    L.begin(32, 0, -4.5f);
    // The loop index is the item number, so the order must be that of screen 0 in build_tables.
    ButtonItem* items[] = {&button_new_race,  &button_playback_race, &button_points_series,
                           &button_time_trial, &button_multiplayer,  &button_bike_setup,
                           &button_graphics_sound_setup, &button_customize_controls, &button_quit};
    for (int i = 0; i < 9; i++) {
        L.to(0, -ROW * i);
        button(items[i], i);
    }
    ui_end();

    // The notice fades out over the tenth second of the run.
    double alpha = 10 - game_clock;
    if (!(alpha > 0)) return;  // also NaN
    // Full strength up to 9 seconds, 0.6 at 9.4, gone from 10 on.
    if (alpha > 1) alpha = 1;
    ui_begin_hud(40);
    glTranslatef(0, -37, 0);
    UiColor c = {1, 1, 1, (float)alpha};
    // 40 * 4 / 3, the width that goes with the 40 units of height.
    const float w = 53.333332f;
    text_centred(0, 0, w, c, "Although this software depicts real objects and places, it is not", 1);
    text_centred(-1, 0, w, c, "endorsed by or affiliated with any of the subjects depicted.", 1);
    ui_end();
}

void draw_new_race()
{
    begin_screen();
    title("New Race");
    L.to(0, -2);
    button(&button_back_main_new_race, 0);
    L.down(ROW);
    action(&button_start, 1);
    // What is left of 42.667 (32 * 4 / 3) after the button column of 15 and a gap of 0.5, about
    // 27.167. The settings therefore start at 15.5.
    const float w = 42.666668f - 15 - 0.5f;
    ChoiceItem* choices[] = {&setting_track, &setting_record_demo, &setting_robot_skill};
    for (int i = 0; i < 3; i++) {
        L.to(15.5f, -2 - ROW * i);
        choice(choices[i], 2 + i, w, 0.375f);
    }
    L.to(15.5f, -2 - ROW * 3);
    slider(&setting_minutes, 5, w, 0.375f);
    L.to(15.5f, -2 - ROW * 4);
    slider(&setting_laps, 6, w, 0.375f);
    ui_end();

    // The gates get an area of their own with finer units, 42 instead of 32. Their 20 rows take
    // 27.5 units, which makes the offset 27.5 - 42 + 1 = -13.5.
    L.begin(42, 4.6666665f, 20 * ROW - 42 + 1);
    for (int g = 0; g < GATE_COUNT; g++) {
        // Two columns of 20: gate 23 stands at x 28 in row 3, y -4.125, and is item 30.
        L.to(g < 20 ? 0 : 28, -ROW * (g % 20));
        choice(&setting_gates[g], 7 + g, 18.666666f, 0.33f);
    }
    ui_end();
}

// 20 page rows from the pen's row down (the first one list step below),
// the rows without text cleared; leaves the pen on the last row.
void page_rows(ButtonItem* rows, int first_item, int as_list)
{
    for (int i = 0; i < MENU_PAGE_ROWS; i++) {
        L.down(LIST_STEP);
        if (!rows[i].label) {
            // An empty row must lose the rectangle it had on an earlier page, or the mouse could
            // still select it through the hit list.
            ui_rect_clear(&rows[i].rect);
            continue;
        }
        // List rows also get their row number; the series list uses plain full-width buttons
        // instead.
        if (as_list)
            ui_draw_list_row(&rows[i], sel(first_item + i), &L.pen, &L.ppu, FULL, 0, i);
        else
            button(&rows[i], first_item + i, FULL);
    }
}

void draw_chooser()
{
    begin_screen();
    title(chooser_title);
    L.to(0, -2);
    button(&button_cancel, 0);
    L.to(INDENT, -4);
    button(&button_prev_page_chooser, 1, FULL);
    page_rows(chooser_rows, 2, 1);
    // page_rows steps over empty rows too, so the next-page button keeps its place on a short
    // page.
    L.down(ROW);
    button(&button_next_page_chooser, 22, FULL);
    ui_end();
}

void draw_playback()
{
    begin_screen();
    title("Playback Race");
    L.to(0, -2);
    button(&button_back_main_playback, 0);
    L.to(RIGHT, -2);
    // Stands on the line of the back button but comes before the page button in the selection
    // order, hence item 1.
    choice(&setting_playback_mode, 1, HALF, 0.5f);
    L.to(INDENT, -4);
    button(&button_prev_page_playback, 2, FULL);
    // The rows start at item 3, one later than in the chooser, because of the mode choice.
    page_rows(demo_rows, 3, 1);
    L.down(ROW);
    button(&button_next_page_playback, 23, FULL);
    ui_end();
}

void draw_series_list()
{
    begin_screen();
    title("Points Series");
    L.to(0, -2);
    button(&button_back_main_series, 0);
    L.to(INDENT, -4);
    // On the first page the button is left out and its rectangle cleared, so the mouse skips it
    // just as selectable makes the keys do.
    if (series_page > 0)
        button(&button_prev_page_series, 1, FULL);
    else
        ui_rect_clear(&button_prev_page_series.rect);
    // Copied on each draw, because series_rows can be filled without menu_fill_series_rows, which
    // is what sets the labels otherwise.
    for (int i = 0; i < MENU_PAGE_ROWS; i++) series_row_items[i].label = series_rows[i];
    page_rows(series_row_items, 2, 0);
    L.down(ROW);
    // Agrees with menu_last_page: 41 series give 40 / 20 = 2, and an empty list gives -1 / 20 = 0,
    // so no button shows.
    if ((series_count - 1) / 20 != series_page)
        button(&button_next_page_series, 22, FULL);
    else
        ui_rect_clear(&button_next_page_series.rect);
    ui_end();
}

// The standings table at the current origin, one unit per line.
void draw_standings(const SeriesDef* s)
{
    // Kept between frames and refilled on each call; the size covers the largest field that
    // riders_of can return.
    static StandingsRow rows[SERIES_RIDERS_MAX];
    int n = menu_standings_rows(s, rows);
    static std::vector<int> closing;
    // menu_standings_rounds writes at most one entry per event, so this is room enough. The
    // minimum of 1 keeps data() usable for a series without events.
    closing.resize(s->event_count > 0 ? (size_t)s->event_count : 1);
    int rounds = menu_standings_rounds(s, closing.data());
    const UiColor player = {0.75f, 0.75f, 1, 1};
    char text[128];
    glPushMatrix();
    // The rounds are split into blocks of 8 with the whole field listed under each: 11 rounds give
    // a block of 8 and one of 3. Number, total and 8 rounds take 6 + 8 * 6 = 54 of the bar's 57
    // units. Without rounds nothing is drawn.
    for (int b = 0; b < rounds; b += 8) {
        int in_block = rounds - b < 8 ? rounds - b : 8;
        ui_fill_rect(0, 0, 0, 0.5f, 0, 1, 57, 0);
        text_centred(0, 0, 3, white, "No.", 0);
        text_centred(0, 3, 6, white, "Total", 0);
        for (int k = 0; k < in_block; k++) {
            snprintf(text, sizeof text, "Rd %d", b + k + 1);
            text_centred(0, 6 + 6 * k, 12 + 6 * k, white, text, 0);
        }
        for (int i = 0; i < n; i++) {
            // These shifts add up down the table and across the blocks; the pop at the end takes
            // them all back.
            glTranslatef(0, -1, 0);
            if (i % 2 == 1) ui_fill_rect(1, 1, 1, 0.25f, 0, 1, 57, 0);
            // The rows are sorted, so the rider comes from the row and not from i. The last index
            // is the player, whose number is in the settings and not in s->numbers.
            int r = rows[i].rider;
            if (r == riders_of(s) - 1) {
                text_centred(0, 0, 3, player, setting_number.text, 0);
            } else {
                snprintf(text, sizeof text, "%d", s->numbers[r]);
                text_centred(0, 0, 3, white, text, 0);
            }
            for (int k = 0; k < in_block; k++) {
                // b + k counts rounds over the whole series, so the second block begins with round
                // index 8, headed "Rd 9".
                menu_standings_cell(s, r, b + k, text, sizeof text);
                text_centred(0, 6 + 6 * k, 12 + 6 * k, white, text, 0);
            }
            snprintf(text, sizeof text, "%d", rows[i].total);
            text_centred(0, 3, 6, white, text, 0);
        }
        glTranslatef(0, -1.5f, 0);
    }
    glPopMatrix();
}

void draw_series_event()
{
    // Null when nothing valid is chosen. The title is then empty and the table left out, but the
    // buttons are still drawn, so the way back stays open.
    const SeriesDef* s = series_list && series_chosen >= 0 && series_chosen < series_count
                             ? &series_list[series_chosen]
                             : nullptr;
    begin_screen();
    title(s ? s->name : "");
    L.to(0, -2);
    button(&button_back_series_list, 0);
    L.down(ROW);
    action(&button_enter_next_event, 1);
    L.down(ROW);
    button(&button_practice_next_event, 2);
    L.down(ROW);
    button(&button_reset_points, 3);
    L.to(2.333334f, L.y - 2);
    ui_fill_rect(0, 0, 0, 0.5f, 0, 1, 38, 0);
    if (s) {
        char text[1024];
        // Names are cut at 900 characters so that they fit into the 1024 bytes with the words
        // around them. Once no event is left, the line names the series instead.
        if (s->events_done >= 0 && s->events_done < s->event_count)
            snprintf(text, sizeof text, "Next Event: %.900s", s->events[s->events_done].name ? s->events[s->events_done].name : "");
        else
            snprintf(text, sizeof text, "%.900s Final Standings", s->name ? s->name : "");
        text_centred(0, 0, 38, white, text, 0);
        glPushMatrix();
        glTranslatef(0, -1, 0);
        // At two thirds the table's 57 units come to 38, the width of the bar above it.
        glScalef(2.0f / 3, 2.0f / 3, 1);
        draw_standings(s);
        glPopMatrix();
    }
    ui_end();
}

void draw_time_trial()
{
    begin_screen();
    title("Time Trial");
    L.to(0, -2);
    button(&button_back_main_time_trial, 0);
    L.down(ROW);
    // The record that New Race draws too, as item 1 on both screens; handle_screen_key tells the
    // two apart by screen number.
    action(&button_start, 1);
    L.to(INDENT, L.y - ROW - 1);
    choice(&setting_track, 2, FULL, 0.4f);
    L.down(ROW);
    slider(&setting_ghost_fade_distance, 3, FULL, 0.4f);
    L.down(ROW);
    choice(&setting_backing_up_aborts, 4, FULL, 0.4f);
    ui_end();
}

void draw_bike_setup()
{
    begin_screen();
    title("Bike Setup");
    L.to(0, -2);
    button(&button_back_main_bike_setup, 0);
    L.down(ROW);
    button(&button_suspension_gearing, 1);
    L.down(ROW);
    button(&button_advanced_stability, 2);

    L.to(RIGHT, -2 - ROW - 0.5f);
    choice(&setting_bike, 3, HALF, 0.33f);
    L.down(ROW);
    ui_draw_text_field(&setting_name, sel(4), &L.pen, &L.ppu, HALF, 0, 0.33f);
    L.down(ROW);
    ui_draw_text_field(&setting_number, sel(5), &L.pen, &L.ppu, HALF, 0, 0.33f);

    L.to(INDENT, L.y - ROW - GAP);
    ChoiceItem* looks[] = {&setting_riding_gear, &setting_helmet, &setting_bike_graphics, &setting_wheel_graphics};
    for (int i = 0; i < 4; i++) {
        if (i) L.down(ROW);
        choice(looks[i], 6 + i, FULL, 0.33f);
    }
    // A wider step parts the groups without using up an item number, so the sliders carry on at 10
    // after the looks at 6 to 9.
    L.down(ROW + GAP);
    NumberItem* aids[] = {&setting_stability, &setting_auto_clutch_rpms, &setting_braking_torque_front,
                          &setting_braking_torque_rear, &setting_max_dab_speed};
    for (int i = 0; i < 5; i++) {
        if (i) L.down(ROW);
        slider(aids[i], 10 + i, FULL, 0.5f);
    }
    L.down(ROW + GAP);
    // Both columns of choices start from this line. Drawing the left one moves the pen down, so
    // the right one cannot go by L.y.
    float top = L.y;
    ChoiceItem* left[] = {&setting_arcade_physics, &setting_front_brake, &setting_rear_brake, &setting_stop_wheelies,
                          &setting_automatic_shifting};
    for (int i = 0; i < 5; i++) {
        L.to(INDENT, top - ROW * i);
        choice(left[i], 15 + i, HALF, 0.67f);
    }
    ChoiceItem* right[] = {&setting_dab_when_stopped, &setting_sticky_dab, &setting_reversed_steering,
                           &setting_lean_indicator};
    // Items 20 to 23 follow the left column's 15 to 19, so Down walks the whole left column before
    // it enters the right one.
    for (int i = 0; i < 4; i++) {
        L.to(RIGHT, top - ROW * i);
        choice(right[i], 20 + i, HALF, 0.67f);
    }
    ui_end();
}

// Looks the bike up by the text of its choice. Null for a missing list, an index out of range or
// an empty entry; draw_suspension then shows the sliders without values.
const BikeDef* selected_bike_def()
{
    int i = setting_bike.index;
    if (!setting_bike.choices || i < 0 || i >= setting_bike.count || !setting_bike.choices[i]) return nullptr;
    return bike_def_find(setting_bike.choices[i]);
}

// The physical value behind a suspension or gearing slider ("" for none).
void suspension_value(const BikeDef* def, const NumberItem* n, char* out, int size)
{
    // The bike_def functions get the slider as a fraction, 50 as 0.5. The sprockets add the raw
    // value to the bike's own tooth count instead: 13 teeth and a slider of 1 show 14.00 teeth.
    float s = (float)(n->value * 0.01);
    // Stays empty for a slider without a branch below, such as the damping ones, and
    // draw_suspension then draws no text.
    out[0] = 0;
    if (n == &setting_fork_spring_rate)
        snprintf(out, size, "%.3f kg/mm", bike_def_fork_spring_rate(def, s));
    else if (n == &setting_fork_preload)
        snprintf(out, size, "%.2f mm", bike_def_fork_preload(def, s));
    else if (n == &setting_fork_oil_level)
        snprintf(out, size, "%.2f mm", bike_def_fork_oil_level(def, s));
    else if (n == &setting_shock_spring_rate)
        snprintf(out, size, "%.2f kg/mm", bike_def_shock_spring_rate(def, s));
    else if (n == &setting_shock_preload)
        snprintf(out, size, "%.2f mm", bike_def_shock_preload(def, s));
    else if (n == &setting_countershaft_sprocket)
        snprintf(out, size, "%.2f teeth", bike_def_countershaft_teeth(def) + n->value);
    else if (n == &setting_rear_sprocket)
        snprintf(out, size, "%.2f teeth", bike_def_rear_sprocket_teeth(def) + n->value);
}

void draw_suspension()
{
    begin_screen();
    title("Suspension and Gearing");
    L.to(0, -2);
    button(&button_back_bike_setup_suspension, 0);
    // Null entries are group gaps.
    NumberItem* items[] = {&setting_fork_compression_damping, &setting_fork_rebound_damping, &setting_fork_spring_rate,
                           &setting_fork_preload, &setting_fork_oil_level, nullptr,
                           &setting_shock_compression_damping, &setting_shock_rebound_damping,
                           &setting_shock_spring_rate, &setting_shock_preload, nullptr,
                           &setting_countershaft_sprocket, &setting_rear_sprocket, nullptr,
                           &setting_rider_vertical_spring, &setting_rider_vertical_damping, nullptr,
                           &setting_rider_forward_spring, &setting_rider_forward_damping, nullptr,
                           &setting_rider_mass_distribution};
    const BikeDef* def = selected_bike_def();
    const UiColor grey = {0.5f, 0.5f, 0.5f, 0.7f};
    L.to(INDENT, L.y - 1.5f);
    int item = 1;
    // A gap moves the pen but takes no item number, so items are counted apart from the array:
    // setting_shock_compression_damping is the seventh entry but item 6.
    for (NumberItem* n : items) {
        if (!n) {
            L.down(GAP);
            continue;
        }
        L.down(ROW);
        slider(n, item++, FULL, 0.5f);
        // suspension_value needs a bike, so without one the sliders are drawn alone.
        if (!def) continue;
        char text[64];
        suspension_value(def, n, text, sizeof text);
        // Centred over the right half of the row, the part behind the slider's split of 0.5.
        if (text[0]) text_centred(0, FULL / 2, FULL, grey, text, 0);
    }
    ui_end();
}

void draw_stability()
{
    begin_screen();
    title("Advanced Stability Setup");
    L.to(0, -2);
    button(&button_back_bike_setup_stability, 0);
    NumberItem* items[] = {&setting_leveling,           &setting_roll_damping,          &setting_roll_limit_angle,
                           &setting_roll_limit_factor,  &setting_steering_damping,      &setting_steering_strength,
                           &setting_max_steering_force, &setting_direct_steering,       &setting_slow_damping_speed,
                           &setting_slow_damping_factor, &setting_landing_damping_falloff,
                           &setting_landing_damping_factor};
    L.to(INDENT, L.y - 1.5f);
    // Twelve sliders as items 1 to 12, in the order of screen 9's table; item 0 is the back
    // button.
    for (int i = 0; i < 12; i++) {
        L.down(ROW);
        slider(items[i], 1 + i, FULL, 0.5f);
    }
    ui_end();
}

void draw_controls()
{
    begin_screen();
    title("Customize Controls");
    L.to(0, -2);
    button(&button_back_main_controls, 0);
    // Must keep the order of screen 10's table, or Enter would capture an input for another
    // binding than the highlighted one.
    KeyBindingItem* items[] = {&binding_throttle,     &binding_front_brake,  &binding_rear_brake, &binding_left,
                               &binding_right,        &binding_clutch,       &binding_upshift,    &binding_downshift,
                               &binding_sit_dab,      &binding_back_up,      &binding_lean_forward,
                               &binding_lean_backward, &binding_pause,       &binding_step,       &binding_rewind,
                               &binding_skip,         &binding_previous_bike, &binding_next_bike, &binding_chat,
                               &binding_screenshot};
    L.to(INDENT, L.y - 0.5f);
    for (int i = 0; i < 20; i++) {
        L.down(ROW);
        ui_draw_binding(items[i], sel(1 + i), &L.pen, &L.ppu, FULL, 0, 0.25f);
    }
    ui_end();
}

// A choice with the driver's support for its feature in a box to its right.
void choice_with_status(ChoiceItem* c, int item, int supported)
{
    // 31.67 * 0.66303545 is about 20.998, half of FULL, so the split lines up with that of the
    // full-width rows around it.
    const float w = 31.67f;
    choice(c, item, w, 0.66303545f);
    glPushMatrix();
    glTranslatef(w + 3 * M, 0, 0);
    // The box starts at 31.67 + 0.375 = 32.045 and is about 9.952 wide, so it ends at 41.997,
    // where the full rows end.
    const float bw = 10.996668f - 3 * M - 0.67f;
    if (supported)
        ui_label_box("Detected", UiColor{0.9f, 0.9f, 0.9f, 1}, UiColor{0, 1, 0, 0.5f}, bw, 0.5f);
    else
        ui_label_box("Not Detected", UiColor{0, 0, 0, 1}, UiColor{1, 0, 0, 0.5f}, bw, 0.5f);
    glPopMatrix();
}

// The current context's own texts: gl_caps keeps the pointers of the context
// it probed, which die with that context.
const char* gl_text(GLenum name)
{
    // glGetString returns null on an error, so the font code gets a printable text instead.
    const char* t = (const char*)glGetString(name);
    return t ? t : "NULL";
}

void draw_graphics()
{
    begin_screen();
    title("Graphics/Sound Setup");
    L.to(0, -2);
    button(&button_back_main_graphics, 0);
    // The two right-hand rows lie around the back button's line at -2: the video mode at -1.125
    // and the switch button one ROW lower at -2.5.
    L.to(RIGHT, -2 + ROW - 0.5f);
    choice(&setting_video_mode, 1, HALF, 0.5f);
    L.down(ROW);
    ui_draw_button(&button_switch_mode_now, sel(2), &L.pen, &L.ppu, HALF, 0);
    L.to(INDENT, L.y - ROW - GAP);
    slider(&setting_ground_geometric_detail, 3, FULL, 0.5f);
    L.down(ROW);
    slider(&setting_ground_texture_levels, 4, FULL, 0.5f);
    L.down(ROW);
    choice(&setting_ground_texture_resolution, 5, FULL, 0.5f);
    L.down(ROW);
    choice(&setting_enable_ground_mipmaps, 6, FULL, 0.5f);
    L.down(ROW);
    choice_with_status(&setting_use_framebuffer_objects, 7, game_fbo_supported);
    L.down(ROW);
    choice_with_status(&setting_use_shader_programs, 8, game_shaders_supported);
    NumberItem* detail[] = {&setting_model_geometric_detail, &setting_model_texture_detail, &setting_roost_density};
    for (int i = 0; i < 3; i++) {
        L.down(ROW);
        slider(detail[i], 9 + i, FULL, 0.5f);
    }
    ChoiceItem* view[] = {&setting_enable_lens_flares, &setting_hide_rider, &setting_rigid_camera};
    for (int i = 0; i < 3; i++) {
        L.down(ROW);
        choice(view[i], 12 + i, FULL, 0.5f);
    }
    NumberItem* more[] = {&setting_field_of_view, &setting_first_person_height, &setting_first_person_angle,
                          &setting_volume};
    for (int i = 0; i < 4; i++) {
        L.down(ROW);
        slider(more[i], 15 + i, FULL, 0.5f);
    }
    // From the indent of 0.33 this moves the pen to 21.333, the middle of an area 42.667 units
    // wide; the texts then reach 12.5 units to each side.
    L.to(L.x + 21.003334f, L.y - 1.5f);
    text_centred(0, -12.5f, 12.5f, UiColor{1, 0, 0, 1}, "Some settings will not take effect until next restart", 0);
    glPushMatrix();
    glTranslatef(0, -1, 0);
    glScalef(0.75f, 0.75f, 1);
    const char* lines[] = {"Driver info:", gl_text(GL_VENDOR), gl_text(GL_RENDERER),
                           gl_text(GL_VERSION)};
    // Dividing by the scale of 0.75 keeps the span at 25 unscaled units, the same as for the
    // notice above.
    for (int i = 0; i < 4; i++) text_centred(-(float)i, -12.5f / 0.75f, 12.5f / 0.75f, white, lines[i], 0);
    glPopMatrix();
    ui_end();
}

void draw_multiplayer()
{
    begin_screen();
    title("Multiplayer");
    L.to(0, -2);
    button(&button_back_main_multiplayer, 0);
    L.down(ROW);
    // The same record shows "Disconnect" while a socket is open.
    ButtonItem connect = button_connect;
    // Only the copy is relabelled, so the record keeps its own label for when the socket is
    // closed.
    if (net_socket != -1) connect.label = "Disconnect";
    button(&connect, 1);
    // The rectangle was stored in the copy, while the hit list points to the one in
    // button_connect. Without copying it back the mouse would test an outdated place.
    button_connect.rect = connect.rect;
    L.down(ROW);
    button(&button_request_restart, 2);
    L.to(5.3333335f, L.y - ROW - 1.5f);
    ui_draw_text_field(&setting_server, sel(3), &L.pen, &L.ppu, 32, 0, 0.1875f);

    if (net_socket != -1 && net_state == NET_RACING) {
        L.to(L.x - 4, L.y - ROW - 1);
        ui_fill_rect(0, 0, 0, 0.25f, 0.5f, 1, 39.5f, 0);
        text_centred(0, 0.5f, 4, white, "Slot", 1);
        text_centred(0, 4, 8, white, "Ping", 1);
        text_centred(0, 8, 12, white, "No.", 1);
        text_centred(0, 12, 20, white, "Bike", 1);
        text_centred(0, 20, 39.5f, white, "Name", 1);
        glPushMatrix();
        int line = 0;
        char text[64];
        for (int slot = 0; slot < RACE_SLOTS; slot++) {
            int code = net_roster.code[slot];
            // Slots with another code take no line. The stripes therefore go by line, which counts
            // the rows drawn, and not by slot.
            if (code != 1 && code != 5) continue;
            glTranslatef(0, -1, 0);
            if (line++ % 2 == 1) ui_fill_rect(1, 1, 1, 0.25f, 0.5f, 1, 39.5f, 0);
            const NetRiderInfo& info = net_rider_info[slot];
            snprintf(text, sizeof text, "%d", slot);
            text_centred(0, 0.5f, 4, white, text, 1);
            // Turns ticks into milliseconds: if dt were 0.125, a ping of 2 would show as 250. The
            // limits below keep the cast within int.
            double ms = net_ping[slot] * dt * 1000;
            if (ms > 1e9) ms = 1e9;
            if (ms < -1e9) ms = -1e9;
            snprintf(text, sizeof text, "%d", (int)ms);
            text_centred(0, 4, 8, white, text, 1);
            // Cut to three characters, to suit the column of 4 units.
            snprintf(text, sizeof text, "%.3s", info.number);
            text_centred(0, 8, 12, white, text, 1);
            text_centred(0, 12, 20, white, info.bike ? info.bike : "", 1);
            glPushMatrix();
            glTranslatef(20, 0, 0);
            font_draw_shadowed_white(info.name ? info.name : "");
            glPopMatrix();
        }
        glPopMatrix();
    }
    ui_end();
}

void draw_quit()
{
    menu_draw_backdrop();
    // 16.667 is half of 25 * 4 / 3, so texts centred on x 0 stand in the middle of the screen.
    L.begin(25, 16.666666f, -10);
    text_centred(0, -12.5f, 12.5f, white, "Skidmoor", 1);
    text_centred(-4, -12.5f, 12.5f, white, "Press any key to exit or ESC to keep playing", 1);
    ui_end();
}

}  // namespace

void menu_draw_screen()
{
    // The console draws itself, outside the font batch below.
    if (menu_screen == 15) {
        console_draw();
        return;
    }
    void (*draw)() = nullptr;
    switch (menu_screen) {
    case 0: draw = draw_main_menu; break;
    case 1: draw = draw_new_race; break;
    case 2: draw = draw_chooser; break;
    case 3: draw = draw_playback; break;
    case 4: draw = draw_series_list; break;
    case 5: draw = draw_series_event; break;
    case 6: draw = draw_time_trial; break;
    case 7: draw = draw_bike_setup; break;
    case 8: draw = draw_suspension; break;
    case 9: draw = draw_stability; break;
    case 10: draw = draw_controls; break;
    case 11: draw = draw_graphics; break;
    case 12: draw = draw_multiplayer; break;
    case 17: draw = draw_quit; break;
    // Covers the closed menu's -1 and ids without a drawing function. Returning before the batch
    // opens keeps begin and end paired.
    default: return;
    }
    // Every text of the screen goes out in one draw, over its boxes.
    font_batch_begin();
    draw();
    font_batch_end();
}


// Fills one row per rider, sorts the rows best first and returns their number, 0 for a null
// series. out needs room for SERIES_RIDERS_MAX rows. Each row keeps its rider index, since sorting
// breaks the link between place and rider.
int menu_standings_rows(const SeriesDef* s, StandingsRow* out)
{
    if (!s) return 0;
    int riders = riders_of(s), done = done_of(s);
    for (int r = 0; r < riders; r++) {
        long long total = 0;
        int last = 0;
        for (int e = 0; e < done; e++) {
            const SeriesEvent& ev = s->events[e];
            // A first points entry of 0 marks an event that closes no round and scores nothing.
            // last therefore holds the place in the latest scoring event.
            if (ev.round_points[0] == 0) continue;
            last = position(ev.standing[r]);
            // With 25, 22 and 20 points for the first places, a rider standing 0 and later 2 gets
            // 25 + 20 = 45, with last 2.
            total += ev.round_points[last];
        }
        // Summed in 64 bits and cut to the range of int, so an extreme total cannot wrap round and
        // spoil the order.
        if (total > 2147483647LL) total = 2147483647LL;
        if (total < -2147483647LL - 1) total = -2147483647LL - 1;
        out[r] = StandingsRow{r, (int)total, last};
    }
    heap_sort(out, riders, (int)sizeof(StandingsRow), standings_order);
    return riders;
}

// Collects the events that close a round, whether run yet or not, and returns how many there are.
// out needs up to event_count places.
int menu_standings_rounds(const SeriesDef* s, int* out)
{
    if (!s || !s->events) return 0;
    int n = 0;
    for (int e = 0; e < s->event_count; e++)
        if (s->events[e].round_points[0] != 0) out[n++] = e;
    return n;
}

// Writes a rider's result in one round, counted from 0. Say events 0 and 2 close nothing and 1 and
// 3 do: round 1 then covers events 2 and 3. A rider who finished them 5th and 2nd and stands 3rd,
// worth 20 points, gets "20 (5-2)".
void menu_standings_cell(const SeriesDef* s, int rider, int round, char* out, int n)
{
    if (n <= 0) return;
    // Set first, so the early returns and rounds not yet run leave a dash.
    snprintf(out, n, "-");
    if (!s || !s->events || rider < 0 || rider >= riders_of(s) || round < 0) return;
    // The round's events: after the previous closing event up to its own.
    int first = 0, close = -1, k = 0;
    for (int e = 0; e < s->event_count; e++) {
        if (s->events[e].round_points[0] == 0) continue;
        if (k == round) {
            close = e;
            break;
        }
        // This event closes an earlier round, so the wanted one cannot begin before the next
        // event.
        first = e + 1;
        k++;
    }
    if (close < 0) return;
    int done = done_of(s), count = close - first + 1;
    // close is an index and done a count, so this holds once the closing event has been run.
    if (close < done) {
        const SeriesEvent& ev = s->events[close];
        int st = position(ev.standing[rider]);
        // A round of one event shows its points and the standing counted from 1, such as "25 (1)".
        if (count == 1) {
            snprintf(out, n, "%d (%d)", ev.round_points[st], st + 1);
            return;
        }
        // The round's points and the finishing position of each of its events.
        int len = snprintf(out, n, "%d (", ev.round_points[st]);
        // snprintf returns the full length even when it had to cut the text, so len reaches n in
        // that case and the loop stops before out + len leaves the buffer. The last event closes
        // the bracket instead of adding a dash.
        for (int e = first; e <= close && len >= 0 && len < n; e++)
            len += snprintf(out + len, n - len, e < close ? "%d-" : "%d)", s->events[e].finish[rider] + 1);
    } else if (count == 2 && first < done) {
        // A round of two events with just the first one run: a 5th place there shows as "- (5-)",
        // with no points yet.
        snprintf(out, n, "- (%d-)", s->events[first].finish[rider] + 1);
    }
}
