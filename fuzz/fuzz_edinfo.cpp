// Reads arbitrary bytes as an editor "edinfo" file, with no track loaded.
// Every gradient made must hold finite numbers and one segment type, Line or
// Curve, per profile point.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "base/files/vfile.h"
#include "editor/editor.h"

static void check(bool ok)
{
    if (!ok) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    editor_free();
    dyn_init(&editor.gradients, sizeof(EditorGradient));
    editor.view_centre[0] = editor.view_centre[1] = 512;
    VFile* f = vfile_open_memory(data, (int)size);
    if (!f) return 0;
    editor_edinfo_read(f);
    vfile_fclose(f);
    for (int i = 0; i < editor.gradients.count; i++) {
        const EditorGradient* g = editor_gradient_at(i);
        check(std::isfinite(g->start_x) && std::isfinite(g->start_z) && std::isfinite(g->end_x) &&
              std::isfinite(g->end_z));
        check(g->points.count == g->segment_types.count);
        for (int k = 0; k < g->points.count; k++) {
            const ProfilePoint* p = (const ProfilePoint*)dyn_at(&g->points, k);
            unsigned char type = *(const unsigned char*)dyn_at(&g->segment_types, k);
            check(std::isfinite(p->distance) && std::isfinite(p->height));
            check(type == SEGMENT_LINE || type == SEGMENT_CURVE);
        }
    }
    check(editor.selected_gradient < editor.gradients.count);
    return 0;
}
