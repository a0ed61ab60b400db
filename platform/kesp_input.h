// Input events, key names and axes: the time-stamped event queue of a window,
// the names of keys, buttons and axes, aliases, the input devices (cursor, mouse,
// joysticks) and the axes the game opens by name.
#pragma once

struct KespWindow;
struct KespAxis;
struct KespInputState;
union SDL_Event;

typedef int KespEventCode;
enum {
    KESP_EVENT_KEY = 0x1000,
    KESP_EVENT_MOUSE_LEFT = 0x2000,
    KESP_EVENT_MOUSE_MIDDLE = 0x2001,
    KESP_EVENT_MOUSE_RIGHT = 0x2002,
    KESP_EVENT_CLOSE = 0xdead,
};

int kesp_event_get_until(KespWindow* w, int* code, int* pressed, int seconds, int microseconds);
int kesp_event_get(KespWindow* w, int* code, int* pressed);
int kesp_event_get_timed(KespWindow* w, int* code, int* pressed, int* seconds, int* microseconds);

int kesp_key_parse(KespWindow* w, int* code, const char* name);
const char* kesp_key_name(KespWindow* w, int code);

KespAxis* kesp_axis_open(KespWindow* w, const char* name);
void kesp_axis_close(KespAxis* axis);
int kesp_axis_read(KespAxis* axis);
const char* const* kesp_axis_names(KespWindow* w);

int kesp_alias_add(const char* name, const char* target);
const char* kesp_alias_lookup(const char* name);
const char* kesp_intern(const char* text);
int kesp_name_equal_loose(const char* a, const char* b);

// --- used by the window module ---
// Made at window open (queue, devices, cursor device, aliases), freed at close.
KespInputState* kesp_input_create(KespWindow* w);
void kesp_input_destroy(KespInputState* in);
// Every SDL event that is not about the window itself (keys, text, mouse,
// joysticks) goes through here, on whichever thread pumps the messages.
void kesp_input_sdl_event(KespWindow* w, const SDL_Event* ev);
void kesp_event_push(KespWindow* w, int code, int pressed, int seconds, int microseconds);
void kesp_event_push_now(KespWindow* w, int code, int pressed);
