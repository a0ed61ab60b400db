// Puts a lap list of the test's own in place of the track's: its entries, the
// first f of them the first lap, and the segment counts they make (an entry
// below LAP_PASS_MARK begins a segment).
#pragma once
#include <vector>

#include "track/objects/gates.h"

inline void use_lap_list(std::vector<int>& list, int f)
{
    lap_list = list.data();
    first_lap_count = f;
    normal_lap_count = (int)list.size() - f;
    first_lap_segments = normal_lap_segments = 0;
    for (int i = 0; i < (int)list.size(); i++)
        if (list[(size_t)i] < LAP_PASS_MARK) (i < f ? first_lap_segments : normal_lap_segments)++;
}
