// The bikes, their wheels and riders, and the start gate: every ".km" model with
// its "_lod4" and "_lod6" siblings, the textures they are painted with and the
// collision shapes.  Each part is modelled in bike coordinates (the definition
// pose: facing -z, x to the rider's right, y up) and stored about the position
// of the body it is drawn on.  The rider is skinned over the nine-bone rest
// skeleton that bike drawing hands to the model draw.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/datagen/datagen.h"
#include "tools/datagen/km_writer.h"

namespace {

using namespace km;

// ---------------------------------------------------------------- geometry

// The shared bike geometry (every model uses the same table).
const V3 FRONT_AXLE{0, 1.09f, 1.11f}, REAR_AXLE{0, 1.04f, 6.0f};
constexpr float FRONT_RING = 0.8333333f, REAR_RING = 0.75f, TYRE_TUBE = 0.3333333f;
const V3 FRAME_POS{0, 1.98f, 3.6f};
const V3 STEERING_HEAD{0, 2.9f, 2.16f};
const V3 FORK_LOWER_POS{0, 1.77f, 1.59f};
const V3 SWINGARM_POS{0, 1.34f, 4.99f};
const V3 SWINGARM_PIVOT{0, 1.58f, 4.17f};
constexpr float FORK_LEG_X = 0.8333333f / 2;
// Grips in the fork-upper body, pegs in the frame body (x is their side).
const V3 GRIP{1.097f, 1.145f, 0.753f};
const V3 PEG{0.6f, -0.557f, 0.584f};

// The rider's rest skeleton: the joint points bike drawing passes as bone
// pivots, in bone order (forearms, upper arms, shins, thighs, torso).
enum Bone { L_FOREARM, R_FOREARM, L_UPPER_ARM, R_UPPER_ARM, L_SHIN, R_SHIN, L_THIGH, R_THIGH, TORSO };
constexpr float ELBOW_X = 1.456f, ARM_Y = 0.875f;
constexpr float HIP_X = 0.269f, HIP_Y = -0.88f, KNEE_Y = -2.208f;
constexpr float HAND_X = ELBOW_X + 1.15f;  // forearm length
constexpr float FOOT_Y = KNEE_Y - 1.701f;  // shin length
constexpr float REST_Z = 0.01f;

// The steering axis and the direction square to it pointing forward.
V3 steer_axis() { return normalize(STEERING_HEAD - FORK_LOWER_POS); }
V3 steer_forward() { return normalize(cross(steer_axis(), V3{1, 0, 0})); }
// A point of a fork leg: t feet along the steering axis from the steering head.
// The legs run in front of the axis by as much as the front axle does.
V3 fork_leg(float t, float side)
{
    V3 a = steer_axis(), f = steer_forward();
    float t_axle = dot(FRONT_AXLE - STEERING_HEAD, a);
    float off = dot(FRONT_AXLE - STEERING_HEAD - a * t_axle, f);
    return STEERING_HEAD + a * t + f * off + V3{side * FORK_LEG_X, 0, 0};
}
float fork_axle_t() { return dot(FRONT_AXLE - STEERING_HEAD, steer_axis()); }

// How finely a level of detail is cut: full, from 16 ft and from 64 ft.
struct Lod {
    const char* suffix;
    int round;   // segments of small round things
    int rings;   // rings of ellipsoids and tubes round
    int wheel;   // segments round a wheel
    int spokes;  // a side
    bool extra;  // small parts
};
const Lod LODS[3] = {
    {"", 12, 8, 28, 12, true},
    {"_lod4", 7, 5, 16, 6, true},
    {"_lod6", 4, 3, 10, 0, false},
};

// Materials: the part's specular colour and shininess (the texture gives the
// diffuse colour).
struct Mat {
    float shininess, specular;
};
const Mat PAINT{40, 0.45f}, METAL{60, 0.7f}, RUBBER{6, 0.06f}, FABRIC{4, 0.05f};
Part make_part(Mat m) { return Part{m.shininess, 1, m.specular, m.specular, m.specular, {}, {}}; }
// Chrome: drawn again in the additive environment-mapped pass.
Part make_chrome(float intensity) { return Part{-1, intensity, 1, 1, 1, {}, {}}; }

// ---------------------------------------------------------------- bike texture

// The bike texture is a 4 by 4 atlas of swatches.
enum BikeCell {
    PLASTIC,
    TRIM,
    GRAPHIC,
    FRAMECOL,
    SEAT,
    ENGINE,
    DARK,
    SILVER,
    FORKCOL,
    RADIATOR,
    ALU,
    MUFFLER,
    CHAIN,
    GRIPCELL,
    PLATE,
    SPRING
};
UvRect bike_cell(int c) { return grid_cell(c % 4, c / 4, 4, 256, 3); }

struct Rgb {
    float r, g, b;
};
struct Scheme {
    const char* prefix;   // model files
    const char* texture;  // texture file
    Rgb main, trim, stripe, frame, fork, plate;
    bool two_stroke;
};
const Rgb RED{0.82f, 0.07f, 0.07f}, GREEN{0.38f, 0.78f, 0.08f}, YELLOW{0.97f, 0.84f, 0.05f}, BLUE{0.1f, 0.26f, 0.82f},
    ORANGE{1.0f, 0.45f, 0.0f}, WHITE{0.94f, 0.94f, 0.94f}, BLACK{0.1f, 0.1f, 0.1f}, NAVY{0.08f, 0.1f, 0.2f},
    DEEP_BLUE{0.12f, 0.22f, 0.7f}, ALLOY{0.72f, 0.72f, 0.75f}, GOLD{0.78f, 0.62f, 0.22f}, GUNMETAL{0.2f, 0.2f, 0.22f},
    FORK_BLUE{0.2f, 0.3f, 0.7f};
// One colour scheme per maker (main, trim, stripe, frame, fork, plate); the
// 125s carry the other trim and a two-stroke pipe.
const Scheme SCHEMES[] = {
    {"crf250", "crf250.png", RED, WHITE, WHITE, ALLOY, GOLD, RED, false},
    {"kx250f", "kx250f.png", GREEN, BLACK, BLACK, {0.32f, 0.62f, 0.08f}, GUNMETAL, GREEN, false},
    {"rmz250", "rmz250.png", YELLOW, DEEP_BLUE, DEEP_BLUE, ALLOY, GOLD, DEEP_BLUE, false},
    {"yz250f", "yz250f.png", BLUE, WHITE, WHITE, {0.18f, 0.28f, 0.62f}, FORK_BLUE, BLUE, false},
    {"cr125", "cr125.png", RED, BLACK, WHITE, {0.75f, 0.1f, 0.1f}, GOLD, BLACK, true},
    {"kx125", "kx125.png", GREEN, WHITE, WHITE, {0.32f, 0.62f, 0.08f}, GUNMETAL, GREEN, true},
    {"rm125", "rm125.png", YELLOW, BLACK, BLACK, ALLOY, GUNMETAL, BLACK, true},
    {"yz125", "yz125.png", BLUE, YELLOW, WHITE, {0.18f, 0.28f, 0.62f}, FORK_BLUE, BLUE, true},
    {"125sx", "125sx.png", ORANGE, NAVY, WHITE, {0.95f, 0.42f, 0.04f}, {0.15f, 0.15f, 0.17f}, NAVY, true},
};
// A special edition: white with blue and yellow, black frame.  Texture only; it
// rides the "yz250f" models.
const Scheme SPECIAL = {"yz250f", "yz250f_se.png", WHITE, BLUE, YELLOW, {0.12f, 0.12f, 0.13f}, FORK_BLUE, BLUE, false};

// Pixel rectangle of a 4 by 4 atlas cell.
struct CellPx {
    int x0, y0, size;
};
CellPx cell_px(int c, int size) { return CellPx{(c % 4) * size / 4, (c / 4) * size / 4, size / 4}; }

// Fills a cell with colour times a shading function of the cell coordinates (0..1).
template <class F>
void paint_cell(Picture& p, int c, Rgb col, F shade)
{
    CellPx q = cell_px(c, p.w);
    for (int y = 0; y < q.size; y++)
        for (int x = 0; x < q.size; x++) {
            float s = (x + 0.5f) / q.size, t = (y + 0.5f) / q.size;
            float k = shade(s, t, q.x0 + x, q.y0 + y);
            p.set(q.x0 + x, q.y0 + y, col.r * k, col.g * k, col.b * k);
        }
}

Picture paint_bike_texture(const Scheme& s)
{
    Picture p(256, 256);
    uint32_t seed = 0;
    for (const char* c = s.texture; *c; c++) seed = seed * 31 + (unsigned char)*c;
    auto grain = [&](int x, int y) { return 0.96f + 0.04f * noise01(x, y, seed); };
    paint_cell(p, PLASTIC, s.main, [&](float, float t, int x, int y) { return (1.08f - 0.16f * t) * grain(x, y); });
    paint_cell(p, TRIM, s.trim, [&](float, float t, int x, int y) { return (1.05f - 0.1f * t) * grain(x, y); });
    paint_cell(p, GRAPHIC, s.main, [&](float, float t, int x, int y) { return (1.06f - 0.12f * t) * grain(x, y); });
    {
        // A diagonal band of the stripe colour edged with thin lines of the trim.
        CellPx q = cell_px(GRAPHIC, 256);
        for (int y = 0; y < q.size; y++)
            for (int x = 0; x < q.size; x++) {
                float d = (x - y * 0.7f) / q.size;
                if (d > 0.15f && d < 0.42f)
                    p.set(q.x0 + x, q.y0 + y, s.stripe.r, s.stripe.g, s.stripe.b);
                else if ((d > 0.1f && d < 0.13f) || (d > 0.44f && d < 0.47f))
                    p.set(q.x0 + x, q.y0 + y, s.trim.r, s.trim.g, s.trim.b);
            }
    }
    paint_cell(p, FRAMECOL, s.frame,
               [&](float s_, float, int x, int y) { return (0.85f + 0.25f * std::sin(s_ * PI)) * grain(x, y); });
    paint_cell(p, SEAT, Rgb{0.1f, 0.1f, 0.11f}, [&](float, float t, int x, int y) {
        return (std::fmod(t * 12, 1.0f) < 0.15f ? 0.6f : 1.0f) * grain(x, y);
    });
    {
        // A band of the main colour along the seat's side.
        CellPx q = cell_px(SEAT, 256);
        p.rect(q.x0, q.y0 + q.size * 0.62f, q.x0 + q.size, q.y0 + q.size * 0.78f, s.main.r, s.main.g, s.main.b);
    }
    paint_cell(p, ENGINE, Rgb{0.55f, 0.56f, 0.58f}, [&](float, float t, int x, int y) {
        return (std::fmod(t * 10, 1.0f) < 0.3f ? 0.7f : 1.0f) * grain(x, y);
    });
    paint_cell(p, DARK, Rgb{0.12f, 0.12f, 0.13f}, [&](float, float, int x, int y) { return grain(x, y); });
    paint_cell(p, SILVER, Rgb{0.85f, 0.86f, 0.88f},
               [&](float s_, float, int, int) { return 0.7f + 0.35f * std::sin(s_ * PI * 2) * std::sin(s_ * PI * 2); });
    paint_cell(p, FORKCOL, s.fork,
               [&](float s_, float, int x, int y) { return (0.75f + 0.35f * std::sin(s_ * PI)) * grain(x, y); });
    paint_cell(p, RADIATOR, Rgb{0.25f, 0.25f, 0.27f}, [&](float s_, float t, int, int) {
        return (std::fmod(s_ * 16, 1.0f) < 0.25f || std::fmod(t * 16, 1.0f) < 0.25f) ? 0.35f : 1.0f;
    });
    paint_cell(p, ALU, Rgb{0.72f, 0.73f, 0.75f}, [&](float, float t, int x, int y) {
        return 0.9f + 0.1f * noise01(x / 8, y, seed + 5) * (0.5f + t * 0.5f);
    });
    paint_cell(p, MUFFLER, Rgb{0.74f, 0.75f, 0.77f}, [&](float, float t, int x, int y) {
        return (t > 0.88f ? 0.35f : 1.0f) * (0.9f + 0.1f * noise01(x / 8, y, seed + 6));
    });
    {
        CellPx q = cell_px(MUFFLER, 256);
        p.rect(q.x0 + q.size * 0.3f, q.y0 + q.size * 0.35f, q.x0 + q.size * 0.7f, q.y0 + q.size * 0.55f, s.main.r,
               s.main.g, s.main.b);
    }
    paint_cell(p, CHAIN, Rgb{0.3f, 0.28f, 0.26f},
               [&](float, float t, int, int) { return std::fmod(t * 14, 1.0f) < 0.4f ? 0.4f : 1.0f; });
    paint_cell(p, GRIPCELL, Rgb{0.09f, 0.09f, 0.09f},
               [&](float, float t, int, int) { return std::fmod(t * 10, 1.0f) < 0.5f ? 0.7f : 1.0f; });
    paint_cell(p, PLATE, s.plate, [&](float, float, int x, int y) { return grain(x, y); });
    paint_cell(p, SPRING, s.fork.r > 0.5f ? Rgb{0.85f, 0.2f, 0.1f} : Rgb{0.9f, 0.75f, 0.1f},
               [&](float, float t, int, int) { return std::fmod(t * 8, 1.0f) < 0.35f ? 0.45f : 1.0f; });
    return p;
}

// ---------------------------------------------------------------- bike parts

// The frame with engine, tank, shrouds, side panels, seat, rear fender, pegs
// and exhaust, about the frame body.
Model build_frame(bool two_stroke, const Lod& q)
{
    Part paint = make_part(PAINT), metal = make_part(METAL), rubber = make_part(RUBBER), chrome = make_chrome(0.5f);
    {
        Builder b(paint);
        b.uv = bike_cell(PLASTIC);
        b.ellipsoid({0, 2.93f, 2.95f}, {0.36f, 0.28f, 0.55f}, q.round + 2, q.rings);  // tank
        b.uv = bike_cell(GRAPHIC);
        for (int sx = -1; sx <= 1; sx += 2) {
            // Radiator shrouds, outboard of the radiators.
            std::vector<std::pair<float, float>> shroud = {
                {2.3f, 3.05f}, {3.15f, 3.08f}, {3.3f, 2.7f}, {2.95f, 2.1f}, {2.45f, 2.2f}};
            b.slab_x(shroud, sx < 0 ? -0.52f : 0.46f, sx < 0 ? -0.46f : 0.52f);
        }
        b.uv = bike_cell(PLATE);
        for (int sx = -1; sx <= 1; sx += 2) {
            // The side panels the number plates sit on.
            std::vector<std::pair<float, float>> panel = {{4.4f, 2.98f}, {5.6f, 3.06f}, {5.55f, 2.45f}, {4.55f, 2.3f}};
            b.slab_x(panel, sx < 0 ? -0.4f : 0.34f, sx < 0 ? -0.34f : 0.4f);
        }
        b.uv = bike_cell(TRIM);
        b.strip_x({{4.3f, 3.0f}, {5.0f, 3.1f}, {5.8f, 3.17f}, {6.5f, 3.24f}, {7.05f, 3.32f}, {7.3f, 3.28f}}, 0.3f,
                  0.05f, REAR_AXLE);
        if (q.extra) {
            b.uv = bike_cell(DARK);
            b.box({0, 2.78f, 4.1f}, {0.3f, 0.2f, 0.3f});  // air box under the seat
        }
    }
    {
        Builder b(rubber);
        b.uv = bike_cell(SEAT);
        b.slab_x({{3.2f, 3.0f}, {3.45f, 3.17f}, {5.55f, 3.2f}, {5.75f, 3.12f}, {5.6f, 3.0f}, {3.5f, 2.92f}}, -0.29f,
                 0.29f);
    }
    std::vector<V3> pipe;
    std::vector<float> pipe_r;
    {
        Builder b(metal);
        V3 a = steer_axis();
        b.uv = bike_cell(FRAMECOL);
        b.cylinder(STEERING_HEAD - a * 0.28f, STEERING_HEAD + a * 0.3f, 0.11f, 0.11f, q.round);  // head tube
        for (int sx = -1; sx <= 1; sx += 2) {
            float x = (float)sx;
            b.tube({{x * 0.1f, 2.78f, 2.3f},
                    {x * 0.3f, 2.68f, 2.85f},
                    {x * 0.32f, 2.45f, 3.65f},
                    {x * 0.3f, 2.0f, 4.1f},
                    {x * 0.27f, 1.4f, 4.2f}},
                   {0.085f}, q.round);  // main spars
            b.tube({{0, 1.5f, 2.65f},
                    {x * 0.18f, 1.2f, 2.9f},
                    {x * 0.2f, 1.12f, 3.6f},
                    {x * 0.22f, 1.2f, 4.05f},
                    {x * 0.27f, 1.4f, 4.2f}},
                   {0.06f}, q.round);  // cradle under the engine
        }
        b.tube({{0, 2.72f, 2.25f}, {0, 2.1f, 2.45f}, {0, 1.5f, 2.65f}}, {0.08f}, q.round);  // down tube
        b.uv = bike_cell(ALU);
        for (int sx = -1; sx <= 1; sx += 2) {
            float x = (float)sx;
            b.tube({{x * 0.3f, 2.45f, 3.7f}, {x * 0.27f, 2.95f, 4.6f}, {x * 0.25f, 3.02f, 5.7f}}, {0.045f}, q.round);
            if (q.extra)
                b.tube({{x * 0.28f, 1.95f, 4.12f}, {x * 0.27f, 2.55f, 4.9f}, {x * 0.25f, 2.95f, 5.55f}}, {0.04f},
                       q.round);
        }
        // Engine: crankcase, cylinder, head, side covers.
        b.uv = bike_cell(ENGINE);
        b.box({0, 1.62f, 3.45f}, {0.3f, 0.36f, 0.48f});
        V3 lean = normalize(V3{0, 1, -0.27f});
        b.box_in(frame_y({0, 2.2f, 3.0f}, lean, {0, 0, 1}), {0.2f, 0.32f, 0.2f});
        if (!two_stroke) {
            b.box_in(frame_y({0, 2.56f, 2.9f}, lean, {0, 0, 1}), {0.24f, 0.1f, 0.25f});
        } else if (q.extra) {
            for (int k = 0; k < 4; k++)  // cooling fins of the two-stroke barrel
                b.box_in(frame_y(V3{0, 2.05f, 3.04f} + lean * (0.1f * k), lean, {0, 0, 1}), {0.24f, 0.015f, 0.24f});
        }
        b.cylinder({0.28f, 1.6f, 3.55f}, {0.38f, 1.6f, 3.55f}, 0.28f, 0.26f, q.round + 2);     // clutch cover
        b.cylinder({-0.28f, 1.65f, 3.75f}, {-0.37f, 1.65f, 3.75f}, 0.22f, 0.2f, q.round + 2);  // ignition cover
        b.uv = bike_cell(RADIATOR);
        for (int sx = -1; sx <= 1; sx += 2) b.box({sx * 0.4f, 2.5f, 2.75f}, {0.05f, 0.32f, 0.26f});
        // Rear shock between the frame and the linkage.
        V3 top{0, 2.7f, 4.22f}, bottom{0, 2.0f, 4.45f};
        b.uv = bike_cell(ALU);
        b.cylinder(top, bottom, 0.09f, 0.08f, q.round);
        b.uv = bike_cell(SPRING);
        b.cylinder(lerp(top, bottom, 0.2f), lerp(top, bottom, 0.75f), 0.13f, 0.13f, q.round);
        b.uv = bike_cell(DARK);
        for (int sx = -1; sx <= 1; sx += 2) {
            V3 peg = FRAME_POS + V3{sx * PEG.x, PEG.y, PEG.z};
            b.box(peg, {0.17f, 0.035f, 0.07f});
        }
        // Exhaust: a four-stroke header into a muffler, or a two-stroke
        // expansion chamber into a silencer, both on the right.
        if (!two_stroke) {
            pipe = {{0.08f, 2.48f, 2.68f}, {0.22f, 2.25f, 2.5f}, {0.38f, 1.9f, 2.6f}, {0.47f, 1.72f, 3.1f},
                    {0.52f, 1.85f, 3.9f},  {0.55f, 2.1f, 4.6f},  {0.56f, 2.2f, 4.95f}};
            pipe_r = {0.065f};
            b.uv = bike_cell(MUFFLER);
            b.cylinder({0.56f, 2.2f, 4.9f}, {0.56f, 2.72f, 6.45f}, 0.17f, 0.15f, q.round + 2);
        } else {
            pipe = {{0, 2.05f, 2.72f},    {0.08f, 1.85f, 2.42f}, {0.3f, 1.5f, 2.5f},   {0.5f, 1.45f, 3.1f},
                    {0.54f, 1.75f, 3.9f}, {0.56f, 2.05f, 4.5f},  {0.56f, 2.15f, 4.85f}};
            pipe_r = {0.06f, 0.09f, 0.15f, 0.17f, 0.14f, 0.08f, 0.06f};
            b.uv = bike_cell(MUFFLER);
            b.cylinder({0.56f, 2.13f, 4.8f}, {0.56f, 2.62f, 6.3f}, 0.14f, 0.12f, q.round + 2);
        }
        b.uv = bike_cell(SILVER);
        b.tube(pipe, pipe_r, q.round);
    }
    {
        Builder b(chrome);
        b.uv = bike_cell(SILVER);
        b.tube(pipe, pipe_r, q.round);
    }
    Model m;
    m.parts = {paint, metal, rubber, chrome};
    shift(m, -FRAME_POS);
    return m;
}

// Number plates on the side panels, about the frame body.  The texture is the
// rider's number, read the right way round from either side.
Model build_side_plates()
{
    Part plate = make_part(PAINT);
    Builder b(plate);
    for (int sx = -1; sx <= 1; sx += 2) {
        float x = sx * 0.415f;  // clear of the panel, so the two never fight for depth
        V3 front_top{x, 2.95f, 4.6f}, rear_top{x, 3.0f, 5.35f}, rear_bottom{x, 2.45f, 5.33f},
            front_bottom{x, 2.4f, 4.68f};
        V3 n{(float)sx, 0, 0};
        // Seen from the right the plate reads toward the front, from the left toward the back.
        if (sx > 0)
            b.flat_quad(rear_bottom, front_bottom, front_top, rear_top, n);
        else
            b.flat_quad(front_bottom, rear_bottom, rear_top, front_top, n);
    }
    Model m;
    m.parts = {plate};
    shift(m, -FRAME_POS);
    return m;
}

// The front number plate's face, in front of the bars on the fork-upper body.
V3 front_plate_centre() { return STEERING_HEAD + steer_axis() * 0.2f + steer_forward() * 0.45f; }

Model build_front_plate()
{
    Part plate = make_part(PAINT);
    Builder b(plate);
    V3 a = steer_axis(), f = steer_forward(), c = front_plate_centre() + f * 0.04f;
    V3 x{1, 0, 0};
    // Seen from the front the rider's right (+x) is on the left.
    b.flat_quad(c + x * 0.4f - a * 0.36f, c - x * 0.4f - a * 0.36f, c - x * 0.4f + a * 0.36f, c + x * 0.4f + a * 0.36f,
                f);
    Model m;
    m.parts = {plate};
    shift(m, -STEERING_HEAD);
    return m;
}

// Triple clamps, fork outer tubes, bars, levers, grips, front fender and the
// number plate's backing, about the fork-upper body (the steering head).
Model build_fork_upper(const Lod& q)
{
    Part paint = make_part(PAINT), metal = make_part(METAL), rubber = make_part(RUBBER);
    V3 a = steer_axis(), f = steer_forward();
    const V3 S = STEERING_HEAD;
    {
        Builder b(metal);
        b.uv = bike_cell(FORKCOL);
        for (int sx = -1; sx <= 1; sx += 2)
            b.cylinder(fork_leg(0.38f, sx), fork_leg(-1.05f, sx), 0.095f, 0.095f, q.round);
        b.uv = bike_cell(ALU);
        b.box_in(frame_y(S + a * 0.3f + f * 0.06f, a, -f), {0.56f, 0.05f, 0.16f});
        b.box_in(frame_y(S - a * 0.32f + f * 0.06f, a, -f), {0.56f, 0.07f, 0.18f});
        for (int sx = -1; sx <= 1; sx += 2)
            b.cylinder(S + a * 0.35f + V3{sx * 0.2f, 0, 0}, S + V3{sx * 0.2f, 0.82f, 0.5f}, 0.05f, 0.05f, q.round);
        b.uv = bike_cell(SILVER);
        std::vector<V3> bar = {{-1.32f, 1.145f, 0.753f}, {-0.85f, 1.145f, 0.753f}, {-0.55f, 1.02f, 0.64f},
                               {-0.3f, 0.82f, 0.5f},     {0.3f, 0.82f, 0.5f},      {0.55f, 1.02f, 0.64f},
                               {0.85f, 1.145f, 0.753f},  {1.32f, 1.145f, 0.753f}};
        for (V3& p : bar) p = p + S;
        b.tube(bar, {0.045f}, q.round);
        if (q.extra) {
            b.uv = bike_cell(ALU);
            for (int sx = -1; sx <= 1; sx += 2)
                b.cylinder(S + V3{sx * 0.8f, 1.12f, 0.71f}, S + V3{sx * 1.2f, 1.08f, 0.52f}, 0.025f, 0.02f, 4);
        }
    }
    {
        Builder b(paint);
        b.uv = bike_cell(TRIM);
        b.strip_x({{2.3f, 2.36f}, {2.0f, 2.52f}, {1.6f, 2.58f}, {1.15f, 2.5f}, {0.75f, 2.32f}, {0.45f, 2.05f}}, 0.3f,
                  0.05f, FRONT_AXLE);
        b.uv = bike_cell(PLATE);
        b.box_in(frame_y(front_plate_centre(), a, -f), {0.46f, 0.4f, 0.025f});
        b.uv = bike_cell(DARK);
        b.box(S + V3{0, 0.9f, 0.52f}, {0.2f, 0.05f, 0.06f});  // bar pad
    }
    {
        Builder b(rubber);
        b.uv = bike_cell(GRIPCELL);
        for (int sx = -1; sx <= 1; sx += 2)
            b.cylinder(S + V3{sx * 0.88f, GRIP.y, GRIP.z}, S + V3{sx * 1.3f, GRIP.y, GRIP.z}, 0.07f, 0.07f, q.round);
    }
    Model m;
    m.parts = {paint, metal, rubber};
    shift(m, -STEERING_HEAD);
    return m;
}

// Fork inner tubes down to the axle lugs, the axle and the brake caliper,
// about the fork-lower body.
Model build_fork_lower(const Lod& q)
{
    Part paint = make_part(PAINT), metal = make_part(METAL), chrome = make_chrome(0.5f);
    V3 a = steer_axis(), f = steer_forward();
    float ta = fork_axle_t();
    auto tubes = [&](Builder& b) {
        for (int sx = -1; sx <= 1; sx += 2)
            b.cylinder(fork_leg(-0.95f, sx), fork_leg(ta + 0.12f, sx), 0.072f, 0.072f, q.round, false);
    };
    {
        Builder b(metal);
        b.uv = bike_cell(SILVER);
        tubes(b);
        b.uv = bike_cell(DARK);
        for (int sx = -1; sx <= 1; sx += 2) b.box_in(frame_y(fork_leg(ta + 0.04f, sx), a, -f), {0.07f, 0.17f, 0.11f});
        b.box(FRONT_AXLE + V3{-0.36f, 0.28f, 0.2f}, {0.05f, 0.12f, 0.1f});  // caliper
        b.uv = bike_cell(ALU);
        b.cylinder(FRONT_AXLE + V3{-0.5f, 0, 0}, FRONT_AXLE + V3{0.5f, 0, 0}, 0.045f, 0.045f, q.round);
    }
    if (q.extra) {
        Builder b(paint);
        b.uv = bike_cell(TRIM);
        for (int sx = -1; sx <= 1; sx += 2)
            b.box_in(frame_y(fork_leg(ta + 0.55f, sx) + f * 0.09f, a, -f), {0.06f, 0.36f, 0.025f});
    }
    {
        Builder b(chrome);
        b.uv = bike_cell(SILVER);
        tubes(b);
    }
    Model m;
    m.parts = {paint, metal, chrome};
    shift(m, -FORK_LOWER_POS);
    return m;
}

// Two arms from the pivot to the rear axle, the cross brace, the axle blocks
// and the chain, about the swingarm body.
Model build_swingarm(const Lod& q)
{
    Part metal = make_part(METAL);
    Builder b(metal);
    V3 P = SWINGARM_PIVOT, A = REAR_AXLE, d = normalize(A - P);
    float len = length(A - P);
    V3 up{0, d.z, -d.y};
    b.uv = bike_cell(ALU);
    for (int sx = -1; sx <= 1; sx += 2)
        b.box_in(frame_y(P + d * (len / 2 + 0.04f) + V3{sx * 0.42f, 0, 0}, up, d), {0.055f, 0.1f, len / 2 + 0.12f});
    b.cylinder(P + V3{-0.38f, 0, 0}, P + V3{0.38f, 0, 0}, 0.1f, 0.1f, q.round);
    b.box_in(frame_y(P + d * 0.42f, up, d), {0.4f, 0.08f, 0.1f});
    b.cylinder(A + V3{-0.5f, 0, 0}, A + V3{0.5f, 0, 0}, 0.045f, 0.045f, q.round);
    b.uv = bike_cell(DARK);
    for (int sx = -1; sx <= 1; sx += 2) b.box(A + V3{sx * 0.42f, 0, 0}, {0.07f, 0.1f, 0.13f});
    if (q.extra) b.box(A + V3{0.4f, 0.15f, -0.25f}, {0.05f, 0.1f, 0.1f});  // rear caliper
    b.uv = bike_cell(CHAIN);
    V3 sprocket{-0.5f, 1.66f, 3.95f};
    for (int run = -1; run <= 1; run += 2) {
        V3 from = sprocket + V3{0, run * 0.12f, 0}, to = A + V3{-0.5f, run * 0.36f, 0};
        V3 dir = normalize(to - from);
        b.box_in(frame_y(lerp(from, to, 0.5f), V3{0, dir.z, -dir.y}, dir), {0.03f, 0.025f, length(to - from) / 2});
    }
    Model m;
    m.parts = {metal};
    shift(m, -SWINGARM_POS);
    return m;
}

// ---------------------------------------------------------------- wheels

enum WheelCell { RIM = 4, HUB, SPOKE, DISC, SPROCKET, SPOKEDISC };
UvRect wheel_cell(int c) { return grid_cell(c % 4, c / 4, 4, 256, 3); }
// The tread runs along the whole top row.
UvRect tread_rect() { return UvRect{3.0f / 256, 1 - 61.0f / 256, 253.0f / 256, 1 - 3.0f / 256}; }

Picture paint_wheels_texture()
{
    Picture p(256, 256);
    // Tread: knobs in staggered rows on dark rubber; the edges of the band are the sidewalls.
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 256; x++) {
            float t = (y + 0.5f) / 64, u = (x + 0.5f) / 256;
            float k = 0.55f;
            float across = std::fabs(t - 0.5f) * 2;  // 0 on the crown, 1 at the bead
            if (across < 0.72f) {
                float row = std::fmod(u * 26, 1.0f);
                float lane = std::fmod(t * 5 + (std::fmod(u * 13, 1.0f) < 0.5f ? 0.5f : 0), 1.0f);
                if (row < 0.55f && lane < 0.6f) k = 1.0f;
            } else {
                k = 0.75f + 0.1f * noise01(x, y, 91);
            }
            k *= 0.92f + 0.08f * noise01(x, y, 90);
            p.set(x, y, 0.16f * k, 0.16f * k, 0.17f * k);
        }
    paint_cell(p, RIM, Rgb{0.78f, 0.79f, 0.82f}, [](float, float t, int, int) { return 0.8f + 0.2f * t; });
    paint_cell(p, HUB, Rgb{0.7f, 0.71f, 0.73f},
               [](float s, float, int, int) { return 0.75f + 0.25f * std::sin(s * PI); });
    paint_cell(p, SPOKE, Rgb{0.8f, 0.8f, 0.82f}, [](float, float, int, int) { return 1.0f; });
    paint_cell(p, DISC, Rgb{0.6f, 0.6f, 0.62f}, [](float s, float t, int, int) {
        return std::fmod(s * 9, 1.0f) < 0.2f && t > 0.35f && t < 0.75f ? 0.3f : 1.0f;  // cooling holes
    });
    paint_cell(p, SPROCKET, Rgb{0.7f, 0.7f, 0.72f},
               [](float s, float t, int, int) { return t > 0.8f && std::fmod(s * 20, 1.0f) < 0.5f ? 0.5f : 1.0f; });
    paint_cell(p, SPOKEDISC, Rgb{0.45f, 0.45f, 0.47f},
               [](float s, float, int, int) { return std::fmod(s * 24, 1.0f) < 0.3f ? 1.4f : 0.7f; });
    return p;
}

// A wheel about its centre, turning on the x axis: the tyre over the ring of
// the collision torus, rim, hub, spokes and the brake disc (and the sprocket at
// the back).
Model build_wheel(float ring, bool front, const Lod& q)
{
    Part rubber = make_part(RUBBER), metal = make_part(METAL);
    const float bead_angle = 2.0f;  // radians round the tube from the crown to the bead
    float rim_r = ring + TYRE_TUBE * std::cos(bead_angle);
    float rim_x = 0.3f * std::sin(bead_angle);
    {
        Builder b(rubber);
        b.uv = tread_rect();
        b.torus_x(ring, TYRE_TUBE, 0.3f, q.wheel, q.rings + 2, -bead_angle, bead_angle);
    }
    {
        Builder b(metal);
        b.uv = wheel_cell(RIM);
        b.band_x(rim_r - 0.07f, -rim_x, rim_x, q.wheel, true);
        for (int sx = -1; sx <= 1; sx += 2) b.annulus_x(sx * rim_x, rim_r - 0.07f, rim_r + 0.01f, q.wheel, (float)sx);
        b.uv = wheel_cell(HUB);
        b.cylinder({-0.33f, 0, 0}, {0.33f, 0, 0}, 0.12f, 0.12f, q.round);
        for (int sx = -1; sx <= 1; sx += 2) b.cylinder({sx * 0.2f, 0, 0}, {sx * 0.24f, 0, 0}, 0.2f, 0.2f, q.round);
        if (q.spokes > 0) {
            b.uv = wheel_cell(SPOKE);
            for (int sx = -1; sx <= 1; sx += 2)
                for (int k = 0; k < q.spokes; k++) {
                    float ph = 2 * PI * (k + (sx > 0 ? 0.5f : 0)) / q.spokes;
                    float lace = (k % 2 ? 0.35f : -0.35f);
                    V3 hub{sx * 0.22f, 0.19f * std::cos(ph), 0.19f * std::sin(ph)};
                    float rr = rim_r - 0.08f;
                    V3 rim{sx * 0.08f, rr * std::cos(ph + lace), rr * std::sin(ph + lace)};
                    V3 dir = normalize(rim - hub);
                    b.box_in(frame_y(lerp(hub, rim, 0.5f), dir, perpendicular(dir)),
                             {0.012f, length(rim - hub) / 2, 0.012f});
                }
        } else {
            b.uv = wheel_cell(SPOKEDISC);
            for (int sx = -1; sx <= 1; sx += 2) b.annulus_x(sx * 0.18f, 0.12f, rim_r - 0.07f, q.wheel, (float)sx);
        }
        // Brake disc on the left at the front, on the right at the back; the sprocket on the left.
        float disc_x = front ? -0.32f : 0.32f, disc_r = front ? 0.4f : 0.33f;
        b.uv = wheel_cell(DISC);
        for (int face = -1; face <= 1; face += 2)
            b.annulus_x(disc_x + face * 0.008f, 0.13f, disc_r, q.wheel, (float)face);
        if (!front) {
            b.uv = wheel_cell(SPROCKET);
            for (int face = -1; face <= 1; face += 2)
                b.annulus_x(-0.33f + face * 0.01f, 0.13f, 0.36f, q.wheel, (float)face);
        }
    }
    Model m;
    m.parts = {rubber, metal};
    return m;
}

// ---------------------------------------------------------------- rider

enum RiderCell { JERSEY, SLEEVE, PANTS, KNEE, BOOT, SOLE, GLOVE, COLLAR };
UvRect rider_cell(int c) { return grid_cell(c % 4, c / 4, 4, 256, 3); }

Picture paint_rider_body_texture()
{
    Picture p(256, 256);
    const Rgb navy{0.1f, 0.14f, 0.36f}, orange{1.0f, 0.5f, 0.05f}, white{0.93f, 0.93f, 0.93f},
        grey{0.22f, 0.22f, 0.25f};
    // The jersey: s = 0 and 1 are the middle of the back, 0.5 the chest.
    paint_cell(p, JERSEY, navy, [](float, float, int x, int y) { return 0.94f + 0.06f * noise01(x, y, 7); });
    {
        CellPx q = cell_px(JERSEY, 256);
        // A chest band and side panels.
        p.rect(q.x0 + q.size * 0.3f, q.y0 + q.size * 0.25f, q.x0 + q.size * 0.7f, q.y0 + q.size * 0.38f, orange.r,
               orange.g, orange.b);
        p.rect(q.x0 + q.size * 0.22f, q.y0, q.x0 + q.size * 0.27f, q.y0 + q.size, white.r, white.g, white.b);
        p.rect(q.x0 + q.size * 0.73f, q.y0, q.x0 + q.size * 0.78f, q.y0 + q.size, white.r, white.g, white.b);
    }
    paint_cell(p, SLEEVE, navy, [](float, float t, int, int) { return std::fabs(t - 0.6f) < 0.08f ? 0.0f : 1.0f; });
    {
        CellPx q = cell_px(SLEEVE, 256);
        p.rect(q.x0, q.y0 + q.size * 0.32f, q.x0 + q.size, q.y0 + q.size * 0.48f, orange.r, orange.g, orange.b);
    }
    paint_cell(p, PANTS, grey, [](float s, float, int x, int y) {
        return (std::fabs(s - 0.25f) < 0.06f ? 3.0f : 1.0f) * (0.94f + 0.06f * noise01(x, y, 8));
    });
    paint_cell(p, KNEE, white, [](float, float t, int, int) { return t < 0.2f ? 0.3f : 1.0f; });
    paint_cell(p, BOOT, white, [](float, float t, int, int) { return std::fmod(t * 5, 1.0f) < 0.18f ? 0.15f : 1.0f; });
    paint_cell(p, SOLE, Rgb{0.08f, 0.08f, 0.08f}, [](float, float, int, int) { return 1.0f; });
    paint_cell(p, GLOVE, orange, [](float s, float, int, int) { return std::fmod(s * 4, 1.0f) < 0.3f ? 0.15f : 1.0f; });
    paint_cell(p, COLLAR, grey, [](float, float, int, int) { return 0.8f; });
    return p;
}

enum HeadCell { SHELL, PEAK, CHIN, GOGGLE, LENS };
UvRect head_cell(int c) { return grid_cell(c % 4, c / 4, 4, 128, 2); }

Picture paint_rider_head_texture()
{
    Picture p(128, 128);
    const Rgb white{0.95f, 0.95f, 0.95f}, orange{1.0f, 0.5f, 0.05f}, navy{0.1f, 0.14f, 0.36f};
    // Shell: s runs round the helmet, t from the chin up; stripes over the top.
    paint_cell(p, SHELL, white, [](float, float, int, int) { return 1.0f; });
    {
        CellPx q = cell_px(SHELL, 128);
        p.rect(q.x0, q.y0, q.x0 + q.size, q.y0 + q.size * 0.35f, navy.r, navy.g, navy.b);
        p.rect(q.x0 + q.size * 0.44f, q.y0, q.x0 + q.size * 0.56f, q.y0 + q.size, orange.r, orange.g, orange.b);
        p.rect(q.x0, q.y0 + q.size * 0.35f, q.x0 + q.size, q.y0 + q.size * 0.42f, orange.r, orange.g, orange.b);
    }
    paint_cell(p, PEAK, orange, [](float, float, int, int) { return 1.0f; });
    paint_cell(p, CHIN, navy, [](float s, float, int, int) { return std::fmod(s * 6, 1.0f) < 0.3f ? 0.4f : 1.0f; });
    paint_cell(p, GOGGLE, Rgb{0.15f, 0.15f, 0.17f}, [](float, float, int, int) { return 1.0f; });
    paint_cell(p, LENS, Rgb{0.35f, 0.3f, 0.15f}, [](float s, float t, int, int) { return 0.6f + 0.6f * s * t; });
    return p;
}

// Bone weights of a rider vertex from its rest position: each limb follows its
// bone, blended with the next bone across the joints, and the hips share the
// torso with the thighs.
void rider_weights(V3 p, int side, float w[MAX_BONES])
{
    for (int i = 0; i < MAX_BONES; i++) w[i] = 0;
    float ax = std::fabs(p.x);
    bool left = side < 0 || (side == 0 && p.x < 0);
    auto ramp = [](float v, float a, float b) { return std::clamp((v - a) / (b - a), 0.0f, 1.0f); };
    if (p.y > 0.3f && ax > 0.42f) {
        int upper = left ? L_UPPER_ARM : R_UPPER_ARM, fore = left ? L_FOREARM : R_FOREARM;
        float to_upper = ramp(ax, 0.42f, 0.68f), to_fore = ramp(ax, ELBOW_X - 0.1f, ELBOW_X + 0.1f);
        w[TORSO] = 1 - to_upper;
        w[upper] = to_upper * (1 - to_fore);
        w[fore] = to_upper * to_fore;
        return;
    }
    if (p.y < -0.72f) {
        float to_leg = ramp(-p.y, 0.72f, 1.05f);
        float to_shin = ramp(-p.y, -KNEE_Y - 0.12f, -KNEE_Y + 0.12f);
        if (side == 0) to_leg *= 0.6f;  // the seat of the pants moves only partly with the legs
        float sides[2] = {1, 0};        // share of the left and right leg
        if (side == 0) {
            sides[0] = std::clamp(0.5f - p.x / 0.3f, 0.0f, 1.0f);
            sides[1] = 1 - sides[0];
        } else if (!left) {
            sides[0] = 0, sides[1] = 1;
        }
        w[TORSO] = 1 - to_leg;
        w[L_THIGH] = to_leg * (1 - to_shin) * sides[0];
        w[R_THIGH] = to_leg * (1 - to_shin) * sides[1];
        w[L_SHIN] = to_leg * to_shin * sides[0];
        w[R_SHIN] = to_leg * to_shin * sides[1];
        return;
    }
    w[TORSO] = 1;
}

// The rider's body in the rest pose of the skeleton: arms out along x, legs
// straight down.  The first-person body leaves out the neck and shoulders the
// camera sits in.
Model build_rider_body(const Lod& q, bool first_person)
{
    Part fabric = make_part(FABRIC), boots = make_part(PAINT);
    {
        Builder b(fabric, MAX_BONES, rider_weights);
        b.uv = rider_cell(JERSEY);
        b.side = 0;
        std::vector<Builder::Ring> torso = {
            {-1.12f, 0.06f, 0.36f, 0.3f}, {-0.95f, 0.05f, 0.46f, 0.36f}, {-0.6f, 0.02f, 0.44f, 0.31f},
            {-0.2f, 0, 0.42f, 0.29f},     {0.3f, 0, 0.48f, 0.31f},       {0.7f, 0, 0.56f, 0.32f},
        };
        if (first_person) {
            torso.push_back({0.8f, 0, 0.54f, 0.3f});
        } else {
            torso.push_back({0.95f, 0, 0.5f, 0.28f});
            torso.push_back({1.08f, 0, 0.3f, 0.2f});
            torso.push_back({1.14f, 0.02f, 0.16f, 0.15f});
            torso.push_back({1.3f, 0.02f, 0.14f, 0.14f});
        }
        b.loft_y(torso, q.round + 2);
        for (int sx = -1; sx <= 1; sx += 2) {
            float x = (float)sx;
            b.side = sx;
            b.uv = rider_cell(SLEEVE);
            b.ellipsoid({x * 0.55f, 0.84f, REST_Z}, {0.22f, 0.22f, 0.22f}, q.round, q.rings);
            b.cylinder({x * 0.5f, ARM_Y, REST_Z}, {x * ELBOW_X, ARM_Y, REST_Z}, 0.19f, 0.15f, q.round, false);
            b.ellipsoid({x * ELBOW_X, ARM_Y, REST_Z}, {0.15f, 0.15f, 0.15f}, q.round, q.rings);
            b.cylinder({x * ELBOW_X, ARM_Y, REST_Z}, {x * (HAND_X - 0.15f), ARM_Y, REST_Z}, 0.15f, 0.11f, q.round,
                       false);
            b.uv = rider_cell(GLOVE);
            b.ellipsoid({x * HAND_X, ARM_Y, REST_Z}, {0.17f, 0.1f, 0.12f}, q.round, q.rings);
            b.uv = rider_cell(PANTS);
            b.cylinder({x * HIP_X, HIP_Y + 0.05f, 0.03f}, {x * HIP_X, KNEE_Y, REST_Z}, 0.26f, 0.19f, q.round, false);
            b.uv = rider_cell(KNEE);
            b.ellipsoid({x * HIP_X, KNEE_Y, -0.03f}, {0.2f, 0.2f, 0.22f}, q.round, q.rings);
            b.cylinder({x * HIP_X, KNEE_Y, REST_Z}, {x * HIP_X, KNEE_Y - 0.4f, REST_Z}, 0.19f, 0.18f, q.round, false);
        }
    }
    {
        Builder b(boots, MAX_BONES, rider_weights);
        for (int sx = -1; sx <= 1; sx += 2) {
            float x = sx * HIP_X;
            b.side = sx;
            b.uv = rider_cell(BOOT);
            b.cylinder({x, KNEE_Y - 0.3f, 0.02f}, {x, FOOT_Y + 0.13f, 0.02f}, 0.2f, 0.17f, q.round);
            b.box({x, FOOT_Y + 0.04f, -0.08f}, {0.14f, 0.1f, 0.36f});
            b.uv = rider_cell(SOLE);
            b.box({x, FOOT_Y - 0.05f, -0.08f}, {0.15f, 0.02f, 0.38f});
        }
    }
    Model m;
    m.bones = MAX_BONES;
    m.skeleton = "rider";
    m.parts = {fabric, boots};
    return m;
}

// The number plate on the rider's back, on the torso bone.
Model build_rider_plate()
{
    Part plate = make_part(FABRIC);
    Builder b(plate, MAX_BONES, nullptr);
    b.fixed_bone = TORSO;
    float z = 0.345f;
    b.flat_quad({-0.3f, 0.0f, z}, {0.3f, 0.0f, z}, {0.3f, 0.62f, z}, {-0.3f, 0.62f, z}, {0, 0, 1});
    Model m;
    m.bones = MAX_BONES;
    m.skeleton = "rider";
    m.parts = {plate};
    return m;
}

// The helmet about the head point (its face toward -z): shell, chin bar,
// peak, goggles with a mirrored lens.
Model build_rider_head(const Lod& q)
{
    Part paint = make_part(Mat{70, 0.6f}), rubber = make_part(RUBBER), lens = make_chrome(0.6f);
    auto lens_quad = [](Builder& b) {
        b.uv = head_cell(LENS);
        b.flat_quad({0.22f, 0.34f, -0.505f}, {-0.22f, 0.34f, -0.505f}, {-0.22f, 0.49f, -0.505f},
                    {0.22f, 0.49f, -0.505f}, {0, 0, -1});
    };
    {
        Builder b(paint);
        b.uv = head_cell(SHELL);
        b.ellipsoid({0, 0.36f, 0.03f}, {0.4f, 0.42f, 0.47f}, q.round + 2, q.rings + 2);
        b.uv = head_cell(CHIN);
        b.ellipsoid({0, 0.1f, -0.33f}, {0.27f, 0.17f, 0.2f}, q.round, q.rings);
        if (q.extra) {
            b.uv = head_cell(PEAK);
            Xform peak = compose(translation({0, 0.72f, -0.47f}), rotation_x(0.25f));
            b.box_in(peak, {0.3f, 0.02f, 0.2f});
            lens_quad(b);
        }
    }
    if (q.extra) {
        Builder b(rubber);
        b.uv = head_cell(GOGGLE);
        b.box({0, 0.42f, -0.44f}, {0.27f, 0.09f, 0.06f});
        Builder c(lens);
        lens_quad(c);
    }
    Model m;
    m.parts = {paint, rubber, lens};
    return m;
}

// ---------------------------------------------------------------- shapes

std::vector<Sphere> wheel_shape(float ring)
{
    // A ring of tube-sized spheres round the axle, standing for the torus.
    std::vector<Sphere> s;
    for (int k = 0; k < 12; k++) {
        float a = 2 * PI * k / 12;
        s.push_back(Sphere{{0, ring * std::cos(a), ring * std::sin(a)}, TYRE_TUBE});
    }
    return s;
}

// Spheres in bike coordinates, stored about a body's position.
std::vector<Sphere> about(std::vector<Sphere> s, V3 body)
{
    for (Sphere& x : s) x.c = x.c - body;
    return s;
}

// Plastic and metal slide off one another (two bikes that touch take the
// smaller friction of the pair, so tangled bikes work loose); a rider's kit
// drags on the dirt a little more.
constexpr float BIKE_PART_FRICTION = 0.3f, RIDER_FRICTION = 0.5f;
std::vector<Sphere> with_friction(std::vector<Sphere> s, float friction)
{
    for (Sphere& x : s) x.friction = friction;
    return s;
}

int write_shapes(DataOut* out)
{
    auto part = [&](const char* name, const std::vector<Sphere>& spheres) {
        return write_shp(out, name, with_friction(spheres, BIKE_PART_FRICTION));
    };
    int ok = part("front_wheel.shp", wheel_shape(FRONT_RING));
    ok = ok && part("rear_wheel.shp", wheel_shape(REAR_RING));
    // Engine, tank and seat, the tail: high enough that a bike on its wheels
    // never grounds them, even with the suspension bottomed.
    ok = ok && part("generic_frame.shp",
                    about({{{0, 1.75f, 3.4f}, 0.55f},
                           {{0, 2.85f, 2.7f}, 0.5f},
                           {{0, 2.85f, 4.6f}, 0.5f},
                           {{0, 3.0f, 6.2f}, 0.4f}},
                          FRAME_POS));
    ok = ok && part("generic_fork_upper.shp",
                    about({{STEERING_HEAD + V3{0, 0.3f, 0.1f}, 0.4f},
                           {STEERING_HEAD + V3{-0.95f, GRIP.y, GRIP.z}, 0.25f},
                           {STEERING_HEAD + V3{0.95f, GRIP.y, GRIP.z}, 0.25f}},
                          STEERING_HEAD));
    std::vector<Sphere> fork;
    float ta = fork_axle_t();
    for (int sx = -1; sx <= 1; sx += 2) {
        fork.push_back({fork_leg(ta + 0.25f, sx), 0.2f});
        fork.push_back({fork_leg(ta + 0.8f, sx), 0.2f});
    }
    ok = ok && part("generic_fork_lower.shp", about(fork, FORK_LOWER_POS));
    std::vector<Sphere> arm;
    for (int sx = -1; sx <= 1; sx += 2)
        for (float t : {0.25f, 0.7f}) arm.push_back({lerp(SWINGARM_PIVOT, REAR_AXLE, t) + V3{sx * 0.4f, 0, 0}, 0.25f});
    ok = ok && part("generic_swingarm.shp", about(arm, SWINGARM_POS));
    // The rider in the rider body's frame: helmet, chest, hips.
    std::vector<Sphere> rider = {{{0, 1.15f, -0.94f}, 0.45f}, {{0, 0.3f, -0.35f}, 0.55f}, {{0, -0.45f, 0.55f}, 0.55f}};
    ok = ok && write_shp(out, "generic_rider.shp", with_friction(rider, RIDER_FRICTION));
    return ok;
}

// ---------------------------------------------------------------- start gate

// The gate as it lies after the drop: a bar about 4 ft wide hinged at the
// origin, lying flat toward the riders (+z).  The race raises it about the
// hinge until the drop.
enum GateCell { GATE_PANEL, GATE_HINGE };
UvRect gate_rect(int c)
{
    return c == GATE_PANEL ? UvRect{2.0f / 128, 1 - 94.0f / 128, 126.0f / 128, 1 - 2.0f / 128}
                           : UvRect{2.0f / 128, 1 - 126.0f / 128, 126.0f / 128, 1 - 98.0f / 128};
}

Picture paint_startgate_texture()
{
    Picture p(128, 128);
    for (int y = 0; y < 96; y++)
        for (int x = 0; x < 128; x++) {
            // Brushed steel with a black and yellow band at the top edge.
            float k = 0.62f + 0.08f * noise01(x / 6, y, 41);
            p.set(x, y, k, k, k * 1.03f);
            if (y < 20) {
                bool yellow = ((x + y) / 10) % 2 == 0;
                if (yellow)
                    p.set(x, y, 0.95f, 0.8f, 0.1f);
                else
                    p.set(x, y, 0.08f, 0.08f, 0.08f);
            }
            if (y >= 20 && (x % 32 < 3)) p.set(x, y, k * 0.6f, k * 0.6f, k * 0.6f);
        }
    for (int y = 96; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            float k = 0.4f + 0.2f * std::sin((y - 96) / 32.0f * PI);
            p.set(x, y, k, k, k);
        }
    return p;
}

int write_startgate(DataOut* out)
{
    Part metal = make_part(METAL);
    Builder b(metal);
    b.uv = gate_rect(GATE_HINGE);
    b.cylinder({-1.9f, 0.1f, 0}, {1.9f, 0.1f, 0}, 0.1f, 0.1f, 8);
    for (int sx = -1; sx <= 1; sx += 2) b.box({sx * 1.9f, 0.1f, 0}, {0.06f, 0.12f, 0.14f});
    b.uv = gate_rect(GATE_PANEL);
    // The panel's far edge (the striped top of the texture) is the edge that rises.
    b.flat_quad({-1.85f, 0.11f, 0.1f}, {1.85f, 0.11f, 0.1f}, {1.85f, 0.11f, 2.4f}, {-1.85f, 0.11f, 2.4f}, {0, 1, 0});
    b.flat_quad({1.85f, 0.01f, 0.1f}, {-1.85f, 0.01f, 0.1f}, {-1.85f, 0.01f, 2.4f}, {1.85f, 0.01f, 2.4f}, {0, -1, 0});
    b.uv = gate_rect(GATE_HINGE);
    for (int sx = -1; sx <= 1; sx += 2)
        b.flat_quad({sx * 1.85f, 0.01f, 0.1f}, {sx * 1.85f, 0.01f, 2.4f}, {sx * 1.85f, 0.11f, 2.4f},
                    {sx * 1.85f, 0.11f, 0.1f}, {(float)sx, 0, 0});
    b.flat_quad({-1.85f, 0.01f, 2.4f}, {1.85f, 0.01f, 2.4f}, {1.85f, 0.11f, 2.4f}, {-1.85f, 0.11f, 2.4f}, {0, 0, 1});
    Model m;
    m.parts = {metal};
    // Spheres along the bar; flat, they stand a tenth of a foot proud of the ground.
    std::vector<Sphere> shape;
    for (float z : {0.5f, 1.35f, 2.2f})
        for (float x : {-1.2f, 0.0f, 1.2f}) shape.push_back({{x, -0.32f, z}, 0.42f});
    return write_km(out, "startgate.km", m) && write_ppm(out, "startgate.ppm", paint_startgate_texture()) &&
           write_shp(out, "startgate.shp", shape);
}

// Writes a model and its two lower levels.
template <class Build>
int write_lods(DataOut* out, const std::string& base, Build build)
{
    int ok = 1;
    for (const Lod& q : LODS) ok = ok && write_km(out, base + q.suffix + ".km", build(q));
    return ok;
}

// The same text under every maker's name: the parts that differ only in their
// texture are built once.
int write_shared(DataOut* out, const std::string& suffix, const std::string texts[3])
{
    int ok = 1;
    for (const Scheme& s : SCHEMES)
        for (int l = 0; l < 3; l++)
            ok = ok && data_write_text(out, s.prefix + suffix + LODS[l].suffix + ".km", texts[l]);
    return ok;
}

// The robots' other liveries: the same picture with its colour channels
// turned (variant 1: r g b -> g b r, 2: -> b r g, 3: -> r b g).
Picture livery(Picture p, int variant)
{
    static const int order[4][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}};
    const int* o = order[variant & 3];
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) {
            float* c = p.at(x, y);
            float r = c[o[0]], g = c[o[1]], b = c[o[2]];
            c[0] = r, c[1] = g, c[2] = b;
        }
    return p;
}

// The alternative textures the robot roster names ("@<name>-alt<n>.png").
int write_liveries(DataOut* out)
{
    int ok = 1;
    for (const Scheme& s : SCHEMES)
        if (!s.two_stroke)
            for (int v = 1; v <= 2; v++)
                ok = ok && write_png_rgb(out, std::string(s.prefix) + "-alt" + std::to_string(v) + ".png",
                                         livery(paint_bike_texture(s), v));
    for (int v = 1; v <= 2; v++)
        ok = ok && write_png_rgb(out, "wheels-alt" + std::to_string(v) + ".png", livery(paint_wheels_texture(), v));
    for (int v = 1; v <= 3; v++) {
        ok = ok && write_png_rgb(out, "rider_body-alt" + std::to_string(v) + ".png",
                                 livery(paint_rider_body_texture(), v));
        ok = ok && write_png_rgb(out, "rider_head-alt" + std::to_string(v) + ".png",
                                 livery(paint_rider_head_texture(), v));
    }
    return ok;
}

}  // namespace

int gen_models(DataOut* out)
{
    int ok = 1;
    std::string fork_upper[3], fork_lower[3], swingarm[3], frame[2][3];
    for (int l = 0; l < 3; l++) {
        fork_upper[l] = km_text(build_fork_upper(LODS[l]));
        fork_lower[l] = km_text(build_fork_lower(LODS[l]));
        swingarm[l] = km_text(build_swingarm(LODS[l]));
        for (int two_stroke = 0; two_stroke < 2; two_stroke++)
            frame[two_stroke][l] = km_text(build_frame(two_stroke, LODS[l]));
    }
    ok = ok && write_shared(out, "_fork_upper", fork_upper) && write_shared(out, "_fork_lower", fork_lower) &&
         write_shared(out, "_swingarm", swingarm);
    std::string side_plates = km_text(build_side_plates()), front_plate = km_text(build_front_plate());
    for (const Scheme& s : SCHEMES) {
        std::string p = s.prefix;
        for (int l = 0; l < 3; l++)
            ok = ok && data_write_text(out, p + "_frame" + LODS[l].suffix + ".km", frame[s.two_stroke][l]);
        ok = ok && data_write_text(out, p + "_side_plates.km", side_plates);
        ok = ok && data_write_text(out, p + "_front_plate.km", front_plate);
        ok = ok && write_png_rgb(out, s.texture, paint_bike_texture(s));
    }
    ok = ok && write_png_rgb(out, SPECIAL.texture, paint_bike_texture(SPECIAL));
    ok = ok && write_lods(out, "front_wheel", [](const Lod& q) { return build_wheel(FRONT_RING, true, q); });
    ok = ok && write_lods(out, "rear_wheel", [](const Lod& q) { return build_wheel(REAR_RING, false, q); });
    ok = ok && write_png_rgb(out, "wheels.png", paint_wheels_texture());
    ok = ok && write_lods(out, "rider_head", [](const Lod& q) { return build_rider_head(q); });
    ok = ok && write_lods(out, "rider_body", [](const Lod& q) { return build_rider_body(q, false); });
    ok = ok && write_km(out, "rider_body_fp.km", build_rider_body(LODS[0], true));
    ok = ok && write_km(out, "rider_plate.km", build_rider_plate());
    ok = ok && write_png_rgb(out, "rider_head.png", paint_rider_head_texture());
    ok = ok && write_png_rgb(out, "rider_body.png", paint_rider_body_texture());
    ok = ok && write_liveries(out);
    ok = ok && write_shapes(out) && write_startgate(out);
    return ok;
}
