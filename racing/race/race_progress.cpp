// Race progress.  (Not built yet: every bike is in segment 0 and unfinished.)
#include "racing/race/race_progress.h"

int race_segment_index(int) { return 0; }
int bike_check_finished(Bike*) { return 0; }
