// The marker archive.  Its bytes never change: the game carries their digest.
#include "tools/datagen/datagen.h"

#include <cstring>

std::vector<unsigned char> marker_archive_bytes()
{
    static const char member[] =
        "Skidmoor default data set.\n"
        "This archive marks a folder as holding the game's data.\n";
    // Put together as one text and copied once: appending the member to a
    // vector made from the header trips GCC's bounds check in optimised builds.
    std::string all = std::to_string(strlen(member)) + " about.txt\n-\n" + member;
    return std::vector<unsigned char>(all.begin(), all.end());
}

int gen_marker_archive(DataOut* out)
{
    std::vector<unsigned char> bytes = marker_archive_bytes();
    return data_write(out, "zzzz.vak", bytes.data(), bytes.size());
}
