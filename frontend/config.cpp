// Settings file.  (Not built yet.)
#include "frontend/config.h"

void config_load() {}
int config_save() { return 0; }
