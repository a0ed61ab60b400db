// The built-in bike models.  Every model shares the chassis geometry, the
// wheels, the suspension ranges, the rider skeleton and the shared shape,
// wheel and rider files; the models differ in their masses, gearing, engine
// and the prefix of their own model and texture files.  The records are built
// at compile time from one base record, so they are ready before any other
// static initialiser runs.
#include "racing/bike/bike.h"

namespace {

// Rest-pose joint points of the rider skeleton, shared by every model.
constexpr float rider_draw_points[9][3] = {
    {-1.456f, 0.875f, 0.01f},  {1.456f, 0.875f, 0.01f},   {-0.556f, 0.875f, 0.01f},
    {0.556f, 0.875f, 0.01f},   {-0.269f, -2.208f, 0.01f}, {0.269f, -2.208f, 0.01f},
    {-0.269f, -0.88f, 0.01f},  {0.269f, -0.88f, 0.01f},   {0.0f, -0.88f, 0.01f},
};

// The values index class_names, so both lists must stay in the same order. The class also picks
// the closed-throttle curve in closed_curve, while the full-throttle curve is handed to make_def
// separately.
enum Class { CLASS_250F, CLASS_125, CLASS_50 };

constexpr const char* class_names[] = {"250f", "125", "50"};

// Engine torque tables hold one point per 500 rpm.
constexpr int N = BIKE_TORQUE_POINTS;

// An array wrapped in a struct so that the constexpr functions below can return it by value; a
// bare array cannot be returned. Index k stands for k * 500 rpm, so index 17 is 8500 rpm.
struct Curve {
    float v[N];
};

// Beyond their listed points the curves go down by one step per 1000 rpm:
// closed throttle reaches -step at index 4 and -23 steps at index 48, full
// throttle -step at index 28 and -11 steps at index 48.
constexpr float closed_tail(int k, float step) { return step * (float)(-(k - 2) / 2); }
// The integer division truncates toward zero, so torque falls at every second index: 26 and 27
// give 0, 28 and 29 give -step. Below index 26 the result would be zero or positive, which is why
// the curves here switch to it at a drop of 26 or later.
constexpr float full_tail(int k, float step) { return step * (float)(-(k - 26) / 2); }

// Closed throttle: engine braking, by class.
constexpr Curve closed_curve(Class c)
{
    // The first 26 points of the two-stroke line; a 50 brakes half as hard
    // as a 125 above idle.
    constexpr float two_stroke[26] = {2,  2,     1,    0,     -1, -1.2f,  -1.4f,  -1.6f, -1.8f,
                                      -2, -2.25f, -2.5f, -2.75f, -3, -3.33f, -3.67f, -4,    -5,
                                      -6, -7,    -8,   -9,    -10, -10,    -11,    -11};
    // The braces zero the whole array. They are needed as well as tidy, since before C++20 a
    // constexpr function may not declare a local without initialising it.
    Curve r{};
    for (int k = 0; k < N; k++) {
        // The four idle points are shared by the classes and not halved for a 50. From index 4 a
        // four-stroke goes straight to the tail, while the two-strokes follow their table first.
        if (k < 4) {
            const float idle[4] = {2, 2, 1, 0};
            r.v[k] = idle[k];
        } else if (c == CLASS_250F || k >= 26) {
            // From index 26 the two-strokes join the tail without a jump. A 125 goes from -11 at
            // index 25 to -12 at index 26, and a 50 from -5.5 to -6 with its half step.
            r.v[k] = closed_tail(k, c == CLASS_50 ? 0.5f : 1.0f);
        } else {
            r.v[k] = c == CLASS_50 ? two_stroke[k] * 0.5f : two_stroke[k];
        }
    }
    return r;
}

// A full-throttle curve from its listed points: the point at index `drop`
// is 0 and every later one follows the tail.
template <int M>
constexpr Curve listed_curve(const float (&points)[M], int drop, float step)
{
    // Zeroed for the same reason as in closed_curve, then overwritten at every index by the loop.
    Curve r{};
    for (int k = 0; k < N; k++) {
        // The test against M keeps the read inside the table. The table should have exactly `drop`
        // entries: with fewer, the gap before the drop would be filled by full_tail, which is
        // positive at low indices. The three uses pair 28, 26 and 27 points with drops of the same
        // number.
        if (k < M && k < drop)
            r.v[k] = points[k];
        else if (k == drop)
            r.v[k] = 0;
        else
            r.v[k] = full_tail(k, step);
    }
    return r;
}

// The peak is 20.39 at index 17, or 8500 rpm, and the last listed point is 13500 rpm. This table
// is the reference for the other four-strokes, so changing a point here reshapes their curves too.
constexpr float crf250_2009_points[28] = {5,     5,     5,     5,     5,     6.4f,  7.9f,  9.4f,  10.8f, 12.3f,
                                          13.8f, 15.3f, 16.3f, 17.76f, 19.1f, 19.9f, 20.27f, 20.39f, 20.23f, 19.99f,
                                          19.21f, 18.69f, 18.23f, 17.21f, 16.61f, 15.92f, 15.21f, 13.97f};
// The peak is 15.9664 at index 20, or 10000 rpm. The steep fall to 2.10085 at index 25 carries
// over, stretched or scaled, to the other 125s, which use this table as their reference.
constexpr float cr125_points[26] = {5,        5,        5,        5,        5,        5.7f,     6.4f,
                                    7.2f,     7.9f,     8.6f,     9.4538f,  10.2177f, 10.3292f, 10.6658f,
                                    11.4046f, 12.465f,  13.2616f, 14.1498f, 14.7643f, 15.8116f, 15.9664f,
                                    15.9064f, 15.7563f, 15.117f,  12.7364f, 2.10085f};
// Flat at 1 up to index 9, with the peak of 4.31226 at index 19, or 9500 rpm. The four fifties use
// these points as they stand, with no shaping.
constexpr float rs50_points[27] = {1,        1,       1,        1,        1,        1,        1,
                                   1,        1,       1,        1.10084f, 1.90986f, 1.7507f,  2.02004f,
                                   2.10085f, 2.31093f, 2.82301f, 3.5838f,  4.14333f, 4.31226f, 3.729f,
                                   3.60145f, 3.77197f, 3.5623f,  2.66982f, 1.68068f, 0.808017f};

// Each drop equals the length of its table, so zero torque follows directly after the last listed
// point: 14000 rpm here, 13000 for the 125 and 13500 for the 50.
constexpr Curve crf250_2009_full = listed_curve(crf250_2009_points, 28, 1);
constexpr Curve cr125_full = listed_curve(cr125_points, 26, 1);
constexpr Curve rs50_full = listed_curve(rs50_points, 27, 0.5f);

// Index of the highest torque. The strict comparison keeps the first of equal peaks.
constexpr int peak_index(const Curve& c)
{
    int p = 0;
    for (int k = 1; k < N; k++)
        if (c.v[k] > c.v[p]) p = k;
    return p;
}

// Index of the first point that is not above zero, or N if there is none. It recovers the drop
// from a finished curve, so a reference must stay positive all the way up to its drop.
constexpr int drop_index(const Curve& c)
{
    int d = 0;
    while (d < N && c.v[d] > 0) d++;
    return d;
}

// A curve of the reference's character with its peak moved to `peak_rpm`
// and scaled to `peak`, reaching 0 at index `drop`: the rpm axis is
// stretched piecewise linearly (0 .. peak .. drop onto the reference's
// 0 .. peak .. drop) and the torque interpolated between reference points.
constexpr Curve shaped_curve(const Curve& ref, float peak, int peak_rpm, int drop, float step)
{
    // For crf250(2008), rp is 17, rd is 28, p is 19 and drop is 28. Index 10 then reads the
    // reference at 10 * 17 / 19 = 8.95, which interpolates to about 12.22, and the scale 19.1 /
    // 20.39 brings that to about 11.45.
    const int rp = peak_index(ref), rd = drop_index(ref);
    // The division drops any remainder, so peak_rpm should be a multiple of 500. The index must
    // lie above 0, because it is a divisor below, and under `drop`, or the final write of the peak
    // would overwrite the zero or the tail.
    const int p = peak_rpm / 500;
    const float scale = peak / ref.v[rp];
    Curve r{};
    // Three zones: the stretched reference before the drop, zero at the drop, and the shared tail
    // after it.
    for (int k = 0; k < N; k++) {
        if (k < drop) {
            // Both formulas meet at the peak: at k = p the first gives exactly rp, and the second
            // starts from rp and heads for rd. In the example above, index 22 reads the reference
            // at 17 + 3 * 11 / 9 = 20.67.
            float s = k <= p ? (float)k * (float)rp / (float)p
                             : (float)rp + (float)(k - p) * (float)(rd - rp) / (float)(drop - p);
            int i = (int)s;
            // Keeps i + 1 no higher than rd, so rounding cannot push the interpolation past the
            // reference's zero point into its negative tail. If the clamp acts, f becomes about 1
            // and the result is the zero point itself.
            if (i >= rd) i = rd - 1;
            float f = s - (float)i;
            r.v[k] = (ref.v[i] + (ref.v[i + 1] - ref.v[i]) * f) * scale;
        } else if (k == drop) {
            r.v[k] = 0;
        } else {
            // The tail depends on the index and not on `drop`, so models with different drops
            // share the same engine braking at high rpm. A drop of 26 leaves index 27 at zero as
            // well.
            r.v[k] = full_tail(k, step);
        }
    }
    // Scaling by peak / ref.v[rp] can miss the wanted peak by a rounding error, so the exact
    // figure is written over it.
    r.v[p] = peak;
    return r;
}

// What sets one model apart from the base record.
struct ModelSpec {
    // The macros below fill this struct by position. Inserting or moving a field means changing
    // FOUR_STROKE, TWO_STROKE_125 and FIFTY, and for the drive and file fields also the *_DRIVE
    // macros or BIKE_FILES, because the compiler may accept shifted numbers silently.
    const char* name;
    // Selects the class label and the closed-throttle curve.
    Class cls;
    float frame_mass, fork_mass, swingarm_mass;
    // From here to gears is the block that one *_DRIVE macro supplies; FIFTY writes the same block
    // out in place.
    float primary_ratio;
    float countershaft_teeth, rear_sprocket_teeth;
    // Five-speed models hold NONE in the last slot. make_def copies it unchanged, so a reader of
    // gear_ratios has to test for a negative ratio before using one.
    float gears[BIKE_GEARS];
    float engine_inertia;
    float clutch_stiffness, clutch_damping;
    // Each macro keeps these in rising order, for example 8000, 12500 and 13250 for the
    // four-strokes.
    float shift_down_rpm, shift_up_rpm, limit_rpm;
    // Its own model and texture files.
    const char *frame, *texture, *fork_upper, *fork_lower, *swingarm, *side_plates, *front_plate;
};

// Expands to seven strings in the order of the last line of ModelSpec, joined by literal
// concatenation. The texture has its own argument because yz250f_se(2006) uses the yz250f models
// under a different texture.
#define BIKE_FILES(prefix, texture)                                                                             \
    "@" prefix "_frame.km", "@" texture ".png", "@" prefix "_fork_upper.km", "@" prefix "_fork_lower.km",      \
        "@" prefix "_swingarm.km", "@" prefix "_side_plates.km", "@" prefix "_front_plate.km"

// Turns one spec and one full-throttle curve into a complete record. What is written here as a
// literal is common to every model; what comes from `m` or `full` is what sets one apart. It runs
// at compile time, so a bad array index in it would stop the build.
constexpr BikeDef make_def(const ModelSpec& m, const Curve& full)
{
    // The braces zero the record, so a field not assigned below reads as 0 or a null pointer.
    BikeDef d{};
    d.name = m.name;
    d.class_name = class_names[m.cls];
    d.front_wheel = {{0, 1.09f, 1.11f}, 0.8333333f, 0.3333333f, 0.40625f, 0.5f, 0.15625f};
    d.rear_wheel = {{0, 1.04f, 6}, 0.75f, 0.3333333f, 0.46875f, 0.5f, 0.3125f};
    // C++ lets an array be initialised from a list but not assigned, so the points are written as
    // local arrays and copied element by element in the loop below.
    const float frame_pos[3] = {0, 1.98f, 3.6f};
    const float frame_size[3] = {0.8333333f, 1.6666667f, 1.6666667f};
    const float steering_head[3] = {0, 2.9f, 2.16f};
    const float swingarm_pos[3] = {0, 1.34f, 4.99f};
    const float swingarm_pivot[3] = {0, 1.58f, 4.17f};
    const float fork_lower_pos[3] = {0, 1.77f, 1.59f};
    const float rider_axis[3] = {0, 0.0833333f, 0.0833333f};
    const float rider_rest[3] = {0, 4.5f, 4.12f};
    const float head_point[3] = {0, 0.808383f, -0.943369f};
    for (int i = 0; i < 3; i++) {
        d.frame_pos[i] = frame_pos[i];
        d.frame_size[i] = frame_size[i];
        d.steering_head[i] = steering_head[i];
        d.swingarm_pos[i] = swingarm_pos[i];
        d.swingarm_pivot[i] = swingarm_pivot[i];
        d.fork_lower_pos[i] = fork_lower_pos[i];
        d.rider_axis[i] = rider_axis[i];
        d.rider_rest[i] = rider_rest[i];
        d.head_point[i] = head_point[i];
    }
    d.frame_mass = m.frame_mass;
    d.fork_leg_spacing = 0.8333333f;
    d.fork_length = 3;
    d.fork_mass = m.fork_mass;
    d.fork_spring_min = 510.696f;
    d.fork_spring_max = 698.848f;
    d.fork_preload_min = 0;
    d.fork_preload_max = 0.0833333f;
    // Min and max are the two ends of the setting, not the smaller and the larger value: the oil
    // range runs downward from 0.4166667 to 0.25. Interpolation copes with that, but a clamp that
    // expects min <= max would not.
    d.fork_oil_min = 0.4166667f;
    d.fork_oil_max = 0.25f;
    d.fork_compression = 60;
    d.fork_rebound = 30;
    d.fork_travel = 1;
    d.swingarm_mass = m.swingarm_mass;
    d.shock_spring_min = 2217.5f;
    d.shock_spring_max = 4031.81f;
    d.shock_preload_min = 0;
    d.shock_preload_max = 0.0275f;
    d.shock_compression = 800;
    d.shock_rebound = 600;
    d.swingarm_max_angle = 0.55f;
    // Start and end are equal, so this model set has a constant shock ratio.
    d.shock_ratio_start = 0.6153846f;
    d.shock_ratio_end = 0.6153846f;
    d.primary_ratio = m.primary_ratio;
    d.countershaft_teeth = m.countershaft_teeth;
    d.rear_sprocket_teeth = m.rear_sprocket_teeth;
    for (int i = 0; i < BIKE_GEARS; i++) d.gear_ratios[i] = m.gears[i];
    d.engine_inertia = m.engine_inertia;
    d.clutch_stiffness = m.clutch_stiffness;
    d.clutch_damping = m.clutch_damping;
    // The closed curve follows from the class, but the full one is the caller's choice. Nothing
    // checks that the two belong to the same kind of engine.
    const Curve closed = closed_curve(m.cls);
    for (int k = 0; k < N; k++) {
        d.torque_closed[k] = closed.v[k];
        d.torque_full[k] = full.v[k];
    }
    d.shift_down_rpm = m.shift_down_rpm;
    d.shift_up_rpm = m.shift_up_rpm;
    d.limit_rpm = m.limit_rpm;
    d.rider_range_min = -0.6666667f;
    d.rider_range_max = 0.5f;
    d.rider_mass = 4.6875f;
    d.frame_model_name = m.frame;
    d.frame_shape_name = "@generic_frame.shp";
    d.bike_texture_name = m.texture;
    d.fork_upper_model_name = m.fork_upper;
    d.fork_upper_shape_name = "@generic_fork_upper.shp";
    d.fork_lower_model_name = m.fork_lower;
    d.fork_lower_shape_name = "@generic_fork_lower.shp";
    d.swingarm_model_name = m.swingarm;
    d.swingarm_shape_name = "@generic_swingarm.shp";
    d.front_wheel_model_name = "@front_wheel.km";
    d.front_wheel_shape_name = "@front_wheel.shp";
    d.rear_wheel_model_name = "@rear_wheel.km";
    d.rear_wheel_shape_name = "@rear_wheel.shp";
    d.wheel_texture_name = "@wheels.png";
    d.head_model_name = "@rider_head.km";
    d.head_texture_name = "@rider_head.png";
    d.body_model_name = "@rider_body.km";
    d.body_fp_model_name = "@rider_body_fp.km";
    d.rider_shape_name = "@generic_rider.shp";
    d.body_texture_name = "@rider_body.png";
    d.side_plates_model_name = m.side_plates;
    d.front_plate_model_name = m.front_plate;
    d.rider_plate_model_name = "@rider_plate.km";
    // Left and right points mirror each other in x.
    const float shoulder[3] = {0.556f, 0.580375f, -0.654514f};
    // These are the right-hand values. Shoulders, hips and pegs are written once and mirrored
    // below, so an edit here moves both sides; grips work the same way.
    const float hip[3] = {0.269f, -0.570887f, 0.670607f};
    const float grip[3] = {1.097f, 1.145f, 0.753f};
    const float peg[3] = {0.6f, -0.557f, 0.584f};
    for (int i = 0; i < 3; i++) {
        // Flips x alone: the shoulders become -0.556 and 0.556, with equal y and z. The pose code
        // relies on this when it takes the left point's y and z for the middle of the body.
        const float side = i == 0 ? -1.0f : 1.0f;
        d.shoulder_left[i] = side * shoulder[i];
        d.shoulder_right[i] = shoulder[i];
        d.hip_left[i] = side * hip[i];
        d.hip_right[i] = hip[i];
        d.grip_left[i] = side * grip[i];
        d.grip_right[i] = grip[i];
        d.peg_left[i] = side * peg[i];
        d.peg_right[i] = peg[i];
    }
    // These lengths agree with rider_draw_points: the elbow at 1.456 is the shoulder's 0.556 plus
    // 0.9, and the knee at -2.208 is the hip's -0.88 minus 1.328. Changing one without the other
    // would part the posed joints from the skinned mesh.
    d.upper_arm_length = 0.9f;
    d.forearm_length = 1.15f;
    d.thigh_length = 1.328f;
    d.shin_length = 1.701f;
    // Stores a pointer to the shared table, not a copy. The table has static storage, which makes
    // its address usable in a constexpr record and valid for the whole run.
    d.draw_points = rider_draw_points;
    return d;
}

// ---------------------------------------------------------------- the models

constexpr float NONE = -1;

// Primary ratio, countershaft and rear sprocket teeth, gears.
#define CRF250_DRIVE 3.1666667f, 13, 51, {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, NONE}
// A drive macro is passed on as one argument and turns into five initialisers only when the outer
// macro is expanded. Writing its numbers directly into the call would split them at the commas
// into too many arguments.
#define KX250F_DRIVE 3.35f, 13, 48, {2.142857f, 1.785714f, 1.444444f, 1.2f, 1.052632f, NONE}
#define RMZ250_DRIVE 3.2105263f, 13, 48, {2.153846f, 1.764706f, 1.470588f, 1.238095f, 1.090909f, NONE}
#define YZ250F_DRIVE 3.3529412f, 13, 48, {2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, NONE}
#define CR125_DRIVE 3.15f, 13, 52, {2.357143f, 1.866667f, 1.578947f, 1.294118f, 1.133333f, NONE}
// A six-speed box, so the last slot holds a real ratio instead of NONE. The same goes for the
// three drives that follow.
#define KX125_DRIVE 3.2f, 13, 51, {2.384615f, 1.857143f, 1.529412f, 1.294118f, 1.125f, 1.0f}
#define RM125_DRIVE 3.3684211f, 12, 50, {2.071429f, 1.6875f, 1.444444f, 1.2f, 1.052632f, 0.95f}
#define YZ125_DRIVE 3.3684211f, 13, 48, {2.384615f, 1.933333f, 1.588235f, 1.352941f, 1.2f, 1.095238f}
#define SX125_DRIVE 3.0434783f, 13, 50, {2.461538f, 2.0f, 1.647059f, 1.4f, 1.210526f, 1.090909f}
// Masses, engine and shift points by class.
#define FOUR_STROKE(name, drive, files) \
    {name, CLASS_250F, 4.24f, 0.703125f, 0.504375f, drive, 0.0048828125f, 7500, 0.75f, 8000, 12500, 13250, files}
// The limit is a parameter because the rm125 has 13750 where the other 125s have 12750.
#define TWO_STROKE_125(name, drive, limit, files) \
    {name, CLASS_125, 3.65375f, 0.7396875f, 0.541875f, drive, 0.0048828125f, 7500, 0.75f, 9400, 12000, limit, files}
// The gearing is fixed inside the macro, so the fifties differ from one another in name, limit and
// files alone. Their engine inertia is about a quarter of that of the larger bikes.
#define FIFTY(name, limit, files)                                                                                 \
    {name, CLASS_50, 3.34125f, 0.7396875f, 0.541875f, 3.7142857f, 12, 55,                                        \
     {3.090909f, 2.0f, 1.5f, 1.2f, 1.045455f, 0.956522f}, 0.0011935764f, 1200, 1.0f, 9400, 12000, limit, files}

constexpr ModelSpec m_crf250_2009 = FOUR_STROKE("crf250(2009)", CRF250_DRIVE, BIKE_FILES("crf250", "crf250"));
constexpr ModelSpec m_kx250f_2009 = FOUR_STROKE("kx250f(2009)", KX250F_DRIVE, BIKE_FILES("kx250f", "kx250f"));
constexpr ModelSpec m_rmz250_2009 = FOUR_STROKE("rmz250(2009)", RMZ250_DRIVE, BIKE_FILES("rmz250", "rmz250"));
constexpr ModelSpec m_yz250f_2009 = FOUR_STROKE("yz250f(2009)", YZ250F_DRIVE, BIKE_FILES("yz250f", "yz250f"));
// The same gearing, masses and files as crf250(2009). The model years are told apart by name and
// by the full-throttle curve given to make_def.
constexpr ModelSpec m_crf250_2008 = FOUR_STROKE("crf250(2008)", CRF250_DRIVE, BIKE_FILES("crf250", "crf250"));
constexpr ModelSpec m_kx250f_2008 = FOUR_STROKE("kx250f(2008)", KX250F_DRIVE, BIKE_FILES("kx250f", "kx250f"));
constexpr ModelSpec m_rmz250_2008 = FOUR_STROKE("rmz250(2008)", RMZ250_DRIVE, BIKE_FILES("rmz250", "rmz250"));
constexpr ModelSpec m_yz250f_2008 = FOUR_STROKE("yz250f(2008)", YZ250F_DRIVE, BIKE_FILES("yz250f", "yz250f"));
constexpr ModelSpec m_cr125 =
    TWO_STROKE_125("cr125", CR125_DRIVE, 12750, BIKE_FILES("cr125", "cr125"));
constexpr ModelSpec m_kx125 =
    TWO_STROKE_125("kx125", KX125_DRIVE, 12750, BIKE_FILES("kx125", "kx125"));
constexpr ModelSpec m_rm125 =
    TWO_STROKE_125("rm125", RM125_DRIVE, 13750, BIKE_FILES("rm125", "rm125"));
constexpr ModelSpec m_yz125 =
    TWO_STROKE_125("yz125", YZ125_DRIVE, 12750, BIKE_FILES("yz125", "yz125"));
constexpr ModelSpec m_125sx =
    TWO_STROKE_125("125sx", SX125_DRIVE, 12750, BIKE_FILES("125sx", "125sx"));
constexpr ModelSpec m_crf250_2007 = FOUR_STROKE("crf250(2007)", CRF250_DRIVE, BIKE_FILES("crf250", "crf250"));
constexpr ModelSpec m_kx250f_2007 = FOUR_STROKE("kx250f(2007)", KX250F_DRIVE, BIKE_FILES("kx250f", "kx250f"));
constexpr ModelSpec m_rmz250_2007 = FOUR_STROKE("rmz250(2007)", RMZ250_DRIVE, BIKE_FILES("rmz250", "rmz250"));
constexpr ModelSpec m_yz250f_2007 = FOUR_STROKE("yz250f(2007)", YZ250F_DRIVE, BIKE_FILES("yz250f", "yz250f"));
// The yz250f(2007) in gearing and curve, with its own texture.
constexpr ModelSpec m_yz250f_se_2006 =
    FOUR_STROKE("yz250f_se(2006)", YZ250F_DRIVE, BIKE_FILES("yz250f", "yz250f_se"));
// The fifties borrow the model and texture files of the 125s.
constexpr ModelSpec m_rs50cr = FIFTY("rs50cr", 12750, BIKE_FILES("cr125", "cr125"));
constexpr ModelSpec m_rs50kx = FIFTY("rs50kx", 12750, BIKE_FILES("kx125", "kx125"));
constexpr ModelSpec m_rs50rm = FIFTY("rs50rm", 13750, BIKE_FILES("rm125", "rm125"));
constexpr ModelSpec m_rs50yz = FIFTY("rs50yz", 12750, BIKE_FILES("yz125", "yz125"));

// Full-throttle curves: the listed ones, and the others shaped after the
// listed curve of their class.  Where only the peak torque is known, the
// peak sits at the rpm of that year's crf250.
constexpr Curve four_stroke(float peak, int rpm) { return shaped_curve(crf250_2009_full, peak, rpm, 28, 1); }
// The drop is a parameter here, unlike for the four-strokes, because the 125s run out of torque at
// different rpm: index 26, 27 or 28, which is 13000, 13500 or 14000 rpm.
constexpr Curve two_stroke_125(float peak, int rpm, int drop) { return shaped_curve(cr125_full, peak, rpm, drop, 1); }

constexpr BikeDef crf250_2009 = make_def(m_crf250_2009, crf250_2009_full);
// A peak at 8500 rpm and a drop at 28 match the reference, so the rpm axis is not stretched and
// this curve is the crf250(2009) one times 19.79 / 20.39. The next two work the same way.
constexpr BikeDef kx250f_2009 = make_def(m_kx250f_2009, four_stroke(19.79f, 8500));
constexpr BikeDef rmz250_2009 = make_def(m_rmz250_2009, four_stroke(20.24f, 8500));
constexpr BikeDef yz250f_2009 = make_def(m_yz250f_2009, four_stroke(20.07f, 8500));
constexpr BikeDef crf250_2008 = make_def(m_crf250_2008, four_stroke(19.1f, 9500));
constexpr BikeDef kx250f_2008 = make_def(m_kx250f_2008, four_stroke(19.0f, 9500));
constexpr BikeDef rmz250_2008 = make_def(m_rmz250_2008, four_stroke(19.3f, 9500));
constexpr BikeDef yz250f_2008 = make_def(m_yz250f_2008, four_stroke(19.0f, 9500));
constexpr BikeDef cr125 = make_def(m_cr125, cr125_full);
constexpr BikeDef kx125 = make_def(m_kx125, two_stroke_125(16.807f, 9500, 26));
// The rm125 revs higher (its limit is 1000 rpm above the others').
constexpr BikeDef rm125 = make_def(m_rm125, two_stroke_125(16.507f, 10500, 28));
// Peak and drop sit where the cr125 has them, so this is the cr125 curve scaled by 15.861 /
// 15.9664.
constexpr BikeDef yz125 = make_def(m_yz125, two_stroke_125(15.861f, 10000, 26));
constexpr BikeDef sx125 = make_def(m_125sx, two_stroke_125(17.407f, 10500, 27));
// A peak at 8000 rpm is one index below the reference's. The rise is squeezed from 17 steps into
// 16, and the fall is spread from 11 over 12.
constexpr BikeDef crf250_2007 = make_def(m_crf250_2007, four_stroke(19.0f, 8000));
constexpr BikeDef kx250f_2007 = make_def(m_kx250f_2007, four_stroke(19.6f, 8000));
constexpr BikeDef rmz250_2007 = make_def(m_rmz250_2007, four_stroke(19.9f, 8000));
constexpr BikeDef yz250f_2007 = make_def(m_yz250f_2007, four_stroke(18.3f, 8000));
constexpr BikeDef yz250f_se_2006 = make_def(m_yz250f_se_2006, four_stroke(18.3f, 8000));
constexpr BikeDef rs50cr = make_def(m_rs50cr, rs50_full);
constexpr BikeDef rs50kx = make_def(m_rs50kx, rs50_full);
constexpr BikeDef rs50rm = make_def(m_rs50rm, rs50_full);
constexpr BikeDef rs50yz = make_def(m_rs50yz, rs50_full);

}  // namespace

// The closing null lets a loop stop without knowing the count.
const BikeDef* const bike_defs[] = {
    &crf250_2009, &kx250f_2009, &rmz250_2009, &yz250f_2009, &crf250_2008, &kx250f_2008, &rmz250_2008,
    &yz250f_2008, &cr125,       &kx125,       &rm125,       &yz125,       &sx125,       &crf250_2007,
    &kx250f_2007, &rmz250_2007, &yz250f_2007, &yz250f_se_2006, &rs50cr,   &rs50kx,      &rs50rm,
    &rs50yz,      nullptr,
};
// The extra one is the closing null. Adding or removing a model without changing BIKE_DEF_COUNT
// stops the build here.
static_assert(sizeof bike_defs / sizeof bike_defs[0] == BIKE_DEF_COUNT + 1, "one record per model");
