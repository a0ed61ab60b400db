// Points series.  (Not built yet.)
#include "racing/race/series.h"

void series_load_all() {}
void series_record_event() {}
