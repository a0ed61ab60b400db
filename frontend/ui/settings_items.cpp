// The settings table with every default, the menu buttons, the texture
// variant lists and the menu backdrop.
#include "frontend/ui/settings_items.h"

#include "base/files/fs.h"
#include "base/gl/font.h"
#include "base/util/util.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstring>

// Defines the menu's state as global records that start with their default values, and builds the
// lists of selectable textures at run time. A choice record keeps only an index into its list, so
// the order of each list matters to every default and lookup that uses it. For textures, the
// builder scans the file index for PNG names with a given prefix and publishes two parallel
// arrays, paths and display texts, and the path lookup turns the selected index into a file. The
// bike choice supplies the prefix for bike graphics, so that list has to be rebuilt whenever the
// bike index changes. The backdrop drawing is independent of the records.
#define RECT_NONE {-1, -1, -1, -1}
// The count comes from sizeof, so list must be a real array; a pointer would compile and give a
// wrong count. The index is the entry selected at start.
#define CHOICE(label, list, index) {label, list, (int)(sizeof list / sizeof list[0]), index, RECT_NONE}
// The arguments run default, low, high, step, but the record stores the step before the limits.
// Laps, written 5, 0, 50, 1, is therefore stored as 5, 1, 0, 50.
#define NUMBER(label, def, lo, hi, step) {label, def, step, lo, hi, RECT_NONE, -1, -1}
#define BUTTON(label) {label, RECT_NONE}

// "No" comes first, so the index of such a choice doubles as a truth value: 0 is off, 1 is on.
// Swapping the two would invert every default below.
static const char* const no_yes[] = {"No", "Yes"};
// Shared by four texture choices as their starting list, and by menu_build_texture_choices as the
// text list when it has no arrays to use.
static const char* const default_only[] = {"default"};
// A single entry gives the Video Mode and Track records a count of 1, so their starting index 0 is
// in range.
static const char* const none_yet[] = {""};
static const char* const robot_skills[] = {"Novice", "Amateur", "Expert"};
static const char* const playback_modes[] = {"Playback Only", "Race Against"};
static const char* const ground_resolutions[] = {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
static const char* const stop_wheelies_choices[] = {"No", "Yes", "Front Only"};
static const char* const brake_modes[] = {"Normal", "Antilock"};
// The gate table below refers to these by position: 0 is empty, 1 human, 2 robot. Inserting an
// entry ahead of those would change the default line-up.
static const char* const gate_choices[] = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};
// The order is shared with by_bike in bike_graphics_prefix, which is indexed by the same number. A
// bike added or moved here needs the same change there.
static const char* const bike_names[] = {"crf250(2009)", "kx250f(2009)", "rmz250(2009)", "yz250f(2009)",
                                         "crf250(2008)", "kx250f(2008)", "rmz250(2008)", "yz250f(2008)",
                                         "crf250(2007)", "kx250f(2007)", "rmz250(2007)", "yz250f(2007)",
                                         "yz250f_se(2006)", "cr125", "kx125", "rm125", "yz125",
                                         "rs50cr", "rs50kx", "rs50rm", "rs50yz"};
// Sizes the prefix table as well. If that table had fewer entries than there are bikes, the rest
// would be null pointers, and the strlen in menu_build_texture_choices would fail on them.
enum { BIKE_COUNT = (int)(sizeof bike_names / sizeof bike_names[0]) };

// ---------------------------------------------------------------- choices

ChoiceItem setting_robot_skill = CHOICE("Robot Skill", robot_skills, 0);
ChoiceItem setting_record_demo = CHOICE("Record Demo", no_yes, 0);
ChoiceItem setting_backing_up_aborts = CHOICE("Backing Up Aborts Attempt", no_yes, 1);
ChoiceItem setting_rigid_camera = CHOICE("Rigid 3rd person camera", no_yes, 0);
ChoiceItem setting_use_shader_programs = CHOICE("Use Shader Programs", no_yes, 1);
ChoiceItem setting_use_framebuffer_objects = CHOICE("Use Framebuffer Objects", no_yes, 1);
ChoiceItem setting_enable_ground_mipmaps = CHOICE("Enable Ground Mipmaps", no_yes, 1);
ChoiceItem setting_playback_mode = CHOICE("Playback Mode", playback_modes, 0);
ChoiceItem setting_hide_rider = CHOICE("Hide 1st Person Rider", no_yes, 0);
ChoiceItem setting_enable_lens_flares = CHOICE("Enable Lens Flares", no_yes, 1);
// Entry i reads 32 shifted left by i, so the default index 2 is 32 << 2, "128x128".
ChoiceItem setting_ground_texture_resolution = CHOICE("Ground Texture Resolution", ground_resolutions, 2);
ChoiceItem setting_lean_indicator = CHOICE("Lean Indicator", no_yes, 1);
ChoiceItem setting_reversed_steering = CHOICE("Reversed Steering", no_yes, 1);
ChoiceItem setting_sticky_dab = CHOICE("Sticky Sit/Dab", no_yes, 0);
ChoiceItem setting_dab_when_stopped = CHOICE("Dab When Stopped", no_yes, 1);
ChoiceItem setting_automatic_shifting = CHOICE("Automatic Shifting", no_yes, 1);
ChoiceItem setting_stop_wheelies = CHOICE("Stop Wheelies", stop_wheelies_choices, 0);
ChoiceItem setting_rear_brake = CHOICE("Rear Brake", brake_modes, 0);
ChoiceItem setting_front_brake = CHOICE("Front Brake", brake_modes, 1);
ChoiceItem setting_arcade_physics = CHOICE("Arcade Physics", no_yes, 1);
ChoiceItem setting_bike = CHOICE("Bike", bike_names, 0);
ChoiceItem setting_video_mode = CHOICE("Video Mode", none_yet, 0);
ChoiceItem setting_track = CHOICE("Track", none_yet, 0);
ChoiceItem setting_riding_gear = CHOICE("Riding Gear", default_only, 0);
ChoiceItem setting_helmet = CHOICE("Helmet", default_only, 0);
ChoiceItem setting_bike_graphics = CHOICE("Bike Graphics", default_only, 0);
ChoiceItem setting_wheel_graphics = CHOICE("Wheel Graphics", default_only, 0);

// Parallel to stop_wheelies_choices, because the index is not the value itself: "No" gives 0,
// "Yes" at index 1 gives 3, and "Front Only" at index 2 gives 2.
const int stop_wheelies_values[3] = {0, 3, 2};

// The gate number is turned into text and joined to the label, so GATE(20, 1) is labelled "Gate
// 20" and starts as "Human". Labels count from 1 and the array from 0, which puts Gate 20 at
// setting_gates[19].
#define GATE(n, index) CHOICE("Gate " #n, gate_choices, index)
// Gate 20 is the player's, Gates 18, 19, 21, 22 and 23 robots.
ChoiceItem setting_gates[GATE_COUNT] = {
    GATE(1, 0),  GATE(2, 0),  GATE(3, 0),  GATE(4, 0),  GATE(5, 0),  GATE(6, 0),  GATE(7, 0),  GATE(8, 0),
    GATE(9, 0),  GATE(10, 0), GATE(11, 0), GATE(12, 0), GATE(13, 0), GATE(14, 0), GATE(15, 0), GATE(16, 0),
    GATE(17, 0), GATE(18, 2), GATE(19, 2), GATE(20, 1), GATE(21, 2), GATE(22, 2), GATE(23, 2), GATE(24, 0),
    GATE(25, 0), GATE(26, 0), GATE(27, 0), GATE(28, 0), GATE(29, 0), GATE(30, 0), GATE(31, 0), GATE(32, 0),
    GATE(33, 0), GATE(34, 0), GATE(35, 0), GATE(36, 0), GATE(37, 0), GATE(38, 0), GATE(39, 0), GATE(40, 0),
};

// ---------------------------------------------------------------- numbers

NumberItem setting_laps = NUMBER("Laps", 5, 0, 50, 1);
NumberItem setting_minutes = NUMBER("Minutes", 0, 0, 60, 1);
NumberItem setting_stability = NUMBER("Stability", 100, 0, 100, 1);
// The fractional steps here are mostly powers of two, which binary floating point holds exactly,
// so repeated steps land on the limits without drift: from 1 to 3 by 0.25 is exactly 8 steps.
NumberItem setting_landing_damping_factor = NUMBER("Landing Damping Factor", 2, 1, 3, 0.25);
NumberItem setting_landing_damping_falloff = NUMBER("Landing Damping Falloff", 0.25, 0, 0.5, 0.0625);
NumberItem setting_slow_damping_factor = NUMBER("Slow Damping Factor", 2, 1, 10, 0.25);
NumberItem setting_slow_damping_speed = NUMBER("Slow Damping Speed", 40, 0, 100, 1);
NumberItem setting_max_steering_force = NUMBER("Max Steering Force", 400, 0, 1000, 5);
NumberItem setting_direct_steering = NUMBER("Direct Steering", 1, 0, 1, 0.125);
NumberItem setting_steering_strength = NUMBER("Steering Strength", 75, 0, 100, 1);
NumberItem setting_steering_damping = NUMBER("Steering Damping", 45, 0, 100, 1);
NumberItem setting_roll_limit_factor = NUMBER("Roll Limit Factor", 10, 0, 64, 1);
NumberItem setting_roll_limit_angle = NUMBER("Roll Limit Angle", 45, 0, 180, 1);
NumberItem setting_roll_damping = NUMBER("Roll Damping", 60, 0, 100, 1);
NumberItem setting_leveling = NUMBER("Leveling", 20, 0, 100, 1);
NumberItem setting_volume = NUMBER("Volume", 10, 0, 10, 1);
NumberItem setting_first_person_angle = NUMBER("1st Person Angle", 0, 0, 40, 1);
NumberItem setting_first_person_height = NUMBER("1st Person Height", 0, 0, 1, 0.03125);
NumberItem setting_field_of_view = NUMBER("Field Of View", 110, 10, 170, 1);
NumberItem setting_roost_density = NUMBER("Roost Density", 250, 0, 1000, 10);
NumberItem setting_model_texture_detail = NUMBER("Model Texture Detail", 9, 0, 10, 1);
NumberItem setting_model_geometric_detail = NUMBER("Model Geometric Detail", 50, 0, 100, 1);
NumberItem setting_ground_texture_levels = NUMBER("Ground Texture Levels", 9, 0, 10, 1);
NumberItem setting_ground_geometric_detail = NUMBER("Ground Geometric Detail", 50, 0, 100, 1);
// The default is also the low limit, so the value can only go up from the start. Neither 0.33 nor
// 0.01 is exact in binary, so values reached by stepping should not be compared for equality.
NumberItem setting_rider_mass_distribution = NUMBER("Rider Mass Distribution", 0.33, 0.33, 0.5, 0.01);
NumberItem setting_rider_forward_damping = NUMBER("Rider Forward Damping", 50, 0, 100, 1);
NumberItem setting_rider_forward_spring = NUMBER("Rider Forward Spring", 50, 0, 100, 1);
NumberItem setting_rider_vertical_damping = NUMBER("Rider Vertical Damping", 50, 0, 100, 1);
NumberItem setting_rider_vertical_spring = NUMBER("Rider Vertical Spring", 50, 0, 100, 1);
NumberItem setting_shock_preload = NUMBER("Shock Preload", 50, 0, 100, 1);
NumberItem setting_shock_spring_rate = NUMBER("Shock Spring Rate", 50, 0, 100, 1);
NumberItem setting_shock_rebound_damping = NUMBER("Shock Rebound Damping", 50, 0, 100, 1);
NumberItem setting_shock_compression_damping = NUMBER("Shock Compression Damping", 50, 0, 100, 1);
NumberItem setting_fork_oil_level = NUMBER("Fork Oil Level", 50, 0, 100, 1);
NumberItem setting_fork_preload = NUMBER("Fork Preload", 50, 0, 100, 1);
NumberItem setting_fork_spring_rate = NUMBER("Fork Spring Rate", 50, 0, 100, 1);
NumberItem setting_fork_rebound_damping = NUMBER("Fork Rebound Damping", 50, 0, 100, 1);
NumberItem setting_fork_compression_damping = NUMBER("Fork Compression Damping", 50, 0, 100, 1);
// A signed offset centred on 0, giving five whole values from -2 to 2; code using it has to expect
// negatives.
NumberItem setting_rear_sprocket = NUMBER("Rear Sprocket", 0, -2, 2, 1);
NumberItem setting_countershaft_sprocket = NUMBER("Countershaft Sprocket", 0, -2, 2, 1);
NumberItem setting_max_dab_speed = NUMBER("Max Dab Speed (MPH)", 20, 10, 20, 1);
NumberItem setting_braking_torque_rear = NUMBER("Braking Torque (Rear)", 250, 0, 500, 10);
NumberItem setting_braking_torque_front = NUMBER("Braking Torque (Front)", 250, 0, 500, 10);
NumberItem setting_auto_clutch_rpms = NUMBER("Auto Clutch RPMs", 5000, 0, 5000, 100);
NumberItem setting_ghost_fade_distance = NUMBER("Ghost Fade Distance", 10, 0, 40, 1);

// ---------------------------------------------------------------- texts

// No public race server is assumed: the player types one in.
static char server_text[128] = "localhost";
static char name_text[64] = "Rider Unnamed";
static char number_text[4] = "999";
static char chat_text[120] = "";
// The length limit is one less than the buffer size, 127 for 128 bytes, which leaves room for the
// terminating zero. The other text records follow the same rule, so a buffer and its limit must
// change together.
TextItem setting_server = {"Server", 127, server_text, 0, 1, RECT_NONE};
TextItem setting_name = {"Name", 63, name_text, 0, 1, RECT_NONE};
TextItem setting_number = {"Number", 3, number_text, 0, 0, RECT_NONE};
TextItem setting_chat_line = {"> ", 119, chat_text, 0, 1, RECT_NONE};

// Each row has one extra byte for the terminator. Static storage starts zeroed, so every row is an
// empty string until written.
char server_history[SERVER_HISTORY_COUNT][SERVER_HISTORY_LENGTH + 1];
int spy = 0;
int billboard_optimize_lookahead = 8;

// ---------------------------------------------------------------- buttons

ButtonItem button_new_race = BUTTON("New Race");
ButtonItem button_playback_race = BUTTON("Playback Race");
ButtonItem button_points_series = BUTTON("Points Series");
ButtonItem button_time_trial = BUTTON("Time Trial");
ButtonItem button_multiplayer = BUTTON("Multiplayer");
ButtonItem button_bike_setup = BUTTON("Bike Setup");
ButtonItem button_graphics_sound_setup = BUTTON("Graphics/Sound Setup");
ButtonItem button_customize_controls = BUTTON("Customize Controls");
ButtonItem button_quit = BUTTON("Quit");
ButtonItem button_start = BUTTON("Start");
// The same label appears on several buttons, but each is a separate object with its own hit
// rectangle, so a click can be traced to the screen it belongs to.
ButtonItem button_back_main_new_race = BUTTON("Back to Main Menu");
ButtonItem button_back_main_playback = BUTTON("Back to Main Menu");
ButtonItem button_back_main_series = BUTTON("Back to Main Menu");
ButtonItem button_back_main_time_trial = BUTTON("Back to Main Menu");
ButtonItem button_back_main_bike_setup = BUTTON("Back to Main Menu");
ButtonItem button_back_main_controls = BUTTON("Back to Main Menu");
ButtonItem button_back_main_graphics = BUTTON("Back to Main Menu");
ButtonItem button_back_main_multiplayer = BUTTON("Back to Main Menu");
ButtonItem button_next_page_chooser = BUTTON("Next Page");
ButtonItem button_prev_page_chooser = BUTTON("Prev Page");
ButtonItem button_next_page_playback = BUTTON("Next Page");
ButtonItem button_prev_page_playback = BUTTON("Prev Page");
ButtonItem button_next_page_series = BUTTON("Next Page");
ButtonItem button_prev_page_series = BUTTON("Prev Page");
ButtonItem button_cancel = BUTTON("Cancel");
ButtonItem button_reset_points = BUTTON("Reset Points");
ButtonItem button_practice_next_event = BUTTON("Practice Next Event");
ButtonItem button_enter_next_event = BUTTON("Enter Next Event");
ButtonItem button_back_series_list = BUTTON("Back to Points Series List");
ButtonItem button_advanced_stability = BUTTON("Advanced Stability Setup");
ButtonItem button_suspension_gearing = BUTTON("Suspension and Gearing");
ButtonItem button_back_bike_setup_suspension = BUTTON("Back to Bike Setup Menu");
ButtonItem button_back_bike_setup_stability = BUTTON("Back to Bike Setup Menu");
ButtonItem button_request_restart = BUTTON("Request Restart");
ButtonItem button_connect = BUTTON("Connect");
ButtonItem button_switch_mode_now = BUTTON("Switch To Selected Mode Now");
const char* chooser_title = "";

// ---------------------------------------------------------------- texture variants

const char** riding_gear_paths = nullptr;
// Null until a list is built, which texture_choice_path accepts. The address of such a pointer
// also identifies its list, so the builder must be passed the variable itself and not a temporary
// copy.
const char** helmet_paths = nullptr;
const char** bike_graphics_paths = nullptr;
const char** wheel_graphics_paths = nullptr;

// Gives the file name prefix for a bike index, trailing dash included, so "yz250f-" does not also
// match files for "yz250f_se-". Index 17, "rs50cr", gives "cr125-".
const char* bike_graphics_prefix(int i)
{
    // The 50 cc bikes wear the 125s' graphics.
    static const char* const by_bike[BIKE_COUNT] = {
        "crf250-", "kx250f-", "rmz250-", "yz250f-", "crf250-", "kx250f-", "rmz250-",
        "yz250f-", "crf250-", "kx250f-", "rmz250-", "yz250f-", "yz250f_se-", "cr125-",
        "kx125-",  "rm125-",  "yz125-",  "cr125-",  "kx125-",  "rm125-",  "yz125-"};
    // An index outside the table falls back to the first bike's prefix, so the result can go
    // straight to strlen.
    return (i >= 0 && i < BIKE_COUNT) ? by_bike[i] : by_bike[0];
}

// Each list owns its two growable arrays, found by the address of its paths
// pointer.
struct TextureList {
    // Null marks a free slot. Once set, the key is not cleared, so a list keeps its slot and
    // arrays for the rest of the run.
    const char*** key;
    DynArray paths, texts;
};
// Zeroed at start, so all eight slots begin free. A ninth distinct key would find none left and
// its caller would get the one-entry fallback.
static TextureList texture_lists[8];

// Finds the slot for a key, claiming a free one on first use, and returns null when the table is
// full.
static TextureList* texture_list_for(const char*** key)
{
    for (TextureList& t : texture_lists)
        if (t.key == key) return &t;
    for (TextureList& t : texture_lists)
        if (!t.key) {
            // The arrays are set up only when the slot is claimed; later calls with this key
            // return above and reuse them.
            t.key = key;
            dyn_init(&t.paths, sizeof(const char*));
            dyn_init(&t.texts, sizeof(const char*));
            return &t;
        }
    return nullptr;
}

// Refills the list belonging to paths and publishes it through the three outputs. The selected
// index is not touched, so the caller must reset it if the new list may be shorter or ordered
// differently. Results point into arrays that the next call for the same key overwrites.
void menu_build_texture_choices(const char*** paths, const char*** texts, int* count, const char* prefix)
{
    // The fallback arrays are static constants, cast only to fit the output types, so callers must
    // not write through the published pointers.
    static const char* const fallback_paths[1] = {nullptr};
    TextureList* t = texture_list_for(paths);
    // Covers both a full table and arrays that have no storage. The outputs still describe one
    // valid entry, "default" with a null path.
    if (!t || !t->paths.items || !t->texts.items) {
        *paths = (const char**)fallback_paths;
        *texts = (const char**)default_only;
        *count = 1;
        return;
    }
    // Resetting the counts drops the old entries while keeping the storage for reuse.
    t->paths.count = 0;
    t->texts.count = 0;
    const char* none = nullptr;
    const char* def = "default";
    // Entry 0 is "default" with a null path, so index 0 is valid even when no file matches and
    // means that no texture file is chosen.
    dyn_append(&t->paths, &none);
    dyn_append(&t->texts, &def);
    size_t plen = strlen(prefix);
    const char* const* names = fs_index_names();
    // The name list ends with a null pointer, and may itself be null, in which case only "default"
    // is offered.
    for (int i = 0; names && names[i]; i++) {
        const char* name = names[i];
        // Files ending in _norm.png and _spec.png also end in .png, so they need excluding by name
        // to keep them from showing up as choices of their own.
        if (!str_ends_with(name, ".png") || str_ends_with(name, "_norm.png") || str_ends_with(name, "_spec.png")) continue;
        // Only the part after the last slash is matched, so the directory plays no role. Equal
        // file names in two directories give two entries with the same text but different paths.
        const char* slash = strrchr(name, '/');
        const char* base = slash ? slash + 1 : name;
        if (strncmp(base, prefix, plen) != 0) continue;
        size_t blen = strlen(base);
        // Guards the unsigned subtraction below, which would wrap to a huge length if the name
        // could not hold both the prefix and the four characters of ".png".
        if (blen < plen + 4) continue;
        char buf[1100];
        // The clip at 1000 characters plus "@" and the terminator needs at most 1002 bytes of the
        // buffer.
        snprintf(buf, sizeof buf, "@%.1000s", name);
        // The path has to be interned before the next line reuses buf for the text; the arrays
        // keep these pointers after buf is gone.
        const char* path = str_intern(buf);
        // Cuts the prefix and the extension off. With prefix "crf250-", "crf250-red.png" has 14
        // characters, and 14 - 7 - 4 leaves the 3 of "red".
        snprintf(buf, sizeof buf, "%.*s", (int)(blen - plen - 4 < 1000 ? blen - plen - 4 : 1000), base + plen);
        const char* text = str_intern(buf);
        // A failed append ends the scan. If the path went in but its text did not, paths is one
        // longer, and taking the smaller count below drops the unpaired path.
        if (!dyn_append(&t->paths, &path) || !dyn_append(&t->texts, &text)) break;
    }
    // Both arrays grew in step, so their counts agree.
    int n = t->paths.count < t->texts.count ? t->paths.count : t->texts.count;
    *paths = (const char**)t->paths.items;
    *texts = (const char**)t->texts.items;
    *count = n;
}

// Returns null both for "default" and for an index out of range, so callers cannot tell the two
// apart. The paths must come from the same build as the item's count, since that count is the only
// bound checked.
const char* texture_choice_path(const char* const* paths, const ChoiceItem& item)
{
    return paths && item.index >= 0 && item.index < item.count ? paths[item.index] : nullptr;
}

// Run this after setting_bike.index changes; until then the list still holds the previous bike's
// graphics.
void settings_rebuild_bike_graphics()
{
    // Passing the record's own fields lets the builder replace paths, texts and count together, so
    // they keep describing the same list.
    menu_build_texture_choices(&bike_graphics_paths, (const char***)&setting_bike_graphics.choices,
                               &setting_bike_graphics.count, bike_graphics_prefix(setting_bike.index));
    // The old index belonged to another list and could name an unrelated file or lie past the new
    // end, while entry 0 always exists.
    setting_bike_graphics.index = 0;
}

// ---------------------------------------------------------------- backdrop

void menu_draw_backdrop()
{
    float X = view_extent_x, Y = view_extent_y;
    glPushMatrix();
    ui_fill_window(0.2f, 0.2f, 0.2f, 0.5f);
    // Discards the caller's transform so the text is placed relative to the view alone; the push
    // and pop around it give the caller its matrix back.
    glLoadIdentity();
    // Moves the origin to the right and lower view extents, one unit in front of the eye. It comes
    // before the scale so that the offset itself is not scaled.
    glTranslatef(X, -Y, -1);
    // Makes one text unit a sixteenth of the vertical extent, so the range from -Y to Y spans 32
    // units and the text keeps its proportion to the view height.
    glScalef(Y / 16, Y / 16, 1);
    font_draw_right_shadowed(0.75f, 0.75f, 0.75f, 1, 0, build_text);
    glPopMatrix();
}
