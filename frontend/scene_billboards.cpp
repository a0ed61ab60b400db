// Billboards and flaggers of the scene: the flaggers pick their pictures from
// the race, then every billboard gets an integer depth key, the visible ones
// are radix sorted far to near, runs of one texture are gathered where that
// reorders no overlapping quads, and the quads are drawn in texture batches.
#include "frontend/scene_billboards.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "base/gl/render_state.h"
#include "base/image/texture.h"
#include "base/util/util.h"
#include "frontend/game.h"
#include "frontend/ui/settings_items.h"
#include "racing/bike/bike.h"
#include "racing/bike/bike_controls.h"
#include "racing/race/race.h"
#include "racing/race/race_progress.h"
#include "track/objects/flaggers.h"
#include "track/objects/gates.h"
#include "track/objects/objects.h"
#include "track/terrain/terrain.h"

namespace {

const double KEY_SCALE = 1024.0;
const double KEY_OFFSET = 16777216.0;  // 2^24

Billboard* billboard_items() { return billboards.items ? (Billboard*)billboards.items : nullptr; }
int billboard_count() { return billboards.items && billboards.count > 0 ? billboards.count : 0; }

// The left and right foot corners of a billboard relative to the camera,
// on the ground plane (x, z).
struct FootSpan {
    float lx, lz, rx, rz;
};

FootSpan foot_span(const Billboard& b, const float camera[3], const float right[3])
{
    float half = b.aspect * b.height * 0.5f;
    float fx = b.x - camera[0], fz = b.z - camera[2];
    float dx = right[0] * half, dz = right[2] * half;
    return FootSpan{fx - dx, fz - dz, fx + dx, fz + dz};
}

inline float cross2(float ux, float uz, float vx, float vz) { return ux * vz - uz * vx; }

// Whether two billboards may cover each other as seen from the camera.  A
// span with a NaN in it counts as overlapping everything, so it never moves.
inline bool spans_overlap(const FootSpan& a, const FootSpan& b)
{
    if (cross2(b.rx, b.rz, a.lx, a.lz) >= 0.0f) return false;
    if (cross2(a.rx, a.rz, b.lx, b.lz) >= 0.0f) return false;
    return true;
}

// Changes a flagger's picture, running the new picture's animation from now.
void show_picture(Billboard* b, unsigned texture)
{
    if (b->texture == texture) return;
    if (b->texture) tex_anim_stop(b->texture);
    if (texture) tex_anim_start(texture, race_state.tick);
    b->texture = texture;
}

void animate_start_flagger()
{
    Billboard* b = billboard_at(start_flagger.billboard);
    if (!b) return;
    float t0 = (float)std::floor((double)race_state.five_seconds * dt);
    float t = (float)((double)race_state.tick * dt);
    float walk = start_flagger.time;
    // A walk of no (or no sensible) length is a step at the end of the signal.
    float f;
    if (walk > 0.0f && std::isfinite(walk))
        f = clampf((t - (t0 + 1.0f)) / walk, 0.0f, 1.0f);
    else
        f = t >= t0 + 1.0f ? 1.0f : 0.0f;
    const float* p = start_flagger.position;
    const float* q = start_flagger.position2;
    float x = p[0] + (q[0] - p[0]) * f;
    float y = p[1] + (q[1] - p[1]) * f;
    float z = p[2] + (q[2] - p[2]) * f;
    if (terrain_current && terrain_current->heights) y += terrain_height_at(terrain_current, x, z);
    b->x = x;
    b->y = y;
    b->z = z;
    show_picture(b, start_flagger.textures[start_flagger_picture(t, t0, walk)]);
}

void animate_finish_flagger()
{
    Billboard* b = billboard_at(finish_flagger.billboard);
    if (!b) return;
    int laps = 0;
    if (race_state.order_count > 0) {
        int slot = race_state.order[0].slot;
        const Bike* leader = slot >= 0 && slot < RACE_SLOTS ? rider_slots[slot].bike : nullptr;
        if (leader) laps = finish_flagger_laps(leader->gates_passed);
    }
    show_picture(b, finish_flagger.textures[finish_flagger_picture(laps)]);
}

void animate_track_flaggers()
{
    int gate_count = timing_gates && timing_gate_count > 0 ? timing_gate_count : 0;
    for (int g = 0; g < gate_count; g++) timing_gates[g].mark = 0;
    int entries = race_state.order_count < 0 ? 0 : race_state.order_count > RACE_SLOTS ? RACE_SLOTS : race_state.order_count;
    for (int e = 0; e < entries; e++) {
        int slot = race_state.order[e].slot;
        if (slot < 0 || slot >= RACE_SLOTS) continue;
        Bike* bike = rider_slots[slot].bike;
        if (!bike || !bike_is_down(bike)) continue;
        // The gate the rider has to pass next.
        int position = race_list_position(bike->gates_passed);
        if (position < 0) continue;
        int g = lap_list[position];
        if (g >= LAP_PASS_MARK) g -= LAP_PASS_MARK;
        if (g >= 0 && g < gate_count) timing_gates[g].mark = 1;
    }
    for (int i = 0; i < flaggers.count; i++) {
        const Flagger* fl = (const Flagger*)dyn_at(&flaggers, i);
        Billboard* b = fl ? billboard_at(fl->billboard) : nullptr;
        if (!b) continue;
        bool alert = false;
        for (int k = 0; k < FLAGGER_GATES; k++) {
            int g = fl->gates[k];
            if (g >= 0 && g < gate_count && timing_gates[g].mark) alert = true;
        }
        b->texture = alert ? fl->alert_texture : fl->texture;
    }
}

}  // namespace

namespace {

// floor(depth * 1024 + 2^24) clamped to the 32 bits; 0 for a non-finite depth.
inline unsigned key_of_depth(double depth)
{
    if (!std::isfinite(depth)) return 0;
    double key = depth * KEY_SCALE + KEY_OFFSET;
    if (!(key >= 1.0)) return 0;
    if (key >= 4294967295.0) return 4294967295u;
    return (unsigned)(long long)key;  // positive: truncation is the floor
}

// Each entry of the sort is its key over its billboard index, so a pass moves
// one word; two halves take turns as source and destination.
std::vector<unsigned long long> sort_halves[2];

unsigned long long* sort_room(int half, int count)
{
    if (sort_halves[half].size() < (size_t)count) sort_halves[half].resize((size_t)count);
    return sort_halves[half].data();
}

inline unsigned long long sort_entry(unsigned key, int index) { return (unsigned long long)key << 32 | (unsigned)index; }

// Sorts count entries of sort half 0 by their keys (stable, least significant
// byte first) and writes their indices to order.  Every key lies between
// lowest and highest, so the bytes above the highest one in which those two
// differ are the same in every key and need no pass.
void radix_sort_entries(int* order, int count, unsigned lowest, unsigned highest)
{
    unsigned long long* src = sort_room(0, count);
    unsigned long long* dst = sort_room(1, count);
    int passes = 0;
    for (unsigned differ = lowest ^ highest; differ; differ >>= 8) passes++;
    if (count <= 1) passes = 0;
    // Counted in two interleaved sets, so runs of one byte value do not wait
    // on one counter.
    static unsigned counts[4][2][256];
    std::memset(counts, 0, sizeof counts);
    int pairs = count & ~1;
    for (int i = 0; i < pairs; i += 2) {
        unsigned k0 = (unsigned)(src[i] >> 32), k1 = (unsigned)(src[i + 1] >> 32);
        for (int p = 0; p < passes; p++) {
            counts[p][0][(k0 >> (8 * p)) & 255]++;
            counts[p][1][(k1 >> (8 * p)) & 255]++;
        }
    }
    if (pairs < count)
        for (int p = 0; p < passes; p++) counts[p][0][((unsigned)(src[pairs] >> 32) >> (8 * p)) & 255]++;
    for (int pass = 0; pass < passes; pass++) {
        int shift = 32 + pass * 8;
        unsigned start[256];
        unsigned sum = 0;
        for (int v = 0; v < 256; v++) {
            start[v] = sum;
            sum += counts[pass][0][v] + counts[pass][1][v];
        }
        // Two at a time: a pair in one bucket takes both places in one step,
        // so a long run of one byte value waits on its counter half as often.
        for (int i = 0; i < pairs; i += 2) {
            unsigned long long e0 = src[i], e1 = src[i + 1];
            unsigned b0 = (unsigned)(e0 >> shift) & 255, b1 = (unsigned)(e1 >> shift) & 255;
            if (b0 == b1) {
                unsigned at = start[b0];
                dst[at] = e0;
                dst[at + 1] = e1;
                start[b0] = at + 2;
            } else {
                dst[start[b0]++] = e0;
                dst[start[b1]++] = e1;
            }
        }
        if (pairs < count) dst[start[(src[pairs] >> shift) & 255]++] = src[pairs];
        std::swap(src, dst);
    }
    for (int i = 0; i < count; i++) order[i] = (int)(unsigned)src[i];
}

}  // namespace

unsigned billboard_depth_key(const float back[3], const float p[3], float extra)
{
    return key_of_depth((double)back[0] * p[0] + (double)back[1] * p[1] + (double)back[2] * p[2] + extra);
}

int billboard_sort_visible(const float camera[3], const float back[3], int* order)
{
    Billboard* items = billboard_items();
    int n = billboard_count();
    unsigned camera_key = billboard_depth_key(back, camera, 0.0f);
    const double bx = back[0], by = back[1], bz = back[2];
    unsigned long long* entries = sort_room(0, n);
    unsigned lowest = ~0u, highest = 0;
    int kept = 0;
    for (int i = 0; i < n; i++) {
        Billboard& b = items[i];
        if (!b.texture || !b.color[3]) continue;
        float extra = i < ROOST_BILLBOARDS ? b.aspect * b.height : 0.0f;
        double depth = bx * b.x + by * b.y + bz * b.z + extra;
        // Not finite: the foot point (or a clod's size) is, and there is
        // nowhere to draw it.
        if (!std::isfinite(depth)) continue;
        unsigned key = key_of_depth(depth);
        b.sort_word = key;
        if (key < camera_key) {
            entries[kept++] = sort_entry(key, i);
            lowest = key < lowest ? key : lowest;
            highest = key > highest ? key : highest;
        }
    }
    radix_sort_entries(order, kept, lowest, highest);
    order[kept] = -1;
    return kept;
}

void billboard_radix_sort(int* order, int count)
{
    if (count <= 1) return;
    const Billboard* items = billboard_items();
    unsigned long long* entries = sort_room(0, count);
    unsigned lowest = ~0u, highest = 0;
    for (int i = 0; i < count; i++) {
        unsigned key = items[order[i]].sort_word;
        entries[i] = sort_entry(key, order[i]);
        lowest = key < lowest ? key : lowest;
        highest = key > highest ? key : highest;
    }
    radix_sort_entries(order, count, lowest, highest);
}

void billboard_texture_lookahead(int* order, int count, int lookahead, const float camera[3], const float right[3])
{
    if (lookahead <= 1 || count < 3) return;
    if (!(right[0] != 0.0f || right[2] != 0.0f)) return;
    // Most positions already sit in a run of their texture; the foot spans
    // are worked out only for the few a match would be moved past.
    const Billboard* items = billboard_items();
    for (int i = 0; i + 2 < count; i++) {
        unsigned texture = items[order[i]].texture;
        if (items[order[i + 1]].texture == texture) continue;
        int last = lookahead - 1 < count - 1 - i ? i + lookahead - 1 : count - 1;
        int j = i + 2;
        while (j <= last && items[order[j]].texture != texture) j++;
        if (j > last) continue;
        FootSpan moving = foot_span(items[order[j]], camera, right);
        bool blocked = false;
        for (int k = i + 1; k < j && !blocked; k++) blocked = spans_overlap(moving, foot_span(items[order[k]], camera, right));
        if (blocked) continue;
        int index = order[j];
        for (int k = j; k > i + 1; k--) order[k] = order[k - 1];
        order[i + 1] = index;
    }
}

void billboards_draw(const float camera[3], const float back[3])
{
    int n = billboard_count();
    if (n == 0) return;
    static std::vector<int> order;
    if (order.size() < (size_t)n + 1) order.resize((size_t)n + 1);
    int count = billboard_sort_visible(camera, back, order.data());

    float right[3] = {back[2], 0.0f, -back[0]};
    float len = std::sqrt(right[0] * right[0] + right[2] * right[2]);
    if (len > 0.0f && std::isfinite(len)) {
        right[0] /= len;
        right[2] /= len;
        billboard_texture_lookahead(order.data(), count, billboard_optimize_lookahead, camera, right);
    } else {
        right[0] = right[2] = 0.0f;
    }

    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);  // the quads carry their own colour
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDepthMask(GL_FALSE);

    const Billboard* items = billboard_items();
    unsigned bound = 0;
    bool open = false;
    for (int i = 0; i < count; i++) {
        const Billboard& b = items[order[i]];
        if (b.texture != bound) {  // every drawn billboard has a texture
            if (open) glEnd();
            glBindTexture(GL_TEXTURE_2D, b.texture);
            bound = b.texture;
            render_stats.texture_changes++;
            glBegin(GL_QUADS);
            open = true;
        }
        float half = b.aspect * b.height * 0.5f;
        float dx = right[0] * half, dz = right[2] * half;
        float top = b.y + b.height;
        glColor4ub(b.color[0], b.color[1], b.color[2], b.color[3]);
        glTexCoord2f(0, 1);
        glVertex3f(b.x - dx, b.y, b.z - dz);
        glTexCoord2f(1, 1);
        glVertex3f(b.x + dx, b.y, b.z + dz);
        glTexCoord2f(1, 0);
        glVertex3f(b.x + dx, top, b.z + dz);
        glTexCoord2f(0, 0);
        glVertex3f(b.x - dx, top, b.z - dz);
    }
    if (open) glEnd();
    render_stats.billboards = count;

    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
}

int start_flagger_picture(float t, float t0, float walk_time)
{
    if (t < t0 + 0.1f) return 0;
    if (t < t0 + 0.4f) return 1;
    if (t < t0 + 1.0f) return 2;
    if (t < t0 + 1.0f + walk_time) return 3;
    return 4;
}

int finish_flagger_picture(int leader_laps)
{
    long long laps = leader_laps;
    if (laps >= race_state.final_lap_target) return 3;
    if (laps == (long long)race_state.final_lap_target - 1) return 2;
    if (laps == race_state.halfway_lap_target) return 1;
    return 0;
}

int finish_flagger_laps(int leader_gates)
{
    long long f = lap_list && first_lap_count > 0 ? first_lap_count : 0;
    long long n = lap_list && normal_lap_count > 0 ? normal_lap_count : 0;
    long long g = leader_gates;
    if (g < f - 1) return 0;
    // A course without a normal lap is one lap long.
    if (n == 0) return 1;
    return (int)((g + 1 - f) / n + 1);
}

void flaggers_animate()
{
    if (!lap_list || (first_lap_count <= 0 && normal_lap_count <= 0)) return;
    animate_start_flagger();
    animate_finish_flagger();
    animate_track_flaggers();
}
