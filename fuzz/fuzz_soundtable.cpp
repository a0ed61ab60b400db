// Feeds arbitrary bytes to the "SOUNDTABLE" reader, then checks the table it
// gives: rows and columns at least 1 and at most 4096 cells, finite keys, and
// every cell with samples (1..2^22 of them), a cycle count of at least 1 and
// remap entries below it.  A scratch data folder holds the sample files "@a.raw"
// and "@b.raw"; names that could reach devices are not fed.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/files/vfile.h"
#include "frontend/sound/engine_sound.h"
#include "fuzz/fuzz_sound_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (sound_fuzz_refused(data, size)) return 0;
    sound_fuzz_folder("fuzz_soundtable", {{"a.raw", std::string("\x00\x40\x00\xc0\xff\x7f\x00\x80\x12", 9)},
                                         {"b.raw", std::string("\x00\x40", 2)}});
    VFile* f = vfile_open_memory(data, (int)size);
    if (!f) return 0;
    SoundTable* t = engine_sound_read_table(f, "fuzz");
    vfile_fclose(f);
    if (!t) return 0;

    if (t->rows < 1 || t->columns < 1 || (long long)t->rows * t->columns > 4096 || !t->cells) abort();
    for (int i = 0; i < t->rows * t->columns; i++) {
        const SoundTableCell* c = &t->cells[i];
        if (!c->samples || c->count < 1 || c->count > (1 << 22) || c->cycles < 1) abort();
        if (!std::isfinite(c->rpm_key) || !std::isfinite(c->load_key)) abort();
        if (c->remap_count < 0 || (c->remap_count > 0 && !c->remap)) abort();
        for (int k = 0; k < c->remap_count; k++)
            if (c->remap[k] < 0 || c->remap[k] >= c->cycles) abort();
        for (int k = 0; k < c->count; k++)
            if (!(c->samples[k] >= -1 && c->samples[k] < 1)) abort();
    }
    engine_sound_table_free(t);
    return 0;
}
