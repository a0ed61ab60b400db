// Input bindings and rider controls: events and axes become the rider's
// control values tick by tick, and UI keys reach their handlers.
#pragma once

struct KespWindow;
struct Bike;

struct RiderControls {
    float steer, throttle, front_brake, rear_brake, shift, clutch, sit_dab, back_up, lean;
};
extern RiderControls rider_controls;

// Names every binding and UI key to its code and opens the bound axes.
void bindings_resolve(KespWindow* w);
void bindings_release();
// Routes one event of a tick (menus, console, editor, game keys, bindings).
void input_handle_event(int code, int pressed);
// Ends a tick: pending axis binding, axes into held values, the controls summed.
void input_finish_tick();
void rider_controls_apply(Bike* bike);
