// The default track "rabbithill": a rolling field round a grassy hill, with a
// lap of hard-pack, loam on the jumps and berms, and a wide start straight.
#include "tools/datagen/datagen.h"

int gen_tracks(DataOut* out)
{
    return data_write_text(out, "rabbithill/desc", "Rabbit Hill\n") && gen_rabbithill_ground(out) &&
           gen_rabbithill_objects(out) && gen_rabbithill_flaggers(out);
}
