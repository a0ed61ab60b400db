// Feeds arbitrary bytes to the "billboards" reader: every record becomes a
// billboard with two sort entries; a colour prefix is taken off the name.
// Textures never open a file: names starting with "@" load, others fail.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/files/vfile.h"
#include "fuzz/fuzz_small_field.h"
#include "track/objects/objects.h"



extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) return 0;
    fuzz_small_field();
    object_loaders.texture = fuzz_fake_texture;
    objects_create_lists();
    VFile* f = vfile_open_memory(data, (int)size);
    if (!f) return 0;
    billboard_file_read(f);
    vfile_fclose(f);
    if (billboard_sort.count != 2 * billboards.count) abort();
    for (int i = 0; i < billboards.count; i++) {
        const Billboard* b = billboard_at(i);
        if (!b->texture_name || b->color[3] != 255) abort();
        if (b->texture != (b->texture_name[0] == '@' ? 7u : 0u)) abort();
        int white = b->color[0] == 255 && b->color[1] == 255 && b->color[2] == 255;
        if (!white && strlen(b->texture_name) > 1015) abort();  // the prefix came off a 1023-byte word
    }
    objects_free_lists();
    return 0;
}
