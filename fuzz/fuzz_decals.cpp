// Feeds arbitrary bytes to the "decals" reader.  Textures never open a file:
// names starting with "@" load, others fail.
#include <cstdint>
#include <cstdlib>

#include "base/files/vfile.h"
#include "track/terrain/decals.h"
#include "track/terrain/ground_tiles.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_files.h"

static unsigned fake_texture(const char* name) { return name[0] == '@' ? 7u : 0u; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) return 0;
    ground_texture_loader = fake_texture;
    static Terrain t;
    VFile* f = vfile_open_memory(data, (int)size);
    if (!f) return 0;
    terrain_read_decals(&t, f);
    vfile_fclose(f);
    for (int i = 0; i < t.decals.count; i++)
        if (((const Decal*)dyn_at(&t.decals, i))->texture != 7u) abort();
    terrain_free(&t);
    return 0;
}
