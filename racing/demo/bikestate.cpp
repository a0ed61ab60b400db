// The bike state codec.  (Not built yet: no state is applied or held.)
#include "racing/demo/bikestate.h"

void bikestate_decode(Bike*, const unsigned char*, int, int) {}
const unsigned char* net_state_at(int, int) { return nullptr; }
