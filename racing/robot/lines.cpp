// Racing lines.  (Only the line record so far: no lines are read, learned or
// saved yet.)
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
void lines_load(int) {}
void lines_analyze() {}
void lines_sample_path(Bike*) {}
void lines_charge_failure(Bike*) {}
void lines_mark_disturbed(Bike*) {}
void lines_robot_credit(Bike*, int) {}
void lines_judge_segment(Bike*, int) {}
