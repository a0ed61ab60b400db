// Bike controls and setup: the control setters and the crash rule, gear
// shifting, the setup setters' ranges, the shop units, the option bits, the
// settings pushed into a bike and the stability presets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "frontend/net/net.h"
#include "frontend/ui/settings_items.h"
#include "racing/bike/bike.h"
#include "racing/bike/bike_controls.h"
#include "racing/bike/bike_setters.h"
#include "tests/racing/bike_world.h"

namespace {

// Comparisons of order with NaN are false, so a careless clamp would let it through. The tests
// below expect it to end at the low end of a range.
const float NaN = std::numeric_limits<float>::quiet_NaN();
// Float precision on purpose: the roll limit angle is compared exactly with this bound after
// clamping.
const float PI = 3.1415927f;

// A bike made by hand from a model, with a frame and a rider body in a
// world of its own.
struct BikeControl : ::testing::Test {
    Bike* b = nullptr;
    // Holds just the two bodies of the hand-made bike and is never stepped here, so what the tests
    // read is what the setters wrote.
    dWorldID world = nullptr;

    void SetUp() override { make("crf250(2009)"); }
    void TearDown() override { drop(); }
    // May be called again within a test to change model. The bike starts as zeros apart from its
    // definition, options and two bodies: first gear, no crash, no textures, and null joints and
    // other bodies that the functions under test must not need.
    void make(const char* name)
    {
        drop();
        // ODE has to be initialised before a world can be created.
        bike_world_init_ode();
        world = dWorldCreate();
        b = (Bike*)calloc(1, sizeof(Bike));
        // A copy of the definition, so a test can spoil gear ratios in its own bike without
        // touching the table others look up.
        b->def = *bike_def_find(name);
        b->options = OPT_DEFAULTS;
        b->bodies[BODY_FRAME] = dBodyCreate(world);
        b->bodies[BODY_RIDER] = dBodyCreate(world);
    }
    void drop()
    {
        // Goes before the bike's memory is freed, though the bike holds mere handles. Bodies
        // belong to the world and need no calls of their own.
        if (world) dWorldDestroy(world);  // destroys the bodies too
        free(b);
        // Clearing both pointers lets drop run twice or on an empty fixture, as happens when SetUp
        // calls make for the first time.
        world = nullptr;
        b = nullptr;
    }
    // Asks ODE for the mass instead of reading a field of the bike, so it shows what the physics
    // would really use.
    float mass_of(int body)
    {
        dMass m;
        dBodyGetMass(b->bodies[body], &m);
        return (float)m.mass;
    }
};

// ---------------------------------------------------------------- controls

struct ControlCase {
    const char* what;
    void (*set)(Bike*, double);
    // A pointer to member, so one loop can read back the field that belongs to each setter.
    float Bike::*field;
    float lo, hi;
    // True for controls that read 0 during a crash whatever is asked; the others go on taking
    // input.
    bool zero_while_crashed;
};

// Throttle, sit/dab, back up and lean go dead in a crash, while clutch, brakes and steer still
// answer. Steer and lean run from -1 to 1, the rest from 0 to 1.
const ControlCase controls[] = {
    {"throttle", bike_set_throttle, &Bike::throttle, 0, 1, true},
    {"clutch", bike_set_clutch, &Bike::clutch, 0, 1, false},
    {"front brake", bike_set_front_brake, &Bike::front_brake, 0, 1, false},
    {"rear brake", bike_set_rear_brake, &Bike::rear_brake, 0, 1, false},
    {"steer", bike_set_steer, &Bike::steer, -1, 1, false},
    {"sit/dab", bike_set_sit_dab, &Bike::sit_dab, 0, 1, true},
    {"back up", bike_set_back_up, &Bike::back_up, 0, 1, true},
    {"lean", bike_set_lean, &Bike::lean, -1, 1, true},
};

TEST_F(BikeControl, SettersClampAndObeyTheCrashRule)
{
    for (const ControlCase& c : controls) {
        SCOPED_TRACE(c.what);
        b->crash_timer = 0;
        c.set(b, 0.5);
        EXPECT_FLOAT_EQ(b->*c.field, 0.5f);
        c.set(b, 7);
        EXPECT_EQ(b->*c.field, c.hi);
        c.set(b, -7);
        EXPECT_EQ(b->*c.field, c.lo);
        // Far beyond what a float can hold, so the value must be limited while it is still a
        // double. Converting first would be undefined.
        c.set(b, 1e300);
        EXPECT_EQ(b->*c.field, c.hi);
        // NaN ends at the low end and not at zero: for steer and lean that means -1.
        c.set(b, NaN);
        EXPECT_EQ(b->*c.field, c.lo);
        // Any non-zero timer counts as crashed. The 0.75 differs from the value left before, so a
        // setter that ignored the call would be noticed.
        b->crash_timer = 3;
        c.set(b, 0.75);
        EXPECT_FLOAT_EQ(b->*c.field, c.zero_while_crashed ? 0.0f : 0.75f);
    }
}

TEST_F(BikeControl, ShiftOncePerPressWithinTheGearsPresent)
{
    // crf250(2009) has five gears.
    bike_shift(b, 1);
    // Gears count from 0, so 1 is second gear here and 4 is the top of five.
    EXPECT_EQ(b->gear, 1);
    bike_shift(b, 1);  // still held
    EXPECT_EQ(b->gear, 1);
    // Back to neutral input; without it the next press would look like the same one still held.
    bike_shift(b, 0);
    bike_shift(b, 1);
    EXPECT_EQ(b->gear, 2);
    b->gear = 4;
    // Marks the lever as released, so the next call is a fresh press and the top gear alone holds
    // it back.
    b->last_shift = 0;
    bike_shift(b, 1);
    EXPECT_EQ(b->gear, 4);
    // The press is remembered although the gear could not change, so holding the lever at the top
    // is still one press.
    EXPECT_EQ(b->last_shift, 1);
    bike_shift(b, 0);
    bike_shift(b, -1);
    EXPECT_EQ(b->gear, 3);
    // Out-of-range inputs are no shift at all.
    bike_shift(b, 0);
    bike_shift(b, 2);
    bike_shift(b, -5);
    EXPECT_EQ(b->gear, 3);
    // Inputs 2 and -5 leave last_shift at 0, the same as a release, so the next proper press works
    // at once.
    EXPECT_EQ(b->last_shift, 0);
    // Down from first stays in first.
    b->gear = 0;
    bike_shift(b, -1);
    EXPECT_EQ(b->gear, 0);
}

TEST_F(BikeControl, ShiftIgnoredWhileCrashed)
{
    b->gear = 2;
    b->crash_timer = 100;
    bike_shift(b, 1);
    bike_shift(b, -1);
    EXPECT_EQ(b->gear, 2);
    // A press during the crash isn't remembered either, so it doesn't use up the press made after
    // the rider is back.
    EXPECT_EQ(b->last_shift, 0);
}

TEST_F(BikeControl, SixSpeedReachesSixthAndSetGearClamps)
{
    // kx125 has a sixth ratio, index 5, where the default model stops at index 4. The limit
    // therefore comes from the definition and not from a constant.
    make("kx125");
    b->gear = 4;
    bike_shift(b, 1);
    EXPECT_EQ(b->gear, 5);
    bike_set_gear(b, 99);
    EXPECT_EQ(b->gear, 5);
    make("crf250(2009)");
    struct {
        int in, out;
    } cases[] = {{-1, 0}, {0, 0}, {3, 3}, {5, 4}, {6, 4}, {std::numeric_limits<int>::max(), 4},
                 {std::numeric_limits<int>::min(), 0}};
    for (auto c : cases) {
        // bike_gear_clamp just returns the legal gear, and bike_set_gear stores the same result.
        // The int extremes show that neither end wraps round.
        EXPECT_EQ(bike_gear_clamp(b, c.in), c.out) << c.in;
        bike_set_gear(b, c.in);
        EXPECT_EQ(b->gear, c.out) << c.in;
    }
    // First gear stays even when its ratio is missing.
    b->def.gear_ratios[0] = 0;
    b->def.gear_ratios[1] = -1;
    // A ratio of zero or less means the gear isn't there. With the first two gone, asking for 1
    // still gives 0, so there is always a gear to index.
    EXPECT_EQ(bike_gear_clamp(b, 1), 0);
}

// ---------------------------------------------------------------- setup setters

struct RangeCase {
    const char* what;
    void (*set)(Bike*, float);
    float Bike::*field;
    float lo, hi;
};

// Shared by two tests: one calls the setters directly, the other sends wild settings through
// bike_apply_settings. The two damping factors start at 1, so they can strengthen damping but not
// weaken it.
const RangeCase ranges[] = {
    {"roll damping", bike_set_roll_damping, &Bike::roll_damping, 0, 200},
    {"leveling", bike_set_leveling, &Bike::leveling, 0, 200},
    {"roll limit factor", bike_set_roll_limit_factor, &Bike::roll_limit_factor, 0, 64},
    {"roll limit angle", bike_set_roll_limit_angle, &Bike::roll_limit_angle, 0, PI},
    {"steering damping", bike_set_steering_damping, &Bike::steering_damping, 0, 100},
    {"steering strength", bike_set_steering_strength, &Bike::steering_strength, 0, 200},
    {"max steering force", bike_set_max_steering_force, &Bike::max_steering_force, 0, 1000},
    {"direct steering", bike_set_direct_steering, &Bike::direct_steering, 0, 1},
    {"slow damping speed", bike_set_slow_damping_speed, &Bike::slow_damping_speed, 0, 100},
    {"slow damping factor", bike_set_slow_damping_factor, &Bike::slow_damping_factor, 1, 10},
    {"landing damping falloff", bike_set_landing_damping_falloff, &Bike::landing_damping_falloff, 0, 1},
    {"landing damping factor", bike_set_landing_damping_factor, &Bike::landing_damping_factor, 1, 3},
    {"auto clutch rpm", bike_set_auto_clutch_rpm, &Bike::auto_clutch_rpm, 0, 5000},
    {"front brake torque", bike_set_front_brake_torque, &Bike::front_brake_torque, 0, 500},
    {"rear brake torque", bike_set_rear_brake_torque, &Bike::rear_brake_torque, 0, 500},
    {"max dab speed", bike_set_max_dab_speed, &Bike::max_dab_speed, 16, 30},
};

TEST_F(BikeControl, SetupSettersClampToTheirRanges)
{
    for (const RangeCase& c : ranges) {
        SCOPED_TRACE(c.what);
        c.set(b, c.lo - 1);
        EXPECT_EQ(b->*c.field, c.lo);
        c.set(b, c.hi + 1);
        // Exact equality, because a clamped value must be the bound itself and not merely near it.
        EXPECT_EQ(b->*c.field, c.hi);
        c.set(b, (c.lo + c.hi) / 2);
        EXPECT_FLOAT_EQ(b->*c.field, (c.lo + c.hi) / 2);
        c.set(b, NaN);
        // The low end again, which for the factors is 1 and for the dab speed 16, so NaN doesn't
        // simply become 0.
        EXPECT_EQ(b->*c.field, c.lo);
    }
    bike_set_max_dab_speed(b, 10);
    EXPECT_EQ(b->max_dab_speed, 16);
    bike_set_max_dab_speed(b, 40);
    EXPECT_EQ(b->max_dab_speed, 30);
}

TEST_F(BikeControl, SprocketOffsetsSetTheFinalDrive)
{
    bike_set_sprockets(b, -2, 2);
    // The offsets are teeth added to the model's 13 in front and 51 behind: 13 - 2 = 11 and 51 + 2
    // = 53, a ratio of about 4.82.
    EXPECT_FLOAT_EQ(b->final_drive, 53.0f / 11.0f);
    bike_set_sprockets(b, 0, 0);
    EXPECT_FLOAT_EQ(b->final_drive, 51.0f / 13.0f);
    // Neither sprocket has fewer than three teeth.
    bike_set_sprockets(b, -100, -1000);
    // Both counts stop at three teeth, giving 3 / 3 = 1. The floor in front also keeps the
    // division away from zero.
    EXPECT_FLOAT_EQ(b->final_drive, 1.0f);
    // The largest int plus 51 teeth would overflow a plain int sum, so the extremes check that the
    // ratio still comes out as a number.
    bike_set_sprockets(b, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    EXPECT_TRUE(std::isfinite(b->final_drive));
}

TEST_F(BikeControl, ForkAndShockScaleTheModelsRanges)
{
    // The first two arguments are multipliers of the model's damping, here 2 * 60 = 120 and 0 * 30
    // = 0. The last three are positions from 0 to 1 within the model's ranges for spring, preload
    // and oil level.
    bike_set_fork(b, 2, 0, 1, 0, 1);
    EXPECT_FLOAT_EQ(b->fork_compression, 120);
    EXPECT_FLOAT_EQ(b->fork_rebound, 0);
    EXPECT_FLOAT_EQ(b->fork_spring, 698.848f);
    EXPECT_FLOAT_EQ(b->fork_preload, 0);
    EXPECT_FLOAT_EQ(b->fork_oil_level, 0.25f);  // the range runs downward
    // Each argument is limited by itself: 5 becomes 2, NaN and -1 become 0, and 2 becomes 1. One
    // bad value doesn't spoil the rest.
    bike_set_fork(b, 5, NaN, -1, 2, 0);
    EXPECT_FLOAT_EQ(b->fork_compression, 120);
    EXPECT_FLOAT_EQ(b->fork_rebound, 0);
    EXPECT_FLOAT_EQ(b->fork_spring, 510.696f);
    EXPECT_FLOAT_EQ(b->fork_preload, 0.0833333f);
    EXPECT_FLOAT_EQ(b->fork_oil_level, 0.4166667f);
    bike_set_shock(b, 1, 1.5f, 0.5f, 1);
    EXPECT_FLOAT_EQ(b->shock_compression, 800);
    EXPECT_FLOAT_EQ(b->shock_rebound, 900);
    // A position of 0.5 lands halfway between the softest and the stiffest spring, at about
    // 3124.7.
    EXPECT_FLOAT_EQ(b->shock_spring, (2217.5f + 4031.81f) / 2);
    EXPECT_FLOAT_EQ(b->shock_preload, 0.0275f);
    // The rider's values have no range of the model behind them: they are limited to 0 to 1 and
    // stored as they are.
    bike_set_rider_springs(b, 2, -1);
    bike_set_rider_damping(b, 0.25f, NaN);
    EXPECT_EQ(b->rider_vertical_spring, 1);
    EXPECT_EQ(b->rider_forward_spring, 0);
    EXPECT_EQ(b->rider_vertical_damping, 0.25f);
    EXPECT_EQ(b->rider_forward_damping, 0);
}

TEST_F(BikeControl, ShopUnitsOfTheSetupMenu)
{
    const BikeDef* d = bike_def_find("crf250(2009)");
    // The definition holds pounds per foot for both legs together. 510.696 halves to 255.348 per
    // leg, and at about 672 lb/ft to one kgf/mm that is 0.38.
    EXPECT_NEAR(bike_def_fork_spring_rate(d, 0), 0.38f, 1e-4f);  // kgf/mm per leg
    EXPECT_NEAR(bike_def_fork_spring_rate(d, 1), 0.52f, 1e-4f);
    EXPECT_NEAR(bike_def_fork_spring_rate(d, 3), 0.52f, 1e-4f);
    EXPECT_NEAR(bike_def_fork_spring_rate(d, NaN), 0.38f, 1e-4f);
    // The shock is a single spring, so nothing is halved: 2217.5 / 672 is about 3.3.
    EXPECT_NEAR(bike_def_shock_spring_rate(d, 0), 3.3f, 1e-3f);
    EXPECT_NEAR(bike_def_shock_spring_rate(d, 1), 6.0f, 1e-3f);
    // Lengths go from feet to millimetres by 304.8, so a preload of 0.0833333 ft becomes 25.4.
    EXPECT_NEAR(bike_def_fork_preload(d, 1), 25.4f, 1e-3f);  // mm
    EXPECT_NEAR(bike_def_fork_oil_level(d, 0), 127.0f, 1e-3f);
    EXPECT_NEAR(bike_def_fork_oil_level(d, 1), 76.2f, 1e-3f);
    EXPECT_NEAR(bike_def_shock_preload(d, -1), 0.0f, 1e-6f);
    // Half of the 0.0275 ft range is 0.01375 ft, or 4.191 mm.
    EXPECT_NEAR(bike_def_shock_preload(d, 0.5f), 4.191f, 1e-3f);
    EXPECT_EQ(bike_def_countershaft_teeth(d), 13);
    EXPECT_EQ(bike_def_rear_sprocket_teeth(d), 51);
}

TEST_F(BikeControl, RiderMassDistributionMovesMassBetweenFrameAndRider)
{
    bike_set_rider_mass_distribution(b, 0.4f);
    // The argument is the share of rider mass carried by the rider's body, and the frame takes the
    // rest. At 0.4 the rider has 1.875 and the frame 4.24 + 2.8125 = 7.0525, so the sum stays
    // 8.9275.
    EXPECT_FLOAT_EQ(mass_of(BODY_FRAME), 4.24f + 0.6f * 4.6875f);
    EXPECT_FLOAT_EQ(mass_of(BODY_RIDER), 0.4f * 4.6875f);
    // A share that would leave a body without mass changes nothing (the
    // physics would abort on it).
    for (float x : {0.0f, -1.0f, NaN, 1e30f}) {
        bike_set_rider_mass_distribution(b, x);
        // Still the mass set at 0.4, so a refused share leaves the previous split in place. 1e30
        // is refused as well, since it would make the frame's mass negative.
        EXPECT_FLOAT_EQ(mass_of(BODY_RIDER), 0.4f * 4.6875f) << x;
    }
}

// ---------------------------------------------------------------- option bits

struct OptionCase {
    const char* what;
    void (*set)(Bike*, int);
    int (*get)(Bike*);
    // The single bit of options that the setter and getter must agree on.
    int bit;
};

const OptionCase options[] = {
    {"free steering", bike_set_free_steering, bike_get_free_steering, OPT_FREE_STEERING},
    {"front antilock", bike_set_front_antilock, bike_get_front_antilock, OPT_FRONT_ANTILOCK},
    {"rear antilock", bike_set_rear_antilock, bike_get_rear_antilock, OPT_REAR_ANTILOCK},
    {"auto shift", bike_set_auto_shift, bike_get_auto_shift, OPT_AUTO_SHIFT},
    {"dab when stopped", bike_set_dab_when_stopped, bike_get_dab_when_stopped, OPT_DAB_WHEN_STOPPED},
    {"arcade physics", bike_set_arcade_physics, bike_get_arcade_physics, OPT_ARCADE},
};

TEST_F(BikeControl, OptionSettersTouchOnlyTheirBits)
{
    for (const OptionCase& c : options) {
        SCOPED_TRACE(c.what);
        b->options = 0;
        // Starting from no bits shows that the setter turns on nothing besides its own.
        c.set(b, 3);  // only the low bit counts
        EXPECT_EQ(b->options, c.bit);
        EXPECT_EQ(c.get(b), 1);
        b->options = 0xFF;
        // The other direction: 2 has a clear low bit and so means off, and with all eight bits set
        // any further bit it cleared would show.
        c.set(b, 2);
        EXPECT_EQ(b->options, 0xFF & ~c.bit);
        EXPECT_EQ(c.get(b), 0);
    }
    // A two-bit value, unlike the switches above. An input of 5 keeps just its low two bits, which
    // make 1, so it sets option value 2 and reads back as 1.
    struct {
        int in, bits, back;
    } wheelies[] = {{0, 0, 0}, {2, OPT_STOP_STOPPIES, 2}, {3, OPT_STOP_WHEELIES | OPT_STOP_STOPPIES, 3}, {5, 2, 1}};
    for (auto w : wheelies) {
        // Unrelated bits are set beforehand and must survive each call.
        b->options = OPT_FREE_STEERING | OPT_FRONT_ANTILOCK;
        bike_set_stop_wheelies(b, w.in);
        EXPECT_EQ(b->options, OPT_FREE_STEERING | OPT_FRONT_ANTILOCK | w.bits) << w.in;
        EXPECT_EQ(bike_get_stop_wheelies(b), w.back) << w.in;
    }
}

// ---------------------------------------------------------------- getters

TEST_F(BikeControl, TextureNamesFallBackToTheModelsDefaults)
{
    // Nothing loaded (texture ids 0): the names still lead to the files.
    EXPECT_STREQ(bike_get_graphics_name(b), "@crf250.png");
    // The names come from the definition when no texture is loaded, so callers get a file name
    // even for a bike without graphics.
    EXPECT_STREQ(bike_get_body_texture_name(b), "@rider_body.png");
    EXPECT_STREQ(bike_get_head_texture_name(b), "@rider_head.png");
    EXPECT_STREQ(bike_get_wheel_texture_name(b), "@wheels.png");
    EXPECT_STREQ(bike_get_name(b), "crf250(2009)");
    EXPECT_STREQ(bike_get_class(b), "250f");
    EXPECT_EQ(bike_get_limit_rpm(b), 13250);
}

TEST_F(BikeControl, DownOnlyUntilFinishedAndForwardSpeed)
{
    struct {
        int down, finished, is_down;
    } cases[] = {{0, 0, 0}, {1, 0, 1}, {1, 1, 0}, {0, 1, 0}};
    // All four combinations: down counts while finished is clear, and finished alone never makes a
    // bike down.
    for (auto c : cases) {
        b->down = c.down;
        b->finished = c.finished;
        EXPECT_EQ(bike_is_down(b), c.is_down) << c.down << c.finished;
    }
    // Forward is -z, so the 3 ft/s sideways doesn't count, and 22 ft/s * 3600 / 5280 is 15 mph.
    dBodySetLinearVel(b->bodies[BODY_FRAME], 3, 0, -22);
    EXPECT_FLOAT_EQ(bike_forward_speed_mph(b), 15);
    dMatrix3 r;
    dRFromAxisAndAngle(r, 0, 1, 0, M_PI);  // turned round
    dBodySetRotation(b->bodies[BODY_FRAME], r);
    // The velocity is unchanged but the bike now faces +z, so it rolls backwards and the speed is
    // negative. The tolerance absorbs the rounding of a half turn.
    EXPECT_NEAR(bike_forward_speed_mph(b), -15, 1e-4);
}

// ---------------------------------------------------------------- settings

// Keeps the settings items a test changes and puts them back afterwards.
struct BikeSetup : BikeControl {
    std::vector<std::pair<NumberItem*, double>> numbers;
    std::vector<std::pair<ChoiceItem*, int>> choices;
    // Read when the fixture is constructed, which is before SetUp sets the flag to 0.
    int saved_no_arcade = net_no_arcade;

    // Used both for saving and for writing wild values. An item missing from the list would keep a
    // test's value and disturb the tests that run after it.
    static std::vector<NumberItem*> number_items()
    {
        return {&setting_leveling, &setting_roll_damping, &setting_roll_limit_angle, &setting_roll_limit_factor,
                &setting_steering_damping, &setting_steering_strength, &setting_max_steering_force,
                &setting_direct_steering, &setting_slow_damping_speed, &setting_slow_damping_factor,
                &setting_landing_damping_falloff, &setting_landing_damping_factor, &setting_auto_clutch_rpms,
                &setting_braking_torque_front, &setting_braking_torque_rear, &setting_max_dab_speed,
                &setting_countershaft_sprocket, &setting_rear_sprocket, &setting_fork_compression_damping,
                &setting_fork_rebound_damping, &setting_fork_spring_rate, &setting_fork_preload,
                &setting_fork_oil_level, &setting_shock_compression_damping, &setting_shock_rebound_damping,
                &setting_shock_spring_rate, &setting_shock_preload, &setting_rider_vertical_spring,
                &setting_rider_forward_spring, &setting_rider_vertical_damping, &setting_rider_forward_damping,
                &setting_rider_mass_distribution};
    }
    // The items are globals shared by the whole test program, so they are saved before the test
    // body can write to them.
    void SetUp() override
    {
        BikeControl::SetUp();
        for (NumberItem* n : number_items()) numbers.push_back({n, n->value});
        for (ChoiceItem* c : {&setting_arcade_physics, &setting_front_brake, &setting_rear_brake,
                              &setting_stop_wheelies, &setting_automatic_shifting, &setting_dab_when_stopped})
            choices.push_back({c, c->index});
        // Arcade physics starts out permitted; otherwise the arcade choice could not reach the
        // bike.
        net_no_arcade = 0;
    }
    void TearDown() override
    {
        // Values go back through the saved pointers. This also runs after failed checks, so one
        // failing test doesn't leave its settings behind.
        for (auto& n : numbers) n.first->value = n.second;
        for (auto& c : choices) c.first->index = c.second;
        net_no_arcade = saved_no_arcade;
        BikeControl::TearDown();
    }
};

TEST_F(BikeSetup, ApplySettingsConvertsEveryItem)
{
    setting_leveling.value = 30;
    setting_roll_damping.value = 70;
    setting_roll_limit_angle.value = 90;
    setting_roll_limit_factor.value = 12;
    setting_steering_damping.value = 40;
    setting_steering_strength.value = 80;
    setting_max_steering_force.value = 500;
    setting_direct_steering.value = 0.5;
    setting_slow_damping_speed.value = 30;
    setting_slow_damping_factor.value = 3;
    setting_landing_damping_falloff.value = 0.5;
    setting_landing_damping_factor.value = 2.5;
    setting_auto_clutch_rpms.value = 3000;
    setting_braking_torque_front.value = 300;
    setting_braking_torque_rear.value = 200;
    // 15 mph * 22 / 15 is 22 ft/s, inside the setter's range of 16 to 30, so the check sees the
    // conversion and not a limit.
    setting_max_dab_speed.value = 15;  // mph
    setting_countershaft_sprocket.value = -2;
    setting_rear_sprocket.value = 2;
    // Damping percentages become multipliers by 0.5 + percent / 100: 0 gives 0.5, 50 gives 1 and
    // 100 gives 1.5. The spring, preload and oil items simply divide by 100.
    setting_fork_compression_damping.value = 100;
    setting_fork_rebound_damping.value = 0;
    setting_fork_spring_rate.value = 100;
    setting_fork_preload.value = 0;
    setting_fork_oil_level.value = 100;
    setting_shock_compression_damping.value = 50;
    setting_shock_rebound_damping.value = 100;
    setting_shock_spring_rate.value = 0;
    setting_shock_preload.value = 100;
    setting_rider_vertical_spring.value = 20;
    setting_rider_forward_spring.value = 80;
    setting_rider_vertical_damping.value = 30;
    setting_rider_forward_damping.value = 60;
    setting_rider_mass_distribution.value = 0.5;
    setting_arcade_physics.index = 1;
    setting_front_brake.index = 0;
    setting_rear_brake.index = 1;
    setting_stop_wheelies.index = 1;
    setting_automatic_shifting.index = 1;
    setting_dab_when_stopped.index = 0;
    // Begins with one bit no item here controls, free steering, and two that the settings must
    // clear. The result shows that applying settings both sets and clears bits.
    b->options = OPT_FREE_STEERING | OPT_FRONT_ANTILOCK | OPT_DAB_WHEN_STOPPED;

    bike_apply_settings(b);

    EXPECT_EQ(b->leveling, 30);
    EXPECT_EQ(b->roll_damping, 70);
    EXPECT_FLOAT_EQ(b->roll_limit_angle, PI / 2);  // degrees
    EXPECT_EQ(b->roll_limit_factor, 12);
    EXPECT_EQ(b->steering_damping, 40);
    EXPECT_EQ(b->steering_strength, 80);
    EXPECT_EQ(b->max_steering_force, 500);
    EXPECT_EQ(b->direct_steering, 0.5f);
    EXPECT_EQ(b->slow_damping_speed, 30);
    EXPECT_EQ(b->slow_damping_factor, 3);
    EXPECT_EQ(b->landing_damping_falloff, 0.5f);
    EXPECT_EQ(b->landing_damping_factor, 2.5f);
    EXPECT_EQ(b->auto_clutch_rpm, 3000);
    EXPECT_EQ(b->front_brake_torque, 300);
    EXPECT_EQ(b->rear_brake_torque, 200);
    EXPECT_FLOAT_EQ(b->max_dab_speed, 22);  // ft/s
    EXPECT_FLOAT_EQ(b->final_drive, 53.0f / 11.0f);
    EXPECT_FLOAT_EQ(b->fork_compression, 1.5f * 60);
    EXPECT_FLOAT_EQ(b->fork_rebound, 0.5f * 30);
    EXPECT_FLOAT_EQ(b->fork_spring, 698.848f);
    EXPECT_FLOAT_EQ(b->fork_preload, 0);
    EXPECT_FLOAT_EQ(b->fork_oil_level, 0.25f);
    EXPECT_FLOAT_EQ(b->shock_compression, 800);
    EXPECT_FLOAT_EQ(b->shock_rebound, 1.5f * 600);
    EXPECT_FLOAT_EQ(b->shock_spring, 2217.5f);
    // The shock preload position is 100 / 100 = 1, the top of the model's range.
    EXPECT_FLOAT_EQ(b->shock_preload, 0.0275f);
    EXPECT_FLOAT_EQ(b->rider_vertical_spring, 0.2f);
    EXPECT_FLOAT_EQ(b->rider_forward_spring, 0.8f);
    EXPECT_FLOAT_EQ(b->rider_vertical_damping, 0.3f);
    EXPECT_FLOAT_EQ(b->rider_forward_damping, 0.6f);
    EXPECT_FLOAT_EQ(mass_of(BODY_RIDER), 0.5f * 4.6875f);
    EXPECT_FLOAT_EQ(mass_of(BODY_FRAME), 4.24f + 0.5f * 4.6875f);
    // Free steering is kept, front antilock and dabbing when stopped are gone, and the single
    // wheelie choice has turned on two bits.
    EXPECT_EQ(b->options, OPT_FREE_STEERING | OPT_ARCADE | OPT_REAR_ANTILOCK | OPT_STOP_WHEELIES | OPT_STOP_STOPPIES |
                              OPT_AUTO_SHIFT);
}

TEST_F(BikeSetup, StopWheeliesChoicesAndForbiddenArcade)
{
    struct {
        int index, value;
    } cases[] = {{0, 0}, {1, 3}, {2, 2}, {7, 0}, {-1, 0}};
    for (auto c : cases) {
        setting_stop_wheelies.index = c.index;
        bike_apply_settings(b);
        EXPECT_EQ(bike_get_stop_wheelies(b), c.value) << c.index;
    }
    setting_arcade_physics.index = 1;
    // The network flag overrides the player's choice while it is set. The setting's index stays at
    // 1, so applying again after the flag clears brings arcade physics back.
    net_no_arcade = 1;
    bike_apply_settings(b);
    EXPECT_EQ(bike_get_arcade_physics(b), 0);
    net_no_arcade = 0;
    bike_apply_settings(b);
    EXPECT_EQ(bike_get_arcade_physics(b), 1);
}

TEST_F(BikeSetup, ApplySettingsSurvivesWildValues)
{
    for (double wild : {(double)NaN, 1e300, -1e300}) {
        // Written past the menu's own limits, straight into the values, so bike_apply_settings and
        // the setters are all that stand between them and the bike.
        for (NumberItem* n : number_items()) n->value = wild;
        bike_apply_settings(b);
        for (const RangeCase& c : ranges) {
            // A NaN in the field would fail this comparison too, so the pair of checks also proves
            // the result is a number.
            EXPECT_GE(b->*c.field, c.lo) << c.what << " " << wild;
            EXPECT_LE(b->*c.field, c.hi) << c.what << " " << wild;
        }
        // Values with no entry in ranges are just checked for being finite. The masses stay so
        // because a new ODE body already has a mass, which a refused share leaves alone.
        for (float v : {b->final_drive, b->fork_compression, b->fork_spring, b->fork_oil_level, b->shock_rebound,
                        b->shock_preload, b->rider_forward_damping, mass_of(BODY_FRAME), mass_of(BODY_RIDER)})
            EXPECT_TRUE(std::isfinite(v)) << wild;
    }
}

// One percentage with the level it returns and the settings it must leave behind.
struct StabilityCase {
    double percent;
    int level;
    double leveling, roll_damping, roll_limit_angle, roll_limit_factor, direct_steering, slow_damping_factor,
        landing_falloff, landing_factor;
};

// The levels fit one step per 20 percent, held at 4: 50 gives 2, while 90 and 100 both give 4.
// Settings move between levels, so direct steering is 0.5 at 90 and 0 at 100. Negative percentages
// and NaN match the row for 0, and those above 100 match the row for 100.
const StabilityCase stability[] = {
    {50, 2, 20, 65, 42.5, 21, 1, 1.75, 0.25, 2},
    {0, 0, 20, 40, 90, 0, 1, 1, 0, 1},
    {-30, 0, 20, 40, 90, 0, 1, 1, 0, 1},
    {NaN, 0, 20, 40, 90, 0, 1, 1, 0, 1},
    {10, 0, 20, 45, 67.5, 2.5, 1, 1, 0.0625, 1.25},
    {90, 4, 20, 77.5, 35, 32, 0.5, 2, 0.25, 2},
    {100, 4, 20, 80, 35, 32, 0, 2, 0.25, 2},
    {250, 4, 20, 80, 35, 32, 0, 2, 0.25, 2},
    {1e300, 4, 20, 80, 35, 32, 0, 2, 0.25, 2},
};

TEST_F(BikeSetup, StabilityInterpolatesThePresetLevels)
{
    for (const StabilityCase& c : stability) {
        SCOPED_TRACE(c.percent);
        // This call writes the settings items and never touches the bike; the checks below read
        // those items. Nothing is restored between cases, so each call has to write the full set
        // itself.
        EXPECT_EQ(bike_setup_stability(c.percent), c.level);
        EXPECT_DOUBLE_EQ(setting_leveling.value, c.leveling);
        EXPECT_DOUBLE_EQ(setting_roll_damping.value, c.roll_damping);
        EXPECT_NEAR(setting_roll_limit_angle.value, c.roll_limit_angle, 1e-5);
        EXPECT_NEAR(setting_roll_limit_factor.value, c.roll_limit_factor, 1e-5);
        EXPECT_NEAR(setting_direct_steering.value, c.direct_steering, 1e-6);
        EXPECT_NEAR(setting_slow_damping_factor.value, c.slow_damping_factor, 1e-6);
        EXPECT_NEAR(setting_landing_damping_falloff.value, c.landing_falloff, 1e-6);
        EXPECT_NEAR(setting_landing_damping_factor.value, c.landing_factor, 1e-6);
        // These four stay the same at any percentage, but they are still checked in each case,
        // since a preset has to replace what the player had chosen.
        EXPECT_DOUBLE_EQ(setting_steering_damping.value, 45);
        EXPECT_DOUBLE_EQ(setting_steering_strength.value, 75);
        EXPECT_DOUBLE_EQ(setting_max_steering_force.value, 400);
        EXPECT_DOUBLE_EQ(setting_slow_damping_speed.value, 40);
    }
}

}  // namespace
