// The flaggers of "rabbithill" and the head-up display's map of it.  The start
// flagger holds up the five-second board beside the gates, turns it, lowers it
// and walks off; the finish flagger by the line shows the half-way sign, the
// white flag and the chequered flag; a marshal stands at the landing of every
// jump and waves a yellow flag while a rider who went down there lies ahead
// of the gates he watches.  All of them wear marshal clothes, drawn here.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/datagen/datagen.h"
#include "tools/datagen/km_writer.h"
#include "tools/datagen/rabbithill_objects.h"

namespace {

using km::Picture;
namespace rh = rabbithill;

struct Col {
    float r, g, b;
};
struct Pt {
    float x, y;
};

// ---------------------------------------------------------------- drawing

// Every flagger picture is SIZE pixels a side and stands FIGURE_FEET tall on
// its billboard; the person, 6 ft, takes the lower three quarters, and what
// is held up reaches into the top quarter.
constexpr int SIZE = 128;
constexpr float FIGURE_FEET = 8.0f;
constexpr float ASPECT = 1.0f;

const Col SKIN{0.85f, 0.66f, 0.52f};
const Col SHIRT{0.94f, 0.94f, 0.92f};
const Col TROUSERS{0.16f, 0.18f, 0.28f};
const Col SHOES{0.1f, 0.08f, 0.07f};
const Col STRIPE{0.86f, 0.87f, 0.84f};
const Col BLACK{0.08f, 0.08f, 0.09f};
const Col STICK{0.55f, 0.42f, 0.26f};
const Col BOARD{1.0f, 0.84f, 0.1f};
const Col YELLOW{1.0f, 0.86f, 0.05f};
const Col OFFICIAL_VEST{0.1f, 0.3f, 0.75f};  // the start and finish officials
const Col MARSHAL_VEST{1.0f, 0.48f, 0.06f};  // the track marshals, hi-vis orange

// A limb or a stick: a band of width w between two points with round ends.
void band(Picture& p, Pt a, Pt b, float w, Col c)
{
    float dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
    if (len > 0) {
        float nx = -dy / len * w / 2, ny = dx / len * w / 2;
        p.polygon({{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}}, c.r, c.g,
                  c.b);
    }
    p.disc(a.x, a.y, w / 2, c.r, c.g, c.b);
    p.disc(b.x, b.y, w / 2, c.r, c.g, c.b);
}

// Where the hands, elbows and feet are; the left is the picture's left.
struct Pose {
    Pt left_elbow{51, 70}, left_hand{51, 85};
    Pt right_elbow{77, 70}, right_hand{77, 85};
    Pt left_foot{57, 121}, right_foot{71, 121};
};

// A person in marshal clothes: cap, vest with reflective stripes over a white
// shirt, dark trousers.  The hands are drawn again by hands() over whatever
// they hold.
void figure(Picture& p, const Pose& pose, Col vest)
{
    const Pt hip_l{59, 86}, hip_r{69, 86};
    band(p, hip_l, pose.left_foot, 9, TROUSERS);
    band(p, hip_r, pose.right_foot, 9, TROUSERS);
    for (Pt f : {pose.left_foot, pose.right_foot})
        p.rect(f.x - 5, f.y + 1, f.x + 6, f.y + 6, SHOES.r, SHOES.g, SHOES.b);
    p.polygon({{53, 52}, {75, 52}, {74, 88}, {54, 88}}, SHIRT.r, SHIRT.g, SHIRT.b);
    p.polygon({{55, 53}, {73, 53}, {72.5f, 86}, {55.5f, 86}}, vest.r, vest.g, vest.b);
    p.rect(55, 67, 73, 70, STRIPE.r, STRIPE.g, STRIPE.b);
    p.rect(55, 77, 73, 80, STRIPE.r, STRIPE.g, STRIPE.b);
    const Pt shoulder_l{56, 56}, shoulder_r{72, 56};
    band(p, shoulder_l, pose.left_elbow, 7, SHIRT);
    band(p, pose.left_elbow, pose.left_hand, 6, SHIRT);
    band(p, shoulder_r, pose.right_elbow, 7, SHIRT);
    band(p, pose.right_elbow, pose.right_hand, 6, SHIRT);
    p.rect(61, 46, 67, 54, SKIN.r, SKIN.g, SKIN.b);
    p.disc(64, 40, 7.5f, SKIN.r, SKIN.g, SKIN.b);
    p.polygon({{56.5f, 37}, {71.5f, 37}, {70, 31}, {58, 31}}, vest.r * 0.8f, vest.g * 0.8f, vest.b * 0.8f);
    p.rect(55, 35, 74, 38, vest.r * 0.7f, vest.g * 0.7f, vest.b * 0.7f);
}

void hands(Picture& p, const Pose& pose)
{
    for (Pt h : {pose.left_hand, pose.right_hand}) p.disc(h.x, h.y, 3.5f, SKIN.r, SKIN.g, SKIN.b);
}

// The start board's face: yellow with a black rim and a big 5, as a convex
// quadrilateral (corners clockwise from the top left).
void board_face(Picture& p, Pt a, Pt b, Pt c, Pt d)
{
    p.polygon({{a.x, a.y}, {b.x, b.y}, {c.x, c.y}, {d.x, d.y}}, BLACK.r, BLACK.g, BLACK.b);
    auto at = [&](float u, float v) {
        Pt top{a.x + (b.x - a.x) * u, a.y + (b.y - a.y) * u}, bottom{d.x + (c.x - d.x) * u, d.y + (c.y - d.y) * u};
        return std::pair<float, float>{top.x + (bottom.x - top.x) * v, top.y + (bottom.y - top.y) * v};
    };
    p.polygon({at(0.08f, 0.1f), at(0.92f, 0.1f), at(0.92f, 0.9f), at(0.08f, 0.9f)}, BOARD.r, BOARD.g, BOARD.b);
    static const char* const FIVE = "####  ###  ####";  // 3 by 5 cells, row by row
    for (int row = 0; row < 5; row++)
        for (int col = 0; col < 3; col++)
            if (FIVE[row * 3 + col] == '#') {
                float u0 = 0.3f + col * 0.4f / 3, u1 = u0 + 0.4f / 3, v0 = 0.2f + row * 0.6f / 5, v1 = v0 + 0.6f / 5;
                p.polygon({at(u0, v0), at(u1, v0), at(u1, v1), at(u0, v1)}, BLACK.r, BLACK.g, BLACK.b);
            }
}

// The board seen edge on: a thin dark strip with its yellow edge.
void board_edge(Picture& p, float x, float y0, float y1)
{
    p.rect(x - 1.5f, y0, x + 1.5f, y1, BLACK.r, BLACK.g, BLACK.b);
    p.rect(x - 0.5f, y0 + 1, x + 0.5f, y1 - 1, BOARD.r * 0.8f, BOARD.g * 0.8f, BOARD.b * 0.8f);
}

enum Cloth { PLAIN, CHEQUERED };

// A flag on a stick from the hand up at angle (radians from upright, positive
// leaning right).  The cloth hangs from the top of the stick and flies to the
// right, rippling with phase; it is drawn in narrow strips so each is convex.
void flag(Picture& p, Pt hand, float angle, float stick, Col c, Cloth cloth, float phase, float fly = 28,
          float hoist = 19)
{
    float sx = std::sin(angle), sy = -std::cos(angle);  // up the stick
    Pt foot{hand.x - sx * 6, hand.y - sy * 6};
    Pt top{hand.x + sx * stick, hand.y + sy * stick};
    band(p, foot, top, 2.5f, STICK);
    float fx = -sy, fy = sx;  // across the stick, to the right
    const int strips = 14;
    auto at = [&](float u, float v) {
        float wave = 3.0f * u * std::sin(2 * rh::detail::PI * 0.9f * u - phase);
        return std::pair<float, float>{top.x + fx * u * fly - sx * v * hoist + sx * wave,
                                       top.y + fy * u * fly - sy * v * hoist + sy * wave};
    };
    // Each strip reaches a little into the next, so no seam shows between them.
    for (int i = 0; i < strips; i++) {
        float u0 = (float)i / strips, u1 = std::min(1.0f, (i + 1.6f) / strips);
        float k = 0.8f + 0.2f * std::cos(2 * rh::detail::PI * 0.9f * (u0 + u1) / 2 - phase);
        if (cloth == PLAIN) {
            p.polygon({at(u0, 0), at(u1, 0), at(u1, 1), at(u0, 1)}, c.r * k, c.g * k, c.b * k);
            continue;
        }
        const int rows = 4;
        for (int j = 0; j < rows; j++) {
            float v0 = (float)j / rows, v1 = std::min(1.0f, (j + 1.3f) / rows);
            float q = ((i * 6 / strips + j) % 2) ? 0.08f * k : k;
            p.polygon({at(u0, v0), at(u1, v0), at(u1, v1), at(u0, v1)}, q, q, q);
        }
    }
}

// A flag rolled round its stick, from the hand toward the tip.
void furled(Picture& p, Pt hand, Pt tip, Col c)
{
    float dx = tip.x - hand.x, dy = tip.y - hand.y;
    band(p, {hand.x - dx * 0.15f, hand.y - dy * 0.15f}, tip, 2.5f, STICK);
    band(p, {hand.x + dx * 0.35f, hand.y + dy * 0.35f}, {hand.x + dx * 0.9f, hand.y + dy * 0.9f}, 5, c);
}

// A flagger picture: what stands behind the person, the person in the pose
// and vest, what the person holds, then the hands over it; the rim bled for
// the smaller mip levels.
template <typename Behind, typename Held>
Picture flagger_picture(const Pose& pose, Col vest, Behind behind, Held held)
{
    Picture p(SIZE, SIZE);
    behind(p);
    figure(p, pose, vest);
    held(p);
    hands(p, pose);
    km::bleed(p);
    return p;
}

const auto NOTHING = [](Picture&) {};

// ---------------------------------------------------------------- the pictures

const Pose RAISED_RIGHT = [] {
    Pose q;
    q.right_elbow = {81, 42};
    q.right_hand = {82, 28};
    return q;
}();

// Start flagger: the board up, turned, down, carried away, and set down aside.
Picture start_board_up()
{
    auto board = [](Picture& p) { board_face(p, {68, 3}, {96, 3}, {96, 27}, {68, 27}); };
    return flagger_picture(RAISED_RIGHT, OFFICIAL_VEST, board, NOTHING);
}

Picture start_board_turned()
{
    auto board = [](Picture& p) { board_edge(p, 82, 3, 27); };
    return flagger_picture(RAISED_RIGHT, OFFICIAL_VEST, board, NOTHING);
}

Picture start_board_down()
{
    Pose q;
    q.right_elbow = {80, 70};
    q.right_hand = {84, 84};
    auto board = [](Picture& p) { board_face(p, {74, 83}, {100, 85}, {99, 107}, {73, 105}); };
    return flagger_picture(q, OFFICIAL_VEST, NOTHING, board);
}

Picture start_walking()
{
    Pose q;
    q.left_foot = {50, 120};
    q.right_foot = {79, 118};
    q.left_elbow = {49, 71};
    q.left_hand = {45, 84};
    q.right_elbow = {79, 70};
    q.right_hand = {82, 84};
    auto board = [](Picture& p) { board_edge(p, 83, 80, 106); };
    return flagger_picture(q, OFFICIAL_VEST, NOTHING, board);
}

Picture start_aside()
{
    auto board = [](Picture& p) { board_face(p, {75, 100}, {99, 98}, {101, 126}, {77, 127}); };
    return flagger_picture(Pose{}, OFFICIAL_VEST, board, NOTHING);
}

// Standing by with the flag furled at the side: the finish flagger waiting
// with the black one, a track marshal with the yellow one.
Picture waiting(Col vest, Col cloth)
{
    const Pose q;
    auto held = [&](Picture& p) { furled(p, q.right_hand, {88, 121}, cloth); };
    return flagger_picture(q, vest, NOTHING, held);
}

// Finish flagger: waiting, crossed flags at half-way, the white flag for the
// last lap, the chequered flag.
Picture finish_idle() { return waiting(OFFICIAL_VEST, BLACK); }

Picture finish_halfway()
{
    Pose q;
    q.left_elbow = {48, 40};
    q.left_hand = {60, 25};
    q.right_elbow = {80, 40};
    q.right_hand = {68, 25};
    auto held = [&](Picture& p) {
        furled(p, q.left_hand, {96, 2}, Col{0.1f, 0.6f, 0.22f});
        furled(p, q.right_hand, {32, 2}, SHIRT);
    };
    return flagger_picture(q, OFFICIAL_VEST, NOTHING, held);
}

Picture finish_flag(Cloth cloth)
{
    auto held = [&](Picture& p) { flag(p, RAISED_RIGHT.right_hand, 0.2f, 26, SHIRT, cloth, 1.0f); };
    return flagger_picture(RAISED_RIGHT, OFFICIAL_VEST, NOTHING, held);
}

// Track marshal: the yellow flag furled at the side, or waved overhead (one
// picture per swing of the animation).
Picture marshal_waiting() { return waiting(MARSHAL_VEST, YELLOW); }

constexpr int WAVE_FRAMES = 4;

Picture marshal_waving(int frame)
{
    float swing = (frame - (WAVE_FRAMES - 1) / 2.0f) / ((WAVE_FRAMES - 1) / 2.0f);  // -1 .. 1
    Pose q = RAISED_RIGHT;
    q.right_elbow.x += 3 * swing;
    q.right_hand.x += 7 * swing;
    auto held = [&](Picture& p) { flag(p, q.right_hand, 0.45f * swing, 24, YELLOW, PLAIN, 1.6f * frame, 26, 18); };
    return flagger_picture(q, MARSHAL_VEST, NOTHING, held);
}

// ---------------------------------------------------------------- placing

const char* const START_TEXTURES[5] = {"@flagger-start-up.png", "@flagger-start-turned.png",
                                       "@flagger-start-down.png", "@flagger-start-walk.png",
                                       "@flagger-start-aside.png"};
const char* const FINISH_TEXTURES[4] = {"@flagger-finish.png", "@flagger-finish-halfway.png",
                                        "@flagger-finish-white.png", "@flagger-finish-chequered.png"};
const char* const MARSHAL_TEXTURE = "@flagger-marshal.png";
const char* const MARSHAL_ALERT = "@flagger-marshal-wave.seq";
// A wave swings the flag right and back: a step every 10 race ticks of 1/128 s.
constexpr int WAVE_STEP_TICKS = 10;

// The file name of an "@" texture name.
std::string file_of(const char* texture) { return texture + 1; }
std::string wave_frame(int i) { return fmt("@flagger-marshal-wave%d.png", i + 1); }

std::string seq_text()
{
    std::string steps;
    int count = 0;
    for (int i = 0; i < WAVE_FRAMES; i++, count++) steps += fmt("%d ", i);
    for (int i = WAVE_FRAMES - 2; i > 0; i--, count++) steps += fmt("%d ", i);
    std::string t = fmt("ANIM1\n%d %d %d 1\n", count, WAVE_FRAMES, WAVE_STEP_TICKS) + steps + "\n";
    for (int i = 0; i < WAVE_FRAMES; i++) t += "PNG " + wave_frame(i) + "\n";
    return t;
}

// The start flagger stands beside the start pad a little ahead of the gates,
// on the side away from the last turn, and walks back from the pad's edge
// once the board is down.
constexpr float START_WALK_SECONDS = 4.0f;
const Pt START_AT{rh::GATE_X + 12, rh::START_Z + rh::PAD_HALF_WIDTH + 4};
const Pt START_AWAY{rh::GATE_X + 2, rh::START_Z + rh::PAD_HALF_WIDTH + 17};
// The finish flagger stands just before the line, north of the pad, in front
// of the chequered flag there.
const Pt FINISH_AT{rh::FINISH_X - 6, rh::START_Z - rh::PAD_HALF_WIDTH - 4};

// The checkpoint a rider at lap distance s passes next.
int next_checkpoint(float s)
{
    float step = rh::lap_length() / rh::CHECKPOINTS;
    float wrapped = std::fmod(s, rh::lap_length());
    if (wrapped < 0) wrapped += rh::lap_length();
    int k = (int)std::floor(wrapped / step) + 1;
    return k % rh::CHECKPOINTS;
}

// A rider who crashes between the take-off and this far past the landing lies
// there before the next gate.
constexpr float TUMBLE_FEET = 30.0f;
// Marshals stand this far off the track's edge, on the side the spectators of
// the jump are not.
constexpr float MARSHAL_OFF_EDGE = 6.0f;

std::string marshal_records(std::string* error)
{
    std::string t;
    for (int f = 0; f < rh::FEATURE_COUNT; f++) {
        int kind = rh::FEATURES[f].kind;
        if (kind != rh::TABLE_TOP && kind != rh::DOUBLE) continue;
        float s0, s1;
        rh::feature_span(f, &s0, &s1);
        // On the landing, a few feet before its foot.
        float s = s1 - 4;
        float x, z, dx, dz;
        rh::lap_at(s, &x, &z, &dx, &dz);
        float side = f % 2 ? -1.0f : 1.0f;  // the spectators stand on the other side
        float off = rh::half_width_at(s) + MARSHAL_OFF_EDGE;
        x = rh::on_grid(x - dz * side * off);
        z = rh::on_grid(z + dx * side * off);
        if (rh::detail::nearest(x, z).edge < MARSHAL_OFF_EDGE - 1) {
            *error = fmt("the marshal of jump %d at %g %g stands too near the track", f, x, z);
            return "";
        }
        int gates[4] = {-1, -1, -1, -1}, count = 0;
        int first = next_checkpoint(s0), last = next_checkpoint(s1 + TUMBLE_FEET);
        for (int g = first; count < 4; g = (g + 1) % rh::CHECKPOINTS) {
            gates[count++] = g;
            if (g == last) break;
        }
        t += fmt("[ %f %f %f ] %f %f %d %d %d %d %s %s\n", x, 0.0f, z, FIGURE_FEET, ASPECT, gates[0], gates[1],
                 gates[2], gates[3], MARSHAL_TEXTURE, MARSHAL_ALERT);
    }
    return t;
}

std::string flaggers_text(std::string* error)
{
    std::string t = fmt("[ %f %f %f ] [ %f %f %f ] %f %f %f", rh::on_grid(START_AT.x), 0.0f, rh::on_grid(START_AT.y),
                        rh::on_grid(START_AWAY.x), 0.0f, rh::on_grid(START_AWAY.y), FIGURE_FEET, ASPECT,
                        START_WALK_SECONDS);
    for (const char* name : START_TEXTURES) t += std::string(" ") + name;
    t += fmt("\n[ %f %f %f ] %f %f", rh::on_grid(FINISH_AT.x), 0.0f, rh::on_grid(FINISH_AT.y), FIGURE_FEET, ASPECT);
    for (const char* name : FINISH_TEXTURES) t += std::string(" ") + name;
    t += "\n";
    for (Pt at : {START_AT, START_AWAY, FINISH_AT})
        if (rh::detail::nearest(at.x, at.y).edge < 2) {
            *error = fmt("the flagger at %g %g stands on the track", at.x, at.y);
            return "";
        }
    std::string marshals = marshal_records(error);
    return marshals.empty() ? "" : t + marshals;
}

// ---------------------------------------------------------------- map

// The field seen from above as the head-up display lays it: pixel row 0 at
// z = 0, column 0 at x = 0.  The course is a light band with a dark rim,
// drawn a little wider than it is so it reads at this size; the rest is clear.
constexpr int MAP_SIZE = 256;
constexpr float MAP_FILL = 2.0f;     // feet beyond the track's edge still filled
constexpr float MAP_OUTLINE = 7.0f;  // feet beyond the edge where the rim ends

std::vector<unsigned char> map_pixels()
{
    const Col light{0.93f, 0.86f, 0.7f}, dark{0.14f, 0.11f, 0.08f};
    const float feet = rh::FIELD / MAP_SIZE;  // per pixel
    std::vector<unsigned char> rgba((size_t)MAP_SIZE * MAP_SIZE * 4);
    for (int y = 0; y < MAP_SIZE; y++)
        for (int x = 0; x < MAP_SIZE; x++) {
            float edge = rh::detail::nearest((x + 0.5f) * feet, (y + 0.5f) * feet).edge;
            float rim = std::clamp((edge - MAP_FILL) / feet + 0.5f, 0.0f, 1.0f);
            float alpha = std::clamp((MAP_OUTLINE - edge) / feet + 0.5f, 0.0f, 1.0f);
            unsigned char* o = &rgba[((size_t)y * MAP_SIZE + x) * 4];
            o[0] = km::to_byte(light.r + (dark.r - light.r) * rim);
            o[1] = km::to_byte(light.g + (dark.g - light.g) * rim);
            o[2] = km::to_byte(light.b + (dark.b - light.b) * rim);
            o[3] = km::to_byte(alpha);
        }
    return rgba;
}

}  // namespace

int gen_rabbithill_flaggers(DataOut* out)
{
    std::string error;
    std::string text = flaggers_text(&error);
    if (text.empty()) {
        fprintf(stderr, "rabbithill: %s\n", error.c_str());
        return 0;
    }
    int ok = data_write_text(out, "rabbithill/flaggers", text);

    const Picture start[5] = {start_board_up(), start_board_turned(), start_board_down(), start_walking(),
                              start_aside()};
    for (int i = 0; i < 5; i++) ok = ok && km::write_png_rgba(out, file_of(START_TEXTURES[i]), start[i]);
    const Picture finish[4] = {finish_idle(), finish_halfway(), finish_flag(PLAIN), finish_flag(CHEQUERED)};
    for (int i = 0; i < 4; i++) ok = ok && km::write_png_rgba(out, file_of(FINISH_TEXTURES[i]), finish[i]);
    ok = ok && km::write_png_rgba(out, file_of(MARSHAL_TEXTURE), marshal_waiting());
    for (int i = 0; i < WAVE_FRAMES; i++)
        ok = ok && km::write_png_rgba(out, file_of(wave_frame(i).c_str()), marshal_waving(i));
    ok = ok && data_write_text(out, file_of(MARSHAL_ALERT), seq_text());

    std::vector<unsigned char> map = map_pixels();
    ok = ok && data_write_png_rgba(out, "rabbithill/map.png", MAP_SIZE, MAP_SIZE, map.data());
    return ok;
}
