// Feeds arbitrary bytes to the predictive K6/K7 reader; the first byte picks
// the magic word and the output depth.
#include <cstdint>
#include <cstdlib>

#include "base/files/vfile.h"
#include "base/image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 20)) return 0;
    img_side_limit = 1024;
    const char* magic = (data[0] & 1) ? "K7" : "K6";
    int bpp = (data[0] & 2) ? 4 : 3;
    VFile* f = vfile_open_memory(data + 1, (int)size - 1);
    MipImage* p = nullptr;
    int w, h;
    if (f && img_read_predictive(magic, f, bpp, &p, &w, &h)) free(p);
    if (f) vfile_fclose(f);
    return 0;
}
