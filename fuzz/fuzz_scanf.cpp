// Fuzzes the file object's scanf with the patterns the game's readers use; the
// input's first byte picks the pattern.
#include "base/files/vfile.h"

#include <cstdint>
#include <cstdlib>

static const char* const patterns[] = {
    "[ %f %f %f ]",
    "%1023s",
    "%d %f %f %f ",
    " %1[#]%*[^\n]",
    "[ %f %f ] %f %f %f %1023s ",
    "%d %d %d",
    " #%*[^\n]%n",
    "%i %x %o",
    "%hd %hi %hn",
    "%lf %Lf %llf",
    "%4c%3d%2f",
    "%1023[^\n]",
    "%255[a-z0-9_-] = %255[^;];",
    "%*d %*f %*s %*c %*[^]] ]%n",
    "%% %1023s %%",
    "P%1d %d %d %d%1c",
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const char* pattern = patterns[data[0] % (sizeof patterns / sizeof patterns[0])];
    VFile* f = vfile_open_memory(data + 1, (int)(size - 1));
    if (!f) return 0;
    // Every conversion of the patterns fits 1024 bytes and any alignment.
    alignas(16) static char slots[8][1024 + 16];
    if (data[0] & 0x80) vfile_skip_comments(f);
    for (size_t round = 0; round <= size; round++) {
        int r = vfile_scanf(f, pattern, slots[0], slots[1], slots[2], slots[3], slots[4], slots[5], slots[6],
                            slots[7]);
        if (r < -1 || r > 8) abort();
        if (r <= 0 && vfile_getc(f) < 0) break;
    }
    vfile_fclose(f);
    return 0;
}
