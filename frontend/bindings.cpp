// Input bindings.  (Not built yet.)
#include "frontend/bindings.h"

RiderControls rider_controls;

void bindings_resolve(KespWindow*) {}
void bindings_release() {}
void input_handle_event(int, int) {}
void input_finish_tick() {}
void rider_controls_apply(Bike*) {}
