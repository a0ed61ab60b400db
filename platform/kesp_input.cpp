// Input events: the per-window event queue, the translation of SDL events into
// the game's event codes, and the window-level entry points of kesp_input.h.
#include "platform/kesp_input.h"
#include "platform/kesp_devices.h"
#include "platform/kesp_keys.h"
#include "platform/kesp_log.h"
#include "platform/kesp_window_internal.h"

#include <SDL.h>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------- the queue

static int stamp_later(const KespInputState* in, int a, int b)
{
    // Strictly later: equal stamps give 0, which is what keeps their arrival order in
    // kesp_queue_push. Microseconds count only within the same second, so 5 s 900 us is not later
    // than 6 s 0 us.
    return in->seconds[a] > in->seconds[b] || (in->seconds[a] == in->seconds[b] && in->microseconds[a] > in->microseconds[b]);
}

static void queue_remove(KespInputState* in, int k)
{
    // Closes the gap at place k, counted from the head, by moving each later event one slot
    // forward around the ring. With head 254, four events and k = 1, slot 0 moves to 255 and slot
    // 1 to 0. The caller holds the lock, and k must be in 0..count-1.
    for (int j = k; j < in->count - 1; j++) {
        int a = (in->head + j) % KESP_QUEUE_SIZE, b = (in->head + j + 1) % KESP_QUEUE_SIZE;
        in->code[a] = in->code[b];
        in->seconds[a] = in->seconds[b];
        in->microseconds[a] = in->microseconds[b];
    }
    in->count--;
}

void kesp_queue_push(KespInputState* in, int code, int pressed, int seconds, int microseconds)
{
    // kesp_input_state_sdl_event calls this with the lock already held, so the mutex has to let
    // the same thread take it twice.
    kesp_mutex_lock(in->lock);
    if (in->count == KESP_QUEUE_SIZE) {
        // Full: a lost release would leave its control held for good, so a
        // release takes the place of the newest queued press; presses go.
        int k = in->count - 1;
        while (!pressed && k >= 0 && (in->code[(in->head + k) % KESP_QUEUE_SIZE] & KESP_RELEASE_BIT)) k--;
        // A press is dropped at once. A release is dropped only when the search ran down to -1,
        // that is, when all 256 queued events are releases.
        if (pressed || k < 0) {
            kesp_mutex_unlock(in->lock);
            return;
        }
        // If the two newest events are releases, k goes from 255 to 253 and the press there is
        // removed. That frees one slot at the tail for the release.
        queue_remove(in, k);
    }
    // The new event starts in the first free slot after the tail and is then moved towards the
    // head by swaps.
    int i = (in->head + in->count) % KESP_QUEUE_SIZE;
    // Bit 31 carries the direction, so an event code must leave it clear. queue_take splits the
    // two again.
    in->code[i] = pressed ? code : (code | KESP_RELEASE_BIT);
    in->seconds[i] = seconds;
    in->microseconds[i] = microseconds;
    in->count++;
    // Keep time order; equal stamps keep their arrival order.
    for (int n = in->count - 1; n > 0; n--) {
        // Adding the size before subtracting keeps the slot from going negative: before slot 0
        // comes slot 255.
        int prev = (i + KESP_QUEUE_SIZE - 1) % KESP_QUEUE_SIZE;
        // The rest of the queue is already sorted, so the first event that is not later ends the
        // walk. A new stamp 11 behind 10, 12, 12 swaps twice and gives 10, 11, 12, 12.
        if (!stamp_later(in, prev, i)) break;
        int c = in->code[prev], s = in->seconds[prev], u = in->microseconds[prev];
        in->code[prev] = in->code[i];
        in->seconds[prev] = in->seconds[i];
        in->microseconds[prev] = in->microseconds[i];
        in->code[i] = c;
        in->seconds[i] = s;
        in->microseconds[i] = u;
        i = prev;
    }
    kesp_mutex_unlock(in->lock);
}

static int queue_take(KespInputState* in, int* code, int* pressed, int* seconds, int* microseconds, int due_only,
                      int until_s, int until_u)
{
    kesp_mutex_lock(in->lock);
    // The queue is kept in stamp order, so the head is the oldest event. If it is not due, nothing
    // behind it is either.
    int h = in->head;
    // The limit itself counts as due: with a limit of 5 s 200 us, an event at exactly that time is
    // taken and one at 5 s 201 us stays. When nothing is taken, the outputs are left untouched.
    int ok = in->count > 0 &&
             (!due_only || in->seconds[h] < until_s || (in->seconds[h] == until_s && in->microseconds[h] <= until_u));
    if (ok) {
        *code = in->code[h] & 0x7fffffff;
        *pressed = (in->code[h] & KESP_RELEASE_BIT) == 0;
        if (seconds) *seconds = in->seconds[h];
        if (microseconds) *microseconds = in->microseconds[h];
        in->head = (h + 1) % KESP_QUEUE_SIZE;
        in->count--;
    }
    kesp_mutex_unlock(in->lock);
    return ok;
}

int kesp_event_pop(KespInputState* in, int* code, int* pressed, int* seconds, int* microseconds)
{
    return queue_take(in, code, pressed, seconds, microseconds, 0, 0, 0);
}

int kesp_event_pop_due(KespInputState* in, int* code, int* pressed, int* seconds, int* microseconds, int until_s,
                       int until_u)
{
    return queue_take(in, code, pressed, seconds, microseconds, 1, until_s, until_u);
}

// ---------------------------------------------------------------- SDL events

static int mouse_window_code(int button)
{
    // The side buttons have no window event code. They give 0, which the caller takes as "no
    // event".
    switch (button) {
    case SDL_BUTTON_LEFT: return KESP_EVENT_MOUSE_LEFT;
    case SDL_BUTTON_MIDDLE: return KESP_EVENT_MOUSE_MIDDLE;
    case SDL_BUTTON_RIGHT: return KESP_EVENT_MOUSE_RIGHT;
    default: return 0;
    }
}

// The mouse device numbers its buttons left, right, middle, then the side ones.
static int mouse_device_button(int button)
{
    // The order differs from SDL's own, where middle comes before right, and it has to agree with
    // the "mouse-right" and "mouse-middle" aliases, which name keys 1 and 2. Here "none" is -1,
    // since 0 is the left button.
    switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    default: return -1;
    }
}

int kesp_sdl_translate(const SDL_Event* ev, KespSdlInput* out, int max)
{
    int n = 0;
    // Stores one result, or silently drops it once out is full, so the returned count never
    // exceeds max.
    auto put = [&](int target, int code, int pressed, int which) {
        if (n < max) out[n++] = KespSdlInput{target, code, pressed, which};
    };
    switch (ev->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        // One key can give two events: its key code on press and release, and a control character
        // on press only. Ordinary characters come separately through SDL_TEXTINPUT. Key repeat is
        // not filtered, so a held key gives further presses.
        int down = ev->type == SDL_KEYDOWN;
        int pc = kesp_scancode_to_pc(ev->key.keysym.scancode);
        if (pc) put(KESP_SDL_WINDOW, KESP_EVENT_KEY + pc, down, 0);
        int ch = down ? kesp_scancode_control_char(ev->key.keysym.scancode) : 0;
        if (ch) put(KESP_SDL_WINDOW, ch, 1, 0);
        break;
    }
    case SDL_TEXTINPUT: {
        int codes[SDL_TEXTINPUTEVENT_TEXT_SIZE];
        int k = kesp_utf8_to_codes(ev->text.text, codes, SDL_TEXTINPUTEVENT_TEXT_SIZE);
        // Characters are queued as presses only; no release follows them.
        for (int i = 0; i < k; i++) put(KESP_SDL_WINDOW, codes[i], 1, 0);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int down = ev->type == SDL_MOUSEBUTTONDOWN;
        int code = mouse_window_code(ev->button.button);
        if (code) put(KESP_SDL_WINDOW, code, down, 0);
        // A click is reported twice, once as a window event and once as a button of the mouse
        // device. Clicks that SDL makes from touches count for the window only.
        int b = mouse_device_button(ev->button.button);
        if (b >= 0 && ev->button.which != SDL_TOUCH_MOUSEID) put(KESP_SDL_MOUSE_BUTTON, b, down, 0);
        break;
    }
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        put(KESP_SDL_JOY_BUTTON, ev->jbutton.button, ev->type == SDL_JOYBUTTONDOWN, ev->jbutton.which);
        break;
    // Quitting and closing the window give the same code. SDL can send both when the last window
    // closes, so a reader may see the close event twice.
    case SDL_QUIT: put(KESP_SDL_WINDOW, KESP_EVENT_CLOSE, 1, 0); break;
    case SDL_WINDOWEVENT:
        if (ev->window.event == SDL_WINDOWEVENT_CLOSE) put(KESP_SDL_WINDOW, KESP_EVENT_CLOSE, 1, 0);
        break;
    default: break;
    }
    return n;
}

void kesp_sdl_time(unsigned stamp, unsigned sdl_now, int now_s, int now_u, long long* last_ms, int* seconds,
                   int* microseconds)
{
    // Unsigned subtraction stays right when SDL's millisecond counter wraps: stamp 0xfffffff0 read
    // at 0x10 gives an age of 32.
    unsigned age = sdl_now - stamp;
    if (stamp == 0 || age > 0x7fffffffu) age = 0;  // unstamped, or stamped after "now"
    // At 12 s 345678 us an event 20 ms old gives 12345 - 20 = 12325 ms, which is 12 s 325000 us.
    // Stamps from here are whole milliseconds.
    long long ms = (long long)now_s * 1000 + now_u / 1000 - age;
    if (ms < 0) ms = 0;
    // The two clocks are read a moment apart and tick at different instants, so
    // events SDL made in one millisecond can come out a millisecond apart either
    // way; the queue would then put a release before its press.  SDL delivers
    // them in order: keep that order.
    if (ms < *last_ms) ms = *last_ms;
    *last_ms = ms;
    *seconds = (int)(ms / 1000);
    *microseconds = (int)(ms % 1000) * 1000;
}

void kesp_input_state_sdl_event(KespInputState* in, const SDL_Event* ev)
{
    // Positions are relative to the window they came from: only this window's count.
    if (ev->type == SDL_MOUSEMOTION && in->window) {
        // Motion feeds two things: the absolute position goes to the cursor device, and further
        // down the relative part goes to the mouse device, which does not ask which window it came
        // from.
        SDL_Window* win = kesp_window_sdl(in->window);
        if (win && ev->motion.windowID == SDL_GetWindowID(win)) kesp_cursor_motion(in, ev->motion.x, ev->motion.y);
    }
    if (in->mouse && ev->type == SDL_MOUSEMOTION && ev->motion.which != SDL_TOUCH_MOUSEID)
        kesp_mouse_device_motion(in->mouse, ev->motion.xrel, ev->motion.yrel, 0);
    if (in->mouse && ev->type == SDL_MOUSEWHEEL && ev->wheel.which != SDL_TOUCH_MOUSEID) {
        // With flipped scrolling SDL reports the reversed sign, so it is turned back: a flipped -1
        // becomes 1 and adds 120.
        int y = ev->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev->wheel.y : ev->wheel.y;
        kesp_mouse_device_motion(in->mouse, 0, 0, 120 * y);  // one notch is 120, as wheels report it elsewhere
    }
    KespSdlInput out[SDL_TEXTINPUTEVENT_TEXT_SIZE];
    int n = kesp_sdl_translate(ev, out, SDL_TEXTINPUTEVENT_TEXT_SIZE);
    // Motion and wheel events end here: they are read as axes and never enter the queue.
    if (!n) return;
    int now_s, now_u, s, u;
    kesp_time(&now_s, &now_u);
    // All results of one SDL event share this stamp. The queue keeps equal stamps in arrival
    // order, so a key press stays ahead of its control character.
    kesp_sdl_time(ev->common.timestamp, SDL_GetTicks(), now_s, now_u, &in->last_sdl_ms, &s, &u);
    // The lock also covers the devices' flags, which the game thread sets.
    kesp_mutex_lock(in->lock);
    for (int i = 0; i < n; i++) {
        KespInputDevice* d = nullptr;
        if (out[i].target == KESP_SDL_WINDOW) {
            kesp_queue_push(in, out[i].code, out[i].pressed, s, u);
            continue;
        }
        // The joystick is looked up by its instance id. The result is null for a stick that is not
        // in the device list, and for mouse buttons when there is no mouse device; the event is
        // then dropped.
        d = out[i].target == KESP_SDL_MOUSE_BUTTON ? in->mouse : kesp_joystick_device(in, out[i].which);
        // An event code has the device id in the high 16 bits and the button in the low part, so
        // the right button of a mouse with id 0x63270000 gives 0x63270001. A device may keep up to
        // 500 buttons, but those above 255 make no events.
        if (d && kesp_device_buttons_live(d) && out[i].code < d->button_count && out[i].code <= 0xff)
            kesp_queue_push(in, d->id | out[i].code, out[i].pressed, s, u);
    }
    kesp_mutex_unlock(in->lock);
}

// ---------------------------------------------------------------- the state

KespInputState* kesp_input_state_create(KespWindow* w)
{
    KespInputState* in = (KespInputState*)calloc(1, sizeof(KespInputState));
    if (!in) return nullptr;
    in->window = w;
    in->lock = kesp_mutex_create();
    // The roll call may add nothing, for instance when "dinput" is off. The state is usable all
    // the same, with its queue and the cursor device.
    kesp_dinput_roll_call(in);
    kesp_cursor_device_add(in);
    kesp_alias_add("cursor-left", "Mouse Left");
    kesp_alias_add("cursor-middle", "Mouse Middle");
    kesp_alias_add("cursor-right", "Mouse Right");
    return in;
}

void kesp_input_state_destroy(KespInputState* in)
{
    if (!in) return;
    // The order matters: destroying the devices closes the sticks, which needs the joystick
    // subsystem still running, and the lock goes only after the devices that use it. No other
    // thread may still be using the state.
    kesp_devices_destroy(in);
    if (in->sdl_joysticks) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    kesp_mutex_destroy(in->lock);
    free(in);
}

// ---------------------------------------------------------------- window entry points

static KespInputState* state_of(KespWindow* w) { return w ? kesp_window_input(w) : nullptr; }

KespInputState* kesp_input_create(KespWindow* w)
{
    return kesp_input_state_create(w);
}

void kesp_input_destroy(KespInputState* in) { kesp_input_state_destroy(in); }

void kesp_input_sdl_event(KespWindow* w, const SDL_Event* ev)
{
    if (KespInputState* in = state_of(w)) kesp_input_state_sdl_event(in, ev);
}

void kesp_event_push(KespWindow* w, int code, int pressed, int seconds, int microseconds)
{
    if (KespInputState* in = state_of(w)) kesp_queue_push(in, code, pressed, seconds, microseconds);
}

void kesp_event_push_now(KespWindow* w, int code, int pressed)
{
    int s, u;
    kesp_time(&s, &u);
    kesp_event_push(w, code, pressed, s, u);
}

static int event_get(KespWindow* w, int* code, int* pressed, int* seconds, int* microseconds, int due_only,
                     int until_s, int until_u)
{
    if (!w) return 0;
    // Pumping comes first so that fresh input is already queued when the queue is looked at.
    kesp_pump_messages(w);
    KespInputState* in = state_of(w);
    if (!in) return 0;
    if (queue_take(in, code, pressed, seconds, microseconds, due_only, until_s, until_u)) return 1;
    // Devices are polled only when the queue had nothing to give, and the second take picks up
    // whatever the poll queued.
    kesp_devices_poll(in);
    return queue_take(in, code, pressed, seconds, microseconds, due_only, until_s, until_u);
}

int kesp_event_get_until(KespWindow* w, int* code, int* pressed, int seconds, int microseconds)
{
    return event_get(w, code, pressed, nullptr, nullptr, 1, seconds, microseconds);
}

int kesp_event_get(KespWindow* w, int* code, int* pressed)
{
    return event_get(w, code, pressed, nullptr, nullptr, 0, 0, 0);
}

int kesp_event_get_timed(KespWindow* w, int* code, int* pressed, int* seconds, int* microseconds)
{
    return event_get(w, code, pressed, seconds, microseconds, 0, 0, 0);
}

int kesp_key_parse(KespWindow* w, int* code, const char* name) { return kesp_key_parse_in(state_of(w), code, name); }

const char* kesp_key_name(KespWindow* w, int code) { return kesp_key_name_in(state_of(w), code); }

// Without a window the state is null, and kesp_axis_open_in answers that with null.
KespAxis* kesp_axis_open(KespWindow* w, const char* name) { return kesp_axis_open_in(state_of(w), name); }

const char* const* kesp_axis_names(KespWindow* w)
{
    // Stands in for a missing list, so a caller can walk to the closing null without testing the
    // pointer first.
    static const char* const none[1] = {nullptr};
    KespInputState* in = state_of(w);
    return (in && in->axis_names) ? in->axis_names : none;
}
