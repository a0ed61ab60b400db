// Feeds arbitrary bytes to the "statues" reader, then enters the statues into
// the grid: every grid entry must name a statue with a shape, and every
// statue with a shape must be in some cell.  Nothing opens a file.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/files/vfile.h"
#include "base/model/shape.h"
#include "fuzz/fuzz_small_field.h"
#include "track/objects/objects.h"

static int model_stand_in;
static Model* const some_model = (Model*)&model_stand_in;  // never drawn, only compared

static Model* fake_model(const char* name) { return name[0] == '@' ? some_model : nullptr; }

// Shapes of a radius set by the name, up to a few fields wide.
static CollisionShape* fake_shape(const char* name)
{
    if (name[0] != '@') return nullptr;
    CollisionShape* s = (CollisionShape*)calloc(1, sizeof(CollisionShape));
    s->radius = (float)(strlen(name) * 3);
    return s;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) return 0;
    fuzz_small_field();
    object_loaders = {fuzz_fake_texture, fake_model, fake_shape};
    objects_create_lists();
    VFile* f = vfile_open_memory(data, (int)size);
    if (!f) return 0;
    statue_file_read(f);
    vfile_fclose(f);
    statue_grid_rebuild();
    int* seen = (int*)calloc((size_t)statues.count + 1, sizeof(int));
    for (int c = 0; c < STATUE_GRID_CELLS; c++)
        for (int k = 0; k < statue_grid[c].count; k++) {
            int i = *(int*)dyn_at(&statue_grid[c], k);
            if (i < 0 || i >= statues.count || !statue_at(i)->shape) abort();
            seen[i] = 1;
        }
    for (int i = 0; i < statues.count; i++) {
        const Statue* s = statue_at(i);
        if ((s->shape != nullptr) != (seen[i] == 1)) abort();
        if (s->texture && !s->model) abort();
        if (s->model_name && strcmp(s->model_name, "null") == 0) abort();
    }
    free(seen);
    objects_free_lists();
    return 0;
}
