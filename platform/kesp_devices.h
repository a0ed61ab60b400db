// The per-window input state behind kesp_input.h: the time-ordered event queue,
// the input devices (cursor, SDL joysticks, the mouse) with their axes, and the
// SDL event translation.  Used by kesp_input.cpp and kesp_keys.cpp, and by tests
// that work on a state without a window.
#pragma once

struct KespWindow;
struct KespMutex;
struct KespInputState;
struct KespInputDevice;
union SDL_Event;

// Queue length in events; a queued release is its code | KESP_RELEASE_BIT.
enum { KESP_QUEUE_SIZE = 256, KESP_RELEASE_BIT = (int)0x80000000u };

struct KespInputDevice {
    KespInputDevice* next;
    KespInputState* input;
    const char* name;    // interned
    int id;              // high 16 bits; an event code is id | button
    int axis_use_count;  // axes open now
    int buttons_enabled;
    int button_count;
    int axis_count;
    int (*enable_buttons)(KespInputDevice* d);       // 1 when they make events now
    int (*open_axes)(KespInputDevice* d);            // 1 on success
    void (*close_axes)(KespInputDevice* d);
    int (*read_axis)(KespInputDevice* d, int index);  // see kesp_axis_read
    void (*poll)(KespInputDevice* d);
    void (*destroy)(KespInputDevice* d);
};

struct KespAxis {
    KespInputDevice* device;
    int index;  // 0..axis_count-1
};

struct KespInputState {
    KespWindow* window;  // null for a state without a window (tests)
    KespMutex* lock;
    int head, count;  // the queue: a ring of count events from head
    int code[KESP_QUEUE_SIZE];
    int seconds[KESP_QUEUE_SIZE];  // stamps on kesp_time's clock
    int microseconds[KESP_QUEUE_SIZE];
    KespInputDevice* devices;  // newest first
    KespInputDevice* mouse;    // the "Mouse" device, when there is one
    const char** axis_names;   // null-terminated
    int axis_name_count;
    int sdl_joysticks;         // the joystick subsystem was started for this state
    long long last_sdl_ms;     // the stamp of the last SDL event (kesp_sdl_time)
    int cursor_x, cursor_y;    // under the lock: kesp_cursor_motion's last position
};

// Queue (every call takes the state's lock).
// Queues in stamp order, equal stamps in arrival order; full, see kesp_event_push.
void kesp_queue_push(KespInputState* in, int code, int pressed, int seconds, int microseconds);
// Takes the oldest event (seconds, microseconds may be null).  Returns 1, or 0
// when the queue is empty.
int kesp_event_pop(KespInputState* in, int* code, int* pressed, int* seconds, int* microseconds);
// Like kesp_event_pop, only for an event stamped no later than the given time.
int kesp_event_pop_due(KespInputState* in, int* code, int* pressed, int* seconds, int* microseconds,
                       int until_seconds, int until_microseconds);

// Devices.
// A device id (high 16 bits, never 0) made from the name and not used by another
// device of the state; 0 when all are taken.
int kesp_device_id(KespInputState* in, const char* name);
// The device name made from an instance name: blanks and "." removed, "#2",
// "#3", ... appended while a device of the state has it.
void kesp_device_name(KespInputState* in, const char* instance, char* out, int size);
// Puts d first in the state's list; the state owns it from then on.
void kesp_device_add(KespInputState* in, KespInputDevice* d);
// The device of that exact name, or null.
KespInputDevice* kesp_device_find(KespInputState* in, const char* name);
// The device of that id, or null.
KespInputDevice* kesp_device_by_id(KespInputState* in, int id);
// The joystick device of an SDL joystick instance id, or null.
KespInputDevice* kesp_joystick_device(KespInputState* in, int instance);
// Polls the devices whose buttons are enabled.
void kesp_devices_poll(KespInputState* in);
// Closes and frees every device and the axis names.
void kesp_devices_destroy(KespInputState* in);
// The "cursor" device: axes 0 and 1, the pointer in the window (kesp_cursor_motion).
void kesp_cursor_device_add(KespInputState* in);
// Adds the SDL joysticks (and the mouse, see below) unless "dinput" is off.
void kesp_dinput_roll_call(KespInputState* in);
// The "Mouse" device (the roll call adds it unless "dinputsticksonly" is on).
void kesp_mouse_device_add(KespInputState* in);
// Adds a name to the axis names the controls menu offers.
void kesp_axis_name_add(KespInputState* in, const char* name);
// kesp_axis_open for a state; null for a null state.
KespAxis* kesp_axis_open_in(KespInputState* in, const char* name);
// Whether a device's buttons make events now: after a binding named one of
// them, or while its axes are open.  The thread that pumps the messages asks
// this of the flags the game thread sets: ask under the state's lock.
int kesp_device_buttons_live(const KespInputDevice* d);
// Sets one of a device's flags (buttons enabled, axis use count) under the
// state's lock; only the game thread changes them.
void kesp_device_set(KespInputDevice* d, int* field, int value);

// The state itself (kesp_input_create/destroy wrap these).  Null when out of memory.
KespInputState* kesp_input_state_create(KespWindow* w);
void kesp_input_state_destroy(KespInputState* in);
// One SDL event: queued events, device buttons, mouse motion, cursor position.
void kesp_input_state_sdl_event(KespInputState* in, const SDL_Event* ev);

// What one SDL event means, without any state: events for the window's queue,
// and button presses of the mouse and joystick devices.
enum { KESP_SDL_WINDOW = 0, KESP_SDL_MOUSE_BUTTON = 1, KESP_SDL_JOY_BUTTON = 2 };
struct KespSdlInput {
    int target;   // KESP_SDL_*
    int code;     // event code, or the device's button number
    int pressed;
    int which;    // joystick instance id
};
// Returns how many it stored in out (at most max).
int kesp_sdl_translate(const SDL_Event* ev, KespSdlInput* out, int max);
// An SDL time stamp (milliseconds of SDL's clock) on the kesp_time clock, given
// both clocks' readings now; never later than now, and never earlier than the
// stamp given before (last_ms, in and out, milliseconds of the kesp_time clock).
void kesp_sdl_time(unsigned stamp, unsigned sdl_now, int now_seconds, int now_microseconds, long long* last_ms,
                   int* seconds, int* microseconds);
// Motion of the mouse device's relative axes (x, y in pixels, wheel 120 a notch),
// added up while its axes are open.
void kesp_mouse_device_motion(KespInputDevice* d, int dx, int dy, int wheel);
// The pointer position in the window's client area (pixels, beyond it while a
// button drags it out) that a motion event of the window gave, on the thread that
// pumps the events; the cursor device's axes 0 and 1 read it back from any thread.
void kesp_cursor_motion(KespInputState* in, int x, int y);
