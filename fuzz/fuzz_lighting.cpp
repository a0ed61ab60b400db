// Feeds arbitrary bytes to the "lighting" reader: the sun stays a unit
// vector, flares keep at most 8 elements, texture names arrive without their
// line end.  Textures are never opened.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/files/vfile.h"
#include "track/objects/lighting.h"

static unsigned fake_texture(const char* name)
{
    size_t n = strlen(name);
    if (n > 0 && (name[n - 1] == '\n' || name[n - 1] == '\r')) abort();
    return name[0] == '@' ? 7u : 0u;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) return 0;
    lighting_texture_loader = fake_texture;
    lighting_reset();
    VFile* f = vfile_open_memory(data, (int)size);
    if (!f) return 0;
    lighting_file_read(f);
    vfile_fclose(f);
    const float* s = lighting.sun_vector;
    float len = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    if (!(std::fabs(len - 1) < 1e-3f)) abort();
    for (int i = 0; i < lens_flares.count; i++) {
        const LensFlare* fl = (const LensFlare*)dyn_at(&lens_flares, i);
        if (fl->element_count < 0 || fl->element_count > FLARE_ELEMENTS_MAX) abort();
        if (fl->directional != 0 && fl->directional != 1) abort();
    }
    lighting_free();
    return 0;
}
