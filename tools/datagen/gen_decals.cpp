// The markings on the "rabbithill" ground: the painted start and finish lines
// and the lanes behind the starting gates, the ruts riders have worn along the
// racing line through every corner, their braking patches and skids before
// the corners, the loose dirt piled at the outside of the corners and thrown
// off at their exits, the scuffed landings of the jumps, wet ground in the
// dips and round the puddle, and dust on the start pad.
//
// Each record is a rectangle centred at (x, z), its length along
// (sin a, cos a) and its width, a share of the length, across (cos a, -sin a).
// Its picture runs across in x and along in y.  Later records are painted
// over earlier ones, so broad patches come first and paint last.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/datagen/datagen.h"
#include "tools/datagen/rabbithill_ground.h"

namespace {

using namespace rabbithill;

const char* const START_LINE = "@ground/startline.png";
const char* const FINISH_LINE_PIC = "@ground/finishline.png";
const char* const TYRE_MARK = "@ground/tyremark.png";
const char* const RUT = "@ground/rut.png";
const char* const BRAKING = "@ground/braking.png";
const char* const LANDING = "@ground/landing.png";
const char* const WET = "@ground/wet.png";
const char* const WET_STREAK = "@ground/wet_streak.png";
const char* const BERM_EDGE = "@ground/berm_edge.png";
const char* const GATE_SCUFF = "@ground/gate_scuff.png";
const char* const DUST = "@ground/dust.png";
const char* const ROOST_SPRAY = "@ground/roost_spray.png";

// No marking is longer than this: a longer one would be drawn in pieces on
// some drivers.
const float LONGEST = 256.0f;

struct Record {
    float x, z, angle, length, width;  // width: share of the length
    const char* texture;
};

struct Decals {
    std::vector<Record> list;
    int refused = 0;

    // A rectangle of the given length and width (both feet) along heading
    // (dx, dz).  One that would not lie wholly on the field is a mistake in
    // the placing below; it is counted and left out.
    void add(float x, float z, float dx, float dz, float length, float width_feet, const char* texture)
    {
        float angle = std::atan2(dx, dz);
        float s = std::sin(angle), c = std::cos(angle);
        float ex = std::fabs(c * width_feet / 2) + std::fabs(s * length / 2);
        float ez = std::fabs(c * length / 2) + std::fabs(s * width_feet / 2);
        if (!(length > 0 && length <= LONGEST && width_feet > 0 && x - ex >= 0 && z - ez >= 0 && x + ex <= FIELD &&
              z + ez <= FIELD)) {
            fprintf(stderr, "rabbithill: decal %s at %g %g does not fit the field\n", texture, x, z);
            refused++;
            return;
        }
        list.push_back({x, z, angle, length, width_feet / length, texture});
    }
};

const detail::Lap& the_lap() { return detail::lap(); }

bool is_berm(int corner)
{
    for (const Feature& f : FEATURES)
        if (f.kind == BERM && f.corner == corner) return true;
    return false;
}

// The racing line leads into a corner this far before its arc and out this far after.
const float LEAD = 25.0f;

// Offset of the racing line toward the inside of corner c at lap distance s:
// wide on the way in, on the inside at the apex, wide again on the way out.
// On a berm the riders stay high on the bank instead.
float line_offset(int c, float s)
{
    const detail::Lap& lp = the_lap();
    float a0 = lp.arc_s0[c], a1 = lp.arc_s1[c];
    float mid = (a0 + a1) / 2, half = (a1 - a0) / 2 + LEAD;
    float u = std::clamp((s - mid) / half, -1.0f, 1.0f);
    float bow = 1 - u * u;
    if (is_berm(c)) return -2 - 3 * bow;
    return -4 + 9 * bow;
}

struct Place {
    float x, z, dx, dz;
};

// The point `offset` feet toward the inside of corner c from the centre line
// at lap distance s, with the lap's heading there.
Place beside(int c, float s, float offset)
{
    Place p;
    lap_at(s, &p.x, &p.z, &p.dx, &p.dz);
    float turn = the_lap().corner_turn[c];
    p.x += -p.dz * offset * turn;
    p.z += p.dx * offset * turn;
    return p;
}

// Whether a point lies on the wide start pad, which the lap's edges do not bound.
bool on_pad(float x, float z, float margin)
{
    return x > PAD_BACK_X - margin && x < PAD_NARROW_X && std::fabs(z - START_Z) < PAD_HALF_WIDTH + margin;
}

// Short overlapping pieces along a curve from lap distance s0 to s1: each
// joins the points `step` apart and reaches `stretch` times that, so the
// faded ends of neighbours overlap.
template <class Curve>
void along(Decals& out, float s0, float s1, float step, float stretch, float width_feet, const char* texture,
           Curve point, bool keep_off_pad = false)
{
    int pieces = std::max(1, (int)std::lround((s1 - s0) / step));
    float h = (s1 - s0) / pieces;
    for (int i = 0; i < pieces; i++) {
        Place a = point(s0 + i * h), b = point(s0 + (i + 1) * h);
        float dx = b.x - a.x, dz = b.z - a.z, chord = std::sqrt(dx * dx + dz * dz);
        if (chord < 1e-3f) continue;
        float x = (a.x + b.x) / 2, z = (a.z + b.z) / 2;
        if (keep_off_pad && on_pad(x, z, 6)) continue;
        out.add(x, z, dx / chord, dz / chord, chord * stretch, width_feet, texture);
    }
}

// Low points of the track bed: lap distances where the bed is the lowest for
// 60 ft either way and at least 0.8 ft below the highest ground there.  The
// level start area and the jumps are left out.
std::vector<float> dips()
{
    const detail::Lap& lp = the_lap();
    const float step = 4.0f, reach = 60.0f;
    int n = (int)(lp.length / step);
    std::vector<float> h((size_t)n);
    for (int i = 0; i < n; i++) h[(size_t)i] = detail::track_base(lp, i * step);
    int w = (int)(reach / step);
    std::vector<float> out;
    for (int i = 0; i < n; i++) {
        float s = i * step;
        if (detail::start_level(lp, s) > 0) continue;
        bool lowest = true;
        float highest = h[(size_t)i];
        for (int k = -w; k <= w && lowest; k++) {
            float v = h[(size_t)(((i + k) % n + n) % n)];
            if (v < h[(size_t)i] || (k < 0 && v == h[(size_t)i])) lowest = false;
            highest = std::max(highest, v);
        }
        if (!lowest || highest - h[(size_t)i] < 0.8f) continue;
        bool on_jump = false;
        for (int f = 0; f < FEATURE_COUNT; f++)
            on_jump = on_jump || (FEATURES[f].kind != BERM && s > lp.placed[f].s0 - 15 && s < lp.placed[f].s1 + 15);
        if (!on_jump) out.push_back(s);
    }
    return out;
}

// The corner whose stretch of lap holds lap distance s (for the side the
// corners turn to), the nearest arc otherwise.
int corner_near(float s)
{
    const detail::Lap& lp = the_lap();
    int best = 0;
    float dist = 1e30f;
    for (int c = 0; c < CORNER_COUNT; c++) {
        float d = std::fabs(detail::centred(lp, s - (lp.arc_s0[c] + lp.arc_s1[c]) / 2));
        if (d < dist) dist = d, best = c;
    }
    return best;
}

void wet_ground(Decals& out, DataRng& rng)
{
    // A damp ring round the puddle's water, over the edge of its tiles.
    std::vector<std::pair<float, float>> water;
    int t0x = (int)((PUDDLE_X - PUDDLE_RADIUS) / (2 * L)), t1x = (int)((PUDDLE_X + PUDDLE_RADIUS) / (2 * L));
    int t0z = (int)((PUDDLE_Z - PUDDLE_RADIUS) / (2 * L)), t1z = (int)((PUDDLE_Z + PUDDLE_RADIUS) / (2 * L));
    for (int tz = t0z; tz <= t1z; tz++)
        for (int tx = t0x; tx <= t1x; tx++)
            if (in_puddle(tx, tz)) water.push_back({(tx + 0.5f) * 2 * L, (tz + 0.5f) * 2 * L});
    float cx = PUDDLE_X, cz = PUDDLE_Z, reach = PUDDLE_RADIUS / 2;
    if (!water.empty()) {
        cx = cz = reach = 0;
        for (auto [x, z] : water) cx += x / water.size(), cz += z / water.size();
        for (auto [x, z] : water) {
            // The farthest corner of the tile from the middle of the water.
            float dx = std::fabs(x - cx) + L, dz = std::fabs(z - cz) + L;
            reach = std::max(reach, std::sqrt(dx * dx + dz * dz));
        }
    }
    for (int i = 0; i < 12; i++) {
        float a = i * 0.5235988f + rng.range(-0.15f, 0.15f);
        float r = reach * rng.range(0.75f, 0.95f);
        float heading = rng.range(0, 6.2831853f);
        float length = rng.range(7, 10);
        out.add(cx + r * std::cos(a), cz + r * std::sin(a), std::sin(heading), std::cos(heading), length,
                length * rng.range(0.6f, 0.9f), WET);
    }
    // Water lies in the low points of the lap.
    for (float s : dips()) {
        int c = corner_near(s);
        Place p = beside(c, s, rng.range(-2, 2));
        out.add(p.x, p.z, p.dx, p.dz, rng.range(18, 24), rng.range(5, 7), WET_STREAK);
        for (int side = -1; side <= 1; side += 2) {
            Place q = beside(c, s + rng.range(-6, 6), side * rng.range(2.5f, 4.5f));
            float size = rng.range(7, 10);
            out.add(q.x, q.z, q.dx, q.dz, size, size * rng.range(0.6f, 0.85f), WET);
        }
    }
    // And in the gap between the two jumps of the double.
    const detail::Lap& lp = the_lap();
    for (int f = 0; f < FEATURE_COUNT; f++) {
        if (FEATURES[f].kind != DOUBLE) continue;
        const detail::Placed& pl = lp.placed[f];
        float mid = pl.s0 + (pl.u[3] + pl.u[4]) / 2;
        Place p = beside(FEATURES[f].corner, mid, 0);
        out.add(p.x, p.z, p.dx, p.dz, FEATURES[f].gap * 0.8f, 6, WET_STREAK);
    }
}

void start_pad_dust(Decals& out, DataRng& rng)
{
    for (int placed = 0, tries = 0; placed < 12 && tries < 200; tries++) {
        float x = rng.range(PAD_BACK_X + 10, PAD_FULL_X - 20), z = START_Z + rng.range(-30, 30);
        float heading = rng.range(0, 6.2831853f), size = rng.range(10, 18);
        float share = rng.range(0.6f, 1.0f);
        // Not over the painted lines.
        if (std::fabs(x - GATE_X) < size * 0.6f || std::fabs(x - FINISH_X) < size * 0.6f) continue;
        out.add(x, z, std::sin(heading), std::cos(heading), size, size * share, DUST);
        placed++;
    }
}

void corners(Decals& out, DataRng& rng)
{
    const detail::Lap& lp = the_lap();
    for (int c = 0; c < CORNER_COUNT; c++) {
        float a0 = lp.arc_s0[c], a1 = lp.arc_s1[c];
        // Braking: a scuffed patch on the way in, and a skid or two in it.
        Place b = beside(c, a0 - 30, line_offset(c, a0 - 30));
        out.add(b.x, b.z, b.dx, b.dz, 44, 7, BRAKING);
        for (int k = 0; k < 2; k++) {
            float s = a0 - 26 + 7 * k, length = k ? 18.0f : 26.0f;
            Place p = beside(c, s, line_offset(c, s) + (k ? 1.3f : -1.1f) + rng.range(-0.3f, 0.3f));
            out.add(p.x, p.z, p.dx, p.dz, length, 0.8f, TYRE_MARK);
        }
        // Loose dirt pushed up at the outer edge, and thrown off at the exit.
        float edge = -(HALF_WIDTH + 1.5f);
        along(out, a0 - 4, a1 + 4, 8, 1.35f, 4, BERM_EDGE, [&](float s) { return beside(c, s, edge); }, true);
        for (int k = 0; k < 2; k++) {
            Place p = beside(c, a1 + 6 + 10 * k, -(HALF_WIDTH + 5 + rng.range(0, 2)));
            if (on_pad(p.x, p.z, 8)) continue;
            out.add(p.x, p.z, p.dx, p.dz, 12, 8, ROOST_SPRAY);
        }
    }
}

void landings(Decals& out, DataRng& rng)
{
    const detail::Lap& lp = the_lap();
    for (int f = 0; f < FEATURE_COUNT; f++) {
        if (FEATURES[f].kind != TABLE_TOP && FEATURES[f].kind != DOUBLE) continue;
        float s1 = lp.placed[f].s1;
        int c = FEATURES[f].corner;
        Place p = beside(c, s1 + 7, -1.5f + rng.range(-0.5f, 0.5f));
        out.add(p.x, p.z, p.dx, p.dz, 12, 5, LANDING);
        Place q = beside(c, s1 + 12, 1.8f + rng.range(-0.5f, 0.5f));
        out.add(q.x, q.z, q.dx, q.dz, 10, 4.5f, LANDING);
    }
}

void ruts(Decals& out)
{
    const detail::Lap& lp = the_lap();
    for (int c = 0; c < CORNER_COUNT; c++) {
        float s0 = lp.arc_s0[c] - LEAD, s1 = lp.arc_s1[c] + LEAD;
        along(out, s0, s1, 6, 1.5f, 1.1f, RUT, [&](float s) { return beside(c, s, line_offset(c, s)); });
        // A second, fainter line a little wider.
        along(out, s0 + 3, s1 - 3, 8, 1.4f, 0.9f, TYRE_MARK,
              [&](float s) { return beside(c, s, line_offset(c, s) - 2.5f); });
    }
}

void start_and_finish(Decals& out)
{
    // The gate line across the pad, the lanes the bikes line up in, the
    // finish line, and the holes the rear wheels dig behind the gates.
    out.add(GATE_X, START_Z, 0, 1, 2 * PAD_HALF_WIDTH - 2, 1, START_LINE);
    for (int g = 0; g <= START_GATES; g++) {
        float z = START_Z - GATE_SPACING * START_GATES / 2 + GATE_SPACING * g;
        out.add(GATE_X - 6, z, 1, 0, 12, 0.4f, START_LINE);
    }
    out.add(FINISH_X, START_Z, 0, 1, 2 * PAD_HALF_WIDTH - 2, (2 * PAD_HALF_WIDTH - 2) / 16, FINISH_LINE_PIC);
    for (int g = 0; g < START_GATES; g++) {
        float x, z;
        start_gate(g, &x, &z);
        out.add(x - 5.5f, z, 1, 0, 7, 1.8f, GATE_SCUFF);
    }
}

}  // namespace

std::string rabbithill_decals_text()
{
    Decals out;
    DataRng rng{0xdeca15u};
    wet_ground(out, rng);
    start_pad_dust(out, rng);
    corners(out, rng);
    landings(out, rng);
    ruts(out);
    start_and_finish(out);
    if (out.refused) return std::string();
    std::string text;
    for (const Record& d : out.list) {
        char line[256];
        snprintf(line, sizeof line, "[%f %f] %f %f %f %s\n", d.x, d.z, d.angle, d.length, d.width, d.texture);
        text += line;
    }
    return text;
}
