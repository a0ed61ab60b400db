// The settings table.  (Only the records start-up reads so far.)
#include "frontend/ui/settings_items.h"

#define RECT_NONE {-1, -1, -1, -1}

static const char* const no_yes[] = {"No", "Yes"};
static const char* const default_only[] = {"default"};
static const char* const none_yet[] = {""};
static const char* const robot_skills[] = {"Novice", "Amateur", "Expert"};
static const char* const ground_resolutions[] = {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
static const char* const bike_names[] = {"crf250(2009)", "kx250f(2009)", "rmz250(2009)", "yz250f(2009)",
                                         "crf250(2008)", "kx250f(2008)", "rmz250(2008)", "yz250f(2008)",
                                         "crf250(2007)", "kx250f(2007)", "rmz250(2007)", "yz250f(2007)",
                                         "yz250f_se(2006)", "cr125", "kx125", "rm125", "yz125",
                                         "rs50cr", "rs50kx", "rs50rm", "rs50yz"};

ChoiceItem setting_video_mode = {"Video Mode", none_yet, 1, 0, RECT_NONE};
ChoiceItem setting_track = {"Track", none_yet, 1, 0, RECT_NONE};
ChoiceItem setting_bike = {"Bike", bike_names, 21, 0, RECT_NONE};
ChoiceItem setting_riding_gear = {"Riding Gear", default_only, 1, 0, RECT_NONE};
ChoiceItem setting_helmet = {"Helmet", default_only, 1, 0, RECT_NONE};
ChoiceItem setting_bike_graphics = {"Bike Graphics", default_only, 1, 0, RECT_NONE};
ChoiceItem setting_wheel_graphics = {"Wheel Graphics", default_only, 1, 0, RECT_NONE};
ChoiceItem setting_robot_skill = {"Robot Skill", robot_skills, 3, 0, RECT_NONE};
ChoiceItem setting_record_demo = {"Record Demo", no_yes, 2, 0, RECT_NONE};
ChoiceItem setting_use_shader_programs = {"Use Shader Programs", no_yes, 2, 1, RECT_NONE};
ChoiceItem setting_use_framebuffer_objects = {"Use Framebuffer Objects", no_yes, 2, 1, RECT_NONE};
ChoiceItem setting_enable_ground_mipmaps = {"Enable Ground Mipmaps", no_yes, 2, 1, RECT_NONE};
ChoiceItem setting_ground_texture_resolution = {"Ground Texture Resolution", ground_resolutions, 6, 2, RECT_NONE};

NumberItem setting_laps = {"Laps", 5, 1, 0, 50, RECT_NONE, -1, -1};
NumberItem setting_minutes = {"Minutes", 0, 1, 0, 60, RECT_NONE, -1, -1};
NumberItem setting_stability = {"Stability", 100, 1, 0, 100, RECT_NONE, -1, -1};
NumberItem setting_volume = {"Volume", 10, 1, 0, 10, RECT_NONE, -1, -1};
NumberItem setting_roost_density = {"Roost Density", 250, 10, 0, 1000, RECT_NONE, -1, -1};
NumberItem setting_model_texture_detail = {"Model Texture Detail", 9, 1, 0, 10, RECT_NONE, -1, -1};
NumberItem setting_model_geometric_detail = {"Model Geometric Detail", 50, 1, 0, 100, RECT_NONE, -1, -1};
NumberItem setting_ground_texture_levels = {"Ground Texture Levels", 9, 1, 0, 10, RECT_NONE, -1, -1};
NumberItem setting_ground_geometric_detail = {"Ground Geometric Detail", 50, 1, 0, 100, RECT_NONE, -1, -1};

const char** riding_gear_paths = nullptr;
const char** helmet_paths = nullptr;
const char** bike_graphics_paths = nullptr;
const char** wheel_graphics_paths = nullptr;

const char* bike_graphics_prefix(int i)
{
    static const char* const by_bike[21] = {"crf250-", "kx250f-", "rmz250-", "yz250f-", "crf250-", "kx250f-",
                                            "rmz250-", "yz250f-", "crf250-", "kx250f-", "rmz250-", "yz250f-",
                                            "yz250f_se-", "cr125-", "kx125-", "rm125-", "yz125-",
                                            "cr125-", "kx125-", "rm125-", "yz125-"};
    return (i >= 0 && i < 21) ? by_bike[i] : by_bike[0];
}

void menu_build_texture_choices(const char***, const char***, int*, const char*) {}
