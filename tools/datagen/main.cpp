// Writes the default data set into the folder given on the command line.
#include "tools/datagen/datagen.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: datagen OUTPUT-FOLDER\n");
        return 2;
    }
    DataOut out{argv[1]};
    int ok = gen_marker_archive(&out) && gen_tracks(&out) && gen_textures(&out) && gen_fonts(&out) && gen_sounds(&out) &&
             gen_models(&out) && gen_series(&out) && gen_lines(&out);
    return ok ? 0 : 1;
}
