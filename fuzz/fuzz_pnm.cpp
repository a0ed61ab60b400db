// Feeds arbitrary bytes to the PPM (through img_read_rgb) and PGM readers.
#include <cstdint>
#include <cstdlib>

#include "base/files/vfile.h"
#include "base/image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) return 0;
    img_side_limit = 1024;
    VFile* f = vfile_open_memory(data, (int)size);
    MipImage* p = nullptr;
    int w, h;
    if (f && img_read_rgb(f, &p, &w, &h)) free(p);
    if (f) vfile_fclose(f);
    // The PGM reader gets its own stream from the first byte, so it sees the same input whether or
    // not the PPM reader accepted it; g starts null and is freed only on success.
    f = vfile_open_memory(data, (int)size);
    unsigned char* g = nullptr;
    if (f && img_read_pgm(f, &g, &w, &h)) free(g);
    if (f) vfile_fclose(f);
    return 0;
}
