// Reads arbitrary bytes as an editor "edinfo" file, with no track loaded.
// Every gradient made must hold finite numbers and one segment type, Line or
// Curve, per profile point, and its linear and radial heights must be finite
// at its start, its end, a point off its line and points far away.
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
    check(editor.selected_gradient < editor.gradients.count);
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
        // The heights are those of the selected gradient.  Each walks the
        // profile: very long ones are left out to keep the runs quick.
        if (g->points.count > 4096) continue;
        editor.selected_gradient = i;
        const float at[][2] = {{g->start_x, g->start_z},
                               {g->end_x, g->end_z},
                               {g->start_x * 0.5f + g->end_x * 0.5f + 10, g->start_z * 0.5f + g->end_z * 0.5f - 10},
                               {g->start_x - 7.5f, g->start_z + 3.25f},
                               {0, 0},
                               {3e38f, -3e38f},
                               {-3.4e38f, 3.4e38f}};
        for (const auto& p : at) {
            check(std::isfinite(editor_gradient_linear_height(p[0], p[1])));
            check(std::isfinite(editor_gradient_radial_height(p[0], p[1])));
        }
        for (int k = -1; k <= g->points.count && k < 64; k++) {
            check(std::isfinite(editor_gradient_slope(k)));
            check(std::isfinite(editor_gradient_hermite(k, 0.5f)));
        }
    }
    return 0;
}
