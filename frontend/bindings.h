// Input bindings and rider controls: the twenty rebindable controls and the UI
// keys, the routing of each tick's events (menus, console, editor, game keys),
// held keys and calibrated axes summed into the rider controls, and the capture
// of a new binding for the Controls screen.  The frame loop calls it per tick.
#pragma once
#include "frontend/ui/widgets.h"

struct KespWindow;
struct Bike;

struct RiderControls {
    float steer, throttle, front_brake, rear_brake, shift, clutch, sit_dab, back_up, lean;
};
// Zeroed by the frame loop at the start of every tick, summed by input_finish_tick.
extern RiderControls rider_controls;

enum {
    BINDING_LEFT,
    BINDING_RIGHT,
    BINDING_THROTTLE,
    BINDING_FRONT_BRAKE,
    BINDING_REAR_BRAKE,
    BINDING_UPSHIFT,
    BINDING_DOWNSHIFT,
    BINDING_CLUTCH,
    BINDING_SIT_DAB,
    BINDING_BACK_UP,
    BINDING_LEAN_FORWARD,
    BINDING_LEAN_BACKWARD,
    BINDING_PAUSE,
    BINDING_STEP,
    BINDING_REWIND,
    BINDING_SKIP,
    BINDING_NEXT_BIKE,
    BINDING_PREVIOUS_BIKE,
    BINDING_CHAT,
    BINDING_SCREENSHOT,
    BINDING_COUNT
};
// The twenty binding records; the Controls screen and the settings file edit
// them.  bindings_item gives them by BINDING_* index.
extern KeyBindingItem binding_left, binding_right, binding_throttle, binding_front_brake, binding_rear_brake,
    binding_upshift, binding_downshift, binding_clutch, binding_sit_dab, binding_back_up, binding_lean_forward,
    binding_lean_backward, binding_pause, binding_step, binding_rewind, binding_skip, binding_next_bike,
    binding_previous_bike, binding_chat, binding_screenshot;
KeyBindingItem* bindings_item(int which);

enum {
    UI_KEY_UP,
    UI_KEY_DOWN,
    UI_KEY_LEFT,
    UI_KEY_RIGHT,
    UI_KEY_ENTER,
    UI_KEY_KEYPAD_ENTER,
    UI_KEY_ESC,
    UI_KEY_PAUSE,
    UI_KEY_CURSOR_LEFT,
    UI_KEY_CURSOR_RIGHT,
    UI_KEY_PAGE_UP,
    UI_KEY_PAGE_DOWN,
    UI_KEY_COUNT
};
// The fixed UI keys' event codes (0 when a name did not resolve).
extern int ui_keys[UI_KEY_COUNT];
// Follows the presses and releases of the "cursor-left" code.
extern int mouse_button_held;
// The item waiting for a new binding, or null.
extern KeyBindingItem* binding_capture;

// Names every binding and UI key to its code and opens the bound axes.
void bindings_resolve(KespWindow* w);
void bindings_release();
// Starts capturing a new key or axis for the item (the Controls screen).
void menu_watch_pots(KeyBindingItem* item);
// Routes one event of a tick (menus, console, editor, game keys, bindings).
void input_handle_event(int code, int pressed);
// Ends a tick: pending axis binding, axes into held values, the controls summed.
void input_finish_tick();
// The controls of the tick to the own bike (clutch, shift and sit/dab rules).
void rider_controls_apply(Bike* bike);

// The rules on their own.
// An axis reading (-32767..32767) through a binding's calibration into 0..1;
// a calibration without a range reads 0.
float binding_axis_value(int raw, float axis_min, float axis_max);
// Which of the readings a capture takes: the largest magnitude above half
// deflection (the first on ties), or -1.
int binding_capture_pick(const int* readings, int count);
// The clutch the bike gets from the lever control and the bike's current clutch.
double rider_clutch_next(double control, double current);
// The gear shift of a shift control: +1, -1 or 0.
int rider_shift_of(double shift);
struct StickyDabLatch {
    int latched;
    float previous;
};
// 'Sticky Sit/Dab': a rise through 0.5 toggles the latch; 1 while latched.
float sticky_dab_step(StickyDabLatch* latch, float value);
