// The "timing_gates" reader and writer and the course data they fill.
#include "track/objects/gates.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/files/vfile.h"
#include "base/util/console.h"
#include "base/util/util.h"
#include "frontend/game.h"
#include "platform/kesp_log.h"
#include "racing/robot/lines.h"
#include "track/objects/objects.h"
#include "track/objects/track_save.h"

// Reads a course in one pass over the text: optional start gates, then the checkpoints, then the
// two laps. All but the start gates are gathered in local buffers and copied to the heap once the
// course has proved usable, so the shared globals hold a whole course or none. The lap lists
// decide how many rows the racing-line tables get, which ties the segment counts to those
// allocations. Saving writes the sections in the order the reader expects them.
TimingGate* timing_gates = nullptr;
int timing_gate_count = 0;
int* lap_list = nullptr;
int first_lap_count = 0, normal_lap_count = 0;
int first_lap_segments = 0, normal_lap_segments = 0;
StartGate start_gates[START_GATES_MAX];
int start_gate_count = 0;
AutopilotLine* line_table = nullptr;
int* line_chains = nullptr;
int line_id_counter = 0;

// The segment counts give the size of line_table, so its lines have to be reset before the counts
// are zeroed. Pointers and counts are cleared too, which makes a repeated call harmless. The
// statues of the start gates stay in the statue list.
void gates_free()
{
    if (line_table) {
        int lines = line_table_rows() * LINES_PER_SEGMENT;
        for (int i = 0; i < lines; i++) lines_line_reset(&line_table[i]);
    }
    free(line_table);
    free(line_chains);
    free(lap_list);
    free(timing_gates);
    line_table = nullptr;
    line_chains = nullptr;
    lap_list = nullptr;
    timing_gates = nullptr;
    timing_gate_count = 0;
    first_lap_count = normal_lap_count = 0;
    first_lap_segments = normal_lap_segments = 0;
    line_id_counter = 0;
    start_gate_count = 0;
}

namespace {

// Start gates stand on their statue, 3 feet behind the gate along its heading.
void add_start_gate(float x, float y, float z, float angle)
{
    const float pi = (float)M_PI;
    // Wraps the heading by whole turns: 4 gives f = 1.1366, whose fraction 0.1366 maps to about
    // -2.283, which is 4 - 2 pi. statue_add takes an angle of 3.25 or more as a facing distance,
    // so an unwrapped heading could make the gate's statue turn to the camera.
    if (angle < -pi || angle > pi) {
        float f = (angle + pi) * (float)(1.0 / (2.0 * M_PI));
        angle = (f - std::floor(f)) * (float)(2.0 * M_PI) - pi;
    }
    // There is no room check here: the caller stops at START_GATES_MAX.
    StartGate* g = &start_gates[start_gate_count++];
    g->position[0] = x;
    g->position[1] = y;
    g->position[2] = z;
    g->angle = angle;
    g->statue = statue_add(x - 3.0f * std::sin(angle), y, z - 3.0f * std::cos(angle), angle, "@startgate.km",
                           "@startgate.ppm", "@startgate.shp");
}

// Reads up to LAP_ENTRIES_MAX entries into list; returns how many, and the
// number of them that begin a segment in *segments.
int read_lap(VFile* f, int* list, int* segments)
{
    int n = 0;
    *segments = 0;
    while (n < LAP_ENTRIES_MAX && vfile_scanf(f, "%d", &list[n]) == 1) {
        // Counted on the raw entry. A negative one counts as well, and normalise_entry later makes
        // it gate 0, which still begins a segment.
        if (list[n] < LAP_PASS_MARK) (*segments)++;
        n++;
    }
    return n;
}

// Clamps the gate but keeps the pass mark, so the segment count from read_lap stays right. With 12
// gates, 250 becomes 11 and 100300 becomes 100011. With no gates the clamp yields -1, and the
// caller then drops the course.
int normalise_entry(int e, int gate_count)
{
    if (e < 0) return 0;
    int mark = e >= LAP_PASS_MARK ? LAP_PASS_MARK : 0;
    int g = e % LAP_PASS_MARK;
    if (g > gate_count - 1) g = gate_count - 1;
    return mark + g;
}

}  // namespace

void gates_file_read(VFile* f)
{
    gates_free();
    char word[81];
    if (vfile_scanf(f, " %80s ", word) != 1) return;
    if (strcmp(word, "startinggate:") == 0) {
        float x, y, z, a;
        while (start_gate_count < START_GATES_MAX && vfile_scanf(f, " [ %f %f %f ] %f ", &x, &y, &z, &a) == 4)
            add_start_gate(x, y, z, a);
        if (vfile_scanf(f, " %80s ", word) != 1) return;
    }
    if (strcmp(word, "checkpoints:") != 0) return;

    TimingGate read[GATES_MAX];
    int gate_count = 0;
    for (;;) {
        TimingGate* g = &read[gate_count];
        // The count is tested before the scan, so a full array is not written past its end.
        if (gate_count >= GATES_MAX ||
            vfile_scanf(f, "%f [ %f %f %f ] [ %f %f %f ] ", &g->radius, &g->center[0], &g->center[1], &g->center[2],
                        &g->direction[0], &g->direction[1], &g->direction[2]) != 7)
            break;
        g->mark = 0;
        gate_count++;
    }

    int entries[2 * LAP_ENTRIES_MAX];
    int first = 0, normal = 0, first_segments = 0, normal_segments = 0;
    int have_word = vfile_scanf(f, " %80s ", word) == 1;
    if (have_word && strcmp(word, "firstlap:") == 0) {
        first = read_lap(f, entries, &first_segments);
        have_word = vfile_scanf(f, " %80s ", word) == 1;
    }
    // The normal lap goes straight behind the first one, which gives entries the layout of
    // lap_list. Each lap is capped at LAP_ENTRIES_MAX, so both fit.
    if (have_word && strcmp(word, "normallap:") == 0) normal = read_lap(f, entries + first, &normal_segments);

    for (int i = 0; i < first + normal; i++) entries[i] = normalise_entry(entries[i], gate_count);
    // Each lap needs an entry that begins a segment. No course global has been set yet, so leaving
    // here keeps just the start gates.
    if (gate_count == 0 || first == 0 || normal == 0 || first_segments == 0 || normal_segments == 0) return;

    timing_gates = (TimingGate*)xmalloc(sizeof(TimingGate) * (size_t)gate_count);
    memcpy(timing_gates, read, sizeof(TimingGate) * (size_t)gate_count);
    timing_gate_count = gate_count;
    lap_list = (int*)xmalloc(sizeof(int) * (size_t)(first + normal));
    memcpy(lap_list, entries, sizeof(int) * (size_t)(first + normal));
    first_lap_count = first;
    normal_lap_count = normal;
    first_lap_segments = first_segments;
    normal_lap_segments = normal_segments;
    // Uses the segment counts stored just above. With 3 and 2 segments there are 5 rows, hence 225
    // lines and 15 chain entries.
    int rows = line_table_rows();
    line_table = (AutopilotLine*)xcalloc((size_t)rows * LINES_PER_SEGMENT, sizeof(AutopilotLine));
    for (int i = 0; i < rows * LINES_PER_SEGMENT; i++) lines_line_reset(&line_table[i]);
    line_chains = (int*)xcalloc((size_t)rows * 3, sizeof(int));
    line_id_counter = 0;
}

void gates_file_load(const char* path)
{
    gates_free();
    VFile* f = vfile_fopen(path, "rb");
    if (!f) return;
    gates_file_read(f);
    vfile_fclose(f);
    if (game_options.debug && timing_gate_count > 0)  // a rejected course says nothing
        kesp_log("Found %d timing gates, first lap has %d gates, normal lap has %d\n", timing_gate_count,
                 first_lap_count, normal_lap_count);
}

int gates_file_save()
{
    StagedFile file = {};
    VFile* f = staged_open_one(&file, "timing_gates");
    if (!f) return 0;
    // A failed write does not end the function: ok drops to 0 and staged_finish_one still gets the
    // file to finish.
    int ok = 1;
    if (start_gate_count > 0) {
        ok &= vfile_printf(f, "startinggate:\n") > 0;
        for (int i = 0; i < start_gate_count; i++) {
            const StartGate* g = &start_gates[i];
            ok &= vfile_printf(f, "[%f %f %f]", g->position[0], g->position[1], g->position[2]) > 0;
            ok &= vfile_printf(f, " %f\n", g->angle) > 0;
        }
    }
    if (timing_gate_count > 0) {
        ok &= vfile_printf(f, "checkpoints:\n") > 0;
        for (int i = 0; i < timing_gate_count; i++) {
            const TimingGate* g = &timing_gates[i];
            ok &= vfile_printf(f, "%f ", g->radius) > 0;
            ok &= vfile_printf(f, "[%f %f %f]", g->center[0], g->center[1], g->center[2]) > 0;
            ok &= vfile_printf(f, " ") > 0;
            ok &= vfile_printf(f, "[%f %f %f]", g->direction[0], g->direction[1], g->direction[2]) > 0;
            ok &= vfile_printf(f, "\n") > 0;
        }
    }
    const struct {
        const char* title;
        const int* entries;
        int count;
    } laps[2] = {{"firstlap:\n", lap_list, first_lap_count},
                 {"normallap:\n", lap_list + first_lap_count, normal_lap_count}};
    for (const auto& lap : laps) {
        // Without a course lap_list is null and both counts are 0, so the entries are not touched.
        if (lap.count <= 0) continue;
        ok &= vfile_printf(f, "%s", lap.title) > 0;
        for (int i = 0; i < lap.count; i++) ok &= vfile_printf(f, "%d ", lap.entries[i]) > 0;
        ok &= vfile_printf(f, "\n") > 0;
    }
    return staged_finish_one(&file, f, ok);
}
