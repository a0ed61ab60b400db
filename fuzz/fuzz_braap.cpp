// Feeds arbitrary bytes to the ".braap" reader, then checks the configuration
// it leaves: bias and scale counts 1..100 with finite entries, a finite lowest
// engine speed, finite pipe gains and a usable table.  A scratch data folder holds
// one sound table ("@t.st") and one sample file ("@s.raw") that "soundtable"
// lines may name; names that could reach devices are not fed.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/files/vfile.h"
#include "frontend/sound/engine_sound.h"
#include "fuzz/fuzz_sound_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (sound_fuzz_refused(data, size)) return 0;
    sound_fuzz_folder("fuzz_braap", {{"s.raw", std::string("\x00\x40\x00\xc0\xff\x7f\x00\x80", 8)},
                                    {"t.st", "SOUNDTABLE 2 1 1000 9000 0 -1 2 @s.raw 1 5 -1 3 @s.raw\n"}});
    VFile* f = vfile_open_memory(data, (int)size);
    if (!f) return 0;
    EngineConfig c = *engine_sound_builtin("250f");
    engine_sound_read_braap(&c, f);
    vfile_fclose(f);

    if (c.bias_count < 1 || c.bias_count > ENGINE_FIGURES_MAX) abort();
    if (c.scale_count < 1 || c.scale_count > ENGINE_FIGURES_MAX) abort();
    for (int i = 0; i < c.bias_count; i++)
        if (!std::isfinite(c.bias[i])) abort();
    for (int i = 0; i < c.scale_count; i++)
        if (!std::isfinite(c.scale[i])) abort();
    if (!std::isfinite(c.min_rpm)) abort();
    for (float g : c.pipe_gain)
        if (!std::isfinite(g)) abort();
    const SoundTable* t = c.table;
    if (!t || t->rows < 1 || t->columns < 1 || !t->cells) abort();
    for (int i = 0; i < t->rows * t->columns; i++)
        if (!t->cells[i].samples || t->cells[i].count < 1 || t->cells[i].cycles < 1) abort();
    return 0;
}
