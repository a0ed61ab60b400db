// Feeds arbitrary bytes to the "terrain.hf" reader as the file's content:
// the header, then inline samples or the folder's picture (a folder that
// holds none, so the field comes out flat).  Fields are kept small enough
// for the fuzzer's memory.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "base/files/vfile.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (4 << 20)) return 0;
    terrain_k_limit = 8;
    static Terrain t;
    VFile* f = vfile_open_memory(data, (int)size);
    if (!f) return 0;
    if (terrain_read_height_field(&t, f, "/nonexistent-track")) {
        if (t.k < TERRAIN_MIN_K || t.k > 8 || t.n != (2 << t.k) + 1 || !(t.spacing > 0)) abort();
        // Every height lies in the header's range, and the queries stay defined.
        // (Within float rounding, which grows with the size of the values.)
        float lo = std::fmin(t.min_height, t.max_height), hi = std::fmax(t.min_height, t.max_height);
        float slack = 1e-3f * (std::fmax(std::fabs(lo), std::fabs(hi)) + 1);
        for (int i = 0; i < t.n * t.n; i += 97)
            if (!std::isfinite(t.heights[i]) || t.heights[i] < lo - slack || t.heights[i] > hi + slack) abort();
        float n[3];
        terrain_normal_at(&t, -1e30f, NAN, n);
        (void)terrain_height_at(&t, 1e30f, 5.0f);
        (void)terrain_height_smoothed(&t, NAN, 1e30f, 10.0f);
    }
    vfile_fclose(f);
    terrain_free(&t);
    return 0;
}
