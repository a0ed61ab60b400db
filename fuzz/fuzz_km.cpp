// Feeds arbitrary bytes to the ".km" reader (no GL context: no display lists)
// and checks what it builds: faces inside their part, weights only with bones,
// the reflective flag, then poses, reflects and exports every part.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/files/vfile.h"
#include "base/model/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) return 0;
    VFile* f = vfile_open_memory(data, (int)size);
    if (!f) return 0;
    Model* m = model_read(f, "@fuzz.km");
    vfile_fclose(f);
    if (!m) return 0;
    int reflective = 0;
    VFile* out = vfile_fopen("/dev/null", "wb");
    for (Model* p = m; p; p = p->next) {
        if (strcmp(p->name, "@fuzz.km") != 0 || p->display_list != 0) abort();
        if (p->vertex_count < 0 || p->face_count < 0 || p->bone_count < 0 || p->bone_count > 1024) abort();
        if ((p->weights != nullptr) != (p->bone_count > 0) || p->bone_count != m->bone_count) abort();
        if (p->reflective != (p->shininess == -1.0f) && p != m) abort();
        reflective |= p->shininess == -1.0f;
        for (int i = 0; i < 3 * p->face_count; i++)
            if (p->faces[i] < 0 || p->faces[i] >= p->vertex_count) abort();
        // Tangents come out of unit length unless the file's numbers overflowed.
        for (int v = 0; v < p->vertex_count; v++) {
            const float* t = p->tangents + 3 * v;
            if (!std::isfinite(t[0]) || !std::isfinite(t[1]) || !std::isfinite(t[2])) continue;
            float l = t[0] * t[0] + t[1] * t[1] + t[2] * t[2];
            if (l > 1.0001f || (l != 0 && l < 0.9999f)) abort();
        }
        int b = p->bone_count;
        if (b > 0) {
            std::vector<float> pivots(3 * (size_t)b, 0.5f), offsets(3 * (size_t)b, -1), matrices(9 * (size_t)b, 0);
            for (int k = 0; k < b; k++) matrices[9 * k] = matrices[9 * k + 4] = matrices[9 * k + 8] = 1;
            model_skin(p, pivots.data(), offsets.data(), matrices.data(), b);
        }
        float camera[3] = {1, 2, 3}, position[3] = {0, 0, 0}, rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        if (p->shininess == -1.0f) model_env_coords(p, camera, position, rotation);
        if (out) model_export_pov(p, out);
    }
    if (out) vfile_fclose(out);
    if (m->reflective != reflective) abort();
    model_free(m);
    return 0;
}
