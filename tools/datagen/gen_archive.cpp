// The marker archive.  Its bytes never change: the game carries their digest.
#include "tools/datagen/datagen.h"

#include <cstring>

std::vector<unsigned char> marker_archive_bytes()
{
    static const char member[] =
        "Skidmoor default data set.\n"
        "This archive marks a folder as holding the game's data.\n";
    std::string header = std::to_string(strlen(member)) + " about.txt\n-\n";
    std::vector<unsigned char> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), member, member + strlen(member));
    return bytes;
}

int gen_marker_archive(DataOut* out)
{
    std::vector<unsigned char> bytes = marker_archive_bytes();
    return data_write(out, "zzzz.vak", bytes.data(), bytes.size());
}
