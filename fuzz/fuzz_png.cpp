// Feeds arbitrary bytes to the PNG readers (colour with its chain, and 16-bit grey).
#include <cstdint>
#include <cstdlib>

#include "base/files/vfile.h"
#include "base/image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) return 0;
    img_side_limit = 1024;  // keeps each run small; the bound itself is what is tested
    VFile* f = vfile_open_memory(data, (int)size);
    MipImage* p = nullptr;
    int w, h, bpp;
    if (f && img_read_png_file(f, "fuzz.png", &p, &w, &h, &bpp)) free(p);
    if (f) vfile_fclose(f);
    f = vfile_open_memory(data, (int)size);
    unsigned short* g = nullptr;
    if (f && img_read_png_gray16_file(f, &g, &w, &h)) free(g);
    if (f) vfile_fclose(f);
    return 0;
}
