// Input events, key names and axes.  (Only what the window needs so far.)
#include "platform/kesp_input.h"
#include "platform/kesp_window_internal.h"

int kesp_event_get_until(KespWindow* w, int*, int*, int, int)
{
    kesp_pump_messages(w);
    return 0;
}
int kesp_event_get(KespWindow* w, int*, int*)
{
    kesp_pump_messages(w);
    return 0;
}
int kesp_event_get_timed(KespWindow* w, int*, int*, int*, int*)
{
    kesp_pump_messages(w);
    return 0;
}
int kesp_key_parse(KespWindow*, int*, const char*) { return 0; }
const char* kesp_key_name(KespWindow*, int) { return nullptr; }
KespAxis* kesp_axis_open(KespWindow*, const char*) { return nullptr; }
void kesp_axis_close(KespAxis*) {}
int kesp_axis_read(KespAxis*) { return 0; }
const char* const* kesp_axis_names(KespWindow*)
{
    static const char* const none[1] = {nullptr};
    return none;
}
int kesp_alias_add(const char*, const char*) { return 0; }
const char* kesp_alias_lookup(const char* name) { return name; }
const char* kesp_intern(const char* text) { return text; }
int kesp_name_equal_loose(const char*, const char*) { return 1; }
KespInputState* kesp_input_create(KespWindow*) { return nullptr; }
void kesp_input_destroy(KespInputState*) {}
void kesp_input_sdl_event(KespWindow*, const SDL_Event*) {}
void kesp_event_push(KespWindow*, int, int, int, int) {}
void kesp_event_push_now(KespWindow*, int, int) {}
