// One bike with its rider in one race slot: the built-in bike models, seven
// rigid bodies and six joints in the physics world, the controls, drivetrain
// and suspension state, the rider aids, the race-progress and auto-pilot
// fields the race keeps per rider, the crash state and the model, shape and
// texture handles.  Creation, reset and the pose helpers the race and network
// code use live here; the setters are in bike_setters/bike_controls, the tick
// in bike_dynamics, the drivetrain in bike_drivetrain.
// Units: feet, seconds, slugs, pounds-force, radians; y up; a bike in its
// definition pose faces -z.
#pragma once
#include <ode/ode.h>

#include "base/util/util.h"
#include "racing/collide/collide.h"

struct CollisionShape;
struct Model;

struct BikeWheelDef {
    float pos[3];
    float ring_radius, tube_radius;
    float ring_mass;
    float hub_radius, hub_mass;
};

enum { BIKE_TORQUE_POINTS = 50, BIKE_GEARS = 6 };

struct BikeDef {
    const char* name;
    const char* class_name;  // "250f", "125" or "50"
    BikeWheelDef front_wheel, rear_wheel;
    float frame_pos[3];
    float frame_mass;
    float frame_size[3];
    float steering_head[3];
    float swingarm_pos[3];
    float swingarm_pivot[3];
    float fork_lower_pos[3];
    float fork_leg_spacing, fork_length, fork_mass;
    float fork_spring_min, fork_spring_max;
    float fork_preload_min, fork_preload_max;
    float fork_oil_min, fork_oil_max;  // the first is the larger
    float fork_compression, fork_rebound;
    float fork_travel;
    float swingarm_mass;
    float shock_spring_min, shock_spring_max;
    float shock_preload_min, shock_preload_max;
    float shock_compression, shock_rebound;
    float swingarm_max_angle;
    float shock_ratio_start, shock_ratio_end;
    float primary_ratio;
    float countershaft_teeth, rear_sprocket_teeth;
    float gear_ratios[BIKE_GEARS];  // <= 0: the gear is absent
    float engine_inertia;
    float clutch_stiffness, clutch_damping;
    float torque_closed[BIKE_TORQUE_POINTS];  // lbf ft at 0, 500, ..., 24500 rpm
    float torque_full[BIKE_TORQUE_POINTS];
    float shift_down_rpm, shift_up_rpm;
    float limit_rpm;
    float rider_axis[3];
    float rider_rest[3];
    float rider_range_min, rider_range_max;
    float rider_mass;
    const char* frame_model_name;
    const char* frame_shape_name;
    const char* bike_texture_name;
    const char* fork_upper_model_name;
    const char* fork_upper_shape_name;
    const char* fork_lower_model_name;
    const char* fork_lower_shape_name;
    const char* swingarm_model_name;
    const char* swingarm_shape_name;
    const char* front_wheel_model_name;
    const char* front_wheel_shape_name;
    const char* rear_wheel_model_name;
    const char* rear_wheel_shape_name;
    const char* wheel_texture_name;
    const char* head_model_name;
    const char* head_texture_name;
    const char* body_model_name;
    const char* body_fp_model_name;
    const char* rider_shape_name;
    const char* body_texture_name;
    const char* side_plates_model_name;
    const char* front_plate_model_name;
    const char* rider_plate_model_name;
    float head_point[3];  // rider body frame
    float shoulder_left[3], shoulder_right[3];
    float hip_left[3], hip_right[3];
    float grip_left[3], grip_right[3];  // fork upper body frame
    float peg_left[3], peg_right[3];    // frame body frame
    float upper_arm_length, forearm_length, thigh_length, shin_length;
    const float (*draw_points)[3];  // the nine rest-pose joint points of the rider skeleton
};

// The built-in models in list order, null-terminated.
extern const BikeDef* const bike_defs[];
enum { BIKE_DEF_COUNT = 22 };

// Body and joint order.
enum { BODY_FRAME, BODY_FRONT_WHEEL, BODY_REAR_WHEEL, BODY_FORK_UPPER, BODY_FORK_LOWER, BODY_SWINGARM, BODY_RIDER, BIKE_BODIES };
enum { JOINT_FRONT_AXLE, JOINT_REAR_AXLE, JOINT_STEERING, JOINT_FORK_SLIDER, JOINT_SWINGARM, JOINT_RIDER, BIKE_JOINTS };

// Option bits.
enum {
    OPT_FREE_STEERING = 1,
    OPT_STOP_WHEELIES = 2,
    OPT_STOP_STOPPIES = 4,
    OPT_FRONT_ANTILOCK = 8,
    OPT_REAR_ANTILOCK = 16,
    OPT_AUTO_SHIFT = 32,
    OPT_DAB_WHEN_STOPPED = 64,
    OPT_ARCADE = 128,
    OPT_DEFAULTS = 0x0D
};

// Ticks a crash lasts.
enum { CRASH_TICKS = 512 };

struct Bike {
    BikeDef def;
    dBodyID bodies[BIKE_BODIES];
    dJointID joints[BIKE_JOINTS];
    dJointFeedback feedback[BIKE_JOINTS];
    WheelContact front_contact, rear_contact;
    // Controls.
    float throttle, clutch, front_brake, rear_brake, steer, sit_dab, dab_amount, back_up, lean;
    int gear;        // 0 = first .. 5
    int last_shift;  // -1, 0, +1
    // Drivetrain.
    float clutch_windup;  // rad, within [-pi, pi]
    float engine_speed;   // rad/s
    float engine_inertia;
    float final_drive;
    // Suspension setup.
    float fork_compression, fork_rebound, fork_spring, fork_preload, fork_oil_level;
    float shock_compression, shock_rebound, shock_spring, shock_preload;
    float rider_vertical_spring, rider_vertical_damping, rider_forward_spring, rider_forward_damping;
    // Race progress.
    int gates_passed;
    DynArray gate_ticks;       // of int
    DynArray path_samples[2];  // of PathSample: even and odd lap segments
    int disturbed_bits;
    // Auto pilot.
    DynArray robot_path;  // of PathSample
    int autopilot_segment;
    int autopilot_path_index;
    int autopilot_advance_tick;
    int autopilot_counter;
    int personality;  // 0 = not a robot
    float launch_time;
    float autopilot_timer;
    int autopilot_event_tick;
    int recent_line_ids[4];
    float total_mass;
    // Rider aids.
    float roll_damping, leveling, roll_limit_factor, roll_limit_angle, steering_damping, steering_strength,
        max_steering_force, direct_steering, slow_damping_speed, slow_damping_factor, landing_damping_falloff,
        landing_damping_factor, auto_clutch_rpm, front_brake_torque, rear_brake_torque, max_dab_speed;
    // Resources: models and shapes are pointers here, textures GL names.
    Model* frame_model;
    CollisionShape* frame_shape;
    unsigned bike_texture, bike_normal_map, bike_specular_map;
    Model* fork_upper_model;
    CollisionShape* fork_upper_shape;
    Model* fork_lower_model;
    CollisionShape* fork_lower_shape;
    Model* swingarm_model;
    CollisionShape* swingarm_shape;
    Model* front_wheel_model;
    CollisionShape* front_wheel_shape;
    Model* rear_wheel_model;
    CollisionShape* rear_wheel_shape;
    unsigned wheel_texture, wheel_normal_map, wheel_specular_map;
    Model* head_model;
    Model* body_model;
    Model* body_first_person_model;
    CollisionShape* rider_shape;
    unsigned head_texture, head_normal_map, head_specular_map;
    unsigned body_texture, body_normal_map, body_specular_map;
    Model* side_plates_model;
    Model* front_plate_model;
    Model* rider_plate_model;
    unsigned number_plate_texture;
    // The texture names the bike was created with (interned; null for the
    // defaults), which demos record.
    const char *body_texture_name, *head_texture_name, *bike_texture_name, *wheel_texture_name;
    char number[8];
    int slot;
    int last_contact_tick;  // -1 for none
    int down;
    float landing_damping;
    int crash_timer;
    float left_foot_pos[3], left_foot_vel[3], right_foot_pos[3], right_foot_vel[3];
    float rider_velocity_history[4][3];
    int finished;
    float blame;
    float last_pose[BIKE_BODIES][3];
    float saved_linear_velocity[BIKE_BODIES][3], saved_angular_velocity[BIKE_BODIES][3];
    unsigned char options;
};

// Bounds max_dab_speed (ft/s).
extern float BASE_DAB_SPEED;

// How bikes load their textures and models: the caches unless a test or the
// physics benchmark, running without a window, swaps in loaders of its own.
// The collision shapes always come from their files.
struct BikeLoaders {
    unsigned (*texture)(const char* name);
    Model* (*model)(const char* model_name, const char* texture_name, int warn);
    unsigned (*text)(const char* text, int w, int h);
    unsigned (*normal_map)(const char* name, const char* fallback);
    unsigned (*specular_map)(const char* name, const char* fallback);
    void (*delete_texture)(unsigned id);
};
extern BikeLoaders bike_loaders;
// Loaders that load nothing (every texture and model missing, quietly).
extern const BikeLoaders bike_loaders_none;

// Never null: an unknown name falls back to a model of its class.
Bike* bike_create(const char* name, int slot, const char* number, const char* body_texture, const char* head_texture,
                  const char* bike_texture, const char* wheel_texture);
void bike_destroy(Bike* b);
void bike_reset(Bike* b);
void bike_translate(Bike* b, double dx, double dy, double dz);
void bike_set_heading(Bike* b, double ax, double ay, double az, double angle);
void bike_disable(Bike* b);
void bike_enable(Bike* b);
void bike_save_velocities(Bike* b);
void bike_restore_velocities(Bike* b);
// Places a remote bike ticks ahead of its last received pose.
void bike_dead_reckon(Bike* b, int ticks);
void bike_setup_defaults(Bike* b);
// The mass of a wheel: hub sphere and a ring of sixteen tube spheres.
void bike_wheel_mass(dBodyID body, const BikeWheelDef* wheel);
// Seats the rider: the rider body at the seat with the frame's rotation and
// the rider joint attached again.
void bike_reseat_rider(Bike* b);
