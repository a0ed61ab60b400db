// Points series: loaded at start-up, an event recorded when its race ends.
#pragma once

void series_load_all();
void series_record_event();
