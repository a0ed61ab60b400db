// Every user setting as one static record with its default; the menus edit them,
// the settings file stores them by key, and the game reads them directly.
#pragma once
#include "frontend/ui/widgets.h"

extern ChoiceItem setting_video_mode;
extern ChoiceItem setting_track;
extern ChoiceItem setting_bike;
extern ChoiceItem setting_riding_gear;
extern ChoiceItem setting_helmet;
extern ChoiceItem setting_bike_graphics;
extern ChoiceItem setting_wheel_graphics;
extern ChoiceItem setting_robot_skill;
extern ChoiceItem setting_record_demo;
extern ChoiceItem setting_use_shader_programs;
extern ChoiceItem setting_use_framebuffer_objects;
extern ChoiceItem setting_enable_ground_mipmaps;
extern ChoiceItem setting_ground_texture_resolution;

extern NumberItem setting_laps;
extern NumberItem setting_minutes;
extern NumberItem setting_stability;
extern NumberItem setting_volume;
extern NumberItem setting_roost_density;
extern NumberItem setting_model_texture_detail;
extern NumberItem setting_model_geometric_detail;
extern NumberItem setting_ground_texture_levels;
extern NumberItem setting_ground_geometric_detail;

// Rebuilds a texture variant list (paths and texts) from the names that start
// with the prefix.
void menu_build_texture_choices(const char*** paths, const char*** texts, int* count, const char* prefix);
// The graphics prefix of a 'Bike' choice.
const char* bike_graphics_prefix(int bike_index);
// The texture variant lists behind the four texture choices.
extern const char** riding_gear_paths;
extern const char** helmet_paths;
extern const char** bike_graphics_paths;
extern const char** wheel_graphics_paths;
