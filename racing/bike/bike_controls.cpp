// Bike setup: the model lookup and the shop units of the setup menu, the
// rider-aid, suspension, gearing and option setters and their readers, the
// settings items pushed into a bike, and the one-slider stability presets.
#include "racing/bike/bike_controls.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "base/image/texture.h"
#include "frontend/net/net.h"
#include "frontend/ui/settings_items.h"
#include "racing/bike/bike.h"

static const float PI = 3.1415927f;

// ---------------------------------------------------------------- definitions and shop units

// Older bike names the robot roster, demos and settings files still carry.
static const char* const bike_aliases[][2] = {
    {"crf250", "crf250(2008)"},
    {"kx250f", "kx250f(2008)"},
    {"rmz250", "rmz250(2008)"},
    {"yz250f", "yz250f(2008)"},
};

// Matches the whole name exactly, so "crf250" becomes "crf250(2008)" while a name already in its
// long form comes back unchanged. The result is either the caller's own pointer, null included, or
// a string literal, so nothing needs freeing.
const char* bike_name_alias(const char* name)
{
    if (!name) return name;
    for (auto& alias : bike_aliases)
        if (strcmp(name, alias[0]) == 0) return alias[1];
    return name;
}

// Looks for an exact, case-sensitive match and walks the list up to its terminating null. It does
// not translate old names: "kx250f" has to go through bike_name_alias first to be looked up as
// "kx250f(2008)". Callers must handle the null returned for an unknown or null name.
const BikeDef* bike_def_find(const char* name)
{
    if (!name) return nullptr;
    for (int i = 0; bike_defs[i]; i++)
        if (strcmp(bike_defs[i]->name, name) == 0) return bike_defs[i];
    return nullptr;
}

static float in_range(float lo, float hi, float s) { return lo + clampf(s, 0, 1) * (hi - lo); }

// Pounds-force per foot to kilograms-force per millimetre, and feet to millimetres.
static const float KGF_PER_MM_PER_LBF_PER_FT = 0.45359237f / 304.8f;
static const float MM_PER_FT = 304.8f;

// The divisor 609.6 is twice 304.8, which halves the rate while converting it. A value of 600
// lbf/ft in the range shows as about 0.446 kgf/mm. The position s is mapped just as bike_set_fork
// maps its spring argument, so the figure agrees with what the bike gets.
float bike_def_fork_spring_rate(const BikeDef* def, float s)
{
    // The range is for both legs together; the menu shows one leg.
    return in_range(def->fork_spring_min, def->fork_spring_max, s) * (0.45359237f / 609.6f);
}
float bike_def_fork_preload(const BikeDef* def, float s)
{
    return in_range(def->fork_preload_min, def->fork_preload_max, s) * MM_PER_FT;
}
// The range runs from its larger value to its smaller one, so raising s lowers the number of
// millimetres returned.
float bike_def_fork_oil_level(const BikeDef* def, float s)
{
    return in_range(def->fork_oil_min, def->fork_oil_max, s) * MM_PER_FT;
}
// Unlike the fork rate, this one is not halved: 600 lbf/ft comes out as about 0.893 kgf/mm.
float bike_def_shock_spring_rate(const BikeDef* def, float s)
{
    return in_range(def->shock_spring_min, def->shock_spring_max, s) * KGF_PER_MM_PER_LBF_PER_FT;
}
float bike_def_shock_preload(const BikeDef* def, float s)
{
    return in_range(def->shock_preload_min, def->shock_preload_max, s) * MM_PER_FT;
}
float bike_def_countershaft_teeth(const BikeDef* def) { return def->countershaft_teeth; }
float bike_def_rear_sprocket_teeth(const BikeDef* def) { return def->rear_sprocket_teeth; }

// ---------------------------------------------------------------- setup setters

void bike_set_roll_damping(Bike* b, float v) { b->roll_damping = clampf(v, 0, 200); }
void bike_set_leveling(Bike* b, float v) { b->leveling = clampf(v, 0, 200); }
void bike_set_roll_limit_factor(Bike* b, float v) { b->roll_limit_factor = clampf(v, 0, 64); }
// Takes radians, at most half a turn; bike_apply_settings converts the menu's degrees before
// calling.
void bike_set_roll_limit_angle(Bike* b, float v) { b->roll_limit_angle = clampf(v, 0, PI); }
void bike_set_steering_damping(Bike* b, float v) { b->steering_damping = clampf(v, 0, 100); }
void bike_set_steering_strength(Bike* b, float v) { b->steering_strength = clampf(v, 0, 200); }
void bike_set_max_steering_force(Bike* b, float v) { b->max_steering_force = clampf(v, 0, 1000); }
void bike_set_direct_steering(Bike* b, float v) { b->direct_steering = clampf(v, 0, 1); }
void bike_set_slow_damping_speed(Bike* b, float v) { b->slow_damping_speed = clampf(v, 0, 100); }
// The range starts at 1 rather than 0, as it does for the landing damping factor, so a setting of
// 0 is stored as 1.
void bike_set_slow_damping_factor(Bike* b, float v) { b->slow_damping_factor = clampf(v, 1, 10); }
void bike_set_landing_damping_falloff(Bike* b, float v) { b->landing_damping_falloff = clampf(v, 0, 1); }
void bike_set_landing_damping_factor(Bike* b, float v) { b->landing_damping_factor = clampf(v, 1, 3); }
void bike_set_auto_clutch_rpm(Bike* b, float v) { b->auto_clutch_rpm = clampf(v, 0, 5000); }
void bike_set_front_brake_torque(Bike* b, float v) { b->front_brake_torque = clampf(v, 0, 500); }
void bike_set_rear_brake_torque(Bike* b, float v) { b->rear_brake_torque = clampf(v, 0, 500); }
// Takes feet per second. The limits hang on BASE_DAB_SPEED, a variable read on each call, so the
// stored speed ends up 1 to 15 ft/s above it. Changing that variable later does not adjust bikes
// already set.
void bike_set_max_dab_speed(Bike* b, float v)
{
    b->max_dab_speed = clampf(v, BASE_DAB_SPEED + 1, BASE_DAB_SPEED + 15);
}

// Keeps the tooth counts positive, so the division in bike_set_sprockets can neither hit zero nor
// change sign. NaN fails the comparison and also yields 3.
static float at_least_3(float teeth) { return teeth > 3 ? teeth : 3; }

// The offsets are added to the definition's tooth counts, not to the current ratio, so repeated
// calls do not accumulate. With 13 and 49 teeth, offsets of +1 and -1 give 48 / 14, about 3.43.
void bike_set_sprockets(Bike* b, int countershaft_offset, int rear_offset)
{
    b->final_drive = at_least_3(b->def.rear_sprocket_teeth + (float)rear_offset) /
                     at_least_3(b->def.countershaft_teeth + (float)countershaft_offset);
}

// The arguments use two scales. Compression and rebound multiply the model's own damping, with 1
// leaving it as defined and 2 as the ceiling; spring, preload and oil are 0..1 positions within
// the model's ranges.
void bike_set_fork(Bike* b, float compression, float rebound, float spring, float preload, float oil)
{
    const BikeDef& d = b->def;
    b->fork_compression = clampf(compression, 0, 2) * d.fork_compression;
    b->fork_rebound = clampf(rebound, 0, 2) * d.fork_rebound;
    b->fork_spring = in_range(d.fork_spring_min, d.fork_spring_max, spring);
    b->fork_preload = in_range(d.fork_preload_min, d.fork_preload_max, preload);
    b->fork_oil_level = in_range(d.fork_oil_min, d.fork_oil_max, oil);
}

// Uses the same two scales as bike_set_fork: multipliers for the damping, range positions for
// spring and preload.
void bike_set_shock(Bike* b, float compression, float rebound, float spring, float preload)
{
    const BikeDef& d = b->def;
    b->shock_compression = clampf(compression, 0, 2) * d.shock_compression;
    b->shock_rebound = clampf(rebound, 0, 2) * d.shock_rebound;
    b->shock_spring = in_range(d.shock_spring_min, d.shock_spring_max, spring);
    b->shock_preload = in_range(d.shock_preload_min, d.shock_preload_max, preload);
}

void bike_set_rider_springs(Bike* b, float vertical, float forward)
{
    b->rider_vertical_spring = clampf(vertical, 0, 1);
    b->rider_forward_spring = clampf(forward, 0, 1);
}

void bike_set_rider_damping(Bike* b, float vertical, float forward)
{
    b->rider_vertical_damping = clampf(vertical, 0, 1);
    b->rider_forward_damping = clampf(forward, 0, 1);
}

// Splits the rider's mass: the share x goes to the rider body and the rest is added to the frame,
// so their sum stays the same. With a frame of 7 slugs, a rider of 5 and x = 0.6, the bodies get 9
// and 3. x = 1 is accepted, but x = 0 would leave the rider body massless and changes nothing.
void bike_set_rider_mass_distribution(Bike* b, float x)
{
    const BikeDef& d = b->def;
    float frame_mass = d.frame_mass + (1 - x) * d.rider_mass;
    float rider_mass = x * d.rider_mass;
    // The physics refuses a body without positive mass: leave both bodies
    // as they are rather than hand it one.
    if (!(frame_mass > 0) || !(rider_mass > 0) || !std::isfinite(frame_mass) || !std::isfinite(rider_mass)) return;
    dMass m;
    // A body that does not exist is skipped, so either one can be updated without the other.
    if (b->bodies[BODY_FRAME]) {
        // The Total variant takes a mass rather than a density, and the inertia is worked out
        // afresh from the frame's box size, so mass and inertia stay consistent.
        dMassSetBoxTotal(&m, frame_mass, d.frame_size[0], d.frame_size[1], d.frame_size[2]);
        dBodySetMass(b->bodies[BODY_FRAME], &m);
    }
    if (b->bodies[BODY_RIDER]) {
        // The rider counts as a sphere of one foot radius, so its inertia scales directly with its
        // share of the mass.
        dMassSetSphereTotal(&m, rider_mass, 1.0);
        dBodySetMass(b->bodies[BODY_RIDER], &m);
    }
}

// ---------------------------------------------------------------- option bits

static void set_bits(Bike* b, int mask, int bits) { b->options = (unsigned char)((b->options & ~mask) | (bits & mask)); }

// Only the lowest bit of v counts, here and in the other on/off setters below: 1 and 3 switch the
// option on, 0 and 2 switch it off. The remaining option bits are left as they were.
void bike_set_free_steering(Bike* b, int v) { set_bits(b, OPT_FREE_STEERING, v & 1 ? OPT_FREE_STEERING : 0); }
// Packs two options into one value: bit 0 of v stops wheelies and bit 1 stops stoppies. The shift
// by one lands them on option bits 2 and 4, so v = 3 sets both. This relies on the two flags
// staying adjacent in the enum, as does bike_get_stop_wheelies.
void bike_set_stop_wheelies(Bike* b, int v) { set_bits(b, OPT_STOP_WHEELIES | OPT_STOP_STOPPIES, (v & 3) << 1); }
void bike_set_front_antilock(Bike* b, int v) { set_bits(b, OPT_FRONT_ANTILOCK, v & 1 ? OPT_FRONT_ANTILOCK : 0); }
void bike_set_rear_antilock(Bike* b, int v) { set_bits(b, OPT_REAR_ANTILOCK, v & 1 ? OPT_REAR_ANTILOCK : 0); }
void bike_set_auto_shift(Bike* b, int v) { set_bits(b, OPT_AUTO_SHIFT, v & 1 ? OPT_AUTO_SHIFT : 0); }
void bike_set_dab_when_stopped(Bike* b, int v)
{
    set_bits(b, OPT_DAB_WHEN_STOPPED, v & 1 ? OPT_DAB_WHEN_STOPPED : 0);
}
void bike_set_arcade_physics(Bike* b, int v) { set_bits(b, OPT_ARCADE, v & 1 ? OPT_ARCADE : 0); }

// ---------------------------------------------------------------- getters

float bike_get_throttle(Bike* b) { return b->throttle; }
float bike_get_clutch(Bike* b) { return b->clutch; }
int bike_get_gear(Bike* b) { return b->gear; }
dBodyID bike_get_frame_body(Bike* b) { return b->bodies[BODY_FRAME]; }
dBodyID bike_get_rider_body(Bike* b) { return b->bodies[BODY_RIDER]; }
// Points into the bike itself, so the string is valid only as long as the bike exists.
const char* bike_get_number(Bike* b) { return b->number; }
const char* bike_get_name(Bike* b) { return b->def.name; }
const char* bike_get_class(Bike* b) { return b->def.class_name; }

// The name a texture was loaded under; a texture that failed to load has
// none, and then the model's default name stands in, so that callers deriving
// file names from it always get a name.
static const char* texture_name(unsigned id, const char* fallback)
{
    // Id 0 stands for no texture and is not looked up.
    const char* name = id ? tex_name_of(id) : nullptr;
    return name ? name : fallback;
}

// Asks the loaded texture for its name instead of reading the bike's bike_texture_name field,
// which holds the name requested at creation and is null for the default.
const char* bike_get_graphics_name(Bike* b) { return texture_name(b->bike_texture, b->def.bike_texture_name); }
const char* bike_get_body_texture_name(Bike* b) { return texture_name(b->body_texture, b->def.body_texture_name); }
const char* bike_get_head_texture_name(Bike* b) { return texture_name(b->head_texture, b->def.head_texture_name); }
const char* bike_get_wheel_texture_name(Bike* b)
{
    return texture_name(b->wheel_texture, b->def.wheel_texture_name);
}

// A bike that has finished is reported as not down, even while its down field is set.
int bike_is_down(Bike* b) { return b->down && !b->finished; }
int bike_get_free_steering(Bike* b) { return b->options & OPT_FREE_STEERING ? 1 : 0; }
// Undoes the shift in bike_set_stop_wheelies, returning the same 0..3 value that was set.
int bike_get_stop_wheelies(Bike* b) { return (b->options >> 1) & 3; }
int bike_get_front_antilock(Bike* b) { return b->options & OPT_FRONT_ANTILOCK ? 1 : 0; }
int bike_get_rear_antilock(Bike* b) { return b->options & OPT_REAR_ANTILOCK ? 1 : 0; }
int bike_get_auto_shift(Bike* b) { return b->options & OPT_AUTO_SHIFT ? 1 : 0; }
int bike_get_dab_when_stopped(Bike* b) { return b->options & OPT_DAB_WHEN_STOPPED ? 1 : 0; }
int bike_get_arcade_physics(Bike* b) { return b->options & OPT_ARCADE ? 1 : 0; }
float bike_get_direct_steering(Bike* b) { return b->direct_steering; }
float bike_get_slow_damping_speed(Bike* b) { return b->slow_damping_speed; }
float bike_get_slow_damping_factor(Bike* b) { return b->slow_damping_factor; }
float bike_get_leveling(Bike* b) { return b->leveling; }
float bike_get_max_steering_force(Bike* b) { return b->max_steering_force; }
float bike_get_roll_damping(Bike* b) { return b->roll_damping; }
float bike_get_roll_limit_angle(Bike* b) { return b->roll_limit_angle; }
float bike_get_roll_limit_factor(Bike* b) { return b->roll_limit_factor; }
float bike_get_steering_damping(Bike* b) { return b->steering_damping; }
float bike_get_steering_strength(Bike* b) { return b->steering_strength; }
float bike_get_limit_rpm(Bike* b) { return b->def.limit_rpm; }

// Projects the frame's velocity onto the direction the bike faces, so sideways sliding does not
// count and rolling backwards gives a negative speed. The frame body must exist.
float bike_forward_speed_mph(Bike* b)
{
    const dReal* v = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
    // ODE stores a rotation as three rows of four values, the fourth being padding, which puts the
    // third column at indices 2, 6 and 10.
    const dReal* r = dBodyGetRotation(b->bodies[BODY_FRAME]);
    // The bike faces along its -z axis, the third column of the rotation.
    float along_z = (float)v[0] * (float)r[2] + (float)v[1] * (float)r[6] + (float)v[2] * (float)r[10];
    // 22 ft/s equals 15 mph, so 88 ft/s comes out as 60.
    return -along_z * 15.0f / 22.0f;
}

// ---------------------------------------------------------------- settings

// An item's value as a float; values beyond the float range end at its edges.
static float number(const NumberItem& item)
{
    // The limits are tested before the cast because converting a double outside the float range is
    // undefined in C++. Infinities end at the edges too.
    double v = item.value;
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
    return (float)v;
}
// Turns 50 into 0.5 without limiting it; the range checks are left to the setters.
static float percent(const NumberItem& item) { return number(item) * 0.01f; }
// Choice 1 means yes; any other index, even one outside the list, counts as no.
static int yes(const ChoiceItem& item) { return item.index == 1 ? 1 : 0; }

// A tooth offset of the setup menu, -2..2.
static int tooth_offset(const NumberItem& item)
{
    double v = item.value;
    if (!(v >= -2)) v = -2;  // NaN counts as the low end
    if (v > 2) v = 2;
    // Rounds to the nearest whole tooth, with halves going away from zero: 1.5 gives 2 and -0.5
    // gives -1. The clamping above keeps the value small enough for the conversion to int.
    return (int)std::lround(v);
}

// Copies the global settings items into one bike, converting menu units to those the setters
// expect and leaving the clamping to them. Items changed afterwards, for instance by
// bike_setup_stability, reach the bike only when this runs again.
void bike_apply_settings(Bike* b)
{
    bike_set_leveling(b, number(setting_leveling));
    bike_set_roll_damping(b, number(setting_roll_damping));
    bike_set_roll_limit_angle(b, number(setting_roll_limit_angle) * PI / 180.0f);
    bike_set_roll_limit_factor(b, number(setting_roll_limit_factor));
    bike_set_steering_damping(b, number(setting_steering_damping));
    bike_set_steering_strength(b, number(setting_steering_strength));
    bike_set_max_steering_force(b, number(setting_max_steering_force));
    // The network flag overrides the player's own choice and turns arcade physics off.
    bike_set_arcade_physics(b, net_no_arcade ? 0 : yes(setting_arcade_physics));
    bike_set_front_antilock(b, yes(setting_front_brake));
    bike_set_rear_antilock(b, yes(setting_rear_brake));
    // The menu index is checked before it is used in the three-entry table that turns it into the
    // two-bit value; an index outside the table switches both aids off.
    int sw = setting_stop_wheelies.index;
    bike_set_stop_wheelies(b, sw >= 0 && sw < 3 ? stop_wheelies_values[sw] : 0);
    bike_set_auto_shift(b, yes(setting_automatic_shifting));
    bike_set_dab_when_stopped(b, yes(setting_dab_when_stopped));
    bike_set_direct_steering(b, number(setting_direct_steering));
    bike_set_slow_damping_speed(b, number(setting_slow_damping_speed));
    bike_set_slow_damping_factor(b, number(setting_slow_damping_factor));
    bike_set_landing_damping_falloff(b, number(setting_landing_damping_falloff));
    bike_set_landing_damping_factor(b, number(setting_landing_damping_factor));
    bike_set_auto_clutch_rpm(b, number(setting_auto_clutch_rpms));
    bike_set_front_brake_torque(b, number(setting_braking_torque_front));
    bike_set_rear_brake_torque(b, number(setting_braking_torque_rear));
    // The menu works in mph and the setter in ft/s: 15 mph becomes 22 ft/s before the limits
    // apply.
    bike_set_max_dab_speed(b, number(setting_max_dab_speed) * 22.0f / 15.0f);
    bike_set_sprockets(b, tooth_offset(setting_countershaft_sprocket), tooth_offset(setting_rear_sprocket));
    // Adding 0.5 turns a damping setting of 0..100 percent into a multiplier of 0.5..1.5, so 50
    // percent gives the model's own damping. Spring, preload and oil get no such shift, being
    // positions within a range.
    bike_set_fork(b, percent(setting_fork_compression_damping) + 0.5f, percent(setting_fork_rebound_damping) + 0.5f,
                  percent(setting_fork_spring_rate), percent(setting_fork_preload), percent(setting_fork_oil_level));
    bike_set_shock(b, percent(setting_shock_compression_damping) + 0.5f,
                   percent(setting_shock_rebound_damping) + 0.5f, percent(setting_shock_spring_rate),
                   percent(setting_shock_preload));
    bike_set_rider_springs(b, percent(setting_rider_vertical_spring), percent(setting_rider_forward_spring));
    bike_set_rider_damping(b, percent(setting_rider_vertical_damping), percent(setting_rider_forward_damping));
    // This item is passed as a plain fraction, not a percentage. A value the setter refuses leaves
    // the masses from the previous call in place.
    bike_set_rider_mass_distribution(b, number(setting_rider_mass_distribution));
}

// The rider-aid items the stability slider sets, with their value at each of
// the six levels (0 = least stable).
struct StabilityRow {
    // Points at the global settings item itself, so applying a preset overwrites what the player
    // had there.
    NumberItem* item;
    float level[6];
};

// Values are in the menu's units, such as degrees for the roll limit angle, since
// bike_apply_settings converts them later. Rows with six equal values still matter: moving the
// slider puts those items back to that value.
static const StabilityRow stability_rows[] = {
    {&setting_leveling, {20, 20, 20, 20, 20, 20}},
    {&setting_roll_damping, {40, 50, 60, 70, 75, 80}},
    {&setting_roll_limit_angle, {90, 45, 45, 40, 35, 35}},
    {&setting_roll_limit_factor, {0, 5, 10, 32, 32, 32}},
    {&setting_steering_damping, {45, 45, 45, 45, 45, 45}},
    {&setting_steering_strength, {75, 75, 75, 75, 75, 75}},
    {&setting_direct_steering, {1, 1, 1, 1, 1, 0}},
    {&setting_max_steering_force, {400, 400, 400, 400, 400, 400}},
    {&setting_slow_damping_speed, {40, 40, 40, 40, 40, 40}},
    {&setting_slow_damping_factor, {1, 1, 1.5f, 2, 2, 2}},
    {&setting_landing_damping_falloff, {0, 0.125f, 0.25f, 0.25f, 0.25f, 0.25f}},
    {&setting_landing_damping_factor, {1, 1.5f, 2, 2, 2, 2}},
};

// Spreads 0..100 percent over the five intervals between the six levels and blends the two
// neighbouring levels. At 50 percent x is 2.5, so roll damping lands halfway between 60 and 70, at
// 65, and the roll limit angle at 42.5. Only the settings items change; a bike sees them after
// bike_apply_settings. The return value is the lower level of the interval, 0..4.
int bike_setup_stability(double percent)
{
    double xd = percent * 5 * 0.01;
    if (!(xd >= 0)) xd = 0;  // NaN counts as the low end
    if (xd > 5) xd = 5;
    float x = (float)xd;
    int i = (int)std::floor(x);
    // At 100 percent the floor is 5, and level[i + 1] would read past the row. Holding i at 4
    // makes t equal 1, which yields exactly the last level.
    if (i > 4) i = 4;
    float t = x - (float)i;
    for (const StabilityRow& row : stability_rows) {
        float lo = row.level[i], hi = row.level[i + 1];
        row.item->value = lo + (hi - lo) * t;
    }
    return i;
}
