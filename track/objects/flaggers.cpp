// Flagger records and the "flaggers" reader.
#include "track/objects/flaggers.h"

#include "base/files/vfile.h"
#include "track/objects/gates.h"
#include "track/objects/objects.h"

// Reads the start flagger, the finish flagger and then a run of course flaggers from one text
// stream into these globals, adding a billboard and looking up textures for each. The section
// order is fixed, and the first section that fails to parse ends the read, with the earlier ones
// kept. Reading appends to the list without clearing it, so call flaggers_reset before loading
// another track.
DynArray flaggers;
StartFlagger start_flagger = {-1, {0, 0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1.0f};
FinishFlagger finish_flagger = {-1, {0, 0, 0, 0}};

namespace {

typedef char Name[1024];

// Reads count names; 1 when all were there.
int read_names(VFile* f, Name* names, int count)
{
    // The width 1023 leaves one byte of each 1024-byte Name for the terminator.
    for (int i = 0; i < count; i++)
        if (vfile_scanf(f, " %1023s ", names[i]) != 1) return 0;
    return 1;
}

int clamp_gate(int g)
{
    // With 12 gates, 15 becomes 11 and -5 becomes -1. With no gates every index becomes -1, so the
    // timing gates must be loaded first.
    if (g < -1) return -1;
    if (g >= timing_gate_count) return timing_gate_count - 1;
    return g;
}

}  // namespace

void flaggers_reset()
{
    start_flagger = StartFlagger{-1, {0, 0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1.0f};
    finish_flagger = FinishFlagger{-1, {0, 0, 0, 0}};
    dyn_free(&flaggers);
    if (!dyn_init(&flaggers, (int)sizeof(Flagger))) out_of_memory();
}

void flaggers_free()
{
    dyn_free(&flaggers);
}

void flaggers_file_read(VFile* f)
{
    if (!flaggers.items && !dyn_init(&flaggers, (int)sizeof(Flagger))) out_of_memory();
    // Shared by all three sections, so it must hold the largest name count among them.
    Name names[START_FLAGGER_TEXTURES];
    float p[3], q[3], height, aspect, time;
    if (vfile_scanf(f, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &p[0], &p[1], &p[2], &q[0], &q[1], &q[2], &height,
                    &aspect, &time) != 9 ||
        !read_names(f, names, START_FLAGGER_TEXTURES))
        return;
    StartFlagger& s = start_flagger;
    s.billboard = billboard_add(p[0], p[1], p[2], height, aspect, names[0]);
    for (int i = 0; i < START_FLAGGER_TEXTURES; i++) s.textures[i] = object_loaders.texture(names[i]);
    for (int i = 0; i < 3; i++) s.position[i] = p[i], s.position2[i] = q[i];
    s.time = time;

    if (vfile_scanf(f, " [ %f %f %f ] %f %f ", &p[0], &p[1], &p[2], &height, &aspect) != 5 ||
        !read_names(f, names, FINISH_FLAGGER_TEXTURES))
        return;
    finish_flagger.billboard = billboard_add(p[0], p[1], p[2], height, aspect, names[0]);
    for (int i = 0; i < FINISH_FLAGGER_TEXTURES; i++) finish_flagger.textures[i] = object_loaders.texture(names[i]);

    int g[FLAGGER_GATES];
    // Nine numbers and two names make a record; an incomplete one ends the loop before anything is
    // added for it.
    while (vfile_scanf(f, " [ %f %f %f ] %f %f %d %d %d %d", &p[0], &p[1], &p[2], &height, &aspect, &g[0], &g[1], &g[2],
                       &g[3]) == 9 &&
           read_names(f, names, 2)) {
        Flagger fl;
        fl.billboard = billboard_add(p[0], p[1], p[2], height, aspect, names[0]);
        fl.texture = object_loaders.texture(names[0]);
        fl.alert_texture = object_loaders.texture(names[1]);
        for (int i = 0; i < FLAGGER_GATES; i++) fl.gates[i] = clamp_gate(g[i]);
        if (!dyn_append(&flaggers, &fl)) out_of_memory();
    }
}
