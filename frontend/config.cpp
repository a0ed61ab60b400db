// The settings file: the key table in file order, the reader and the writer.
#include "frontend/config.h"

#include "base/files/fs.h"
#include "base/files/vfile.h"
#include "base/util/util.h"
#include "frontend/bindings.h"
#include "frontend/game.h"
#include "frontend/ui/hud.h"
#include "frontend/ui/settings_items.h"
#include "platform/kesp_log.h"
#include "racing/bike/bike_controls.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Loads and saves the player's settings as "key=value" lines. The entries table ties each key to
// the live variable or menu item behind it, so a load writes straight into those and a save reads
// them back, with no copy in between. config_load cuts the file into lines for config_apply_line,
// which handles the special keys first and leaves the rest to the table. config_save has
// write_entries walk the same table from top to bottom, with the control bindings last. Unknown
// keys are skipped on load and so are gone after the next save.
const ConfigBinding config_bindings[20] = {
    {"throttle_key", BINDING_THROTTLE},       {"front_brake_key", BINDING_FRONT_BRAKE},
    {"rear_brake_key", BINDING_REAR_BRAKE},   {"left_key", BINDING_LEFT},
    {"right_key", BINDING_RIGHT},             {"clutch_key", BINDING_CLUTCH},
    {"upshift_key", BINDING_UPSHIFT},         {"downshift_key", BINDING_DOWNSHIFT},
    {"dab_key", BINDING_SIT_DAB},             {"back_up_key", BINDING_BACK_UP},
    {"lean_forward_key", BINDING_LEAN_FORWARD}, {"lean_backward_key", BINDING_LEAN_BACKWARD},
    {"pause_key", BINDING_PAUSE},             {"step_key", BINDING_STEP},
    {"rewind_key", BINDING_REWIND},           {"skip_key", BINDING_SKIP},
    {"prev_key", BINDING_PREVIOUS_BIKE},      {"next_key", BINDING_NEXT_BIKE},
    {"console_key", BINDING_CHAT},            {"screenshot_key", BINDING_SCREENSHOT},
};

// The kind decides how an entry's value is parsed and printed. K_SLOTS and K_HISTORY stand for a
// whole family of numbered keys, and K_BINDINGS closes the table.
enum EntryKind { K_INT, K_CHOICE, K_NUMBER, K_TEXT, K_SLOTS, K_HISTORY, K_BINDINGS };

struct ConfigEntry {
    const char* key;
    EntryKind kind;
    // Cast according to kind without any check, so the two must agree: K_INT needs an int,
    // K_CHOICE a ChoiceItem, K_NUMBER a NumberItem and K_TEXT a TextItem. It is null for the other
    // kinds, which reach their data by themselves.
    void* item;
};

// Every key in the order the file is written.
static const ConfigEntry entries[] = {
    {"xres", K_INT, &game_options.xres},
    {"yres", K_INT, &game_options.yres},
    {"draw_fps", K_INT, &hud_draw_fps},
    {"draw_time", K_INT, &hud_draw_time},
    {"draw_ping", K_INT, &hud_draw_ping},
    {"spy", K_INT, &spy},
    {"record", K_CHOICE, &setting_record_demo},
    {"skill", K_CHOICE, &setting_robot_skill},
    {"minutes", K_NUMBER, &setting_minutes},
    {"laps", K_NUMBER, &setting_laps},
    {"slot%02d", K_SLOTS, nullptr},
    {"ghost_fade_distance", K_NUMBER, &setting_ghost_fade_distance},
    {"time_trial_abort", K_CHOICE, &setting_backing_up_aborts},
    {"bike", K_CHOICE, &setting_bike},
    {"name", K_TEXT, &setting_name},
    {"number", K_TEXT, &setting_number},
    {"rider_texture", K_CHOICE, &setting_riding_gear},
    {"head_texture", K_CHOICE, &setting_helmet},
    {"bike_texture", K_CHOICE, &setting_bike_graphics},
    {"wheel_texture", K_CHOICE, &setting_wheel_graphics},
    {"stability", K_NUMBER, &setting_stability},
    {"leveling", K_NUMBER, &setting_leveling},
    {"roll_damping", K_NUMBER, &setting_roll_damping},
    {"roll_limit_angle", K_NUMBER, &setting_roll_limit_angle},
    {"roll_limit_factor", K_NUMBER, &setting_roll_limit_factor},
    {"steering_damping", K_NUMBER, &setting_steering_damping},
    {"steering_strength", K_NUMBER, &setting_steering_strength},
    {"max_steering_force", K_NUMBER, &setting_max_steering_force},
    {"direct_steering", K_NUMBER, &setting_direct_steering},
    {"slow_damping_speed", K_NUMBER, &setting_slow_damping_speed},
    {"slow_damping_factor", K_NUMBER, &setting_slow_damping_factor},
    {"land_damping_falloff", K_NUMBER, &setting_landing_damping_falloff},
    {"land_damping_factor", K_NUMBER, &setting_landing_damping_factor},
    {"arcade", K_CHOICE, &setting_arcade_physics},
    {"front_brake", K_CHOICE, &setting_front_brake},
    {"rear_brake", K_CHOICE, &setting_rear_brake},
    {"stop_wheelies", K_CHOICE, &setting_stop_wheelies},
    {"auto_shift", K_CHOICE, &setting_automatic_shifting},
    {"auto_dab", K_CHOICE, &setting_dab_when_stopped},
    {"sticky_dab", K_CHOICE, &setting_sticky_dab},
    {"reverse_steering", K_CHOICE, &setting_reversed_steering},
    {"lean_indicator", K_CHOICE, &setting_lean_indicator},
    {"auto_clutch_rpms", K_NUMBER, &setting_auto_clutch_rpms},
    {"brake_torque", K_NUMBER, &setting_braking_torque_front},
    {"rear_brake_torque", K_NUMBER, &setting_braking_torque_rear},
    {"max_dab_speed", K_NUMBER, &setting_max_dab_speed},
    {"front_sprocket_adjustment", K_NUMBER, &setting_countershaft_sprocket},
    {"rear_sprocket_adjustment", K_NUMBER, &setting_rear_sprocket},
    {"fork_compression_adjustment", K_NUMBER, &setting_fork_compression_damping},
    {"fork_rebound_adjustment", K_NUMBER, &setting_fork_rebound_damping},
    {"fork_spring_rate_adjustment", K_NUMBER, &setting_fork_spring_rate},
    {"fork_preload_adjustment", K_NUMBER, &setting_fork_preload},
    {"fork_oil_level_adjustment", K_NUMBER, &setting_fork_oil_level},
    {"shock_compression_adjustment", K_NUMBER, &setting_shock_compression_damping},
    {"shock_rebound_adjustment", K_NUMBER, &setting_shock_rebound_damping},
    {"shock_spring_rate_adjustment", K_NUMBER, &setting_shock_spring_rate},
    {"shock_preload_adjustment", K_NUMBER, &setting_shock_preload},
    {"rider_yspring", K_NUMBER, &setting_rider_vertical_spring},
    {"rider_ydamping", K_NUMBER, &setting_rider_vertical_damping},
    {"rider_zspring", K_NUMBER, &setting_rider_forward_spring},
    {"rider_zdamping", K_NUMBER, &setting_rider_forward_damping},
    {"rider_mass_distribution", K_NUMBER, &setting_rider_mass_distribution},
    {"video_mode", K_CHOICE, &setting_video_mode},
    {"server_name", K_TEXT, &setting_server},
    {"server_name_hist%02d", K_HISTORY, nullptr},
    {"ground_detail", K_NUMBER, &setting_ground_geometric_detail},
    {"ground_texture_detail", K_NUMBER, &setting_ground_texture_levels},
    {"ground_texture_dim", K_CHOICE, &setting_ground_texture_resolution},
    {"ground_mipmaps", K_CHOICE, &setting_enable_ground_mipmaps},
    {"use_fbo", K_CHOICE, &setting_use_framebuffer_objects},
    {"use_shader", K_CHOICE, &setting_use_shader_programs},
    {"roost_density", K_NUMBER, &setting_roost_density},
    {"lens_flare", K_CHOICE, &setting_enable_lens_flares},
    {"hide_rider", K_CHOICE, &setting_hide_rider},
    {"rigid_camera", K_CHOICE, &setting_rigid_camera},
    {"model_detail", K_NUMBER, &setting_model_geometric_detail},
    {"model_texture_detail", K_NUMBER, &setting_model_texture_detail},
    {"fov", K_NUMBER, &setting_field_of_view},
    {"first_person_height", K_NUMBER, &setting_first_person_height},
    {"first_person_angle", K_NUMBER, &setting_first_person_angle},
    {"volume", K_NUMBER, &setting_volume},
    {"playback_mode", K_CHOICE, &setting_playback_mode},
    {"billboard_optimize_lookahead", K_INT, &billboard_optimize_lookahead},
    {nullptr, K_BINDINGS, nullptr},
};

// ---------------------------------------------------------------- reading

int config_parse_binding(KeyBindingItem* item, const char* text)
{
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v') text++;
    float lo, hi;
    const char* close = strchr(text, ')');
    // sscanf returns 2 once both numbers are read, even if no ')' follows, so the bracket is
    // looked up separately. For "(-1.0,1.0)x" this gives lo -1, hi 1 and the axis name "x" after
    // the bracket.
    int is_axis = text[0] == '(' && close && sscanf(text, "(%f,%f)", &lo, &hi) == 2;
    // Equal limits would divide by zero when the axis is read, and NaN or
    // infinite ones pass every clamp: such a calibration is not taken and the
    // binding there was stays.
    if (is_axis && (!std::isfinite(lo) || !std::isfinite(hi) || fabsf(hi - lo) < 1e-6f)) return 1;
    // Everything is cleared before either form is filled in, so the item never holds a key and an
    // axis name at once, nor a code or axis pointer left from the former control. An empty value
    // stops here and leaves the binding unset.
    item->key_name = nullptr;
    item->key_code = 0;
    item->axis_name = nullptr;
    item->axis = nullptr;
    item->axis_min = 0;
    item->axis_max = 1.0f;
    if (is_axis) {
        item->axis_min = lo;
        item->axis_max = hi;
        if (close[1]) item->axis_name = str_intern(close + 1);
        return 1;
    }
    // The "(k)" mark is optional on reading, but it lets a key whose name looks like a
    // calibration, as in "(k)(0,1)", stay a key.
    if (strncmp(text, "(k)", 3) == 0) text += 3;
    // The text is in a stack buffer of config_apply_line, so a plain pointer into it would dangle
    // after the call.
    if (*text) item->key_name = str_intern(text);
    return 1;
}

// Prints each candidate and compares, so only the exact written form counts: with "slot%02d",
// "slot07" gives 7 and "slot7" gives -1.
static int match_numbered(const char* pattern, const char* key, int count)
{
    char name[64];
    for (int i = 0; i < count; i++) {
        snprintf(name, sizeof name, pattern, i);
        if (strcmp(name, key) == 0) return i;
    }
    return -1;
}

static void apply_entry(const ConfigEntry* e, const char* value)
{
    switch (e->kind) {
    case K_INT: {
        // Read as "%d" would, but a number out of the int range is no number
        // rather than a wrapped one, and no window has a negative size.
        char* end;
        // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
        // reject a good number.
        errno = 0;
        long v = strtol(value, &end, 10);
        // Both range tests are needed: with a 64-bit long, 3000000000 parses without ERANGE and
        // only the INT_MAX test stops it; with a 32-bit long only ERANGE does.
        if (end == value || errno == ERANGE || v < INT_MIN || v > INT_MAX) break;
        if (v < 0 && (e->item == &game_options.xres || e->item == &game_options.yres)) break;
        *(int*)e->item = (int)v;
        break;
    }
    case K_CHOICE: ui_choice_set((ChoiceItem*)e->item, value); break;
    case K_NUMBER: ui_number_set((NumberItem*)e->item, value); break;
    case K_TEXT: ui_text_set((TextItem*)e->item, value); break;
    default: break;
    }
}

// Returns 1 when the key is known, even if its value was refused, and 0 for a line without '=' or
// with an unknown key. The first '=' splits the line, so a value may contain more of them.
int config_apply_line(const char* line)
{
    const char* eq = strchr(line, '=');
    if (!eq) return 0;
    char key[1024], value[1024];
    snprintf(key, sizeof key, "%.*s", (int)(eq - line) < 1023 ? (int)(eq - line) : 1023, line);
    snprintf(value, sizeof value, "%.1023s", eq + 1);
    // n is kept in step with the trimming because the server history below copies by it.
    // config_load cuts at '\n' only, so a "\r\n" file leaves a '\r' here.
    size_t n = strlen(value);
    while (n > 0 && (value[n - 1] == '\r' || value[n - 1] == '\n')) value[--n] = 0;

    if (strcmp(key, "ground_texture_distance") == 0) return 1;
    // The table has this key for the writer's sake; this branch returns before the table is
    // searched, since the name first goes through bike_name_alias. The writer puts bike ahead of
    // bike_texture, so in a saved file the graphics have been rebuilt by the time that line is
    // applied.
    if (strcmp(key, "bike") == 0) {
        ui_choice_set(&setting_bike, bike_name_alias(value));
        settings_rebuild_bike_graphics();
        return 1;
    }
    int i = match_numbered("slot%02d", key, GATE_COUNT);
    if (i >= 0) {
        ui_choice_set(&setting_gates[i], value);
        return 1;
    }
    i = match_numbered("server_name_hist%02d", key, SERVER_HISTORY_COUNT);
    if (i >= 0) {
        // A name too long for its place is dropped whole rather than cut short. The n + 1 takes
        // the terminating zero along.
        if (n <= SERVER_HISTORY_LENGTH - 1) memcpy(server_history[i], value, n + 1);
        return 1;
    }
    for (const ConfigBinding& b : config_bindings)
        if (strcmp(key, b.key) == 0) return config_parse_binding(bindings_item(b.which), value);
    // The null key of the last entry ends the search. The slot and history keys are printf
    // patterns, not names, and were matched above.
    for (const ConfigEntry* e = entries; e->key; e++)
        if (e->kind != K_SLOTS && e->kind != K_HISTORY && strcmp(key, e->key) == 0) {
            // The preset first; the individual aid lines that follow in a
            // saved file restore their own values over it.  A value that is
            // no number leaves the aids alone too.
            if (e->item == &setting_stability) {
                if (ui_number_set(&setting_stability, value)) bike_setup_stability((int)setting_stability.value);
                return 1;
            }
            apply_entry(e, value);
            return 1;
        }
    return 0;
}

// Server history is emptied even when there is no file to read; the other settings keep their
// present values unless a line changes them.
void config_load()
{
    memset(server_history, 0, sizeof server_history);
    VFile* f = vfile_fopen("@config", "rb");
    if (!f) return;
    // A line longer than the buffer: its first 1023 characters count and the
    // rest is dropped, so that no tail is read as a line of its own (zero
    // bytes in a damaged file included).
    char line[1024];
    int n = 0, c;
    // The end of the file also passes through the code that finishes a line, so a last line
    // without a newline still counts. The continue jumps to the loop's condition, which holds
    // there because c is a character.
    do {
        c = vfile_getc(f);
        if (c >= 0 && c != '\n') {
            if (n < (int)sizeof line - 1) line[n++] = (char)c;
            continue;
        }
        line[n] = 0;
        if (n > 0) config_apply_line(line);
        n = 0;
    } while (c >= 0);
    vfile_fclose(f);
}

// ---------------------------------------------------------------- writing

static int write_binding(VFile* f, const char* key, const KeyBindingItem* b)
{
    if (b->key_name) return vfile_printf(f, "%s=(k)%s\n", key, b->key_name) >= 0;
    if (b->axis_name) return vfile_printf(f, "%s=(%f,%f)%s\n", key, b->axis_min, b->axis_max, b->axis_name) >= 0;
    // An unbound control is not a failure: it gets no line, and 1 keeps the result in
    // write_entries good.
    return 1;
}

// Returns 1 only if every write succeeded, but goes on after a failed one. The loop has no bound
// of its own and ends at the K_BINDINGS entry, so that entry must stay in the table and new ones
// go before it.
static int write_entries(VFile* f)
{
    int ok = 1;
    for (const ConfigEntry* e = entries;; e++) {
        switch (e->kind) {
        case K_INT: ok &= vfile_printf(f, "%s=%d\n", e->key, *(int*)e->item) >= 0; break;
        case K_CHOICE: {
            const ChoiceItem* c = (const ChoiceItem*)e->item;
            // An index outside the list is written as an empty value instead of reading past the
            // choices.
            const char* text = (c->index >= 0 && c->index < c->count) ? c->choices[c->index] : "";
            ok &= vfile_printf(f, "%s=%s\n", e->key, text ? text : "") >= 0;
            break;
        }
        case K_NUMBER: ok &= vfile_printf(f, "%s=%f\n", e->key, ((const NumberItem*)e->item)->value) >= 0; break;
        case K_TEXT: ok &= vfile_printf(f, "%s=%s\n", e->key, ((const TextItem*)e->item)->text) >= 0; break;
        case K_SLOTS:
            for (int i = 0; i < GATE_COUNT; i++) {
                const ChoiceItem* c = &setting_gates[i];
                ok &= vfile_printf(f, "slot%02d=%s\n", i, c->choices[c->index]) >= 0;
            }
            break;
        case K_HISTORY:
            for (int i = 0; i < SERVER_HISTORY_COUNT; i++)
                ok &= vfile_printf(f, "server_name_hist%02d=%s\n", i, server_history[i]) >= 0;
            break;
        case K_BINDINGS:
            for (const ConfigBinding& b : config_bindings) ok &= write_binding(f, b.key, bindings_item(b.which));
            return ok;
        }
    }
}

int config_save()
{
    // The new file is made beside the old one and put in its place only once
    // it is complete, so a failed write never costs the settings there were.
    // Both paths are the home folder's own: an "@" name that cannot be made
    // there would go on to the data folders.
    const char* home = fs_search_folder(0);
    if (!home) {
        kesp_log("Can't write the settings file\n");
        return 0;
    }
    char from[1100], to[1100];
    // No separator is added, so the folder's text has to end with one.
    snprintf(from, sizeof from, "%.1000s%s", home, "config.new");
    snprintf(to, sizeof to, "%.1000s%s", home, "config");
    VFile* f = vfile_fopen(from, "wb");
    if (!f) {
        kesp_log("Can't write the settings file '%.900s'\n", from);
        return 0;
    }
    int ok = write_entries(f);
    // Buffered data may fail to reach the disk only at the flush or the close, for instance when
    // the disk is full, so both results count before the old file is replaced. The close runs even
    // after an earlier failure.
    ok &= vfile_flush(f) == 0;
    ok &= vfile_fclose(f) == 0;
    // rename puts the new file over the old one in a single step, which needs both on the same
    // file system; sharing a folder sees to that. It is not tried after a failed write.
    if (ok && rename(from, to) == 0) return 1;
    kesp_log("Can't write the settings file '%.900s'\n", to);
    // Removes the unfinished or unplaced new file; the old settings file has not been touched.
    unlink(from);
    return 0;
}
