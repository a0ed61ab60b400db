// Feeds arbitrary bytes to the "flaggers" reader: a start flagger, a finish
// flagger only after it, and each track flagger with its own billboard and
// gate indices within the timing gates.  Textures never open a file.
#include <cstdint>
#include <cstdlib>

#include "base/files/vfile.h"
#include "fuzz/fuzz_small_field.h"
#include "track/objects/flaggers.h"
#include "track/objects/gates.h"
#include "track/objects/objects.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) return 0;
    fuzz_small_field();
    object_loaders.texture = fuzz_fake_texture;
    timing_gate_count = size % 5;  // none up to four gates
    objects_create_lists();
    flaggers_reset();
    VFile* f = vfile_open_memory(data, (int)size);
    if (!f) return 0;
    flaggers_file_read(f);
    vfile_fclose(f);
    int expect = (start_flagger.billboard >= 0) + (finish_flagger.billboard >= 0) + flaggers.count;
    if (billboards.count != expect) abort();
    if (finish_flagger.billboard >= 0 && start_flagger.billboard != 0) abort();
    if (flaggers.count && finish_flagger.billboard != 1) abort();
    for (int i = 0; i < flaggers.count; i++) {
        const Flagger* fl = (const Flagger*)dyn_at(&flaggers, i);
        if (fl->billboard != i + 2) abort();
        for (int g : fl->gates)
            if (g < -1 || g >= timing_gate_count) abort();
    }
    flaggers_free();
    objects_free_lists();
    timing_gate_count = 0;
    return 0;
}
