// Race progress: gate crossings and their ticks, laps, the finish, the running
// and final order with the cut-track penalties, and "results.txt".
//
// Everything here reads the lap lists through entry_gate() and friends, which
// give nothing for an entry the course does not have: a lap list value naming
// a gate the track lacks is never followed, and a track whose normal lap is
// empty has its first lap and nothing after it.
#include "racing/race/race_progress.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "base/files/vfile.h"
#include "base/util/console.h"
#include "base/util/util.h"
#include "frontend/game.h"
#include "frontend/net/net.h"
#include "racing/bike/bike.h"
#include "racing/race/race.h"
#include "racing/race/series.h"
#include "racing/robot/autopilot.h"
#include "racing/robot/lines.h"
#include "track/objects/gates.h"
#include "track/objects/track_load.h"
#include "track/objects/track_save.h"

namespace {

// The tick array never grows past this many entries: gate events from the
// network name their entry, and a wild one must not eat the memory.
const int GATE_TICKS_MAX = 1 << 20;

int first_count() { return lap_list && first_lap_count > 0 ? first_lap_count : 0; }
int normal_count() { return lap_list && normal_lap_count > 0 ? normal_lap_count : 0; }
int have_gates() { return timing_gates && timing_gate_count > 0; }

int clamp_int(long long v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v; }

// The lap list value of entry k; -1 when the course has no such entry.
int entry_value(int k)
{
    int p = race_list_position(k);
    return p < 0 ? -1 : lap_list[p];
}

// The timing gate of entry k, null when there is none or it names a gate the
// track does not have.
const TimingGate* entry_gate(int k)
{
    int g = entry_value(k);
    if (g < 0) return nullptr;
    if (g >= LAP_PASS_MARK) g -= LAP_PASS_MARK;
    if (g < 0 || g >= timing_gate_count || !timing_gates) return nullptr;
    return &timing_gates[g];
}

int entry_is_boundary(int k)
{
    int v = entry_value(k);
    return v >= 0 && v < LAP_PASS_MARK;
}

// Segment boundaries among list positions lo..hi-1.
int boundaries_between(int lo, int hi)
{
    int c = 0;
    for (int i = lo; i < hi; i++)
        if (lap_list[i] < LAP_PASS_MARK) c++;
    return c;
}

// Laps completed with this many entries passed.
int laps_for_gates(int gates)
{
    int f = first_count(), n = normal_count();
    if (!have_gates() || gates < f) return 0;
    return n > 0 ? (gates - f) / n + 1 : 1;
}

// The entry ending the final lap; 0 when the final lap target is 0.
int final_lap_end()
{
    int target = race_state.final_lap_target;
    return target == 0 ? 0 : race_lap_end_entry(target);
}

Bike* slot_bike(int slot) { return slot >= 0 && slot < RACE_SLOTS ? rider_slots[slot].bike : nullptr; }

const RaceOrderEntry* order_leader() { return race_state.order_count > 0 ? &race_state.order[0] : nullptr; }

int stored(const Bike* b, int i) { return bike_get_gate_tick(b, i) >= 0; }

// Lap m's length in ticks (m >= 2), 0 when one of its ends has no tick.
int lap_ticks(const Bike* b, int m)
{
    int start = bike_get_gate_tick(b, race_lap_end_entry(m - 1));
    int end = bike_get_gate_tick(b, race_lap_end_entry(m));
    return start < 0 || end < 0 ? 0 : end - start;
}

// Entries a..b all have ticks (a below 0 counts as the race start, tick 0).
int span_complete(const Bike* r, long long a, long long b)
{
    if (a >= 0 && !stored(r, (int)a)) return 0;
    if (b < 0 || b > INT_MAX || !stored(r, (int)b)) return 0;
    for (long long i = a < 0 ? 0 : a + 1; i < b; i++)
        if (!stored(r, (int)i)) return 0;
    return 1;
}

int tick_or_start(const Bike* r, int i) { return i < 0 ? 0 : bike_get_gate_tick(r, i); }

float frame_speed(const Bike* b)
{
    if (!b->bodies[BODY_FRAME]) return 0.0f;
    const dReal* v = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
    float x = (float)v[0], y = (float)v[1], z = (float)v[2];
    return std::sqrt(x * x + y * y + z * z);
}

// The front wheel is within the gate's circle (height aside) and on its far side.
int bike_across(const Bike* b, const TimingGate* g)
{
    if (!b->bodies[BODY_FRONT_WHEEL]) return 0;
    const dReal* p = dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL]);
    float dx = (float)p[0] - g->center[0], dz = (float)p[2] - g->center[2];
    return dx * dx + dz * dz <= g->radius * g->radius && dx * g->direction[0] + dz * g->direction[2] >= 0.0f;
}

void finish_bike(Bike* b)
{
    b->finished = 1;
    if (b->personality == 0) return;
    // A robot rolls out: the rest of its path slows to a quarter at the end.
    int c = b->robot_path.count;
    float at = clampf(autopilot_path_position(b), 0.0f, (float)c);
    int k = (int)at;
    for (int j = k; j < c; j++) {
        PathSample* s = (PathSample*)dyn_at(&b->robot_path, j);
        if (s) s->speed *= (float)(c - j) / (float)(c - k) * 0.75f + 0.25f;
    }
}

// One entry per slot with a bike, sorted.
void build_order(RaceOrderEntry* out, int* count)
{
    int c = 0;
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        const Bike* b = rider_slots[slot].bike;
        if (!b) continue;
        int g = b->gates_passed;
        int t = g > 0 ? bike_get_gate_tick(b, g - 1) : 0;
        out[c++] = RaceOrderEntry{slot, g, t < 0 ? 0 : t};
    }
    heap_sort(out, c, (int)sizeof(RaceOrderEntry), race_order_cmp);
    *count = c;
}

// Online, a rider that does not hold up the end of the race although it has
// not finished: gone quiet for a second, or the local rider only watching.
int rider_excused(int slot)
{
    if (net_socket == -1) return 0;
    float silent = (float)dt * (float)(race_state.tick - net_last_state_tick[slot]);
    if (slot != net_client_slot && silent >= 1.0f) return 1;
    return rider_slots[slot].kind == SLOT_LOCAL && net_race_slot == RACE_SLOTS;
}

// The cut-track penalty of an entry of the final order: whole best laps come
// off its gates while the penalty outlasts one, the rest goes on its time.
void apply_penalty(RaceOrderEntry* e)
{
    const Bike* b = slot_bike(e->slot);
    if (!b) return;
    long long penalty = race_cut_penalty(b);
    int f = first_count(), n = normal_count();
    int best = race_best_lap(b);
    if (best > 0 && n > 0) {
        int len = lap_ticks(b, best);
        // A lap of no length (ticks missing) takes nothing off.
        if (len > 0 && penalty > len) {
            while (penalty > len && e->gates > f) {
                penalty -= len;
                e->gates -= n;
            }
        }
    }
    e->time = clamp_int((long long)e->time + penalty);
}

// Milliseconds as "mmm:ss.fff".
void split_ms(float seconds, int* min, int* sec, int* ms)
{
    float v = clampf(seconds * 1000.0f, 0.0f, 2.0e9f);
    int t = (int)v;
    *min = t / 1000 / 60;
    *sec = t / 1000 % 60;
    *ms = t % 1000;
}

}  // namespace

int race_list_position(int k)
{
    int f = first_count(), n = normal_count();
    if (k < 0) return -1;
    if (k < f) return k;
    if (n == 0) return -1;
    return f + (k - f) % n;
}

int race_is_lap_end(int k)
{
    int f = first_count(), n = normal_count();
    long long m = (long long)k + 1 - f;
    if (m < 0) return 0;
    return n > 0 ? m % n == 0 : m == 0;
}

int race_lap_end_entry(int m)
{
    if (m <= 0) return 0;
    int f = first_count(), n = normal_count();
    // Without a normal lap the first lap's end is the only one.
    if (n == 0) return f - 1;
    return clamp_int(f - 1 + (long long)(m - 1) * n);
}

int race_segment_index(int k)
{
    int f = first_count(), n = normal_count();
    if (k <= 0) return 0;
    if (k < f) return boundaries_between(0, k);
    if (n == 0) return first_lap_segments;
    int m = k - f;
    return clamp_int((long long)(m / n) * normal_lap_segments + first_lap_segments + boundaries_between(f, f + m % n));
}

int race_order_cmp(const void* pa, const void* pb)
{
    const RaceOrderEntry* a = (const RaceOrderEntry*)pa;
    const RaceOrderEntry* b = (const RaceOrderEntry*)pb;
    if (a->gates != b->gates) return a->gates < b->gates ? 1 : -1;
    if (a->time != b->time) return a->time < b->time ? -1 : 1;
    return a->slot < b->slot ? -1 : a->slot > b->slot ? 1 : 0;
}

int bike_get_gates_passed(const Bike* b) { return b ? b->gates_passed : 0; }

int bike_get_gate_tick(const Bike* b, int i)
{
    if (!b || i < 0 || i >= b->gate_ticks.count) return -1;
    const int* t = (const int*)dyn_at(&b->gate_ticks, i);
    return t ? *t : -1;
}

void bike_set_gate_tick(Bike* b, int i, int tick)
{
    if (!b || i < 0 || i >= GATE_TICKS_MAX) return;
    const int none = -1;
    while (b->gate_ticks.count <= i)
        if (!dyn_append(&b->gate_ticks, &none)) return;
    *(int*)dyn_at(&b->gate_ticks, i) = tick;
}

void bike_reset_progress(Bike* b, int k)
{
    if (!b) return;
    if (k < 0) k = 0;
    if (k < b->gates_passed) b->finished = 0;
    b->gates_passed = k;
    if (b->gate_ticks.count > k) b->gate_ticks.count = k;
    b->down = 0;
}

int bike_lap_and_gate(const Bike* b) { return b ? laps_for_gates(b->gates_passed) : 0; }

float bike_lap_time(const Bike* b, int lap)
{
    int done = bike_lap_and_gate(b);
    if (lap < 0) lap = done;
    if (lap < 1 || lap > done) return 0.0f;
    int start = lap == 1 ? race_state.gate_drop_tick : bike_get_gate_tick(b, race_lap_end_entry(lap - 1));
    int end = bike_get_gate_tick(b, race_lap_end_entry(lap));
    if ((lap > 1 && start < 0) || end < 0) return 0.0f;
    return (float)(end - start) * (float)dt;
}

int bike_lap_entry(const Bike* b)
{
    if (!b) return 0;
    int f = first_count(), n = normal_count();
    if (b->gates_passed < f) return b->gates_passed;
    return n > 0 ? (b->gates_passed - f) % n : 0;
}

int bike_check_finished(Bike* b)
{
    if (!b) return 0;
    if (b->finished) return 1;
    if (!have_gates()) return 0;
    const RaceOrderEntry* leader = order_leader();
    if (!leader) return 0;
    int end = final_lap_end();
    if (leader->gates <= end) return 0;
    int leader_tick = bike_get_gate_tick(slot_bike(leader->slot), end);
    if (leader_tick < 0) return 0;
    // A bike still on its first lap has passed no lap end yet.
    int f = first_count(), n = normal_count();
    if (b->gates_passed < f) return 0;
    int last_end = n > 0 ? f - 1 + (b->gates_passed - f) / n * n : f - 1;
    int own_tick = bike_get_gate_tick(b, last_end);
    if (own_tick < 0 || leader_tick > own_tick) return 0;
    b->finished = 1;
    return 1;
}

int race_avg_section_time(Bike*, int from, int to)
{
    int f = first_count(), n = normal_count();
    int watching = net_socket != -1 && net_race_slot == RACE_SLOTS;
    long long total = 0;
    int riders = 0;
    for (int i = 0; i < race_state.order_count; i++) {
        int slot = race_state.order[i].slot;
        const Bike* r = slot_bike(slot);
        if (!r || (watching && rider_slots[slot].kind == SLOT_LOCAL)) continue;
        if (from < f) {
            if (!span_complete(r, from, to)) continue;
            total += (long long)bike_get_gate_tick(r, to) - tick_or_start(r, from);
            riders++;
        } else if (n > 0) {
            // The same stretch of every lap the rider rode.
            long long sum = 0;
            int laps = 0;
            long long a = race_list_position(from), b = a + ((long long)to - from);
            for (; b < r->gates_passed; a += n, b += n) {
                if (!span_complete(r, a, b)) continue;
                long long d = (long long)bike_get_gate_tick(r, (int)b) - bike_get_gate_tick(r, (int)a);
                if (d < 0) continue;
                sum += d;
                laps++;
            }
            if (laps > 0) {
                total += sum / laps;
                riders++;
            }
        }
    }
    if (riders == 0) return (int)(60.0 / dt);
    return clamp_int(total / riders);
}

int race_cut_penalty(const Bike* b)
{
    if (!b) return 0;
    long long penalty = 0;
    int last_tick = 0, last_entry = -1, skipped = 0;
    const long long second = (long long)(1.0 / dt);
    for (int i = 0; i < b->gates_passed; i++) {
        int t = bike_get_gate_tick(b, i);
        if (t < 0) {
            skipped++;
            continue;
        }
        if (skipped > 0) {
            long long allowed = (long long)race_avg_section_time(nullptr, last_entry, i) + second;
            long long took = (long long)t - last_tick;
            if (took < allowed) penalty += allowed - took;
        }
        last_tick = t;
        last_entry = i;
        skipped = 0;
    }
    return clamp_int(penalty);
}

int race_best_lap(const Bike* b)
{
    int done = bike_lap_and_gate(b);
    if (done < 2) return 0;
    int best = 2;
    float best_time = bike_lap_time(b, 2);
    for (int m = 3; m <= done; m++) {
        float t = bike_lap_time(b, m);
        if (best_time == 0.0f || (t != 0.0f && t < best_time)) {
            best = m;
            best_time = t;
        }
    }
    return best;
}

void race_progress_step(Bike* b)
{
    if (!b || !have_gates() || b->finished) return;

    if (b->personality == 0 && race_state.tick % 32 == 0) lines_sample_path(b);

    // Down: standing about after the start, or thrown by the contact code.
    if (b->down == 0) {
        float now = (float)race_state.tick * (float)dt;
        float drop = (float)race_state.gate_drop_tick * (float)dt;
        if (now > drop + 2.0f && frame_speed(b) < 5.0f) b->down = 1;
    }
    if (b->down == 1) {
        b->down = 2;
        if (b->personality != 0) lines_charge_failure(b);
    }

    // Look at the entries around the progress: behind it only to take back a
    // skipped one, ahead of it freely, but never past a lap end not passed.
    const int p = b->gates_passed;
    static const int look[] = {-3, -2, 0, 1, 2};
    int gap = 0, e = -1;
    for (int offset : look) {
        int k = p + offset;
        if (k < 0) continue;
        int has_tick = stored(b, k);
        if (!has_tick) gap = 1;
        const TimingGate* g = entry_gate(k);
        int across = g && bike_across(b, g);
        if (across && (k >= p || gap)) {
            e = k;
            break;
        }
        if (!has_tick && race_is_lap_end(k)) return;
    }
    if (e < 0) return;

    if (b->down != 0) lines_mark_disturbed(b);
    b->gates_passed = e;
    bike_set_gate_tick(b, e, race_state.tick);

    if (entry_is_boundary(e)) {
        if (b->personality != 0) {
            lines_robot_credit(b, e);
        } else if (e == p) {
            lines_judge_segment(b, e);
        } else {
            b->path_samples[0].count = 0;
            b->path_samples[1].count = 0;
        }
    }

    b->gates_passed = e + 1;
    if (race_is_lap_end(e) && !b->finished) {
        const RaceOrderEntry* leader = order_leader();
        if ((leader && leader->gates > final_lap_end()) || bike_lap_and_gate(b) >= race_state.final_lap_target)
            finish_bike(b);
    }

    race_update_standings();
    b->down = 0;
}

void race_update_standings()
{
    RaceState& r = race_state;
    if (r.finished) return;

    build_order(r.order, &r.order_count);

    // Lap targets of a timed race.
    if (r.order_count > 0) {
        int leader_laps = laps_for_gates(r.order[0].gates);
        if (r.halfway_lap_target == RACE_LAP_UNSET && r.tick >= r.time_limit / 2) r.halfway_lap_target = leader_laps + 1;
        if (r.tick >= r.time_limit) {
            if (r.final_lap_target == RACE_LAP_UNSET) {
                r.final_lap_target = clamp_int((long long)leader_laps + r.laps + 1);
            } else if (normal_count() > 0 && r.final_lap_target < INT_MAX) {
                // Someone had already ended the lap thought to be running when
                // the time ran out: one more lap.
                long long k = (long long)r.final_lap_target - r.laps;
                int end = k <= 0 ? 0 : race_lap_end_entry(clamp_int(k));
                for (int i = 0; i < r.order_count; i++) {
                    int t = bike_get_gate_tick(slot_bike(r.order[i].slot), end);
                    if (t > 0 && t < r.time_limit) {
                        r.final_lap_target++;
                        break;
                    }
                }
            }
        }
    }

    // A track without gates has no end.
    if (!have_gates()) return;
    for (int i = 0; i < r.order_count; i++) {
        int slot = r.order[i].slot;
        if (bike_check_finished(slot_bike(slot))) continue;
        if (rider_excused(slot)) continue;
        return;
    }

    build_order(r.final_order, &r.final_count);
    for (int i = 0; i < r.final_count; i++) apply_penalty(&r.final_order[i]);
    heap_sort(r.final_order, r.final_count, (int)sizeof(RaceOrderEntry), race_order_cmp);

    if (r.order_count > 0 && r.final_count > 0) {
        Bike* winner = slot_bike(r.final_order[0].slot);
        if (winner && winner->finished) race_write_results();
    }
    r.finished = 1;
    series_record_event();
}

int race_write_results()
{
    StagedFile staged;
    VFile* f = staged_open_home(&staged, "results.txt");
    if (!f) {
        console_printf("Can't open '%s'\n", "results.txt");
        staged_discard(&staged, 1);
        return 0;
    }
    const RaceState& r = race_state;
    int ok = 1;
    ok &= vfile_printf(f, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", (double)((float)r.time_limit * (float)dt), r.laps,
                       track_current_name, (long)time(nullptr)) >= 0;
    ok &= vfile_printf(f, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time", "BLap",
                       "Best Time") >= 0;

    for (int i = 0; i < r.final_count; i++) {
        const RaceOrderEntry& e = r.final_order[i];
        Bike* b = slot_bike(e.slot);
        if (!b || !b->finished) continue;
        char number[sizeof b->number + 1];
        snprintf(number, sizeof number, "%.*s", (int)sizeof b->number, b->number);
        int m, s, ms;
        split_ms((float)(e.time - r.gate_drop_tick) * (float)dt, &m, &s, &ms);
        ok &= vfile_printf(f, "%4s | %12s | %4d | %3d:%02d.%03d | ", number, b->def.name ? b->def.name : "",
                           laps_for_gates(e.gates), m, s, ms) >= 0;
        int best = race_best_lap(b);
        split_ms(bike_lap_time(b, best), &m, &s, &ms);
        ok &= vfile_printf(f, "%4d | %3d:%02d.%03d\r\n", best, m, s, ms) >= 0;
    }

    // Each finisher's gate times, one lap to a line.
    for (int i = 0; i < r.final_count; i++) {
        Bike* b = slot_bike(r.final_order[i].slot);
        if (!b || !b->finished) continue;
        ok &= vfile_printf(f, "\r\n%d\r\n", b->gates_passed) >= 0;
        for (int k = 0; k < b->gates_passed; k++) {
            int t = bike_get_gate_tick(b, k);
            const char* after = race_is_lap_end(k) || k == b->gates_passed - 1 ? "\r\n" : " ";
            if (t >= 0)
                ok &= vfile_printf(f, "%8.3f%s", (double)((float)(t - r.gate_drop_tick) * (float)dt), after) >= 0;
            else
                ok &= vfile_printf(f, "%8d%s", -1, after) >= 0;
        }
    }
    return staged_finish_one(&staged, f, ok);
}
