// Every user setting as one static record with its default, the menu buttons,
// the texture variant lists and the menu backdrop.  The menus edit the records
// in place, the settings file stores them by key, and the simulation, renderer
// and sound read their current values directly.
#pragma once
#include "frontend/ui/widgets.h"

// ---- choices
extern ChoiceItem setting_robot_skill;
extern ChoiceItem setting_record_demo;
extern ChoiceItem setting_backing_up_aborts;
extern ChoiceItem setting_rigid_camera;
extern ChoiceItem setting_use_shader_programs;
extern ChoiceItem setting_use_framebuffer_objects;
extern ChoiceItem setting_enable_ground_mipmaps;
extern ChoiceItem setting_playback_mode;
extern ChoiceItem setting_hide_rider;
extern ChoiceItem setting_enable_lens_flares;
extern ChoiceItem setting_ground_texture_resolution;
extern ChoiceItem setting_lean_indicator;
extern ChoiceItem setting_reversed_steering;
extern ChoiceItem setting_sticky_dab;
extern ChoiceItem setting_dab_when_stopped;
extern ChoiceItem setting_automatic_shifting;
extern ChoiceItem setting_stop_wheelies;
extern ChoiceItem setting_rear_brake;
extern ChoiceItem setting_front_brake;
extern ChoiceItem setting_arcade_physics;
extern ChoiceItem setting_bike;
enum { GATE_COUNT = 40 };
extern ChoiceItem setting_gates[GATE_COUNT];  // 'Gate 1' .. 'Gate 40'
extern ChoiceItem setting_video_mode;
extern ChoiceItem setting_track;
extern ChoiceItem setting_riding_gear;
extern ChoiceItem setting_helmet;
extern ChoiceItem setting_bike_graphics;
extern ChoiceItem setting_wheel_graphics;

// 'Stop Wheelies' as the bike takes it: No 0, Yes 3, Front Only 2.
extern const int stop_wheelies_values[3];

// ---- numbers
extern NumberItem setting_laps;
extern NumberItem setting_minutes;
extern NumberItem setting_stability;
extern NumberItem setting_landing_damping_factor;
extern NumberItem setting_landing_damping_falloff;
extern NumberItem setting_slow_damping_factor;
extern NumberItem setting_slow_damping_speed;
extern NumberItem setting_max_steering_force;
extern NumberItem setting_direct_steering;
extern NumberItem setting_steering_strength;
extern NumberItem setting_steering_damping;
extern NumberItem setting_roll_limit_factor;
extern NumberItem setting_roll_limit_angle;
extern NumberItem setting_roll_damping;
extern NumberItem setting_leveling;
extern NumberItem setting_volume;
extern NumberItem setting_first_person_angle;
extern NumberItem setting_first_person_height;
extern NumberItem setting_field_of_view;
extern NumberItem setting_roost_density;
extern NumberItem setting_model_texture_detail;
extern NumberItem setting_model_geometric_detail;
extern NumberItem setting_ground_texture_levels;
extern NumberItem setting_ground_geometric_detail;
extern NumberItem setting_rider_mass_distribution;
extern NumberItem setting_rider_forward_damping;
extern NumberItem setting_rider_forward_spring;
extern NumberItem setting_rider_vertical_damping;
extern NumberItem setting_rider_vertical_spring;
extern NumberItem setting_shock_preload;
extern NumberItem setting_shock_spring_rate;
extern NumberItem setting_shock_rebound_damping;
extern NumberItem setting_shock_compression_damping;
extern NumberItem setting_fork_oil_level;
extern NumberItem setting_fork_preload;
extern NumberItem setting_fork_spring_rate;
extern NumberItem setting_fork_rebound_damping;
extern NumberItem setting_fork_compression_damping;
extern NumberItem setting_rear_sprocket;
extern NumberItem setting_countershaft_sprocket;
extern NumberItem setting_max_dab_speed;
extern NumberItem setting_braking_torque_rear;
extern NumberItem setting_braking_torque_front;
extern NumberItem setting_auto_clutch_rpms;
extern NumberItem setting_ghost_fade_distance;

// ---- texts
extern TextItem setting_server;     // 127 characters
extern TextItem setting_name;       // 63
extern TextItem setting_number;     // 3, overwrite mode
extern TextItem setting_chat_line;  // "> ", 119

// The recently used servers (entry 0 the newest), kept in the settings file.
enum { SERVER_HISTORY_COUNT = 16, SERVER_HISTORY_LENGTH = 127 };
extern char server_history[SERVER_HISTORY_COUNT][SERVER_HISTORY_LENGTH + 1];

// Switches the settings file keeps besides the records.
extern int spy;
extern int billboard_optimize_lookahead;

// ---- menu buttons
extern ButtonItem button_new_race, button_playback_race, button_points_series, button_time_trial,
    button_multiplayer, button_bike_setup, button_graphics_sound_setup, button_customize_controls, button_quit;
extern ButtonItem button_start;
// "Back to Main Menu", one per screen that has it.
extern ButtonItem button_back_main_new_race, button_back_main_playback, button_back_main_series,
    button_back_main_time_trial, button_back_main_bike_setup, button_back_main_controls, button_back_main_graphics,
    button_back_main_multiplayer;
// "Next Page" / "Prev Page" of the chooser, the playback list and the points-series list.
extern ButtonItem button_next_page_chooser, button_prev_page_chooser, button_next_page_playback,
    button_prev_page_playback, button_next_page_series, button_prev_page_series;
extern ButtonItem button_cancel;
extern ButtonItem button_reset_points, button_practice_next_event, button_enter_next_event,
    button_back_series_list;
extern ButtonItem button_advanced_stability, button_suspension_gearing;
// "Back to Bike Setup Menu" of the suspension and the stability screens.
extern ButtonItem button_back_bike_setup_suspension, button_back_bike_setup_stability;
extern ButtonItem button_request_restart, button_connect;  // "Connect" / "Disconnect"
extern ButtonItem button_switch_mode_now;
// The chooser screen's title, set by whoever opens it.
extern const char* chooser_title;

// ---- texture variants
// Rebuilds a texture variant list: paths ("@" names, none for the first entry)
// and texts ("default" first), from the data file names whose base name starts
// with the prefix.  *paths identifies the list; the arrays stay owned here.
void menu_build_texture_choices(const char*** paths, const char*** texts, int* count, const char* prefix);
// The graphics prefix of a 'Bike' choice (index into the bike names).
const char* bike_graphics_prefix(int bike_index);
// Rebuilds 'Bike Graphics' for the current bike and selects "default".
void settings_rebuild_bike_graphics();
// The texture variant lists behind the four texture choices.
extern const char** riding_gear_paths;
extern const char** helmet_paths;
extern const char** bike_graphics_paths;
extern const char** wheel_graphics_paths;
// The texture path a texture choice picks from its list (null for none).
const char* texture_choice_path(const char* const* paths, const ChoiceItem& item);

// The translucent backdrop and the build text behind every menu screen.
void menu_draw_backdrop();
