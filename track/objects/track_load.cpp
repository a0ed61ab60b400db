// Track load and free.  (Not built yet.)
#include "track/objects/track_load.h"

int track_loaded() { return 0; }
void track_free() {}
