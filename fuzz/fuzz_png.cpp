// Feeds arbitrary bytes to the PNG readers (colour with its chain, and 16-bit grey).
// Chunk checksums are recomputed first, so that mutations reach the decoder
// instead of stopping at libpng's CRC check.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/files/vfile.h"
#include "base/image/image.h"

static uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

static void fix_crcs(std::vector<uint8_t>& b)
{
    size_t at = 8;
    while (at + 12 <= b.size()) {
        uint32_t len = be32(&b[at]);
        if (len > b.size() - at - 12) break;
        uint32_t crc = (uint32_t)crc32(0, &b[at + 4], (uInt)len + 4);
        uint8_t* out = &b[at + 8 + len];
        out[0] = (uint8_t)(crc >> 24);
        out[1] = (uint8_t)(crc >> 16);
        out[2] = (uint8_t)(crc >> 8);
        out[3] = (uint8_t)crc;
        at += 12 + (size_t)len;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) return 0;
    img_side_limit = 1024;  // keeps each run small; the bound itself is what is tested
    std::vector<uint8_t> bytes(data, data + size);
    fix_crcs(bytes);
    VFile* f = vfile_open_memory(bytes.data(), (int)size);
    MipImage* p = nullptr;
    int w, h, bpp;
    if (f && img_read_png_file(f, "fuzz.png", &p, &w, &h, &bpp)) free(p);
    if (f) vfile_fclose(f);
    f = vfile_open_memory(bytes.data(), (int)size);
    unsigned short* g = nullptr;
    if (f && img_read_png_gray16_file(f, &g, &w, &h)) free(g);
    if (f) vfile_fclose(f);
    return 0;
}
