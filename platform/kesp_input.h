// Input events, key names and axes: the time-stamped event queue of a window,
// the names of keys, buttons and axes, aliases, the input devices (cursor, mouse,
// joysticks) and the axes the game opens by name.
#pragma once

struct KespWindow;
struct KespAxis;
struct KespInputState;
union SDL_Event;

// Event codes: 1..255 a typed character, KESP_EVENT_KEY + a PC scan code
// (0..0x1ff, 0x100 = extended) a key, a device id (high 16 bits) | n its button n.
typedef int KespEventCode;
enum {
    KESP_EVENT_KEY = 0x1000,
    KESP_EVENT_MOUSE_LEFT = 0x2000,
    KESP_EVENT_MOUSE_MIDDLE = 0x2001,
    KESP_EVENT_MOUSE_RIGHT = 0x2002,
    KESP_EVENT_CLOSE = 0xdead,  // the close button, or SIGINT/SIGTERM without handlers
};

// Like kesp_event_get, but only an event stamped no later than seconds +
// microseconds on kesp_time's clock.
int kesp_event_get_until(KespWindow* w, int* code, int* pressed, int seconds, int microseconds);
// Pumps the messages and takes the oldest queued event: its code and pressed (1
// press, 0 release).  Returns 1, or 0 when none is queued or w is null.
int kesp_event_get(KespWindow* w, int* code, int* pressed);
// Like kesp_event_get, also giving the event's stamp on kesp_time's clock.
int kesp_event_get_timed(KespWindow* w, int* code, int* pressed, int* seconds, int* microseconds);

// The event code of a name: an alias, a key or fixed name (exact, then ignoring
// case and blanks), "0x1d" (scan code to 0x1ff), "Device.key[n]" or "Device
// button n" (a named button makes its device's buttons send events).  Returns 1,
// or 0 for no such name (code untouched).
int kesp_key_parse(KespWindow* w, int* code, const char* name);
// The name of an event code that kesp_key_parse reads back (interned: never
// freed); null for a code of no key, fixed name or device.
const char* kesp_key_name(KespWindow* w, int code);

// Opens "Device.axis[n]", "Device axis n" or an alias of one.  Null for no such axis.
KespAxis* kesp_axis_open(KespWindow* w, const char* name);
// Null is ignored.
void kesp_axis_close(KespAxis* axis);
// A joystick axis: -32767..32767.  A mouse axis: motion since the last read
// (x, y in pixels; the wheel 120 a notch, up positive).  The cursor: pixels from
// the window's left or top edge at the last motion seen (0 before any).  0 for null.
int kesp_axis_read(KespAxis* axis);
// The joysticks' axis names for the controls menu, null-terminated; never null.
const char* const* kesp_axis_names(KespWindow* w);

// Makes name stand for target in names parsed later.  Returns 1, or 0 when name
// has an alias already (the first stays) or out of memory.
int kesp_alias_add(const char* name, const char* target);
// The target of name's alias, or name itself.
const char* kesp_alias_lookup(const char* name);
// One lasting copy per distinct text (never freed); null for null or out of memory.
const char* kesp_intern(const char* text);
// strcmp ignoring case, with blanks and '_' alike: 0 equal, else -1 or 1.
int kesp_name_equal_loose(const char* a, const char* b);

// --- used by the window module ---
// Made at window open (queue, devices, cursor device, aliases), freed at close.
KespInputState* kesp_input_create(KespWindow* w);
void kesp_input_destroy(KespInputState* in);
// Every SDL event that is not about the window itself (keys, text, mouse,
// joysticks) goes through here, on whichever thread pumps the messages.
void kesp_input_sdl_event(KespWindow* w, const SDL_Event* ev);
// Queues an event in stamp order (kesp_time's clock).  Of a full queue (256) a
// release takes the newest press's place; a press is dropped.
void kesp_event_push(KespWindow* w, int code, int pressed, int seconds, int microseconds);
// The same, stamped now.
void kesp_event_push_now(KespWindow* w, int code, int pressed);
