// The default track's racing lines and its demo, made the way the game makes
// them: by racing.  The generator loads "rabbithill" from the output folder
// it has just written and runs the game's own headless races (no window: the
// track loads and the race ticks without a GL context, with textures and
// models left out), in a home folder of its own that is removed afterwards.
//
// Per skill (novice, amateur, expert):
//  - Two learning races, one per row of the grid.  Every spot of the row
//    gets a robot, which then loses its personality, so that the auto pilot
//    leaves it alone and the race progress records and judges its segments
//    as it would a player's.  We ride these learners ourselves with the
//    scripted rider below: all of them ride the start segment, so that it
//    gets a line from each of the forty grid spots, and three of each race
//    ride on for two laps, which gives every other segment six lines.
//  - Eight robot races of one robot over three laps on what was learned: the
//    real auto pilot drives the lines, and its runs credit them (or charge
//    a failure), so that lines with 5 runs and the chains through them form.
//    A segment's run is credited as the next one ends, and a finished robot
//    credits nothing, so the normal lap's last segment needs a lap after it.
//    A robot alone rides its lines undisturbed (no bike to avoid, which would
//    forfeit the credit), and each one finds the runs of those before it (the
//    line costs and chains are made at every race start), so the runs gather
//    on the lines that work rather than spreading thin.
// Each race start saves the table to "<home>/rabbithill/lines_<skill>"; the
// files are copied into the output folder at the end.  Last, one race of four
// robots over one lap, recorded by the game's recorder, becomes
// "demos/rabbithill.skdemo".  Everything is seeded, and no clock is read by
// the races, so the same source gives the same bytes.
//
// The scripted rider.  It follows the generator's centreline (lap distance s
// from the start/finish line) with arcade physics and automatic shifting:
//  - where it is: the lap distance of the nearest centreline point, searched
//    a little behind and ahead of the last one, so it never jumps a lap; on
//    the grid, before the start/finish line, the straight it stands on;
//  - where it goes: the centreline point 6 ft + 0.6 s of travel ahead, moved
//    sideways by the rider's lane: from its grid spot (kept exactly to the
//    start/finish line, so the start segment's line leads off that spot) it
//    eases over the next 190 ft into a lane of its own, -6 to +6 ft off the
//    centre, weaving slowly (amplitude, wavelength and phase differ per
//    rider), always 3 ft inside the track's edge;
//  - how it steers: arcade steering leans the bike to a target lean, and the
//    lean is the one that carries the bike on the arc to the target point at
//    its speed (pure pursuit), within 0.8 rad; below 8 ft/s it steers at the
//    target directly;
//  - how fast: a speed per section of the lap times the skill's pace (0.7,
//    0.85, 1.0) times a spread of a few per cent per rider: corners by their
//    radius (a sideways pull of 0.75 g, banked berms 1.3 times that), the
//    whoops 30 ft/s, and each jump, with its run-up, at the speed that lands
//    it on its far ramp whatever the pace (table-tops 30 ft/s and 2 more per
//    foot above 5 ft, the double 40); braking at 18 ft/s^2 is taken into the
//    speeds before each section; full throttle below the target, easing off
//    within 2 ft/s of it, brakes above it;
//  - at the start: brakes on until the drop, then away in waves a fraction of
//    a second apart (all within 1.5 s, before standing still would count as
//    down), so that the grid does not meet in one heap where the start
//    straight narrows;
//  - when stuck (nearly stopped for 2 s, on a jump's face or against the
//    bales): it backs up for 2 s, nose toward the course, then goes again.
//    A segment in which it went down is not learned anyway.
#include <ode/ode.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <ftw.h>
#include <string>
#include <vector>

#include "base/files/fs.h"
#include "base/util/rng.h"
#include "base/util/util.h"
#include "frontend/game.h"
#include "frontend/ui/settings_items.h"
#include "racing/bike/bike.h"
#include "racing/bike/bike_controls.h"
#include "racing/bike/bike_setters.h"
#include "racing/demo/demo.h"
#include "racing/race/race.h"
#include "racing/race/race_progress.h"
#include "racing/robot/lines.h"
#include "tools/datagen/datagen.h"
#include "tools/datagen/rabbithill_ground.h"
#include "track/objects/gates.h"
#include "track/objects/objects.h"
#include "track/objects/track_load.h"

namespace rh = rabbithill;

namespace {

// ---------------------------------------------------------------- the course

// No pace takes a jump or its run-up slower than this (or than the jump's
// own speed, where that is lower): the double is not cleared below it.
const float JUMP_SPEED_MIN = 40.0f;

const float SPEED_STEP = 2.0f;  // ft between entries of the speed table
std::vector<float> section_speed;  // pace 1.0, per SPEED_STEP of lap distance
std::vector<float> section_floor;  // what no pace goes below (the jumps)
float lap_len = 0;
// The centreline every foot (x, z, dx, dz), looked up rather than walked
// along the lap's pieces for every rider every tick.
const float CENTRE_STEP = 1.0f;
std::vector<float> centre_table;

float lap_wrap(float s)
{
    float m = std::fmod(s, lap_len);
    return m < 0 ? m + lap_len : m;
}

// The centreline at lap distance s; before the first crossing of the
// start/finish line (s < 0) the start straight, run back toward the gates.
void centre_at(float s, float* x, float* z, float* dx, float* dz)
{
    if (s < 0) {
        *x = rh::FINISH_X + s;
        *z = rh::START_Z;
        *dx = 1;
        *dz = 0;
        return;
    }
    float u = lap_wrap(s) / CENTRE_STEP;
    int n = (int)centre_table.size() / 4;
    int i = (int)u;
    if (i < 0 || i >= n) i = 0;
    int j = (i + 1) % n;
    float f = clampf(u - (float)i, 0, 1);
    const float* a = &centre_table[(size_t)(4 * i)];
    const float* b = &centre_table[(size_t)(4 * j)];
    *x = a[0] + (b[0] - a[0]) * f;
    *z = a[1] + (b[1] - a[1]) * f;
    *dx = a[2] + (b[2] - a[2]) * f;
    *dz = a[3] + (b[3] - a[3]) * f;
}

float half_width(float s) { return s < 0 ? rh::PAD_HALF_WIDTH : rh::half_width_at(lap_wrap(s)); }

// The centreline table and the speed of each section at pace 1 (see the top
// of the file).
void build_course()
{
    lap_len = rh::lap_length();
    int points = (int)std::ceil(lap_len / CENTRE_STEP);
    centre_table.assign((size_t)(4 * points), 0.0f);
    for (int i = 0; i < points; i++) {
        float* c = &centre_table[(size_t)(4 * i)];
        rh::lap_at((float)i * CENTRE_STEP, &c[0], &c[1], &c[2], &c[3]);
    }
    int n = (int)std::ceil(lap_len / SPEED_STEP);
    section_speed.assign((size_t)n, 62.0f);
    section_floor.assign((size_t)n, 0.0f);
    const float g = 32;
    std::vector<float> bank((size_t)n, 1.0f);
    for (int f = 0; f < rh::FEATURE_COUNT; f++) {
        float s0, s1;
        rh::feature_span(f, &s0, &s1);
        const rh::Feature& ft = rh::FEATURES[f];
        for (int i = 0; i < n; i++) {
            float s = i * SPEED_STEP;
            if (ft.kind == rh::BERM) {
                if (s >= s0 && s <= s1) bank[(size_t)i] = 1.3f;
                continue;
            }
            // The jump's own speed from a little before the face to the end
            // of the landing; from 60 ft before it no pace goes slower.
            if (s < s0 - 60 || s > s1) continue;
            if (s >= s0 - 10) {
                float v = ft.kind == rh::WHOOPS ? 30.0f : ft.kind == rh::DOUBLE ? 40.0f : 30.0f + 2 * (ft.height - 5);
                section_speed[(size_t)i] = std::fmin(section_speed[(size_t)i], v);
            }
            if (ft.kind != rh::WHOOPS) section_floor[(size_t)i] = JUMP_SPEED_MIN;
        }
    }
    // Corners by the centreline's curvature.
    for (int i = 0; i < n; i++) {
        float s = i * SPEED_STEP;
        float x0, z0, dx0, dz0, x1, z1, dx1, dz1;
        rh::lap_at(lap_wrap(s - 2), &x0, &z0, &dx0, &dz0);
        rh::lap_at(lap_wrap(s + 2), &x1, &z1, &dx1, &dz1);
        float k = std::sqrt((dx1 - dx0) * (dx1 - dx0) + (dz1 - dz0) * (dz1 - dz0)) / 4;
        if (k > 1e-4f) {
            float v = std::sqrt(0.75f * g * bank[(size_t)i] / k);
            section_speed[(size_t)i] = std::fmin(section_speed[(size_t)i], v);
        }
    }
    // Braking into each section: twice round, since the lap closes.
    const float brake = 18;
    for (int pass = 0; pass < 2; pass++)
        for (int i = n - 1; i >= 0; i--) {
            float next = section_speed[(size_t)((i + 1) % n)];
            float v = std::sqrt(next * next + 2 * brake * SPEED_STEP);
            section_speed[(size_t)i] = std::fmin(section_speed[(size_t)i], v);
        }
}

// The target speed at lap distance s and a pace.
float speed_at(float s, float pace)
{
    if (s < 0) return section_speed[0] * pace;
    int i = (int)(lap_wrap(s) / SPEED_STEP);
    if (i < 0 || i >= (int)section_speed.size()) i = 0;
    return std::fmax(section_speed[(size_t)i] * pace, std::fmin(section_floor[(size_t)i], section_speed[(size_t)i]));
}

// ---------------------------------------------------------------- the rider

struct Rider {
    int active;
    float s;         // lap distance reached
    float grid_off;  // the grid spot's side offset from the centreline
    float lane_base, lane_amp, lane_wave, lane_phase;
    float pace;
    int launch_ticks;  // after the drop
    int still;
    int progress_tick;  // when s last grew by a foot
    float progress_s;
};
Rider riders[RACE_SLOTS];

// A small generator of our own for the riders' differences, apart from the
// game's, which the races draw from.
unsigned lane_state = 1;
float lane_rand()
{
    lane_state = lane_state * 1664525u + 1013904223u;
    return (float)(lane_state >> 8) * (1.0f / 16777216.0f);
}

// A learner of the slot: its lane a few feet off the centre, and its launch
// after the drop (in waves, so that the grid does not meet in one heap where
// the start straight narrows).
void rider_begin(int slot, float pace, float lane, float launch_delay)
{
    Rider& r = riders[slot];
    Bike* b = rider_slots[slot].bike;
    r = Rider{};
    if (!b) return;
    r.active = 1;
    const dReal* p = dBodyGetPosition(b->bodies[BODY_FRAME]);
    r.s = (float)p[0] - rh::FINISH_X;
    r.grid_off = (float)p[2] - rh::START_Z;
    r.lane_base = lane;
    r.lane_amp = lane_rand() * 1.5f;
    r.lane_wave = 150 + lane_rand() * 250;
    r.lane_phase = lane_rand() * 6.2831853f;
    r.pace = pace * (0.95f + 0.07f * lane_rand());
    r.launch_ticks = (int)((launch_delay + lane_rand() * 0.15f) / (float)dt);
    r.progress_tick = race_state.gate_drop_tick + r.launch_ticks;
    r.progress_s = r.s;
    bike_set_arcade_physics(b, 1);
    bike_set_auto_shift(b, 1);
}

float lane_offset(const Rider& r, float s)
{
    float lane = r.lane_base + r.lane_amp * std::sin(6.2831853f * s / r.lane_wave + r.lane_phase);
    float u = clampf(s / 190, 0, 1);
    float w = u * u * (3 - 2 * u);
    float off = r.grid_off + (lane - r.grid_off) * w;
    float hw = half_width(s) - 3;
    return clampf(off, -hw, hw);
}

// The point at lap distance s in the rider's lane.
void lane_point(const Rider& r, float s, float* x, float* z)
{
    float cx, cz, dx, dz;
    centre_at(s, &cx, &cz, &dx, &dz);
    float o = lane_offset(r, s);
    // The lap's left of travel is (dz, -dx) with z to the south; the offset
    // is measured toward +z on the start straight (east), i.e. (-dz, dx).
    *x = cx - dz * o;
    *z = cz + dx * o;
}

void rider_track(Rider& r, float x, float z, int gates_passed)
{
    if (gates_passed == 0 && r.s < 0) {
        r.s = std::fmin(x - rh::FINISH_X, -0.01f);
        return;
    }
    float best = r.s, best_d = 1e30f;
    for (float t = r.s - 6; t <= r.s + 30; t += 1) {
        if (t < 0 && r.s >= 0) continue;
        float cx, cz, dx, dz;
        centre_at(t, &cx, &cz, &dx, &dz);
        float d = (cx - x) * (cx - x) + (cz - z) * (cz - z);
        if (d < best_d) {
            best_d = d;
            best = t;
        }
    }
    if (best > r.s) r.s = best;
    if (r.s < 0 && gates_passed > 0) r.s = 0;
}

void rider_drive(int slot)
{
    Rider& r = riders[slot];
    Bike* b = rider_slots[slot].bike;
    if (!r.active || !b) return;
    const dReal* p = dBodyGetPosition(b->bodies[BODY_FRAME]);
    const dReal* rot = dBodyGetRotation(b->bodies[BODY_FRAME]);
    const dReal* vel = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
    float x = (float)p[0], z = (float)p[2];
    if (!std::isfinite(x) || !std::isfinite(z)) return;
    rider_track(r, x, z, bike_get_gates_passed(b));
    if (r.s > r.progress_s + 1) {
        r.progress_s = r.s;
        r.progress_tick = race_state.tick;
    }
    float speed = std::sqrt((float)(vel[0] * vel[0] + vel[2] * vel[2]));
    if (!std::isfinite(speed)) speed = 0;

    int go_tick = race_state.gate_drop_tick + r.launch_ticks;
    if (race_state.tick < go_tick) {
        bike_set_throttle(b, race_state.tick + 64 > go_tick ? 0.3 : 0);
        bike_set_clutch(b, 0);
        bike_set_front_brake(b, 1);
        bike_set_rear_brake(b, 1);
        bike_set_steer(b, 0);
        bike_set_back_up(b, 0);
        return;
    }

    float look = 6 + 0.6f * speed;
    float tx, tz;
    lane_point(r, r.s + look, &tx, &tz);
    // Forward is the frame's -z axis.
    float fx = (float)-rot[2], fz = (float)-rot[10];
    float fl = std::sqrt(fx * fx + fz * fz);
    if (fl < 1e-3f) fl = 1e-3f;
    fx /= fl;
    fz /= fl;
    float ax = tx - x, az = tz - z;
    float dist = std::sqrt(ax * ax + az * az);
    if (dist < 1) dist = 1;
    // + : the target lies to the left.
    float turn = std::atan2(fz * ax - fx * az, fx * ax + fz * az);
    float curvature = 2 * std::sin(turn) / dist;
    float lean = std::atan(speed * speed * curvature / 32);
    float steer = speed < 8 ? -1.5f * turn : -lean / (3.14159265f / 4);
    float lock = speed < 8 ? 0.5f : 0.8f / (3.14159265f / 4);
    steer = clampf(steer, -lock, lock);

    float target = speed_at(r.s + 0.3f * speed, r.pace);

    int& still = r.still;
    still = still > 256 || speed < 3 ? still + 1 : 0;
    bool back = still > 256 && still < 512;
    if (still >= 512) still = 0;
    bike_set_back_up(b, back ? 1 : 0);
    bike_set_steer(b, back ? clampf(2.5f * turn, -1, 1) : steer);
    float throttle = speed < target - 2 ? 1.0f : speed < target ? (target - speed) / 2 : 0.0f;
    bike_set_throttle(b, back ? 0 : throttle);
    bike_set_clutch(b, back ? 0 : 1);
    float brake = !back && speed > target + 2 ? clampf((speed - target - 2) * 0.2f, 0, 0.8f) : 0;
    bike_set_front_brake(b, brake);
    bike_set_rear_brake(b, brake);
}

// ---------------------------------------------------------------- the races

unsigned no_texture(const char*) { return 0; }
Model* no_model(const char*) { return nullptr; }

TrackEntry the_track{"rabbithill", "Rabbit Hill"};
const char* the_track_name = "Rabbit Hill";

std::string home_root;

int remove_tree(const std::string& path)
{
    return nftw(path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
                FTW_DEPTH | FTW_PHYS);
}

void destroy_riders()
{
    for (RiderSlot& s : rider_slots) {
        if (s.bike) bike_destroy(s.bike);
        s = RiderSlot{nullptr, SLOT_REMOTE};
    }
}

void remove_rider(int slot)
{
    if (rider_slots[slot].bike) bike_destroy(rider_slots[slot].bike);
    rider_slots[slot] = RiderSlot{nullptr, SLOT_REMOTE};
    riders[slot] = Rider{};
}

int riders_left()
{
    int n = 0;
    for (RiderSlot& s : rider_slots)
        if (s.bike) n++;
    return n;
}

// What a skill's table holds, for the build log: rows, the fewest and most
// lines of a row (the start segment apart) and the lines with 5 runs or more.
void table_report(int skill)
{
    int rows = first_lap_segments + normal_lap_segments;
    int fewest = LINES_PER_SEGMENT, most = 0, start = 0, proven = 0;
    for (int r = 0; r < rows; r++) {
        AutopilotLine* row = lines_row(r);
        int n = 0;
        for (int k = 0; row && k < LINES_PER_SEGMENT; k++)
            if (row[k].sample_count > 0) {
                n++;
                if (row[k].runs >= 5) proven++;
            }
        if (r == 0) {
            start = n;
            continue;
        }
        if (n < fewest) fewest = n;
        if (n > most) most = n;
    }
    fprintf(stderr, "datagen: %s: %d rows, %d start lines, %d to %d lines a row, %d lines with 5 runs\n",
            lines_file_name(skill), rows, start, fewest, most, proven);
}

double seconds_since(const struct timespec& t0)
{
    struct timespec t1;
    clock_gettime(CLOCK_MONOTONIC, &t1);
    return (double)(t1.tv_sec - t0.tv_sec) + 1e-9 * (double)(t1.tv_nsec - t0.tv_nsec);
}

// The learning races of a skill, one per row of the grid: a learner on every
// spot of the row.  They leave in four waves (gates 0, 4, 8, ... first, then
// 1, 5, 9, ...), a wave's five riders in lanes side by side in the order of
// their gates.  All of them ride the start segment, which is judged when they
// pass the second boundary; the lap learners (one in each of three waves)
// ride on until the last row of the normal lap has been judged (two laps and
// a segment).  Each leaves the race once it is done, or when it has not got
// on for 8 seconds (off the course, or tangled with another bike: what it
// rode since is not learned anyway).
const int WAVES = 4;
const float WAVE_SECONDS = 0.45f;

int learning_race(int skill, float pace, int grid_row)
{
    const int gates = rh::START_GATES;
    RaceRoster roster{};
    for (int g = 0; g < gates; g++) roster.code[grid_row * gates + g] = ROSTER_ROBOT;
    if (!race_start(&roster, 0, 0, 0, 3, skill)) return 0;
    int lap_learner[RACE_SLOTS] = {};
    for (int w = 1; w < WAVES; w++) lap_learner[grid_row * gates + w + WAVES * ((w + 2 * grid_row) % (gates / WAVES))] = 1;
    for (int i = 0; i < RACE_SLOTS; i++) {
        riders[i] = Rider{};
        Bike* b = rider_slots[i].bike;
        if (!b) continue;
        b->personality = 0;
        int g = i % gates, wave = g % WAVES, k = g / WAVES;
        rider_begin(i, pace, -6.0f + 3.0f * (float)k, WAVE_SECONDS * (float)wave);
    }
    // Past the boundary that ends the normal lap's first segment in lap 3.
    int lap_done = first_lap_count + normal_lap_count + 2;
    int drop = race_state.gate_drop_tick;
    // The learners stand still on the grid until the drop: once they have
    // settled they are parked (out of the world step and the collisions, as
    // a replayed rider is), and they wake a second and a half before it.
    int park = (int)(2 / dt), wake = drop - (int)(1.5 / dt);
    while (riders_left() > 0) {
        for (int i = 0; i < RACE_SLOTS; i++) {
            Bike* b = rider_slots[i].bike;
            if (!b || (race_state.tick != park && race_state.tick != wake)) continue;
            rider_slots[i].kind = race_state.tick == park ? SLOT_REMOTE : SLOT_ROBOT;
            if (race_state.tick == park) bike_disable(b);
            else bike_enable(b);
        }
        for (int i = 0; i < RACE_SLOTS; i++) rider_drive(i);
        race_step();
        int t = race_state.tick - drop;
        int removed = 0;
        for (int i = 0; i < RACE_SLOTS; i++) {
            Bike* b = rider_slots[i].bike;
            if (!b) continue;
            int g = bike_get_gates_passed(b);
            int lost = race_state.tick - riders[i].progress_tick > (int)(8 / dt);
            int done = lost || t > (int)(400 / dt) || (lap_learner[i] ? g >= lap_done || b->finished : g >= 3);
            if (done) {
                remove_rider(i);
                removed = 1;
            }
        }
        if (removed) race_update_standings();
    }
    return 1;
}

// The robot races of a skill: robots on the lines learned so far, whose
// runs credit the lines (or charge them a failure) so that chains form.  A
// robot leaves the race once it has finished (its last credit is in), or
// when it has passed no gate for 30 seconds.
const int ROBOT_RACES = 8;
const int ROBOTS = 1;
const int ROBOT_LAPS = 3;

int robot_race(int skill, int robots, int laps)
{
    RaceRoster roster{};
    for (int i = 0; i < RACE_SLOTS; i++) roster.code[i] = i < robots ? ROSTER_ROBOT : 0;
    if (!race_start(&roster, 0, 0, 0, laps, skill)) return 0;
    for (Rider& r : riders) r = Rider{};
    int last_gate_tick[RACE_SLOTS];
    int last_gates[RACE_SLOTS];
    for (int i = 0; i < RACE_SLOTS; i++) {
        last_gate_tick[i] = race_state.gate_drop_tick;
        last_gates[i] = 0;
    }
    while (riders_left() > 0) {
        race_step();
        int removed = 0;
        for (int i = 0; i < RACE_SLOTS; i++) {
            Bike* b = rider_slots[i].bike;
            if (!b) continue;
            int g = bike_get_gates_passed(b);
            if (g != last_gates[i]) {
                last_gates[i] = g;
                last_gate_tick[i] = race_state.tick;
            }
            int stuck = race_state.tick - last_gate_tick[i] > (int)(30 / dt);
            if (b->finished || stuck) {
                remove_rider(i);
                removed = 1;
            }
        }
        if (removed) race_update_standings();
    }
    return 1;
}

// Bytes of a file, empty when it cannot be read.
int read_file(const std::string& path, std::string* out)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return 0;
    out->clear();
    char block[65536];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) out->append(block, n);
    int ok = !ferror(f);
    fclose(f);
    return ok;
}

// The demo of the demo list: four robots over one lap, recorded by the
// game's recorder, ridden until all four have finished.
int demo_race(int skill)
{
    RaceRoster roster{};
    for (int i = 0; i < 4; i++) roster.code[i] = ROSTER_ROBOT;
    if (!race_start(&roster, 0, 1, 0, 1, skill) || !demo_recording()) return 0;
    for (Rider& r : riders) r = Rider{};
    int limit = race_state.tick + (int)(600 / dt);
    while (!race_state.finished && race_state.tick < limit) race_step();
    if (!race_state.finished) {
        fprintf(stderr, "datagen: the demo race did not end\n");
        return 0;
    }
    demo_set_pending_name("rabbithill.skdemo");
    demo_record_close();
    return 1;
}

// Copies a file of the home folder into the output folder; a lines file
// must hold the track's segments (not the empty start put there above).
int copy_out(DataOut* out, const std::string& home, const std::string& name, const char* lines_head)
{
    std::string bytes;
    if (!read_file(home + name, &bytes) || bytes.empty() ||
        (lines_head && bytes.compare(0, strlen(lines_head), lines_head) != 0)) {
        fprintf(stderr, "datagen: no '%s' was written\n", name.c_str());
        return 0;
    }
    return data_write(out, name, bytes.data(), bytes.size());
}

}  // namespace

int gen_lines(DataOut* out)
{
    struct timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/skidmoor-datagen-XXXXXX";
    if (!mkdtemp(&tmpl[0])) {
        perror("mkdtemp");
        return 0;
    }
    home_root = tmpl;
    setenv("XDG_DATA_HOME", home_root.c_str(), 1);
    setenv("HOME", home_root.c_str(), 1);
    setenv("SK_HOME", out->root.c_str(), 1);
    unsetenv("KESP_LOGFILE");
    fs_reset();
    std::string home = home_root + "/Skidmoor/";

    game_options.ground_texture_dim = 32;
    game_options.roost_frequency = 0;
    game_options.line_learning = 1;
    game_options.debug = 0;
    game_options.practice = 0;
    object_loaders.texture = no_texture;
    object_loaders.model = no_model;
    bike_loaders = bike_loaders_none;
    track_list = &the_track;
    track_count = 1;
    setting_track.choices = &the_track_name;
    setting_track.count = 1;
    setting_track.index = 0;
    rng_seed(1);
    sk_srand(1);
    race_state = RaceState{};
    lane_state = 1;
    build_course();

    // The lines of an older data set in the output folder must not be read
    // back as a start: the home folder comes first, and a file of no
    // segments there reads as none.
    for (int skill = 0; skill < 3; skill++) {
        std::string p = home + "rabbithill/" + lines_file_name(skill);
        fs_make_parent_folders(p.c_str());
        FILE* f = fopen(p.c_str(), "wb");
        if (f) {
            fputs("ct03 0\n", f);
            fclose(f);
        }
    }

    dInitODE2(0);
    physics_world = dWorldCreate();
    dWorldSetGravity(physics_world, 0, -32, 0);
    contact_group = dJointGroupCreate(0);
    for (RiderSlot& s : rider_slots) s = RiderSlot{nullptr, SLOT_REMOTE};

    int ok = 1;
    static const float pace[3] = {0.7f, 0.85f, 1.0f};
    for (int skill = 0; skill < 3 && ok; skill++) {
        ok = learning_race(skill, pace[skill], 0) && learning_race(skill, pace[skill], 1);
        for (int k = 0; k < ROBOT_RACES && ok; k++) ok = robot_race(skill, ROBOTS, ROBOT_LAPS);
        // The next race start saves this skill's table; what it holds now
        // is what the file will hold.
        if (ok) table_report(skill);
    }
    // Its start saves the expert lines.
    ok = ok && demo_race(1);
    std::string head = fmt("ct03 %d\n", first_lap_segments + normal_lap_segments);
    for (int skill = 0; skill < 3 && ok; skill++)
        ok = copy_out(out, home, std::string("rabbithill/") + lines_file_name(skill), head.c_str());
    ok = ok && copy_out(out, home, "demos/rabbithill.skdemo", nullptr);

    demo_record_close();
    destroy_riders();
    track_free();
    dJointGroupDestroy(contact_group);
    dWorldDestroy(physics_world);
    contact_group = nullptr;
    physics_world = nullptr;
    dCloseODE();
    remove_tree(home_root);
    fs_reset();

    fprintf(stderr, "datagen: racing lines and demo in %.1f s\n", seconds_since(t0));
    if (!ok) fprintf(stderr, "datagen: the racing lines failed\n");
    return ok;
}
