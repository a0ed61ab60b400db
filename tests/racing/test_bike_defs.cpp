// The built-in bike models: list order, classes and file names, the shared
// chassis, the gearing per model, and the shape of every torque curve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#include "racing/bike/bike.h"
#include "racing/bike/bike_controls.h"

namespace {

// One expected row per model. The tests pair rows with bike_defs by index, so a new model needs
// its row here at the same position in the list.
struct ModelCase {
    const char* name;
    const char* cls;
    // Differs from the model name where bikes share meshes: rs50cr draws with the cr125 files, and
    // the three crf250 years use one set.
    const char* prefix;   // of the model files
    // Kept apart from prefix because of yz250f_se(2006), which uses the yz250f meshes but its own
    // yz250f_se texture.
    const char* texture;  // the default bike texture's base name
};

// The order matters: FindMatchesWholeNamesOnly and ModelsInOrderWithClassAndFileNames both walk
// this table up to BIKE_DEF_COUNT and expect entry i to describe bike_defs[i].
const ModelCase models[] = {
    {"crf250(2009)", "250f", "crf250", "crf250"}, {"kx250f(2009)", "250f", "kx250f", "kx250f"},
    {"rmz250(2009)", "250f", "rmz250", "rmz250"}, {"yz250f(2009)", "250f", "yz250f", "yz250f"},
    {"crf250(2008)", "250f", "crf250", "crf250"}, {"kx250f(2008)", "250f", "kx250f", "kx250f"},
    {"rmz250(2008)", "250f", "rmz250", "rmz250"}, {"yz250f(2008)", "250f", "yz250f", "yz250f"},
    {"cr125", "125", "cr125", "cr125"},           {"kx125", "125", "kx125", "kx125"},
    {"rm125", "125", "rm125", "rm125"},           {"yz125", "125", "yz125", "yz125"},
    {"125sx", "125", "125sx", "125sx"},           {"crf250(2007)", "250f", "crf250", "crf250"},
    {"kx250f(2007)", "250f", "kx250f", "kx250f"}, {"rmz250(2007)", "250f", "rmz250", "rmz250"},
    {"yz250f(2007)", "250f", "yz250f", "yz250f"}, {"yz250f_se(2006)", "250f", "yz250f", "yz250f_se"},
    {"rs50cr", "50", "cr125", "cr125"},           {"rs50kx", "50", "kx125", "kx125"},
    {"rs50rm", "50", "rm125", "rm125"},           {"rs50yz", "50", "yz125", "yz125"},
};

// Looks a model up by name for the table-driven tests. An unknown name is recorded as a failure
// and the first model is returned instead, so the caller can go on without dereferencing null.
// EXPECT is used because a gtest ASSERT can't stand in a function that returns a value.
const BikeDef& def(const char* name)
{
    const BikeDef* d = bike_def_find(name);
    EXPECT_NE(d, nullptr) << name;
    return d ? *d : *bike_defs[0];
}

// Builds a built-in file name: at("crf250", "_frame.km") gives "@crf250_frame.km".
std::string at(const char* prefix, const char* rest) { return std::string("@") + prefix + rest; }

TEST(BikeDefList, ModelsInOrderWithClassAndFileNames)
{
    for (int i = 0; i < BIKE_DEF_COUNT; i++) {
        const ModelCase& m = models[i];
        const BikeDef* d = bike_defs[i];
        // Fatal, because the lines below dereference d.
        ASSERT_NE(d, nullptr) << i;
        SCOPED_TRACE(m.name);
        EXPECT_STREQ(d->name, m.name);
        EXPECT_STREQ(d->class_name, m.cls);
        // The std::string on the right makes these comparisons go by text; two plain C strings
        // would be compared by address.
        EXPECT_EQ(d->frame_model_name, at(m.prefix, "_frame.km"));
        EXPECT_EQ(d->bike_texture_name, at(m.texture, ".png"));
        EXPECT_EQ(d->fork_upper_model_name, at(m.prefix, "_fork_upper.km"));
        EXPECT_EQ(d->fork_lower_model_name, at(m.prefix, "_fork_lower.km"));
        EXPECT_EQ(d->swingarm_model_name, at(m.prefix, "_swingarm.km"));
        EXPECT_EQ(d->side_plates_model_name, at(m.prefix, "_side_plates.km"));
        EXPECT_EQ(d->front_plate_model_name, at(m.prefix, "_front_plate.km"));
    }
    // The list ends with a null entry after the last model, so bike_defs holds one element more
    // than BIKE_DEF_COUNT.
    EXPECT_EQ(bike_defs[BIKE_DEF_COUNT], nullptr);
}

TEST(BikeDefList, FindMatchesWholeNamesOnly)
{
    // Compares pointers: the lookup must hand out the very entry in bike_defs, not a copy or
    // another model with equal values.
    for (int i = 0; i < BIKE_DEF_COUNT; i++) EXPECT_EQ(bike_def_find(models[i].name), bike_defs[i]);
    // Near misses: a name without its year, the wrong case, a trailing blank, a bare prefix of
    // four models, and the empty string. Each must give null rather than the closest model.
    for (const char* miss : {"crf250", "CR125", "cr125 ", "rs50", ""}) EXPECT_EQ(bike_def_find(miss), nullptr) << miss;
    EXPECT_EQ(bike_def_find(nullptr), nullptr);
}

// Samples single values from the different parts of one definition. The test after it compares the
// shared parts of the other models with this same entry, so a wrong shared number found here is
// wrong for the whole list.
TEST(BikeDefValues, Crf250SpotChecks)
{
    const BikeDef& d = *bike_defs[0];
    EXPECT_FLOAT_EQ(d.front_wheel.pos[2], 1.11f);
    EXPECT_FLOAT_EQ(d.front_wheel.ring_radius, 0.8333333f);
    EXPECT_FLOAT_EQ(d.front_wheel.hub_mass, 0.15625f);
    EXPECT_FLOAT_EQ(d.rear_wheel.pos[1], 1.04f);
    EXPECT_FLOAT_EQ(d.rear_wheel.pos[2], 6.0f);
    EXPECT_FLOAT_EQ(d.rear_wheel.ring_mass, 0.46875f);
    EXPECT_FLOAT_EQ(d.frame_pos[1], 1.98f);
    EXPECT_FLOAT_EQ(d.frame_size[0], 0.8333333f);
    EXPECT_FLOAT_EQ(d.steering_head[2], 2.16f);
    EXPECT_FLOAT_EQ(d.swingarm_pivot[1], 1.58f);
    EXPECT_FLOAT_EQ(d.fork_lower_pos[2], 1.59f);
    EXPECT_FLOAT_EQ(d.fork_spring_max, 698.848f);
    // This pair runs backwards: the end called min holds the larger number. Code that takes min as
    // the lower bound of a clamp would get an empty range.
    EXPECT_GT(d.fork_oil_min, d.fork_oil_max);
    EXPECT_FLOAT_EQ(d.shock_spring_min, 2217.5f);
    EXPECT_FLOAT_EQ(d.shock_preload_max, 0.0275f);
    EXPECT_FLOAT_EQ(d.shock_compression, 800);
    EXPECT_FLOAT_EQ(d.swingarm_max_angle, 0.55f);
    EXPECT_FLOAT_EQ(d.rider_rest[1], 4.5f);
    EXPECT_FLOAT_EQ(d.rider_range_min, -0.6666667f);
    EXPECT_FLOAT_EQ(d.rider_mass, 4.6875f);
    EXPECT_FLOAT_EQ(d.shoulder_left[0], -0.556f);
    EXPECT_FLOAT_EQ(d.shoulder_right[0], 0.556f);
    EXPECT_FLOAT_EQ(d.grip_left[1], 1.145f);
    EXPECT_FLOAT_EQ(d.peg_right[2], 0.584f);
    EXPECT_FLOAT_EQ(d.shin_length, 1.701f);
    EXPECT_FLOAT_EQ(d.draw_points[4][1], -2.208f);
    EXPECT_FLOAT_EQ(d.draw_points[8][0], 0.0f);
    EXPECT_STREQ(d.frame_shape_name, "@generic_frame.shp");
    EXPECT_STREQ(d.wheel_texture_name, "@wheels.png");
    EXPECT_STREQ(d.body_fp_model_name, "@rider_body_fp.km");
    EXPECT_STREQ(d.rider_plate_model_name, "@rider_plate.km");
}

// Everything but the engine, gearing, masses and own files is one chassis.
TEST(BikeDefValues, EveryModelSharesChassisRiderAndSharedFiles)
{
    // The first model is the reference, so the loop starts at 1.
    const BikeDef& a = *bike_defs[0];
    for (int i = 1; i < BIKE_DEF_COUNT; i++) {
        const BikeDef& d = *bike_defs[i];
        SCOPED_TRACE(d.name);
        // Each memcmp covers a run of neighbouring fields, from the first one named up to but not
        // including the second, so it depends on the declaration order in BikeDef. A field added
        // inside a run is compared too; one that differs per model has to go outside the runs.
        // Here the run stops just before frame_mass, which depends on the class.
        EXPECT_EQ(memcmp(&d.front_wheel, &a.front_wheel, offsetof(BikeDef, frame_mass) - offsetof(BikeDef, front_wheel)),
                  0);
        // Picks up again after frame_mass and stops before fork_mass, the next value that differs
        // by class.
        EXPECT_EQ(memcmp(d.frame_size, a.frame_size, offsetof(BikeDef, fork_mass) - offsetof(BikeDef, frame_size)), 0);
        EXPECT_EQ(memcmp(&d.fork_spring_min, &a.fork_spring_min,
                         offsetof(BikeDef, swingarm_mass) - offsetof(BikeDef, fork_spring_min)),
                  0);
        // Stops at primary_ratio, where the gearing that varies per model begins.
        EXPECT_EQ(memcmp(&d.shock_spring_min, &a.shock_spring_min,
                         offsetof(BikeDef, primary_ratio) - offsetof(BikeDef, shock_spring_min)),
                  0);
        // Here the last field belongs to the run, so its own size is added to its offset; without
        // that, rider_mass would be left out.
        EXPECT_EQ(memcmp(d.rider_axis, a.rider_axis, offsetof(BikeDef, rider_mass) + sizeof(float) - offsetof(BikeDef, rider_axis)),
                  0);
        EXPECT_EQ(memcmp(d.head_point, a.head_point, offsetof(BikeDef, shin_length) + sizeof(float) - offsetof(BikeDef, head_point)), 0);
        EXPECT_EQ(d.draw_points, a.draw_points);
        // A list of pointers to members, so one loop body can compare the same field in both
        // definitions. The texts are compared, so equal names may live at different addresses.
        for (auto name : {&BikeDef::frame_shape_name, &BikeDef::fork_upper_shape_name, &BikeDef::fork_lower_shape_name,
                          &BikeDef::swingarm_shape_name, &BikeDef::front_wheel_model_name,
                          &BikeDef::front_wheel_shape_name, &BikeDef::rear_wheel_model_name,
                          &BikeDef::rear_wheel_shape_name, &BikeDef::wheel_texture_name, &BikeDef::head_model_name,
                          &BikeDef::head_texture_name, &BikeDef::body_model_name, &BikeDef::body_fp_model_name,
                          &BikeDef::rider_shape_name, &BikeDef::body_texture_name, &BikeDef::rider_plate_model_name})
            EXPECT_STREQ(d.*name, a.*name);
    }
}

// Expected gearing for a sample of the models; those without a row, such as rs50kx, are not
// checked by GearingPerModel.
struct DriveCase {
    const char* name;
    float primary, countershaft, rear;
    // A value of 0 or less marks a gear the bike does not have: crf250(2009) has five ratios and
    // -1 in the sixth place, while kx125 fills all six.
    float gears[BIKE_GEARS];
    // In these rows the limit lies above the shift_up value of the model's class in the classes
    // table, for example 13250 against 12500 for a 250f.
    float limit_rpm;
};

const DriveCase drives[] = {
    {"crf250(2009)", 3.1666667f, 13, 51, {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1}, 13250},
    {"crf250(2007)", 3.1666667f, 13, 51, {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1}, 13250},
    {"kx250f(2008)", 3.35f, 13, 48, {2.142857f, 1.785714f, 1.444444f, 1.2f, 1.052632f, -1}, 13250},
    {"rmz250(2009)", 3.2105263f, 13, 48, {2.153846f, 1.764706f, 1.470588f, 1.238095f, 1.090909f, -1}, 13250},
    {"yz250f(2007)", 3.3529412f, 13, 48, {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1}, 13250},
    {"yz250f_se(2006)", 3.3529412f, 13, 48, {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1}, 13250},
    {"cr125", 3.15f, 13, 52, {2.357143f, 1.866667f, 1.578947f, 1.294118f, 1.133333f, -1}, 12750},
    {"kx125", 3.2f, 13, 51, {2.384615f, 1.857143f, 1.529412f, 1.294118f, 1.125f, 1.0f}, 12750},
    {"rm125", 3.3684211f, 12, 50, {2.071429f, 1.6875f, 1.444444f, 1.2f, 1.052632f, 0.95f}, 13750},
    {"yz125", 3.3684211f, 13, 48, {2.384615f, 1.933333f, 1.588235f, 1.352941f, 1.2f, 1.095238f}, 12750},
    {"125sx", 3.0434783f, 13, 50, {2.461538f, 2.0f, 1.647059f, 1.4f, 1.210526f, 1.090909f}, 12750},
    {"rs50cr", 3.7142857f, 12, 55, {3.090909f, 2.0f, 1.5f, 1.2f, 1.045455f, 0.956522f}, 12750},
    {"rs50rm", 3.7142857f, 12, 55, {3.090909f, 2.0f, 1.5f, 1.2f, 1.045455f, 0.956522f}, 13750},
    {"rs50yz", 3.7142857f, 12, 55, {3.090909f, 2.0f, 1.5f, 1.2f, 1.045455f, 0.956522f}, 12750},
};

TEST(BikeDefValues, GearingPerModel)
{
    for (const DriveCase& c : drives) {
        const BikeDef& d = def(c.name);
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(d.primary_ratio, c.primary);
        // Tooth counts are small whole numbers, which a float holds exactly, so they are compared
        // without a tolerance.
        EXPECT_EQ(d.countershaft_teeth, c.countershaft);
        EXPECT_EQ(d.rear_sprocket_teeth, c.rear);
        for (int g = 0; g < BIKE_GEARS; g++) {
            // For a missing gear only the sign counts: a definition may hold any value of 0 or
            // less there, not just the -1 of the table.
            if (c.gears[g] > 0) {
                EXPECT_FLOAT_EQ(d.gear_ratios[g], c.gears[g]) << g;
            } else {
                EXPECT_LE(d.gear_ratios[g], 0) << g;
            }
        }
        EXPECT_EQ(d.limit_rpm, c.limit_rpm);
    }
}

// Values that depend on the class alone, so all models of a class must agree on them.
struct ClassCase {
    const char* cls;
    float frame_mass, fork_mass, swingarm_mass, inertia, clutch_stiffness, clutch_damping, shift_down, shift_up;
};

// The 50 class shares fork mass, swingarm mass and shift speeds with the 125 class; its frame,
// engine inertia and clutch are its own.
const ClassCase classes[] = {
    {"250f", 4.24f, 0.703125f, 0.504375f, 0.0048828125f, 7500, 0.75f, 8000, 12500},
    {"125", 3.65375f, 0.7396875f, 0.541875f, 0.0048828125f, 7500, 0.75f, 9400, 12000},
    {"50", 3.34125f, 0.7396875f, 0.541875f, 0.0011935764f, 1200, 1.0f, 9400, 12000},
};

TEST(BikeDefValues, MassesAndEngineByClass)
{
    for (int i = 0; i < BIKE_DEF_COUNT; i++) {
        const BikeDef& d = *bike_defs[i];
        SCOPED_TRACE(d.name);
        const ClassCase* c = nullptr;
        // Finds the row by the class name stored in the definition. A model with a class not
        // listed here leaves c null and stops the test at the ASSERT below.
        for (const ClassCase& k : classes)
            if (strcmp(k.cls, d.class_name) == 0) c = &k;
        ASSERT_NE(c, nullptr);
        EXPECT_FLOAT_EQ(d.frame_mass, c->frame_mass);
        EXPECT_FLOAT_EQ(d.fork_mass, c->fork_mass);
        EXPECT_FLOAT_EQ(d.swingarm_mass, c->swingarm_mass);
        EXPECT_FLOAT_EQ(d.engine_inertia, c->inertia);
        EXPECT_EQ(d.clutch_stiffness, c->clutch_stiffness);
        EXPECT_EQ(d.clutch_damping, c->clutch_damping);
        EXPECT_EQ(d.shift_down_rpm, c->shift_down);
        EXPECT_EQ(d.shift_up_rpm, c->shift_up);
    }
}

// ---------------------------------------------------------------- torque curves

struct CurveCase {
    const char* name;
    // Highest value in torque_full, matched to within 0.0005.
    float peak;
    int peak_rpm;  // 0: only the value is fixed
};

// Expected peaks of the full-throttle curves. Where the speed is given it is a multiple of 500,
// the spacing of the curve points: 8500 means the peak sits at index 17.
const CurveCase curves[] = {
    {"crf250(2009)", 20.39f, 8500}, {"crf250(2008)", 19.1f, 9500}, {"crf250(2007)", 19.0f, 8000},
    {"kx250f(2009)", 19.79f, 0},    {"kx250f(2008)", 19.0f, 0},    {"kx250f(2007)", 19.6f, 0},
    {"rmz250(2009)", 20.24f, 0},    {"rmz250(2008)", 19.3f, 0},    {"rmz250(2007)", 19.9f, 0},
    {"yz250f(2009)", 20.07f, 0},    {"yz250f(2008)", 19.0f, 0},    {"yz250f(2007)", 18.3f, 0},
    {"yz250f_se(2006)", 18.3f, 0},  {"cr125", 15.966f, 10000},     {"kx125", 16.807f, 9500},
    {"rm125", 16.507f, 10500},      {"yz125", 15.861f, 10000},     {"125sx", 17.407f, 10500},
    {"rs50cr", 4.312f, 9500},       {"rs50kx", 4.312f, 9500},      {"rs50rm", 4.312f, 9500},
    {"rs50yz", 4.312f, 9500},
};

// Checks the shape of each full-throttle curve in three parts: the peak, the point where torque
// stops being positive, and the steady fall after it up to the last point.
TEST(BikeDefCurves, FullThrottlePeakDropAndTail)
{
    for (const CurveCase& c : curves) {
        const BikeDef& d = def(c.name);
        SCOPED_TRACE(c.name);
        const float* v = d.torque_full;
        int peak = 0;
        // The strict comparison keeps the first of several equal peaks, so a flat top is reported
        // at its lowest speed.
        for (int k = 1; k < BIKE_TORQUE_POINTS; k++)
            if (v[k] > v[peak]) peak = k;
        EXPECT_NEAR(v[peak], c.peak, 0.0005f);
        if (c.peak_rpm) {
            EXPECT_EQ(peak * 500, c.peak_rpm);
        }
        // Index of the first point without positive torque. It must be 26 to 28, that is 13000 to
        // 14000 rpm: cr125 reaches 0 at point 26, rs50cr at 27 and crf250(2009) at 28.
        int drop = 0;
        while (drop < BIKE_TORQUE_POINTS && v[drop] > 0) drop++;
        EXPECT_GE(drop, 26);
        EXPECT_LE(drop, 28);
        // The 50 class falls half as steeply as the others.
        float step = strcmp(d.class_name, "50") == 0 ? 0.5f : 1.0f;
        for (int k = drop; k < BIKE_TORQUE_POINTS; k++) EXPECT_LE(v[k], 0) << k;
        // Beyond point 29 the curve loses one step per two points, so it is compared with itself
        // two points on. For crf250(2009), point 29 is -1, so point 31 is -2.
        for (int k = 29; k + 2 < BIKE_TORQUE_POINTS; k++) EXPECT_FLOAT_EQ(v[k + 2], v[k] - step) << k;
        // Point 49 is twenty points after 29, ten steps lower: from -1 down to -11, or from -0.5
        // down to -5.5 in the 50 class.
        EXPECT_FLOAT_EQ(v[49], -11 * step);
        for (int k = 0; k < BIKE_TORQUE_POINTS; k++) EXPECT_TRUE(std::isfinite(v[k])) << k;
    }
}

// Pins single points of three curves, mostly around the drop, where the general shape test leaves
// some freedom: cr125 has two zeros before it turns negative, the other two have one.
TEST(BikeDefCurves, ListedPointsKept)
{
    const float* crf = def("crf250(2009)").torque_full;
    EXPECT_FLOAT_EQ(crf[0], 5);
    EXPECT_FLOAT_EQ(crf[13], 17.76f);
    EXPECT_FLOAT_EQ(crf[27], 13.97f);
    EXPECT_FLOAT_EQ(crf[28], 0);
    EXPECT_FLOAT_EQ(crf[29], -1);
    EXPECT_FLOAT_EQ(crf[30], -2);
    EXPECT_FLOAT_EQ(crf[31], -2);
    const float* cr = def("cr125").torque_full;
    EXPECT_FLOAT_EQ(cr[10], 9.4538f);
    EXPECT_FLOAT_EQ(cr[25], 2.10085f);
    EXPECT_FLOAT_EQ(cr[26], 0);
    EXPECT_FLOAT_EQ(cr[27], 0);
    EXPECT_FLOAT_EQ(cr[28], -1);
    const float* rs = def("rs50cr").torque_full;
    EXPECT_FLOAT_EQ(rs[9], 1);
    EXPECT_FLOAT_EQ(rs[10], 1.10084f);
    EXPECT_FLOAT_EQ(rs[26], 0.808017f);
    EXPECT_FLOAT_EQ(rs[27], 0);
    EXPECT_FLOAT_EQ(rs[28], -0.5f);
    // The four rs50 models must have the same curve to the last bit. The size is taken from the
    // member, so torque_full has to stay an array; with a pointer, only its first few bytes would
    // be compared.
    for (const char* other : {"rs50kx", "rs50rm", "rs50yz"})
        EXPECT_EQ(memcmp(def(other).torque_full, rs, sizeof def(other).torque_full), 0) << other;
}

// One expected point of torque_closed, which has to hold for each model of the class.
struct ClosedCase {
    const char* cls;
    int index;
    float value;
};

const ClosedCase closed_points[] = {
    {"250f", 0, 2},      {"250f", 1, 2},      {"250f", 2, 1},      {"250f", 3, 0},        {"250f", 4, -1},
    {"250f", 5, -1},     {"250f", 6, -2},     {"250f", 7, -2},     {"250f", 48, -23},     {"250f", 49, -23},
    {"125", 3, 0},       {"125", 4, -1},      {"125", 5, -1.2f},   {"125", 10, -2.25f},   {"125", 14, -3.33f},
    {"125", 16, -4},     {"125", 17, -5},     {"125", 22, -10},    {"125", 25, -11},      {"125", 26, -12},
    {"125", 49, -23},    {"50", 2, 1},        {"50", 3, 0},        {"50", 4, -0.5f},      {"50", 13, -1.5f},
    {"50", 15, -1.835f}, {"50", 17, -2.5f},   {"50", 23, -5},      {"50", 25, -5.5f},     {"50", 26, -6},
    {"50", 49, -11.5f},
};

TEST(BikeDefCurves, ClosedThrottleByClass)
{
    for (int i = 0; i < BIKE_DEF_COUNT; i++) {
        const BikeDef& d = *bike_defs[i];
        SCOPED_TRACE(d.name);
        for (const ClosedCase& c : closed_points)
            if (strcmp(c.cls, d.class_name) == 0) {
                EXPECT_FLOAT_EQ(d.torque_closed[c.index], c.value) << c.index;
            }
        // The curve may stay level but never rise, as in the 250f class, where points 4 and 5 are
        // both -1. This also covers the points the table leaves out.
        for (int k = 0; k + 1 < BIKE_TORQUE_POINTS; k++) EXPECT_LE(d.torque_closed[k + 1], d.torque_closed[k]) << k;
        // Every model of a class brakes the same.
        for (int j = 0; j < i; j++)
            if (strcmp(bike_defs[j]->class_name, d.class_name) == 0) {
                // Only earlier models are compared, so each pair is tested once and a model is
                // never compared with itself.
                EXPECT_EQ(memcmp(bike_defs[j]->torque_closed, d.torque_closed, sizeof d.torque_closed), 0)
                    << bike_defs[j]->name;
            }
    }
}

}  // namespace
