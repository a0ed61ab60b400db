// Feeds arbitrary bytes, as the text after "ANIM1", to the ".seq" parser.
// "PNG" frames never open a file: the name "a" gives a 1x1 RGBA frame, "b" a
// 1x1 RGB one, anything else fails.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/files/vfile.h"
#include "base/image/texture.h"
#include "base/util/util.h"

static int fake_png(const char* name, MipImage** pixels, int* w, int* h, int* bpp)
{
    if (strcmp(name, "a") != 0 && strcmp(name, "b") != 0) return 0;
    *bpp = name[0] == 'a' ? 4 : 3;
    *w = *h = 1;
    *pixels = (MipImage*)xcalloc(1, 4);
    return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) return 0;
    img_side_limit = 256;
    tex_seq_png_reader = fake_png;
    VFile* f = vfile_open_memory(data, (int)size);
    if (!f) return 0;
    TextureAnim* a = tex_seq_read(f);
    vfile_fclose(f);
    if (a) {
        // Walk every step as an update would.
        for (int i = 0; i < a->step_count; i++) {
            TextureFrame* fr = &a->frames[a->steps[i]];
            if (!fr->pixels || fr->width != a->frames[0].width) abort();
        }
        tex_anim_free(a);
    }
    return 0;
}
