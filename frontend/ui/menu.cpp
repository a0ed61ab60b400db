// Menu navigation: every screen's items in selection order, the common key
// steps (up and down, then the key to the selected widget), the screen
// transitions, the list chooser and page lists, and the actions behind the
// buttons: races, playback, points-series events, the server connection.
#include "frontend/ui/menu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/util/console.h"
#include "base/util/util.h"
#include "frontend/bindings.h"
#include "frontend/game.h"
#include "frontend/net/net.h"
#include "frontend/ui/console_screen.h"
#include "frontend/ui/settings_items.h"
#include "racing/bike/bike_controls.h"
#include "racing/demo/demo.h"
#include "racing/race/race.h"
#include "racing/race/series.h"

// Turns keys and mouse moves into selections, setting changes and race or network starts. A key
// goes through menu_handle_key, which looks up the open screen's table, moves menu_selection and
// hands the key to the entry now selected; handle_screen_key then acts by screen number and
// position. The mouse goes through menu_track_mouse, which tests the rectangles listed in the same
// tables. The tables are built on first use and their order is a contract: the handlers here and
// the drawing code both address items by position.
int menu_selection = 0;
int rotate_lineup = 0;
ChoiceItem* chooser_target = nullptr;
int chooser_return_screen = 0;
int chooser_page = 0;
ButtonItem chooser_rows[MENU_PAGE_ROWS];
int demo_page = 0;
ButtonItem demo_rows[MENU_PAGE_ROWS];
int series_page = 0;
ButtonItem series_row_items[MENU_PAGE_ROWS];
int series_chosen = -1;
int server_history_cursor = -1;

namespace {

enum EntryKind { ENTRY_BUTTON, ENTRY_CHOICE, ENTRY_SLIDER, ENTRY_TEXT, ENTRY_BINDING };

// kind says which record type item points to. entry_rect and entry_key cast by it, so the two must
// match; the helpers below build matching pairs.
struct MenuEntry {
    EntryKind kind;
    void* item;
};

MenuEntry button(ButtonItem& b) { return {ENTRY_BUTTON, &b}; }
MenuEntry choice(ChoiceItem& c) { return {ENTRY_CHOICE, &c}; }
MenuEntry slider(NumberItem& n) { return {ENTRY_SLIDER, &n}; }
MenuEntry text(TextItem& t) { return {ENTRY_TEXT, &t}; }
MenuEntry binding(KeyBindingItem& k) { return {ENTRY_BINDING, &k}; }

// ENTRIES_MAX has to hold the longest screen: New Race with 40 gates takes 7 + 40 = 47 entries.
enum { SCREEN_IDS = 18, ENTRIES_MAX = 48 };

// One screen's items by position. hits lists the entries' rectangles in the same order, with one
// extra place for the closing null, so an index found by the mouse is also an index into entries.
struct ScreenTable {
    int count;
    MenuEntry entries[ENTRIES_MAX];
    const UiRect* hits[ENTRIES_MAX + 1];
};

ScreenTable screen_tables[SCREEN_IDS];
int tables_built = 0;

// The place an entry gets here is the index that selection, key handling and drawing use for it.
// The caller keeps a screen within ENTRIES_MAX entries.
void add(int screen, MenuEntry e)
{
    ScreenTable& t = screen_tables[screen];
    t.entries[t.count++] = e;
}

// A paged list gets its 20 positions whether they are filled or not, so the next-page button
// behind them keeps its index on a short page.
void add_rows(int screen, ButtonItem* rows)
{
    for (int i = 0; i < MENU_PAGE_ROWS; i++) add(screen, button(rows[i]));
}

// Returns the address of the item's own rectangle, not a copy, so the hit lists follow the
// rectangle wherever a later draw puts it.
const UiRect* entry_rect(const MenuEntry& e)
{
    switch (e.kind) {
    case ENTRY_BUTTON: return &((ButtonItem*)e.item)->rect;
    case ENTRY_CHOICE: return &((ChoiceItem*)e.item)->rect;
    case ENTRY_SLIDER: return &((NumberItem*)e.item)->rect;
    case ENTRY_TEXT: return &((TextItem*)e.item)->rect;
    case ENTRY_BINDING: return &((KeyBindingItem*)e.item)->rect;
    }
    return nullptr;
}

// Every screen's items in the order the screens draw them and the keys walk them.
void build_tables()
{
    // add counts on from t.count, so a second run would append the items again.
    if (tables_built) return;
    tables_built = 1;
    for (ButtonItem* b : {&button_new_race, &button_playback_race, &button_points_series, &button_time_trial,
                          &button_multiplayer, &button_bike_setup, &button_graphics_sound_setup,
                          &button_customize_controls, &button_quit})
        add(0, button(*b));

    // Positions: 0 back, 1 start, 2 track, 3 and 4 the other choices, 5 minutes, 6 laps, and gate
    // g at 7 + g.
    add(1, button(button_back_main_new_race));
    add(1, button(button_start));
    add(1, choice(setting_track));
    add(1, choice(setting_record_demo));
    add(1, choice(setting_robot_skill));
    add(1, slider(setting_minutes));
    add(1, slider(setting_laps));
    for (ChoiceItem& g : setting_gates) add(1, choice(g));

    // Positions: 0 cancel, 1 previous page, 2 to 21 the rows, 22 next page.
    add(2, button(button_cancel));
    add(2, button(button_prev_page_chooser));
    add_rows(2, chooser_rows);
    add(2, button(button_next_page_chooser));

    // The mode choice at 1 moves the rest one place on from the chooser's layout: rows 3 to 22,
    // next page 23.
    add(3, button(button_back_main_playback));
    add(3, choice(setting_playback_mode));
    add(3, button(button_prev_page_playback));
    add_rows(3, demo_rows);
    add(3, button(button_next_page_playback));

    add(4, button(button_back_main_series));
    add(4, button(button_prev_page_series));
    add_rows(4, series_row_items);
    add(4, button(button_next_page_series));

    for (ButtonItem* b :
         {&button_back_series_list, &button_enter_next_event, &button_practice_next_event, &button_reset_points})
        add(5, button(*b));

    // button_start and setting_track are in New Race's table too. Both tables point to the same
    // records, so a track chosen on one screen holds on the other, and the screen number decides
    // what start does.
    add(6, button(button_back_main_time_trial));
    add(6, button(button_start));
    add(6, choice(setting_track));
    add(6, slider(setting_ghost_fade_distance));
    add(6, choice(setting_backing_up_aborts));

    // bike_setup_key switches on these positions: 4 and 5 are texts, 6 to 9 open the chooser, 10
    // to 14 are sliders, 15 to 23 choices. An item added in between shifts its cases and the item
    // numbers in draw_bike_setup.
    add(7, button(button_back_main_bike_setup));
    add(7, button(button_suspension_gearing));
    add(7, button(button_advanced_stability));
    add(7, choice(setting_bike));
    add(7, text(setting_name));
    add(7, text(setting_number));
    for (ChoiceItem* c : {&setting_riding_gear, &setting_helmet, &setting_bike_graphics, &setting_wheel_graphics})
        add(7, choice(*c));
    for (NumberItem* n : {&setting_stability, &setting_auto_clutch_rpms, &setting_braking_torque_front,
                          &setting_braking_torque_rear, &setting_max_dab_speed})
        add(7, slider(*n));
    for (ChoiceItem* c : {&setting_arcade_physics, &setting_front_brake, &setting_rear_brake, &setting_stop_wheelies,
                          &setting_automatic_shifting, &setting_dab_when_stopped, &setting_sticky_dab,
                          &setting_reversed_steering, &setting_lean_indicator})
        add(7, choice(*c));

    add(8, button(button_back_bike_setup_suspension));
    for (NumberItem* n :
         {&setting_fork_compression_damping, &setting_fork_rebound_damping, &setting_fork_spring_rate,
          &setting_fork_preload, &setting_fork_oil_level, &setting_shock_compression_damping,
          &setting_shock_rebound_damping, &setting_shock_spring_rate, &setting_shock_preload,
          &setting_countershaft_sprocket, &setting_rear_sprocket, &setting_rider_vertical_spring,
          &setting_rider_vertical_damping, &setting_rider_forward_spring, &setting_rider_forward_damping,
          &setting_rider_mass_distribution})
        add(8, slider(*n));

    add(9, button(button_back_bike_setup_stability));
    for (NumberItem* n : {&setting_leveling, &setting_roll_damping, &setting_roll_limit_angle,
                          &setting_roll_limit_factor, &setting_steering_damping, &setting_steering_strength,
                          &setting_max_steering_force, &setting_direct_steering, &setting_slow_damping_speed,
                          &setting_slow_damping_factor, &setting_landing_damping_falloff,
                          &setting_landing_damping_factor})
        add(9, slider(*n));

    add(10, button(button_back_main_controls));
    for (KeyBindingItem* k :
         {&binding_throttle, &binding_front_brake, &binding_rear_brake, &binding_left, &binding_right,
          &binding_clutch, &binding_upshift, &binding_downshift, &binding_sit_dab, &binding_back_up,
          &binding_lean_forward, &binding_lean_backward, &binding_pause, &binding_step, &binding_rewind,
          &binding_skip, &binding_previous_bike, &binding_next_bike, &binding_chat, &binding_screenshot})
        add(10, binding(*k));

    add(11, button(button_back_main_graphics));
    add(11, choice(setting_video_mode));
    add(11, button(button_switch_mode_now));
    add(11, slider(setting_ground_geometric_detail));
    add(11, slider(setting_ground_texture_levels));
    add(11, choice(setting_ground_texture_resolution));
    add(11, choice(setting_enable_ground_mipmaps));
    add(11, choice(setting_use_framebuffer_objects));
    add(11, choice(setting_use_shader_programs));
    add(11, slider(setting_model_geometric_detail));
    add(11, slider(setting_model_texture_detail));
    add(11, slider(setting_roost_density));
    add(11, choice(setting_enable_lens_flares));
    add(11, choice(setting_hide_rider));
    add(11, choice(setting_rigid_camera));
    for (NumberItem* n :
         {&setting_field_of_view, &setting_first_person_height, &setting_first_person_angle, &setting_volume})
        add(11, slider(*n));

    add(12, button(button_back_main_multiplayer));
    add(12, button(button_connect));
    add(12, button(button_request_restart));
    add(12, text(setting_server));

    // Runs after the last add, when the counts are final.
    for (ScreenTable& t : screen_tables) {
        for (int i = 0; i < t.count; i++) t.hits[i] = entry_rect(t.entries[i]);
        t.hits[t.count] = nullptr;
    }
}

// Null for an id out of range, such as the -1 of a closed menu, and for a screen without items.
const ScreenTable* table_of(int screen)
{
    build_tables();
    if (screen < 0 || screen >= SCREEN_IDS || screen_tables[screen].count == 0) return nullptr;
    return &screen_tables[screen];
}

// A ui_keys entry of 0 matches nothing, not even a key code of 0.
int key_is(int key, int which) { return ui_keys[which] && key == ui_keys[which]; }

int activates(int key)
{
    return key_is(key, UI_KEY_ENTER) || key_is(key, UI_KEY_KEYPAD_ENTER) || key == 32;
}

// The selection restarts at 0 because the old index may not exist on the new screen: New Race goes
// up to 46, Multiplayer ends at 3.
void go_to(int screen)
{
    menu_screen = screen;
    menu_selection = 0;
}

// No table belongs to -1, so menu_handle_key ignores keys and menu_draw_screen draws nothing while
// it is set.
void close_menu() { menu_screen = -1; }

// Lets the page buttons pass page - 1 or page + 1 untested: with 45 entries the last page is 2, so
// 3 becomes 2 and -1 becomes 0.
int clamp_page(int page, int count)
{
    int last = menu_last_page(count);
    return page < 0 ? 0 : page > last ? last : page;
}

// The bike of the viewed slot when it is the local rider's, else null.
Bike* local_bike()
{
    if (viewed_slot < 0 || viewed_slot >= RACE_SLOTS) return nullptr;
    RiderSlot& s = rider_slots[viewed_slot];
    return s.kind == SLOT_LOCAL ? s.bike : nullptr;
}

// While another rider is viewed there is no bike to update, and a changed setting just stays in
// its record.
void apply_to_local_bike()
{
    if (Bike* b = local_bike()) bike_apply_settings(b);
}

// Whether an item of a paged screen can be selected now.
int selectable(int screen, int index)
{
    switch (screen) {
    case 2:
        if (index >= 2 && index < 2 + MENU_PAGE_ROWS) return chooser_rows[index - 2].label != nullptr;
        return 1;
    case 3:
        if (index >= 3 && index < 3 + MENU_PAGE_ROWS) return demo_rows[index - 3].label != nullptr;
        return 1;
    case 4:
        // The page buttons can be selected while there is a page to turn to; draw_series_list
        // hides them under the same conditions.
        if (index == 1) return series_page > 0;
        if (index >= 2 && index < 2 + MENU_PAGE_ROWS) return series_rows[index - 2] != nullptr;
        if (index == 2 + MENU_PAGE_ROWS) return series_page != menu_last_page(series_count);
        return 1;
    default: return 1;
    }
}

// Common step 1: up and down move the selection over the selectable items.
void move_selection(int screen, int key, int last)
{
    int step = key_is(key, UI_KEY_DOWN) ? 1 : key_is(key, UI_KEY_UP) ? -1 : 0;
    if (!step) return;
    // On a series list with one page of 3 names the rows are 2 to 4. Down from 4 passes 5 to 22,
    // runs to 23 and stays at 4; Up from 2 skips the hidden button at 1 and lands on 0.
    int s = menu_selection + step;
    while (s >= 0 && s <= last && !selectable(screen, s)) s += step;
    if (s < 0)
        s = 0;
    else if (s > last)
        s = menu_selection;  // nothing further down can be selected
    menu_selection = s;
}

// The widget keys of an entry; 1 when the key changed its value.
int entry_key(const MenuEntry& e, int key)
{
    switch (e.kind) {
    case ENTRY_CHOICE: {
        ChoiceItem* c = (ChoiceItem*)e.item;
        int before = c->index;
        ui_choice_key(c, key);
        return c->index != before;
    }
    case ENTRY_SLIDER: {
        NumberItem* n = (NumberItem*)e.item;
        double before = n->value;
        ui_slider_key(n, key);
        return n->value != before;
    }
    case ENTRY_TEXT: {
        TextItem* t = (TextItem*)e.item;
        // The key edits the text in place, so a copy is needed to tell whether it changed.
        char before[256];
        snprintf(before, sizeof before, "%s", t->text);
        ui_text_key(t, key);
        return strcmp(before, t->text) != 0;
    }
    default: return 0;
    }
}

// A choice that opens the chooser: activation (or a click on it) opens it,
// other keys step it.  1 when the chooser opened.
int choice_or_chooser(ChoiceItem* c, int key, const char* title, int page)
{
    // The result says that the chooser opened, not that a value changed: the pick is written
    // later, by screen 2 in handle_screen_key.
    if (activates(key) || (key_is(key, UI_KEY_CURSOR_LEFT) && ui_mouse_in_rect(&c->rect))) {
        menu_open_chooser(c, title, page);
        return 1;
    }
    ui_choice_key(c, key);
    return 0;
}

int track_chooser_page() { return std::max(0, (setting_track.index + 19) / 20 - 1); }

// A gate's choice index is itself the roster code, so the order of the gate choices must match the
// codes' numbering. Slots beyond the gates stay 0.
RaceRoster gate_roster()
{
    RaceRoster r{};
    for (int i = 0; i < GATE_COUNT && i < RACE_SLOTS; i++) r.code[i] = setting_gates[i].index;
    return r;
}

// After a New Race start the line-up turns: gate (i + n) mod 40 takes gate i's choice.
void rotate_gates(int n)
{
    // A C++ remainder keeps the sign, so the second step brings a negative turn into range: with
    // 40 gates -1 becomes 39, and 43 becomes 3.
    int m = ((n % GATE_COUNT) + GATE_COUNT) % GATE_COUNT;
    if (!m) return;
    // Copied first, since turning in place would overwrite choices that have not moved yet.
    int was[GATE_COUNT];
    for (int i = 0; i < GATE_COUNT; i++) was[i] = setting_gates[i].index;
    for (int i = 0; i < GATE_COUNT; i++) setting_gates[(i + m) % GATE_COUNT].index = was[i];
}

// dt is a tick's length in seconds: if it were 0.125, 2 minutes would be 120 / 0.125 = 960 ticks.
// NaN, infinite, zero, negative and too large values give 0, which keeps the cast within int.
int minutes_ticks(double minutes)
{
    double t = std::trunc(minutes * 60.0 / dt);
    return std::isfinite(t) && t > 0 && t < 2e9 ? (int)t : 0;
}

// The roster is taken as the gates stand and the gates turn after race_start, so a turn shows from
// the next start on.
void start_new_race()
{
    close_menu();
    RaceRoster roster = gate_roster();
    net_leave_server();
    race_start(&roster, 0, setting_record_demo.index, minutes_ticks(setting_minutes.value),
               (int)setting_laps.value, setting_robot_skill.index);
    rotate_gates(rotate_lineup);
}

void start_playback(int demo)
{
    if (demo < 0 || demo >= demo_count) return;
    RaceRoster roster{};
    // Two bytes more than the path: the leading '@' and the terminating null.
    size_t n = strlen(demo_list[demo].path) + 2;
    char* path = (char*)xmalloc(n);
    snprintf(path, n, "@%s", demo_list[demo].path);
    int record = 0;
    if (setting_playback_mode.index == 1) {  // "Race Against"
        // The player keeps the first gate set to ROSTER_PLAYER on New Race, or gate 0 when no gate
        // has it.
        int gate = 0;
        for (int i = 0; i < GATE_COUNT; i++)
            if (setting_gates[i].index == ROSTER_PLAYER) {
                gate = i;
                break;
            }
        roster.code[gate] = ROSTER_PLAYER;
        record = setting_record_demo.index;
        if (record && strcmp(path, "@demos/default.skdemo") == 0) {
            console_print("Can't record and play from same file - recording disabled\n");
            record = 0;
        }
    }
    close_menu();
    demo_set_playback_path(path);
    net_leave_server();
    race_start(&roster, 1, record, 0, 10, setting_robot_skill.index);
    // The path is withdrawn before it is freed, so that a pointer to the freed buffer cannot stay
    // behind. race_start has to run between setting and clearing it.
    demo_set_playback_path(nullptr);
    free(path);
}

// Races without a roster and without recording, with 0 ticks and 1000 laps.
void start_time_trial()
{
    close_menu();
    net_leave_server();
    race_start(nullptr, 0, 0, 0, 1000, setting_robot_skill.index);
}

// The description other riders see has changed (sent when online).
void rider_info_changed() { net_info_changed = 1; }

// Finds the setter by the record's address. Sticky dab, reversed steering and the lean indicator
// match no branch, so for them this does nothing. A null bike is accepted.
void apply_bike_choice(ChoiceItem* c, Bike* b)
{
    if (!b) return;
    int v = c->index;
    if (c == &setting_arcade_physics)
        bike_set_arcade_physics(b, net_no_arcade ? 0 : v);
    else if (c == &setting_front_brake)
        bike_set_front_antilock(b, v);
    else if (c == &setting_rear_brake)
        bike_set_rear_antilock(b, v);
    else if (c == &setting_stop_wheelies)
        bike_set_stop_wheelies(b, stop_wheelies_values[v >= 0 && v < 3 ? v : 0]);
    else if (c == &setting_automatic_shifting)
        bike_set_auto_shift(b, v);
    else if (c == &setting_dab_when_stopped)
        bike_set_dab_when_stopped(b, v);
}

// Acts by menu_selection and casts e.item to suit, so e must be the entry at that position;
// menu_handle_key passes exactly that one.
void bike_setup_key(const MenuEntry& e, int key)
{
    int sel = menu_selection;
    switch (sel) {
    case 0:
        if (ui_button_key((ButtonItem*)e.item, key)) go_to(0);
        return;
    case 1:
        if (ui_button_key((ButtonItem*)e.item, key)) go_to(8);
        return;
    case 2:
        if (ui_button_key((ButtonItem*)e.item, key)) go_to(9);
        return;
    case 3:
        if (entry_key(e, key)) {
            settings_rebuild_bike_graphics();
            rider_info_changed();
        }
        return;
    case 4:
    case 5:
        if (entry_key(e, key)) rider_info_changed();
        return;
    case 6:
    case 7:
    case 8:
    case 9: {
        static const char* const titles[4] = {"Choose Riding Gear", "Choose Helmet", "Choose Bike Graphics",
                                              "Choose Wheel Graphics"};
        ChoiceItem* c = (ChoiceItem*)e.item;
        int before = c->index;
        // Both opening the chooser and stepping the choice in place flag the rider info.
        if (choice_or_chooser(c, key, titles[sel - 6], 0) || c->index != before) rider_info_changed();
        return;
    }
    case 10: {
        // '*' on the stability slider is a shortcut to the screen that the button at position 2
        // opens.
        if (key == '*') {
            go_to(9);
            return;
        }
        // Works in whole steps: from 49.2 to 49.8 nothing more happens, while from 49.8 to 50.1
        // bike_setup_stability(50) runs, and the bike is updated after it.
        double before = std::floor(setting_stability.value);
        ui_slider_key(&setting_stability, key);
        double now = std::floor(setting_stability.value);
        if (now != before) {
            bike_setup_stability(now);
            apply_to_local_bike();
        }
        return;
    }
    case 11:
    case 12:
    case 13:
    case 14:
        ui_slider_key((NumberItem*)e.item, key);
        apply_to_local_bike();
        return;
    default:
        ui_choice_key((ChoiceItem*)e.item, key);
        apply_bike_choice((ChoiceItem*)e.item, local_bike());
        return;
    }
}

// Pushes a single slider to the bike; b must not be null. The roll limit angle is set in degrees
// and passed in radians, so 45 goes over as about 0.785.
void stability_setter(NumberItem* n, Bike* b)
{
    float v = (float)n->value;
    if (n == &setting_leveling) bike_set_leveling(b, v);
    else if (n == &setting_roll_damping) bike_set_roll_damping(b, v);
    else if (n == &setting_roll_limit_angle) bike_set_roll_limit_angle(b, (float)(n->value * M_PI / 180.0));
    else if (n == &setting_roll_limit_factor) bike_set_roll_limit_factor(b, v);
    else if (n == &setting_steering_damping) bike_set_steering_damping(b, v);
    else if (n == &setting_steering_strength) bike_set_steering_strength(b, v);
    else if (n == &setting_max_steering_force) bike_set_max_steering_force(b, v);
    else if (n == &setting_direct_steering) bike_set_direct_steering(b, v);
    else if (n == &setting_slow_damping_speed) bike_set_slow_damping_speed(b, v);
    else if (n == &setting_slow_damping_factor) bike_set_slow_damping_factor(b, v);
    else if (n == &setting_landing_damping_falloff) bike_set_landing_damping_falloff(b, v);
    else if (n == &setting_landing_damping_factor) bike_set_landing_damping_factor(b, v);
}

void copy_server_text(const char* s)
{
    ui_text_set(&setting_server, s);
}

// Page Up walks to older entries and Page Down back to newer ones. Whatever the key, it then goes
// on to the text field.
void server_history_key(int key)
{
    if (key_is(key, UI_KEY_PAGE_UP)) {
        int was = server_history_cursor;
        int c = server_history_cursor + 1;
        // When the field already shows the newest entry, the first Page Up goes on to entry 1,
        // since recalling entry 0 would change nothing on the screen.
        if (c == 0 && strcmp(server_history[0], setting_server.text) == 0) c = 1;
        if (c > SERVER_HISTORY_COUNT - 1) c = SERVER_HISTORY_COUNT - 1;
        // An empty entry marks the end of the history: the cursor returns to where it was and the
        // text stays.
        if (server_history[c][0])
            copy_server_text(server_history[c]);
        else
            c = was;
        server_history_cursor = c;
    } else if (key_is(key, UI_KEY_PAGE_DOWN)) {
        // Page Down on entry 0 keeps its text and only drops the cursor to -1; from entry 2 it
        // copies entry 1.
        if (server_history_cursor == 0)
            server_history_cursor = -1;
        else if (server_history_cursor > 0)
            copy_server_text(server_history[--server_history_cursor]);
    }
    // A recalled text can be shorter than the caret's old position, so the caret is brought into
    // 0..len before the text field gets the key.
    int len = (int)strlen(setting_server.text);
    if (setting_server.caret > len) setting_server.caret = len;
    if (setting_server.caret < 0) setting_server.caret = 0;
    ui_text_key(&setting_server, key);
}

// With a socket open the button disconnects, otherwise it sets the server to join. During
// NET_CONTACTING the connection is reset on the spot; in a later state only NET_LEAVING is set and
// the network code does the rest.
void connect_pressed()
{
    if (net_socket != -1) {
        if (net_state != NET_CONTACTING) {
            net_state = NET_LEAVING;
        } else {
            console_print("Disconnected\n");
            net_reset();
        }
        return;
    }
    const char* s = setting_server.text;
    // A text equal to the newest entry is not stored again. Otherwise the entries move down one
    // place and the last drops out: A, B, C becomes N, A, B. The ranges overlap, hence memmove.
    if (s[0] && strcmp(s, server_history[0]) != 0) {
        memmove(server_history[1], server_history[0], sizeof server_history[0] * (SERVER_HISTORY_COUNT - 1));
        snprintf(server_history[0], sizeof server_history[0], "%s", s);
        server_history_cursor = -1;
    }
    net_server_address = str_intern(s);
    close_menu();
}

void handle_screen_key(int screen, const MenuEntry& e, int key)
{
    // Read once, because go_to and menu_open_chooser reset menu_selection while the branches still
    // need the position that was pressed.
    int sel = menu_selection;
    ButtonItem* b = e.kind == ENTRY_BUTTON ? (ButtonItem*)e.item : nullptr;
    int pressed = b && ui_button_key(b, key);
    switch (screen) {
    case 0: {
        // Indexed by position on the main menu: Points Series at 2 leads to screen 4, Quit at 8 to
        // screen 17.
        static const int targets[9] = {1, 3, 4, 6, 12, 7, 11, 10, 17};
        if (!pressed) return;
        go_to(targets[sel]);
        // menu_handle_key drops keys while menu_changed is set. Without it a key following at once
        // would reach screen 17 and set quit_requested.
        if (sel == 8) menu_changed = 1;
        return;
    }
    case 1:
        if (sel == 0) {
            if (pressed) go_to(0);
        } else if (sel == 1) {
            if (pressed) start_new_race();
        } else if (sel == 2) {
            choice_or_chooser(&setting_track, key, "Choose Track", track_chooser_page());
        } else {
            entry_key(e, key);
        }
        return;
    case 2:
        if (!pressed) return;
        if (sel == 0) {
            go_to(chooser_return_screen);
        } else if (sel == 1 || sel == 2 + MENU_PAGE_ROWS) {
            int count = chooser_target ? chooser_target->count : 0;
            chooser_page = clamp_page(chooser_page + (sel == 1 ? -1 : 1), count);
            menu_open_chooser(chooser_target, chooser_title, chooser_page);
            // menu_open_chooser put the selection on 0; restoring it lets the same page button be
            // pressed again.
            menu_selection = sel;
        } else if (chooser_rows[sel - 2].label && chooser_target) {
            // On page 1, position 5 is row 3 and so entry 1 * 20 + 5 - 2 = 23.
            int index = chooser_page * MENU_PAGE_ROWS + sel - 2;
            if (index < chooser_target->count) chooser_target->index = index;
            go_to(chooser_return_screen);
        }
        return;
    case 3:
        if (sel == 0) {
            if (pressed) go_to(0);
        } else if (sel == 1) {
            entry_key(e, key);
        } else if (sel == 2 || sel == 3 + MENU_PAGE_ROWS) {
            if (pressed) menu_fill_demo_rows(demo_page + (sel == 2 ? -1 : 1));
        } else if (pressed && demo_rows[sel - 3].label) {
            start_playback(demo_page * MENU_PAGE_ROWS + sel - 3);
        }
        return;
    case 4:
        if (!pressed) return;
        if (sel == 0) {
            go_to(0);
        } else if (sel == 1 || sel == 2 + MENU_PAGE_ROWS) {
            menu_fill_series_rows(series_page + (sel == 1 ? -1 : 1));
            // A page button that the new page hides hands the selection up.
            while (menu_selection > 0 && !selectable(4, menu_selection)) menu_selection--;
        } else if (series_rows[sel - 2]) {
            int index = series_page * MENU_PAGE_ROWS + sel - 2;
            if (index < series_count) {
                series_chosen = index;
                go_to(5);
            }
        }
        return;
    case 5:
        // Without a valid series just the back button works, since the other actions index
        // series_list.
        if (!pressed || series_chosen < 0 || series_chosen >= series_count) {
            if (pressed && sel == 0) go_to(4);
            return;
        }
        if (sel == 0) {
            go_to(4);
        } else if (sel == 1) {
            if (series_chosen == series_running) return;
            close_menu();
            // Read before the start, so series_running_event names the event that was entered. The
            // running series is recorded only if that start succeeded.
            int event = series_list[series_chosen].events_done;
            if (menu_series_enter_event()) {
                series_running = series_chosen;
                series_running_event = event;
            }
        } else if (sel == 2) {
            // Practice starts the same event but neither tests nor sets series_running.
            close_menu();
            menu_series_enter_event();
        } else if (sel == 3) {
            // Standings are recomputed from the finished events, so a count of 0 clears them; the
            // stored results stay in place.
            series_list[series_chosen].events_done = 0;
        }
        return;
    case 6:
        if (sel == 0) {
            if (pressed) go_to(0);
        } else if (sel == 1) {
            if (pressed) start_time_trial();
        } else if (sel == 2) {
            choice_or_chooser(&setting_track, key, "Choose Track", track_chooser_page());
        } else {
            entry_key(e, key);
        }
        return;
    case 7: bike_setup_key(e, key); return;
    case 8:
        if (sel == 0) {
            if (pressed) go_to(7);
            return;
        }
        entry_key(e, key);
        apply_to_local_bike();
        return;
    case 9:
        if (sel == 0) {
            if (pressed) go_to(7);
            return;
        }
        entry_key(e, key);
        // Calls the one setter that belongs to the slider, where the suspension screen above
        // applies the settings as a whole.
        if (Bike* bike = local_bike()) stability_setter((NumberItem*)e.item, bike);
        return;
    case 10:
        if (sel == 0) {
            if (pressed) go_to(0);
            return;
        }
        {
            KeyBindingItem* k = (KeyBindingItem*)e.item;
            // Enter or a click starts the capture; the space bar does not, unlike in activates.
            if (key_is(key, UI_KEY_ENTER) || key_is(key, UI_KEY_KEYPAD_ENTER) ||
                (key_is(key, UI_KEY_CURSOR_LEFT) && ui_mouse_in_rect(&k->rect)))
                menu_watch_pots(k);
        }
        return;
    case 11:
        if (sel == 0) {
            if (pressed) go_to(0);
        } else if (sel == 2) {
            if (pressed) game_apply_video_mode();
        } else {
            entry_key(e, key);
            if (e.item == &setting_roost_density) {
                double v = setting_roost_density.value;
                // Clamped while still a double, because converting an out-of-range value or NaN to
                // int is undefined.
                game_options.roost_frequency = std::isfinite(v) ? (int)std::clamp(v, 0.0, 1e6) : 0;
            }
        }
        return;
    case 12:
        if (sel == 0) {
            if (pressed) go_to(0);
        } else if (sel == 1) {
            if (pressed) connect_pressed();
        } else if (sel == 2) {
            if (!pressed) return;
            net_request_restart();
            close_menu();
        } else {
            server_history_key(key);
        }
        return;
    default: return;
    }
}

}  // namespace

// ---------------------------------------------------------------- page lists

int menu_last_page(int count) { return count > 0 ? (count + 19) / 20 - 1 : 0; }

// With 45 demos, page 2 shows 40 to 44 in the first five rows. The other labels are null, which
// selectable and page_rows take as empty.
void menu_fill_demo_rows(int page)
{
    demo_page = clamp_page(page, demo_count);
    for (int i = 0; i < MENU_PAGE_ROWS; i++) {
        int d = demo_page * MENU_PAGE_ROWS + i;
        demo_rows[i].label = d < demo_count ? demo_list[d].short_name : nullptr;
    }
}

// Each name is stored twice: selectable and the key handler test series_rows, while page_rows
// draws the labels.
void menu_fill_series_rows(int page)
{
    series_page = clamp_page(page, series_count);
    for (int i = 0; i < MENU_PAGE_ROWS; i++) {
        int s = series_page * MENU_PAGE_ROWS + i;
        series_rows[i] = s < series_count ? series_list[s].name : nullptr;
        series_row_items[i].label = series_rows[i];
    }
}

void menu_open_chooser(ChoiceItem* item, const char* title, int page)
{
    // Paging reopens the chooser from screen 2 itself; recording that would make Cancel lead back
    // to the chooser.
    if (menu_screen != 2) chooser_return_screen = menu_screen;
    chooser_target = item;
    chooser_title = title;
    menu_selection = 0;
    menu_screen = 2;
    int count = item ? item->count : 0;
    chooser_page = clamp_page(page, count);
    for (int i = 0; i < MENU_PAGE_ROWS; i++) {
        int c = chooser_page * MENU_PAGE_ROWS + i;
        chooser_rows[i].label = item && c < count ? item->choices[c] : nullptr;
    }
}

const UiRect* const* menu_hit_list(int screen)
{
    const ScreenTable* t = table_of(screen);
    return t ? t->hits : nullptr;
}

int menu_last_index(int screen)
{
    const ScreenTable* t = table_of(screen);
    return t ? t->count - 1 : -1;
}

// ---------------------------------------------------------------- input

void menu_track_mouse()
{
    static int last_x = -1000000, last_y = -1000000;
    if (binding_capture) return;
    // A resting mouse must not pull the selection back to the item under it after the keys have
    // moved it.
    if (ui_mouse_x == last_x && ui_mouse_y == last_y) return;
    last_x = ui_mouse_x;
    last_y = ui_mouse_y;
    const UiRect* const* hits = menu_hit_list(menu_screen);
    if (!hits) return;
    int i = ui_hit_list(hits);
    if (i >= 0) menu_selection = i;
}

void menu_handle_key(int key)
{
    if (menu_changed) return;
    int screen = menu_screen;
    // Screens 15 and 17 have no table, so they are handled before table_of: the console takes the
    // key itself, and on 17 a key asks to quit.
    if (screen == 15) {
        console_handle_key(key);
        return;
    }
    if (screen == 17) {
        quit_requested = 1;
        return;
    }
    const ScreenTable* t = table_of(screen);
    if (!t) return;
    move_selection(screen, key, t->count - 1);
    // Keeps the index inside entries when the selection was left over from a longer screen.
    if (menu_selection < 0) menu_selection = 0;
    if (menu_selection > t->count - 1) menu_selection = t->count - 1;
    handle_screen_key(screen, t->entries[menu_selection], key);
}

// ---------------------------------------------------------------- series events

const int* menu_series_grid_order(int riders)
{
    // A small field starts from every second gate, so bikes have room to
    // each side; a big field fills the gates in turn.
    static int spaced[RACE_SLOTS], packed[RACE_SLOTS];
    static int built = 0;
    if (!built) {
        built = 1;
        for (int i = 0; i < RACE_SLOTS; i++) {
            packed[i] = i;
            // Even gates first, then the odd ones: the first half gives 0, 2, 4 and so on, the
            // second half 1, 3, 5.
            spaced[i] = i < RACE_SLOTS / 2 ? 2 * i : 2 * (i - RACE_SLOTS / 2) + 1;
        }
    }
    return riders < 15 ? spaced : packed;
}

// Returns 0 before touching anything when no series is chosen or its events are all done. It does
// not advance events_done.
int menu_series_enter_event()
{
    if (series_chosen < 0 || series_chosen >= series_count) return 0;
    SeriesDef& s = series_list[series_chosen];
    if (s.events_done >= s.event_count) return 0;
    const SeriesEvent& e = s.events[s.events_done];
    int n = s.rider_count;
    const int* order = menu_series_grid_order(n);
    RaceRoster roster{};
    // Riders 0 to n - 1 are the series' own, known by number, and index n is the player.
    auto code_of = [&](int rider) { return rider == n ? ROSTER_PLAYER : ROSTER_NUMBER + s.numbers[rider]; };
    if (s.events_done == 0) {
        // There is no earlier result yet, so rider k takes gate k and the player comes after the
        // others.
        for (int k = 0; k <= n && k < RACE_SLOTS; k++) roster.code[k] = code_of(k);
    } else {
        const SeriesEvent& prev = s.events[s.events_done - 1];
        int next = 0;
        // The grid fills in reverse finishing order, from last place to the winner. With finishes
        // 2, 0, 1 for riders 0, 1, 2 the riders take order's gates as 0, 2, 1.
        for (int p = n; p >= 0; p--)
            for (int k = 0; k <= n; k++) {
                int f = prev.finish[k];
                // A finish beyond the field counts as last place, so that rider still gets a gate.
                // Riders sharing a place go in index order.
                if (f > n) f = n;
                if (f == p && next < RACE_SLOTS) roster.code[order[next++]] = code_of(k);
            }
    }
    net_leave_server();
    // race_start takes no track argument, so the event's track has to be in the setting first; the
    // menus show it from then on.
    setting_track.index = e.track;
    race_start(&roster, 0, setting_record_demo.index, minutes_ticks(e.minutes), e.laps, s.robot_skill);
    return 1;
}
