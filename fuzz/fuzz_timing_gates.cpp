// Feeds arbitrary bytes to the "timing_gates" reader and checks the course it
// leaves: counts within their limits, lap entries naming real gates, a
// racing-line row per segment.  Start-gate statues load nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/files/vfile.h"
#include "fuzz/fuzz_small_field.h"
#include "racing/robot/lines.h"
#include "track/objects/gates.h"
#include "track/objects/objects.h"

static Model* fake_model(const char*) { return nullptr; }
static CollisionShape* fake_shape(const char*) { return nullptr; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) return 0;
    fuzz_small_field();
    object_loaders = {fuzz_fake_texture, fake_model, fake_shape};
    // The statue list has to exist before the gates are read, because the check below compares its
    // count with the start gates.
    objects_create_lists();
    VFile* f = vfile_open_memory(data, (int)size);
    if (!f) return 0;
    gates_file_read(f);
    vfile_fclose(f);

    if (start_gate_count < 0 || start_gate_count > START_GATES_MAX || statues.count != start_gate_count) abort();
    // Start gates are the only source of statues here, so gate i must point at statue i.
    for (int i = 0; i < start_gate_count; i++)
        if (start_gates[i].statue != i) abort();
    int g = timing_gate_count;
    if (g < 0 || g > GATES_MAX) abort();
    // Without timing gates there is no course at all: null tables and zero lap counts.
    if (g == 0) {
        if (timing_gates || lap_list || line_table || line_chains || first_lap_count || normal_lap_count) abort();
    } else {
        if (first_lap_count < 1 || first_lap_count > LAP_ENTRIES_MAX || normal_lap_count < 1 ||
            normal_lap_count > LAP_ENTRIES_MAX)
            abort();
        // lap_list holds the first lap's entries, then the normal lap's. With first_lap_count 3,
        // entries 0 to 2 count towards segments[0] and later ones towards segments[1].
        int segments[2] = {0, 0};
        for (int i = 0; i < first_lap_count + normal_lap_count; i++) {
            int e = lap_list[i];
            // An entry of LAP_PASS_MARK + 2 names gate 2; its gate is range-checked, but it adds
            // no segment.
            int gate = e >= LAP_PASS_MARK ? e - LAP_PASS_MARK : e;
            if (gate < 0 || gate >= g) abort();
            if (e < LAP_PASS_MARK) segments[i >= first_lap_count]++;
        }
        if (segments[0] != first_lap_segments || segments[1] != normal_lap_segments) abort();
        if (!first_lap_segments || !normal_lap_segments) abort();
        int lines = line_table_rows() * LINES_PER_SEGMENT;
        for (int i = 0; i < lines; i++)
            if (line_table[i].sample_count != 0 || line_table[i].samples) abort();
        // Each row has three chain values, so 5 rows give 15, all zero after a read.
        for (int i = 0; i < 3 * line_table_rows(); i++)
            if (line_chains[i] != 0) abort();
    }
    // The course and statues are globals that outlive this call, so they are released before the
    // next input.
    gates_free();
    objects_free_lists();
    return 0;
}
