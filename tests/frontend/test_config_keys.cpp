/*
 * Builds the expected key list by appending to one vector, so the order of the pushes is itself
 * the expected order of the file. Named keys are spelled out and numbered ones are generated
 * between them. The test of the written file compares first the count and then each position, so a
 * key added to the settings has to be added here at the same place.
 */
#include "tests/frontend/test_config_keys.h"

// The keys of a complete settings file in file order, the game's default
// bindings included: forty gate slots and sixteen server names.
std::vector<std::string> complete_config_keys()
{
    std::vector<std::string> keys = {"xres", "yres", "draw_fps", "draw_time", "draw_ping", "spy", "record", "skill",
                                     "minutes", "laps"};
    // Pads the number to two digits, as std::to_string alone gives one below ten: 7 becomes slot07
    // and 12 becomes slot12.
    for (int i = 0; i < 40; i++) keys.push_back((i < 10 ? "slot0" : "slot") + std::to_string(i));
    for (const char* k :
         {"ghost_fade_distance", "time_trial_abort", "bike", "name", "number", "rider_texture", "head_texture",
          "bike_texture", "wheel_texture", "stability", "leveling", "roll_damping", "roll_limit_angle",
          "roll_limit_factor", "steering_damping", "steering_strength", "max_steering_force", "direct_steering",
          "slow_damping_speed", "slow_damping_factor", "land_damping_falloff", "land_damping_factor", "arcade",
          "front_brake", "rear_brake", "stop_wheelies", "auto_shift", "auto_dab", "sticky_dab", "reverse_steering",
          "lean_indicator", "auto_clutch_rpms", "brake_torque", "rear_brake_torque", "max_dab_speed",
          "front_sprocket_adjustment", "rear_sprocket_adjustment", "fork_compression_adjustment",
          "fork_rebound_adjustment", "fork_spring_rate_adjustment", "fork_preload_adjustment",
          "fork_oil_level_adjustment", "shock_compression_adjustment", "shock_rebound_adjustment",
          "shock_spring_rate_adjustment", "shock_preload_adjustment", "rider_yspring", "rider_ydamping",
          "rider_zspring", "rider_zdamping", "rider_mass_distribution", "video_mode", "server_name"})
        keys.push_back(k);
    // Padded like the gate slots, from server_name_hist00 to server_name_hist15. This run has to
    // stay directly after server_name, the last key of the list above.
    for (int i = 0; i < 16; i++)
        keys.push_back((i < 10 ? "server_name_hist0" : "server_name_hist") + std::to_string(i));
    // The binding keys are listed without exception because each one has a default; an unbound one
    // would have no line in the file.
    for (const char* k :
         {"ground_detail", "ground_texture_detail", "ground_texture_dim", "ground_mipmaps", "use_fbo", "use_shader",
          "roost_density", "lens_flare", "hide_rider", "rigid_camera", "model_detail", "model_texture_detail", "fov",
          "first_person_height", "first_person_angle", "volume", "playback_mode", "billboard_optimize_lookahead",
          "throttle_key", "front_brake_key", "rear_brake_key", "left_key", "right_key", "clutch_key", "upshift_key",
          "downshift_key", "dab_key", "back_up_key", "lean_forward_key", "lean_backward_key", "pause_key", "step_key",
          "rewind_key", "skip_key", "prev_key", "next_key", "console_key", "screenshot_key"})
        keys.push_back(k);
    return keys;
}
