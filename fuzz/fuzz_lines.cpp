// Reads arbitrary bytes as a lines file into a line table: the first byte
// gives the table's rows S (its value mod 64; the larger half are first-lap
// rows, as the default track's 17 + 16), the rest is the file.  Then the
// crowded rows are pruned, the chains computed and a chain search run over a
// few segments in every mode, checking that every line stays bounded (sample
// counts, statistics within their clamps), every sample finite, every chain
// names a line of its row with 5 runs or more, and no chain cost is negative.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "base/files/vfile.h"
#include "base/util/util.h"
#include "racing/robot/lines.h"
#include "track/objects/gates.h"

namespace {

void check_line(const AutopilotLine* l)
{
    if (l->sample_count == 0) {
        if (l->samples || l->id != 0) abort();
        return;
    }
    if (l->sample_count < 1 || l->sample_count > LINE_SAMPLES_MAX || !l->samples) abort();
    if (l->id < 1 || l->id > line_id_counter) abort();
    if (l->runs < 0 || l->runs > 65535 || l->fails < 0 || l->fails > 65535) abort();
    if (l->segment_ticks_sum < 0 || l->segment_ticks_sum > 100000000) abort();
    if (l->two_segment_ticks_sum < 0 || l->two_segment_ticks_sum > 100000000) abort();
    if (l->segment_ticks < 0 || l->two_segment_ticks < 0 || l->best_segment_ticks < 0 ||
        l->best_two_segment_ticks < 0)
        abort();
    for (int i = 0; i < l->sample_count; i++) {
        const PathSample& s = l->samples[i];
        if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.z) || !std::isfinite(s.speed) ||
            !std::isfinite(s.lean))
            abort();
    }
    lines_score(l);
    for (int m = 0; m < 4; m++)
        if (lines_line_cost(l, m) < 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 20)) return 0;
    int rows = data[0] % 64;
    first_lap_segments = (rows + 1) / 2;
    normal_lap_segments = rows - first_lap_segments;
    line_table = rows ? (AutopilotLine*)xcalloc((size_t)rows * LINES_PER_SEGMENT, sizeof(AutopilotLine)) : nullptr;
    for (int i = 0; i < rows * LINES_PER_SEGMENT; i++) lines_line_reset(&line_table[i]);
    line_chains = rows ? (int*)xcalloc((size_t)rows * LINE_CHAIN_MODES, sizeof(int)) : nullptr;
    line_id_counter = 0;

    VFile* f = vfile_open_memory(data + 1, (int)(size - 1));
    if (f) {
        lines_read_file(f, "fuzz");
        vfile_fclose(f);
    }
    for (int i = 0; i < rows * LINES_PER_SEGMENT; i++) check_line(&line_table[i]);
    lines_prune();
    lines_analyze();
    for (int i = 0; i < rows * LINES_PER_SEGMENT; i++) check_line(&line_table[i]);
    for (int m = 0; m < LINE_CHAIN_MODES; m++)
        for (int r = 0; r < rows; r++) {
            int id = line_chains[m * rows + r];
            if (id == 0) continue;
            const AutopilotLine* row = lines_row(r);
            int found = 0;
            for (int i = 0; i < LINES_PER_SEGMENT; i++)
                if (row[i].id == id && row[i].runs >= 5) found = 1;
            if (!found) abort();
        }

    // The auto pilot's search ahead: a few segments from one in the first
    // lap and one in the normal lap, wrapping round it.
    static long long cost[45][45];
    static unsigned char pred[4 * 45 * 45];
    for (int m = 0; m < 4 && rows > 0; m++) {
        int from = m % 2 ? rows - 1 : 0;
        lines_chain_search(from, 4, m, cost, pred);
        for (int a = 0; a < 45; a++)
            for (int b = 0; b < 45; b++) {
                if (cost[a][b] < 0) abort();
                for (int s = 0; s < 4; s++)
                    if (pred[s * 45 * 45 + a * 45 + b] > LINE_CHAIN_NONE) abort();
            }
    }

    lines_clear_table();
    free(line_table);
    free(line_chains);
    line_table = nullptr;
    line_chains = nullptr;
    first_lap_segments = normal_lap_segments = 0;
    return 0;
}
