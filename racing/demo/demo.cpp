// Demo files.  (Not built yet.)
#include "racing/demo/demo.h"

int demo_accurate_skip = 0;

int demo_play_open(const char*, char*, int) { return 0; }
void demo_play_close() {}
int demo_playing() { return 0; }
DemoRider demo_header_riders[DEMO_RIDERS_MAX];
int demo_riders = 0;
void demo_play_tick() {}
void demo_record_open() {}
void demo_write_frame() {}
void demo_record_close() {}
void demo_skip(int) {}
