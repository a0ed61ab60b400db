// Racing lines: the table of learned lines per lap segment, how ridden laps
// become lines, how robot runs are credited or charged, the line score and
// eviction, the "ct03" lines files, pruning of crowded first-lap rows and the
// chains of lines over a lap.
//
// Numbers that come from a lines file (runs, fails, sums, ticks) flow into
// sums and products here: everything of that kind is computed in 64 bits and
// clamped back into an int.
#include "racing/robot/lines.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/files/vfile.h"
#include "base/util/util.h"
#include "frontend/game.h"
#include "platform/kesp_log.h"
#include "racing/bike/bike.h"
#include "racing/bike/bike_dynamics.h"
#include "racing/race/race.h"
#include "racing/race/race_progress.h"
#include "racing/robot/autopilot.h"
#include "track/objects/gates.h"
#include "track/objects/track_load.h"
#include "track/objects/track_save.h"

// Keeps recorded paths for each lap segment in rows of the shared line_table and ranks them by
// time and failures. A rider's ticks append samples to one of two buffers chosen by segment
// parity. When an entry is passed, the segment before the one just finished is judged, because its
// score needs the time of both. Robot runs update the same rows through credits and charges, which
// find a line by the id noted for its segment. The chain search then joins lines of adjacent rows
// into whole laps and writes their ids to line_chains. Loading, saving and the chain analysis do
// nothing until the table has rows.
int lines_skill = -1;

namespace {

// The price of a failure in ticks: five seconds.
const int FAIL_TICKS = 640;
// The same price for the float arithmetic of lines_line_cost. Change it together with FAIL_TICKS,
// or eviction and the chain search would weigh a failure differently.
const float FAIL_TICKS_F = 640.0f;
// A row keeps its good lines (runs > fails) while it has fewer than this.
const int GOOD_LINES_KEPT = 23;
// First-lap rows are thinned down to this many lines at race start.
const int PRUNE_LINES = 43;
// Statistics read from a file are kept within these.
const int SUM_MAX = 100000000;
const int COUNT_MAX = 65535;

// Saturates instead of wrapping, so an enormous time stays a bad one and does not turn negative
// and look fast.
int clamp_int(long long v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v; }

int have_table() { return line_table && line_table_rows() > 0; }

// Lap sequence helpers, the same reading of the lap list as the race progress.
int entry_value(int k)
{
    // Entries past the end of the lap list, or without a list, give -1, which entry_is_boundary
    // takes as no boundary.
    int p = race_list_position(k);
    if (p < 0 || !lap_list || p >= first_lap_count + normal_lap_count) return -1;
    return lap_list[p];
}

int entry_is_boundary(int k)
{
    int v = entry_value(k);
    return v >= 0 && v < LAP_PASS_MARK;
}

// A negative tick means that no time is noted for the entry, so tick 0 counts as stored.
int stored(const Bike* b, int i) { return bike_get_gate_tick(b, i) >= 0; }

// Entries lo..hi all have ticks (lo below 0 starts at entry 0).
int all_stored(const Bike* b, int lo, int hi)
{
    // An empty range (hi below lo) passes, which lets the callers ask about a stretch before the
    // first boundary.
    for (int i = lo < 0 ? 0 : lo; i <= hi; i++)
        if (!stored(b, i)) return 0;
    return 1;
}

// The boundary entry before entry k (walking back over the others), -1 when none.
int boundary_before(int k)
{
    for (int i = k - 1; i >= 0; i--)
        if (entry_is_boundary(i)) return i;
    return -1;
}

// Index -1 is what boundary_before returns before the first boundary, so the first segment is
// timed from tick 0.
int tick_or_start(const Bike* b, int i) { return i < 0 ? 0 : bike_get_gate_tick(b, i); }

// The boundaries around the segment ending at e and their ticks.
struct SegmentTimes {
    // The boundary that ends the segment before (b1) and the one that opens it (b0), -1 where the
    // lap list has none.
    int b0, b1;
    // Ticks at b0, b1 and the entry asked about: t1 - t0 times the earlier segment, t2 - t0 both
    // together.
    int t0, t1, t2;
};

// With ticks 1000, 2280 and 3560 at b0, b1 and e, the earlier segment took 1280 ticks and the two
// took 2560. The ticks are not checked here: an entry without one leaves a negative value, so
// callers test all_stored before they use the differences.
SegmentTimes segment_times(const Bike* b, int e)
{
    SegmentTimes t;
    t.b1 = boundary_before(e);
    t.b0 = t.b1 < 0 ? -1 : boundary_before(t.b1);
    t.t0 = tick_or_start(b, t.b0);
    t.t1 = tick_or_start(b, t.b1);
    t.t2 = bike_get_gate_tick(b, e);
    return t;
}

int has_samples(const AutopilotLine* l) { return l->sample_count > 0 && l->samples; }

float dist2(const PathSample& a, const PathSample& b)
{
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

float xz_dist(const float c[3], const PathSample& p)
{
    float dx = p.x - c[0], dz = p.z - c[2];
    return std::sqrt(dx * dx + dz * dz);
}

// A NaN makes the greater-than tests of same_path false, so a broken path would pass for a
// duplicate of another; it has to be stopped before it reaches the table.
int sample_finite(const PathSample& s)
{
    return std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z) && std::isfinite(s.speed) &&
           std::isfinite(s.lean);
}

// Two buffers are enough: while segment s is ridden into one, the other still holds s - 1, which
// is judged when s ends.
DynArray* parity_samples(Bike* b, int s) { return &b->path_samples[s & 1]; }

// The line of a row with that id; null for id 0 or none.
AutopilotLine* find_line(int row, int id)
{
    // Ids are looked up afresh instead of keeping pointers, because a slot can be evicted and
    // refilled between a robot's pick and its credit. A replaced line is then simply not found.
    AutopilotLine* lines = lines_row(row);
    if (!lines || id == 0) return nullptr;
    for (int i = 0; i < LINES_PER_SEGMENT; i++)
        if (lines[i].id == id) return &lines[i];
    return nullptr;
}

// Counts up from the last id and stays at INT_MAX instead of overflowing.
int next_id() { return line_id_counter < INT_MAX ? ++line_id_counter : line_id_counter; }

// Paths match when they have equally many samples and, pair by pair, speeds within 1/16 and
// positions within 1/16 (0.00390625 is its square). Lean is not compared.
int same_path(const AutopilotLine* l, const PathSample* s, int n)
{
    if (l->sample_count != n || !l->samples) return 0;
    for (int i = 0; i < n; i++) {
        if (std::fabs(l->samples[i].speed - s[i].speed) > 0.0625f) return 0;
        if (dist2(l->samples[i], s[i]) > 0.00390625f) return 0;
    }
    return 1;
}

float seconds(long long ticks) { return (float)((double)ticks * dt); }

// Mean of a sum over runs in seconds; 0 without runs.
float mean_seconds(int sum, int runs) { return runs > 0 ? seconds(sum / runs) : 0.0f; }

// Whether steps p0-p1 and q0-q1 cross in the x-z plane: each step's ends lie
// strictly on different sides of the other's line.
int steps_cross(const PathSample& p0, const PathSample& p1, const PathSample& q0, const PathSample& q1)
{
    auto side = [](const PathSample& a, const PathSample& b, const PathSample& c) {
        // The cross product of a-b and a-c in the x-z plane; its sign tells the side of the line
        // a-b on which c lies.
        float v = (b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x);
        return v > 0.0f ? 1 : v < 0.0f ? -1 : 0;
    };
    int a = side(p0, p1, q0), b = side(p0, p1, q1);
    // A zero means an end touching the other line, which does not count as crossing. For
    // (0,0)-(2,2) and (0,2)-(2,0) the values are 4 and -4, so this test passes and the second pair
    // decides.
    if (a == 0 || b == 0 || a == b) return 0;
    int c = side(q0, q1, p0), d = side(q0, q1, p1);
    return c != 0 && d != 0 && c != d;
}

// The x-z box round a line's samples: min x, min z, max x, max z.
void xz_box(const AutopilotLine* l, float box[4])
{
    // Starts from the first sample, so the line must have at least one.
    box[0] = box[2] = l->samples[0].x;
    box[1] = box[3] = l->samples[0].z;
    for (int i = 1; i < l->sample_count; i++) {
        box[0] = std::fmin(box[0], l->samples[i].x);
        box[1] = std::fmin(box[1], l->samples[i].z);
        box[2] = std::fmax(box[2], l->samples[i].x);
        box[3] = std::fmax(box[3], l->samples[i].z);
    }
}

// Tries each step of one line against each step of the other, which is costly for long lines;
// lines_prune compares the boxes first.
int lines_cross(const AutopilotLine* a, const AutopilotLine* b)
{
    for (int i = 0; i + 1 < a->sample_count; i++)
        for (int j = 0; j + 1 < b->sample_count; j++)
            if (steps_cross(a->samples[i], a->samples[i + 1], b->samples[j], b->samples[j + 1])) return 1;
    return 0;
}

// Of two lines crossing as many others, whether the later one is the faster.
int faster_of_tie(const AutopilotLine* later, const AutopilotLine* earlier)
{
    // A line with runs beats one without. Two tested lines compare their mean two-segment ticks,
    // two untested ones the time they were recorded with. Equal times return 0, so the earlier
    // line stays chosen.
    if (later->runs > 0 && earlier->runs <= 0) return 1;
    if (later->runs > 0 && earlier->runs > 0)
        return later->two_segment_ticks_sum / later->runs < earlier->two_segment_ticks_sum / earlier->runs;
    if (later->runs <= 0 && earlier->runs <= 0) return later->two_segment_ticks < earlier->two_segment_ticks;
    return 0;
}

int count_with_samples(const AutopilotLine* lines)
{
    int c = 0;
    for (int i = 0; i < LINES_PER_SEGMENT; i++) c += has_samples(&lines[i]);
    return c;
}

// One record of a lines file.  overlong is set when a sample follows the
// record's last one (the count is wrong, the file is not to be trusted).
int read_record(VFile* f, AutopilotLine* line, int* overlong)
{
    int v[9];
    int got = vfile_scanf(f, " %d %d %d %d %d %d %d %d %d ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                          &v[8]);
    // Nothing read returns -1 and ends the caller's row; a partly read header returns 0, and the
    // caller goes on to the next record.
    if (got != 9) return got <= 0 ? -1 : 0;
    int count = v[0];
    // A count out of range is a damaged record: nothing is allocated for it
    // and its samples are left for the next read to stumble over.
    if (count < 1 || count > LINE_SAMPLES_MAX) return 0;
    // Without a line to fill, the samples are still parsed but not kept, which moves the file past
    // a record the row has no slot for.
    PathSample* samples = line ? (PathSample*)xmalloc((size_t)count * sizeof(PathSample)) : nullptr;
    int ok = 1;
    for (int i = 0; i < count; i++) {
        PathSample s;
        if (vfile_scanf(f, " [ %f %f %f ] %f %f ", &s.x, &s.y, &s.z, &s.speed, &s.lean) != 5) {
            free(samples);
            return 0;
        }
        // A sample that is not a number spoils the record, but the rest of it
        // is still read so that the next record follows.
        if (!sample_finite(s)) ok = 0;
        if (samples) samples[i] = s;
    }
    if (vfile_scanf(f, " [") == 0) {
        *overlong = 1;
        free(samples);
        return 0;
    }
    if (!ok || !line) {
        free(samples);
        return ok;
    }
    // The old samples go only now that the whole record has been read, so a damaged record leaves
    // the slot as it was.
    free(line->samples);
    line->samples = samples;
    line->sample_count = count;
    // Negative statistics become 0 before the divisions and sums below use them.
    for (int& x : v)
        if (x < 0) x = 0;
    line->segment_ticks = v[1];
    line->two_segment_ticks = v[2];
    long long runs = v[3], fails = v[8];
    line->best_segment_ticks = v[4];
    line->best_two_segment_ticks = v[5];
    long long sum = v[6], two_sum = v[7];
    // Halves runs, fails and both sums together, so the means and the failure rate stay roughly
    // the same. 100000 runs with a two-segment sum of 50000000 (mean 500) become 50000 runs with
    // 25000000. With fewer than two runs the sums cannot shrink this way, so the passes are
    // limited and the clamps below do the rest.
    for (int i = 0; i < 16 && (two_sum > SUM_MAX || runs > COUNT_MAX || fails > COUNT_MAX); i++) {
        long long h = runs / 2;
        if (h != 0) {
            sum = sum / runs * h;
            two_sum = two_sum / runs * h;
            runs = h;
        }
        fails /= 2;
    }
    line->segment_ticks_sum = (int)(sum > SUM_MAX ? SUM_MAX : sum);
    line->two_segment_ticks_sum = (int)(two_sum > SUM_MAX ? SUM_MAX : two_sum);
    line->runs = (int)(runs > COUNT_MAX ? COUNT_MAX : runs);
    line->fails = (int)(fails > COUNT_MAX ? COUNT_MAX : fails);
    // The negated unset value marks the line as not picked yet.
    line->last_picked_tick = -LINE_TICKS_UNSET;
    // Ids are not part of the file, so a loaded line gets a new one and an id noted before the
    // load does not find it.
    line->id = next_id();
    return 1;
}

// The cost tables of the chain search for one row: each line's cost and
// which lines of the next row each line can be followed by.
struct RowLinks {
    long long cost[LINES_PER_SEGMENT];
    unsigned char follows[LINES_PER_SEGMENT][LINES_PER_SEGMENT];  // [this row's][next row's]
};

void row_links(RowLinks* out, int row, int next_row, int mode)
{
    const AutopilotLine* lines = lines_row(row);
    const AutopilotLine* next = lines_row(next_row);
    for (int i = 0; i < LINES_PER_SEGMENT; i++) {
        // Costs are filled in for empty slots too; it is the follows table that keeps those out of
        // a chain.
        out->cost[i] = lines ? lines_line_cost(&lines[i], mode) : LINE_CHAIN_UNREACHABLE;
        if (!lines || !has_samples(&lines[i])) {
            memset(out->follows[i], 0, sizeof out->follows[i]);
            continue;
        }
        for (int j = 0; j < LINES_PER_SEGMENT; j++) {
            if (!lines)
                out->follows[i][j] = 0;
            else if (next)
                out->follows[i][j] = (unsigned char)lines_can_follow(&lines[i], &next[j]);
            else
                // No row after it (a course of one lap only): any line with
                // samples ends the chain.
                out->follows[i][j] = (unsigned char)has_samples(&lines[i]);
        }
    }
}

// Writes the chain found by following the predecessors back from line n of
// the row after the last, for the first line f, into chain[first_row ..].
void chain_back(int* chain, int first_segment, int segments, const unsigned char* pred, int f, int n)
{
    // Walks from the last segment to the first, because a predecessor is known only once the line
    // after it is.
    for (int i = segments - 1; i >= 0; i--) {
        // The table is indexed by segment, then first line, then next line, 45 of each, as
        // lines_chain_search fills it.
        int x = pred[(size_t)i * 45 * 45 + (size_t)f * 45 + (size_t)n];
        // No predecessor: no chain leads here, and the rows before this one keep the value they
        // had.
        if (x >= LINES_PER_SEGMENT) return;
        int row = lines_row_of_segment(first_segment + i);
        const AutopilotLine* lines = lines_row(row);
        if (!lines) return;
        // A line with fewer than five runs is noted as 0, no line, but the walk still goes on
        // through it.
        chain[row] = lines[x].runs >= 5 ? lines[x].id : 0;
        n = x;
    }
}

}  // namespace

void lines_line_reset(AutopilotLine* line)
{
    // Frees the samples, so the slot must own them: a block from the heap or null, not memory
    // shared with another line or a bike's buffer.
    free(line->samples);
    line->samples = nullptr;
    line->sample_count = 0;
    line->segment_ticks = LINE_TICKS_UNSET;
    line->two_segment_ticks = LINE_TICKS_UNSET;
    line->runs = 0;
    // The unset value lies above real times, so the first credited run becomes the best one.
    line->best_segment_ticks = LINE_TICKS_UNSET;
    line->best_two_segment_ticks = LINE_TICKS_UNSET;
    line->segment_ticks_sum = 0;
    line->two_segment_ticks_sum = 0;
    line->fails = 0;
    line->last_picked_tick = -LINE_TICKS_UNSET;
    line->id = 0;
}

const char* lines_file_name(int skill)
{
    // Other skills give null, which lines_save and lines_load take as nothing to do.
    static const char* const names[] = {"lines_novice", "lines_amateur", "lines_expert"};
    return skill >= 0 && skill < 3 ? names[skill] : nullptr;
}

// First-lap segments have rows of their own, later laps share the normal-lap rows. With 10
// first-lap and 8 normal segments, segment 27 gives 10 + 17 % 8 = row 11. On a course without
// normal laps, segments past the first lap give -1.
int lines_row_of_segment(int s)
{
    if (!have_table() || s < 0) return -1;
    if (s < first_lap_segments) return s;
    if (normal_lap_segments <= 0) return -1;
    return first_lap_segments + (s - first_lap_segments) % normal_lap_segments;
}

AutopilotLine* lines_row(int row)
{
    if (!have_table() || row < 0 || row >= line_table_rows()) return nullptr;
    return &line_table[(size_t)row * LINES_PER_SEGMENT];
}

void lines_clear_table()
{
    if (!have_table()) return;
    int rows = line_table_rows();
    for (int i = 0; i < rows * LINES_PER_SEGMENT; i++) lines_line_reset(&line_table[i]);
    if (line_chains)
        for (int i = 0; i < rows * LINE_CHAIN_MODES; i++) line_chains[i] = 0;
}

// A failed write does not end the loop; it clears ok, and that result reaches the caller after
// everything was tried.
int lines_write_file(VFile* f)
{
    int ok = vfile_printf(f, "ct03 %d\n", line_table_rows()) >= 0;
    for (int r = 0; r < line_table_rows(); r++) {
        const AutopilotLine* lines = lines_row(r);
        // The reader loops by this number, so it has to count exactly the lines that pass the same
        // has_samples test below.
        ok &= vfile_printf(f, "%d\n", count_with_samples(lines)) >= 0;
        for (int i = 0; i < LINES_PER_SEGMENT; i++) {
            const AutopilotLine* l = &lines[i];
            if (!has_samples(l)) continue;
            // The order of these nine numbers is the one read_record expects, with fails last. The
            // id and the last pick are not written.
            ok &= vfile_printf(f, "%d %d %d %d %d %d %d %d %d\n", l->sample_count, l->segment_ticks,
                               l->two_segment_ticks, l->runs, l->best_segment_ticks, l->best_two_segment_ticks,
                               l->segment_ticks_sum, l->two_segment_ticks_sum, l->fails) >= 0;
            for (int k = 0; k < l->sample_count; k++) {
                const PathSample& s = l->samples[k];
                ok &= vfile_printf(f, "[%f %f %f] %f %f\n", s.x, s.y, s.z, s.speed, s.lean) >= 0;
            }
        }
    }
    return ok;
}

void lines_save(const char* file_name)
{
    // Writes nothing while line learning is off or no track is named.
    if (!game_options.line_learning || !file_name || !have_table() || !track_current_name[0]) return;
    StagedFile staged;
    VFile* f = staged_open_one(&staged, file_name);
    if (!f) return;
    int ok = lines_write_file(f);
    staged_finish_one(&staged, f, ok);
}

int lines_read_file(VFile* f, const char* name)
{
    if (!have_table()) return 0;
    int rows = line_table_rows();
    int s = -1;
    // The row count has to match the loaded track, since rows are found by position alone. A
    // mismatch leaves the table untouched.
    if (vfile_scanf(f, "ct03 %d ", &s) != 1 || s != rows) {
        if (game_options.debug) kesp_log("lines %s: not for %d segments\n", name, rows);
        return 0;
    }
    const char* refused = nullptr;
    for (int j = 0; j < rows && !refused; j++) {
        int c;
        // A file that ends early is accepted, with the rows read so far kept.
        if (vfile_scanf(f, " %d ", &c) != 1) break;
        if (game_options.debug) kesp_log("%d: %d\n", j, c);
        AutopilotLine* lines = lines_row(j);
        for (int k = 0; k < c; k++) {
            int overlong = 0;
            // Records beyond the slots of a row are read with a null line and dropped, so that the
            // next row's count is found where it should be.
            int got = read_record(f, k < LINES_PER_SEGMENT ? &lines[k] : nullptr, &overlong);
            if (overlong) {
                refused = "a line has more samples than its count";
                break;
            }
            // Nothing of the record read: nor will anything after it.
            if (got < 0) break;
        }
    }
    int extra;
    if (!refused && vfile_scanf(f, " %d", &extra) == 1) refused = "more rows than segments";
    if (refused) {
        kesp_log("lines %s refused: %s\n", name, refused);
        // Rows may already be filled when the file is refused, so the whole table is emptied
        // rather than left half loaded.
        lines_clear_table();
        return 0;
    }
    return 1;
}

// Nothing is cleared beforehand: slots that the file does not fill keep the lines they held.
void lines_load(const char* file_name)
{
    if (!file_name || !have_table() || !track_current_name[0]) return;
    char path[600];
    snprintf(path, sizeof path, "@%s/%s", track_current_name, file_name);
    VFile* f = vfile_fopen(path, "rb");
    if (!f) return;
    lines_read_file(f, path);
    vfile_fclose(f);
}

// Returns 1 for a complete record with finite samples. Otherwise the line keeps its former
// contents.
int lines_read_line(VFile* f, AutopilotLine* line)
{
    int overlong = 0;
    return read_record(f, line, &overlong) > 0;
}

// A lower score is better. A tested line scores its mean two-segment ticks plus the failure price
// times its failure rate: 3 runs summing to 7680 with 1 fail give 640 / 4 + 2560 = 2720. An
// untested line recorded at 2560 gets a quarter on top, 3200, and once it has failed 3840.
int lines_score(const AutopilotLine* l)
{
    long long two = l->two_segment_ticks;
    long long v;
    if (l->runs >= 1) {
        long long runs = l->runs, fails = l->fails < 0 ? 0 : l->fails;
        v = fails * FAIL_TICKS / (runs + fails) + l->two_segment_ticks_sum / runs;
    } else if (l->fails >= 1) {
        v = two * 5 / 4 + FAIL_TICKS;
    } else {
        v = two * 5 / 4;
    }
    return clamp_int(v);
}

// Picks the line with the highest score, the slowest or least reliable. Scores are prepared in a
// first pass because the protection in the second needs the number of good lines in the whole row.
// A row without lines gives slot 0.
int lines_pick_evict(int row)
{
    const AutopilotLine* lines = lines_row(row);
    if (!lines) return 0;
    long long score[LINES_PER_SEGMENT];
    int good = 0;
    for (int i = 0; i < LINES_PER_SEGMENT; i++) {
        const AutopilotLine* l = &lines[i];
        score[i] = lines_score(l);
        if (!has_samples(l)) continue;
        if (l->runs > l->fails) good++;
        // Near means that the first samples are less than 2 apart (4 squared). One such neighbour
        // is enough, so the search stops there.
        int near = 0;
        for (int j = 0; j < LINES_PER_SEGMENT && !near; j++)
            if (j != i && has_samples(&lines[j]) && dist2(l->samples[0], lines[j].samples[0]) < 4.0f) near = 1;
        // A line with no other starting near it is worth more to the row.
        if (!near) score[i] = score[i] * 3 / 4;
    }
    int best = -1, fallback = -1;
    for (int i = 0; i < LINES_PER_SEGMENT; i++) {
        const AutopilotLine* l = &lines[i];
        if (!has_samples(l)) continue;
        if (fallback < 0 || score[i] > score[fallback]) fallback = i;
        // While the row has fewer than 23 good lines they are passed over here; from 23 on, they
        // compete by score like the rest.
        if (good < GOOD_LINES_KEPT && l->runs > l->fails) continue;
        if (best < 0 || score[i] > score[best]) best = i;
    }
    // A row that is not full may hold only protected lines.
    if (best < 0) best = fallback;
    return best < 0 ? 0 : best;
}

void lines_prune()
{
    for (int r = 0; r < first_lap_segments && r < line_table_rows(); r++) {
        AutopilotLine* lines = lines_row(r);
        if (!lines) return;
        int count = count_with_samples(lines);
        // Crossings are counted again in each round, because removing a line lowers the counts of
        // those it crossed.
        while (count > PRUNE_LINES) {
            // Crossing is symmetric: each pair is tested once, and lines whose
            // boxes do not meet are not walked step by step.
            int crossings_of[LINES_PER_SEGMENT] = {};
            float box[LINES_PER_SEGMENT][4];
            for (int a = 0; a < LINES_PER_SEGMENT; a++)
                if (has_samples(&lines[a])) xz_box(&lines[a], box[a]);
            for (int a = 0; a < LINES_PER_SEGMENT; a++) {
                if (!has_samples(&lines[a])) continue;
                for (int b = a + 1; b < LINES_PER_SEGMENT; b++) {
                    if (!has_samples(&lines[b])) continue;
                    if (box[a][0] > box[b][2] || box[b][0] > box[a][2] || box[a][1] > box[b][3] ||
                        box[b][1] > box[a][3])
                        continue;
                    if (lines_cross(&lines[a], &lines[b])) {
                        crossings_of[a]++;
                        crossings_of[b]++;
                    }
                }
            }
            int chosen = -1, chosen_crossings = 0;
            for (int a = 0; a < LINES_PER_SEGMENT; a++) {
                if (!has_samples(&lines[a])) continue;
                int crossings = crossings_of[a];
                if (crossings == 0) continue;
                if (chosen < 0 || crossings > chosen_crossings ||
                    (crossings == chosen_crossings && faster_of_tie(&lines[a], &lines[chosen]))) {
                    chosen = a;
                    chosen_crossings = crossings;
                }
            }
            if (chosen >= 0) lines_line_reset(&lines[chosen]);
            // Runs after the reset above, so the eviction pick no longer sees that line and takes
            // a different one.
            lines_line_reset(&lines[lines_pick_evict(r)]);
            count -= 2;
        }
    }
}

// The price of a line in the chain search, lower being better. Unlike lines_score it uses the time
// of the one segment, since the chain adds up the segments itself.
int lines_line_cost(const AutopilotLine* l, int mode)
{
    long long runs = l->runs < 0 ? 0 : l->runs, fails = l->fails < 0 ? 0 : l->fails;
    if (mode == LINE_MODE_EXPLORE) {
        // Mostly failing after more than five tries: 1 run with 5 fails is priced out, as 4 is
        // below 5.
        if (runs + fails > 5 && 4 * runs < fails) return 100000;
        long long tries = runs + 4 * fails;
        if (tries == 0) return 0;
        int bits = 0;
        for (unsigned long long x = (unsigned long long)(tries + 4); x; x >>= 1) bits++;
        return bits * 1000;
    }
    // Mode 2 accepts a line after one run, the other modes need five. This also keeps the division
    // by runs below from meeting a zero.
    if (runs < (mode == 2 ? 1 : 5)) return LINE_TICKS_UNSET;
    float factor = mode == 1 ? 1.1428572f : mode == 2 ? 4.0f : 1.0f;
    // The mode scales how much failures hurt, up to the full price. With 8 runs, 2 fails and a
    // mean of 1280, the rate of 0.2 costs 128 ticks (1408 in all), in mode 1 146 ticks (1426) and
    // in mode 2 512 ticks (1792).
    float rate = clampf((float)fails / (float)(runs + fails) * factor, 0.0f, 1.0f);
    long long mean = (l->segment_ticks_sum < 0 ? 0 : l->segment_ticks_sum) / runs;
    return clamp_int(mean + (long long)(rate * FAIL_TICKS_F));
}

// The centre of the circle through three samples seen from above, worked out relative to a to keep
// the numbers small. For (0,0), (1,1) and (2,0) in x and z, det is -2 and the centre comes out at
// (1,0). The height is simply that of a.
void lines_circle_centre(const PathSample* a, const PathSample* b, const PathSample* c, float centre[3])
{
    float bx = b->x - a->x, bz = b->z - a->z;
    float cx = c->x - a->x, cz = c->z - a->z;
    float det = bx * cz - bz * cx;
    centre[1] = a->y;
    if (std::fabs(det) <= 1e-6f) {
        // Nearly straight: a centre far off to the side of the first step.
        float len = std::sqrt(bx * bx + bz * bz);
        // Used when a and b coincide and the step gives no direction to be perpendicular to.
        float nx = 1.0f, nz = 0.0f;
        if (len > 0.0f) {
            nx = -bz / len;
            nz = bx / len;
        }
        centre[0] = a->x + bx * 0.5f + nx * 1e6f;
        centre[2] = a->z + bz * 0.5f + nz * 1e6f;
        return;
    }
    float b2 = bx * bx + bz * bz, c2 = cx * cx + cz * cz;
    float ux = (cz * b2 - bz * c2) / (2.0f * det);
    float uz = (bx * c2 - cx * b2) / (2.0f * det);
    centre[0] = a->x + ux;
    centre[2] = a->z + uz;
}

// Extends the last turn of line i as a circle and asks whether line j starts on it and keeps to
// it, at a speed that i does not exceed by much. The relation has a direction: i before j.
int lines_can_follow(const AutopilotLine* i, const AutopilotLine* j)
{
    // Three samples are needed for the circle at the end of i, two to see where j is heading.
    if (!i->samples || !j->samples || i->sample_count < 3 || j->sample_count < 2) return 0;
    int n = i->sample_count;
    const PathSample& last = i->samples[n - 1];
    // Magnitudes, because samples in the air have negative speeds. A line ending at 60 needs a
    // next one starting at 45 or more.
    if (std::fabs(last.speed) > std::fabs(j->samples[0].speed) + 15.0f) return 0;
    float c[3];
    lines_circle_centre(&i->samples[n - 3], &i->samples[n - 2], &last, c);
    float rho = xz_dist(c, last);
    float d0 = xz_dist(c, j->samples[0]);
    float d1 = xz_dist(c, j->samples[1]);
    // A tight turn with a radius below 2.5 would make the lower bound negative, so it stops at 0.
    float lo = rho - 2.5f > 0.0f ? rho - 2.5f : 0.0f;
    // With a radius of 40 the first sample of j may lie 37.5 to 42.5 from the centre, and the
    // second may change that distance by at most 2. On a straight the centre is so far off that
    // this tests the sideways offset.
    return d0 >= lo && d0 <= rho + 2.5f && std::fabs(d1 - d0) <= 2.0f;
}

// Finds, for each pair (f, n), the cheapest chain that starts with line f of the first row and
// ends so that line n of the row after the last can follow. It works row by row, keeping f fixed
// while the end moves on. The cost of n itself is not included. With pred given, the chosen line
// of each segment is noted for chain_back.
void lines_chain_search(int first_segment, int segments, int mode, long long cost[45][45], unsigned char* pred)
{
    // Static, so the table stays off the stack; the search must not run twice at the same time.
    static long long next_cost[45][45];
    for (int f = 0; f < 45; f++)
        for (int n = 0; n < 45; n++) cost[f][n] = LINE_CHAIN_UNREACHABLE;
    if (pred) memset(pred, LINE_CHAIN_NONE, (size_t)(segments > 0 ? segments : 0) * 45 * 45);
    if (segments < 1 || first_segment < 0 || lines_row_of_segment(first_segment) < 0) return;
    RowLinks links;
    for (int i = 0; i < segments; i++) {
        int row = lines_row_of_segment(first_segment + i);
        int next = lines_row_of_segment(first_segment + i + 1);
        if (row < 0) return;
        row_links(&links, row, next, mode);
        unsigned char* p = pred ? pred + (size_t)i * 45 * 45 : nullptr;
        if (i == 0) {
            for (int f = 0; f < 45; f++)
                for (int n = 0; n < 45; n++)
                    if (links.follows[f][n]) {
                        // In the first row the chain is the line f itself, so f is also its own
                        // predecessor entry.
                        cost[f][n] = links.cost[f];
                        if (p) p[f * 45 + n] = (unsigned char)f;
                    }
            continue;
        }
        // The lines of this row each line of the next can follow.
        unsigned char before[45][45];
        // Listing the possible predecessors once per row saves testing all 45 again for each first
        // line.
        int befores[45];
        for (int n = 0; n < 45; n++) {
            befores[n] = 0;
            for (int x = 0; x < 45; x++)
                if (links.follows[x][n]) before[n][befores[n]++] = (unsigned char)x;
        }
        for (int f = 0; f < 45; f++) {
            for (int n = 0; n < 45; n++) {
                if (befores[n] == 0) {
                    next_cost[f][n] = LINE_CHAIN_UNREACHABLE;
                    if (p) p[f * 45 + n] = LINE_CHAIN_NONE;
                    continue;
                }
                long long best = LINE_CHAIN_UNREACHABLE;
                int best_x = LINE_CHAIN_NONE;
                for (int q = 0; q < befores[n]; q++) {
                    int x = before[n][q];
                    // cost[f][x] already covers the rows before this one and requires that x can
                    // follow them, so only x's own price is added: 1280 so far and 1300 for x make
                    // 2580.
                    long long v = cost[f][x] + links.cost[x];
                    if (best_x == LINE_CHAIN_NONE || v < best) {
                        best = v;
                        best_x = x;
                    }
                }
                next_cost[f][n] = best;
                if (p) p[f * 45 + n] = (unsigned char)best_x;
            }
        }
        // The new costs are built apart and copied over afterwards, because every n of a row still
        // reads the old ones.
        memcpy(cost, next_cost, sizeof next_cost);
    }
}

// Solves the normal lap first and then looks for a first lap that leads into it. The rows of the
// chains are zeroed at the start of each mode, so a row that no chain reaches holds 0.
void lines_analyze()
{
    if (!have_table() || !line_chains) return;
    int rows = line_table_rows();
    int fs = first_lap_segments, ns = normal_lap_segments;
    static long long cost[45][45];
    // One predecessor table serves both searches, so it is sized for the longer lap, and each
    // chain must be written out before the next search overwrites it.
    int most = fs > ns ? fs : ns;
    unsigned char* pred = (unsigned char*)xmalloc((size_t)most * 45 * 45);
    for (int m = 0; m < LINE_CHAIN_MODES; m++) {
        int* chain = line_chains + (size_t)m * rows;
        for (int r = 0; r < rows; r++) chain[r] = 0;
        int f = 0;
        long long normal = LINE_CHAIN_UNREACHABLE, first = LINE_CHAIN_UNREACHABLE;
        if (ns > 0) {
            lines_chain_search(fs, ns, m, cost, pred);
            // The row after the last normal segment wraps round to the first, so cost[i][i] is a
            // lap whose last line leads back into its own first line and can be repeated.
            for (int i = 1; i < 45; i++)
                if (cost[i][i] < cost[f][f]) f = i;
            normal = cost[f][f];
            chain_back(chain, fs, ns, pred, f, f);
        }
        if (fs > 0) {
            // The row after the first lap is the first normal one, so column f holds the first
            // laps that end in the chosen normal lap. Without normal laps f stays 0, which serves
            // as well, because then the columns are alike.
            lines_chain_search(0, fs, m, cost, pred);
            int w = 0;
            for (int i = 1; i < 45; i++)
                if (cost[i][f] < cost[w][f]) w = i;
            first = cost[w][f];
            chain_back(chain, 0, fs, pred, w, f);
        }
        if (game_options.debug) {
            kesp_log("First lap: %f\n", seconds(first));
            kesp_log("Normal lap: %f\n", seconds(normal));
        }
    }
    free(pred);
}

// Records bikes with personality 0 only; robots follow lines and leave no candidates here.
void lines_sample_path(Bike* b)
{
    if (!b || b->personality != 0 || b->finished || !b->bodies[BODY_FRAME]) return;
    dBodyID frame = b->bodies[BODY_FRAME];
    const dReal* p = dBodyGetPosition(frame);
    const dReal* v = dBodyGetLinearVel(frame);
    float vx = (float)v[0], vy = (float)v[1], vz = (float)v[2];
    PathSample s;
    s.x = (float)p[0];
    s.y = (float)p[1];
    s.z = (float)p[2];
    s.speed = std::sqrt(vx * vx + vy * vy + vz * vz);
    // With neither wheel touching the ground the speed is stored negative. Readers that want the
    // plain speed take the magnitude.
    if (!(b->front_contact.depth > 0.0f) && !(b->rear_contact.depth > 0.0f)) s.speed = -s.speed;
    s.lean = bike_lean_angle(frame);
    int parity = race_segment_index(b->gates_passed) & 1;
    DynArray* a = &b->path_samples[parity];
    // Sets the buffer up on first use, when its item size is not yet that of a sample.
    if (a->size != (int)sizeof(PathSample)) dyn_init(a, (int)sizeof(PathSample));
    // A path that is no number, or longer than a lines file may hold, is
    // never learned.
    if (!sample_finite(s) || a->count >= LINE_SAMPLES_MAX || !dyn_append(a, &s)) b->disturbed_bits |= 1 << parity;
}

void lines_mark_disturbed(Bike* b)
{
    if (!b) return;
    // Affects just the segment being ridden; the one before it, waiting in the other buffer, can
    // still be learned.
    b->disturbed_bits |= 1 << (race_segment_index(b->gates_passed) & 1);
}

// Called with the entry just passed, it judges the path of segment s - 1, whose two-segment time
// is complete only now. The new line takes a free slot, or that of the worst line if it is not
// slower. Whatever the verdict, a buffer is then emptied for the segment to come.
void lines_judge_segment(Bike* b, int e)
{
    if (!b) return;
    int s = race_segment_index(e);
    if (s > 0 && have_table()) {
        SegmentTimes t = segment_times(b, e);
        int r = lines_row_of_segment(s - 1);
        AutopilotLine* lines = lines_row(r);
        DynArray* cand = parity_samples(b, s - 1);
        const PathSample* samples = (const PathSample*)cand->items;
        int n = cand->count;
        if (!lines || !all_stored(b, t.b0, e) || t.t1 < t.t0 || t.t2 < t.t1) {
            // A skipped entry (or ticks out of order): the times say nothing.
        } else if (n <= 0 || !samples || (b->disturbed_bits & (1 << ((s - 1) & 1)))) {
            if (game_options.debug) kesp_log("auto pilot: %d canceled\n", r);
        } else {
            // A path already in the row is refused, so that repeats do not push out different
            // lines.
            int dup = 0;
            for (int i = 0; i < LINES_PER_SEGMENT && !dup; i++)
                dup = has_samples(&lines[i]) && same_path(&lines[i], samples, n);
            if (dup) {
                if (game_options.debug) kesp_log("auto pilot: %d rejected (duplicate)\n", r);
            } else {
                int slot = -1;
                for (int i = 0; i < LINES_PER_SEGMENT && slot < 0; i++)
                    if (lines[i].sample_count == 0) slot = i;
                if (slot < 0) slot = lines_pick_evict(r);
                AutopilotLine* l = &lines[slot];
                long long seg = (long long)t.t1 - t.t0, two = (long long)t.t2 - t.t0;
                // The limit for an empty slot admits two-segment times up to 1000000 ticks.
                long long v = l->sample_count == 0 ? 1250000 : lines_score(l);
                // The new line is compared at its untested score, a quarter above its time: 2560
                // ticks count as 3200. An equal score still replaces the old line.
                if (v < two * 5 / 4) {
                    if (game_options.debug) kesp_log("auto pilot: %d rejected (too slow)\n", r);
                } else {
                    if (game_options.debug)
                        kesp_log("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n",
                                 r,
                                 seconds(l->segment_ticks), seconds(l->two_segment_ticks), l->runs, l->fails,
                                 mean_seconds(l->segment_ticks_sum, l->runs),
                                 mean_seconds(l->two_segment_ticks_sum, l->runs), seconds(seg), seconds(two));
                    // The copy gives the table its own block, as the bike's buffer is reused for a
                    // later segment.
                    PathSample* copy = (PathSample*)xmalloc((size_t)n * sizeof(PathSample));
                    memcpy(copy, samples, (size_t)n * sizeof(PathSample));
                    lines_line_reset(l);
                    l->samples = copy;
                    l->sample_count = n;
                    l->segment_ticks = clamp_int(seg);
                    l->two_segment_ticks = clamp_int(two);
                    l->id = next_id();
                }
            }
        }
    }
    // When e + 1 opens the next segment, this is the buffer just judged, as s + 1 and s - 1 share
    // a parity. Its disturbed bit is cleared with it, or the next path would be canceled too.
    int parity = race_segment_index(e + 1) & 1;
    b->path_samples[parity].count = 0;
    b->disturbed_bits &= ~(1 << parity);
}

// Credits segment s - 1 when the robot is still on its path at entry e with the times in order; a
// robot off its path is charged for segment s instead.
void lines_robot_credit(Bike* b, int e)
{
    if (!b) return;
    int s = race_segment_index(e);
    if (s > 0 && have_table()) {
        SegmentTimes t = segment_times(b, e);
        int on_line = 0;
        int c = b->robot_path.count;
        const PathSample* path = (const PathSample*)b->robot_path.items;
        if (c > 0 && path && b->bodies[BODY_FRAME]) {
            // Clamped so that a robot before the start or beyond the end of its path is measured
            // against the nearest step.
            float at = clampf(autopilot_path_position(b), 0.0f, (float)(c - 1));
            int k = (int)at;
            const PathSample& p0 = path[k > 0 ? k - 1 : 0];
            const PathSample& p1 = path[k];
            const dReal* pos = dBodyGetPosition(b->bodies[BODY_FRAME]);
            const dReal* vel = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
            float px = (float)pos[0] - p0.x, py = (float)pos[1] - p0.y, pz = (float)pos[2] - p0.z;
            float dx = p1.x - p0.x, dy = p1.y - p0.y, dz = p1.z - p0.z;
            float len2 = dx * dx + dy * dy + dz * dz;
            float d2 = px * px + py * py + pz * pz;
            // Two equal points (the path's first, or a robot that stood
            // still): the distance from the point.
            if (len2 > 1e-12f) {
                // Projects the robot onto the step and keeps the remainder, its distance from the
                // line through both points. u is not limited, so being ahead or behind along the
                // step does not count.
                float u = (px * dx + py * dy + pz * dz) / len2;
                float qx = px - u * dx, qy = py - u * dy, qz = pz - u * dz;
                d2 = qx * qx + qy * qy + qz * qz;
            }
            float vx = (float)vel[0], vy = (float)vel[1], vz = (float)vel[2];
            float speed = std::sqrt(vx * vx + vy * vy + vz * vz);
            float allowed = std::fmax(std::fabs(p0.speed), std::fabs(p1.speed));
            // On the line means within 4 of it (16 squared) and not much faster than the path: at
            // 60, speeds up to 64 pass, since 64 * 0.9375 is 60.
            on_line = d2 <= 16.0f && speed * 0.9375f <= allowed;
        }
        // A gap among these entries leads to a charge. One at b0 or after b1 fails only the wider
        // test below, which leaves the line neither credited nor charged.
        int before_ok = all_stored(b, t.b0 + 1, t.b1);
        if (on_line && before_ok) {
            if (all_stored(b, t.b0, e) && t.t0 <= t.t1 && t.t1 <= t.t2) {
                // The ring keeps the ids of four segments, so the one from the segment before is
                // still there unless a failure cleared it.
                AutopilotLine* l = find_line(lines_row_of_segment(s - 1), b->recent_line_ids[(s - 1) % 4]);
                if (l) {
                    long long seg = (long long)t.t1 - t.t0, two = (long long)t.t2 - t.t0;
                    l->runs = l->runs < INT_MAX ? l->runs + 1 : INT_MAX;
                    if (seg < l->best_segment_ticks) l->best_segment_ticks = clamp_int(seg);
                    if (two < l->best_two_segment_ticks) l->best_two_segment_ticks = clamp_int(two);
                    l->segment_ticks_sum = clamp_int((long long)l->segment_ticks_sum + seg);
                    l->two_segment_ticks_sum = clamp_int((long long)l->two_segment_ticks_sum + two);
                }
            }
        } else {
            lines_robot_failure(b, s);
        }
    }
    b->path_samples[0].count = 0;
    b->path_samples[1].count = 0;
}

// Charges the line noted for segment s, if it is still in its row. With its id gone, a second
// failure in the same segment costs the line nothing more unless an id is noted again.
void lines_robot_failure(Bike* b, int s)
{
    if (!b || s < 0) return;
    int id = b->recent_line_ids[s % 4];
    b->recent_line_ids[s % 4] = 0;
    AutopilotLine* l = find_line(lines_row_of_segment(s), id);
    if (l && l->fails < INT_MAX) l->fails++;
    // The other noted lines are forgotten too, so none of them is credited later with a time that
    // includes this failure.
    for (int& i : b->recent_line_ids) i = 0;
}

void lines_charge_failure(Bike* b)
{
    if (!b) return;
    int g = b->gates_passed;
    int s = race_segment_index(g);
    // Gone down within a second of entering this segment: the line that led
    // in is charged as well.  Its id is taken before the failure below
    // forgets every noted id.
    int before = -1, before_id = 0;
    int t = bike_get_gate_tick(b, g - 1);
    if (g >= 1 && t >= 0 && ((double)race_state.tick - t) * dt < 1.0) {
        before = race_segment_index(g - 1);
        // Entry g - 1 can lie inside the same segment when it is no boundary; charging it again
        // would count one fall twice.
        if (before == s || before < 0)
            before = -1;
        else
            before_id = b->recent_line_ids[before % 4];
    }
    lines_robot_failure(b, s);
    if (before >= 0) {
        // Charged by hand from the saved id, because lines_robot_failure would find the ring
        // already empty.
        AutopilotLine* l = find_line(lines_row_of_segment(before), before_id);
        if (l && l->fails < INT_MAX) l->fails++;
    }
}
