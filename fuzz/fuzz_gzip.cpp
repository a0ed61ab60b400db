// Fuzzes the gzip reader: header parsing and inflating through the small
// window, with bulk and byte reads mixed as the input's first byte says.
#include "base/files/vfile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 20)) return 0;
    int piece = 1 + data[0] * 37;
    VFile* f = vfile_open_memory(data + 1, (int)(size - 1), 1);
    if (!f) return 0;
    static unsigned char buf[1 + 255 * 37];
    long long total = 0;
    // A bomb can expand a megabyte a thousandfold: stop well before the time limit.
    while (total < (64 << 20)) {
        int c = vfile_getc(f);
        if (c < 0) break;
        int n = vfile_read(f, buf, piece);
        if (n < 0 || n > piece) abort();
        total += 1 + n;
    }
    if (vfile_seek(f, 0) != 0) abort();
    vfile_fclose(f);
    return 0;
}
