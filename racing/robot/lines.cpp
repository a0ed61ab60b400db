// Racing lines.  (Only the line record so far.)
#include "racing/robot/lines.h"

#include <cstdlib>

void lines_line_reset(AutopilotLine* line)
{
    free(line->samples);
    line->samples = nullptr;
    line->sample_count = 0;
    line->segment_ticks = LINE_TICKS_UNSET;
    line->two_segment_ticks = LINE_TICKS_UNSET;
    line->runs = 0;
    line->best_segment_ticks = LINE_TICKS_UNSET;
    line->best_two_segment_ticks = LINE_TICKS_UNSET;
    line->segment_ticks_sum = 0;
    line->two_segment_ticks_sum = 0;
    line->fails = 0;
    line->last_picked_tick = -LINE_TICKS_UNSET;
    line->id = 0;
}

void lines_save_loaded() {}
