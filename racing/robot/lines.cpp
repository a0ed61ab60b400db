// Racing lines.  (Not built yet.)
#include "racing/robot/lines.h"

void lines_save_loaded() {}
