// Demo files.  (Not built yet.)
#include "racing/demo/demo.h"

int demo_accurate_skip = 0;

int demo_play_open(const char*, char*, int) { return 0; }
void demo_play_close() {}
void demo_record_close() {}
void demo_skip(int) {}
