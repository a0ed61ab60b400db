// Input bindings and rider controls.
#include "frontend/bindings.h"

#include "base/util/util.h"
#include "editor/editor.h"
#include "frontend/capture.h"
#include "frontend/game.h"
#include "frontend/net/net.h"
#include "frontend/ui/menu.h"
#include "frontend/ui/settings_items.h"
#include "frontend/ui/widgets.h"
#include "platform/kesp_input.h"
#include "platform/kesp_log.h"
#include "racing/bike/bike_controls.h"
#include "racing/bike/bike_setters.h"
#include "racing/demo/demo.h"
#include "racing/race/race.h"
#include "track/objects/track_load.h"

#include <cmath>
#include <cstdlib>

// Turns key events and analogue axes into one set of rider controls per tick and passes it to the
// bike. bindings_resolve must run first, since it stores the window and turns names into codes and
// open axes. input_handle_event then records held keys and sends each event to a capture, the
// menus, the editor or the game keys, with early returns deciding who sees it. input_finish_tick
// adds the held values into rider_controls, which rider_controls_apply reads afterwards. A capture
// started by menu_watch_pots takes over key presses and is polled for axes each tick until it
// ends.
RiderControls rider_controls;
int ui_keys[UI_KEY_COUNT];
int mouse_button_held = 0;
KeyBindingItem* binding_capture = nullptr;

// ---------------------------------------------------------------- the binding records

// The twenty control bindings with their default keys; no axis is bound by
// default.  The settings file and the Controls screen edit them in place.
#define BINDING(name, label, key) KeyBindingItem name = {label, key, 0, nullptr, nullptr, 0, 1, {-1, -1, -1, -1}}
// The key code starts at 0, which bound_to treats as unbound, so no binding reacts until
// bindings_resolve has parsed its name.
BINDING(binding_left, "Left", "left");
BINDING(binding_right, "Right", "right");
BINDING(binding_throttle, "Throttle", "x");
BINDING(binding_front_brake, "Front Brake", "c");
BINDING(binding_rear_brake, "Rear Brake", "v");
BINDING(binding_upshift, "Upshift", "up");
BINDING(binding_downshift, "Downshift", "down");
BINDING(binding_clutch, "Clutch", "z");
BINDING(binding_sit_dab, "Sit/Dab", "right ctrl");
BINDING(binding_back_up, "Back up", "b");
BINDING(binding_lean_forward, "Lean Forward", "n");
BINDING(binding_lean_backward, "Lean Backward", "m");
BINDING(binding_pause, "Pause", "pause");
BINDING(binding_step, "Step", ".");
BINDING(binding_rewind, "Rewind", "\\");
BINDING(binding_skip, "Skip", "/");
BINDING(binding_next_bike, "Next Bike", "]");
BINDING(binding_previous_bike, "Previous Bike", "[");
BINDING(binding_chat, "Chat", "t");
BINDING(binding_screenshot, "Screenshot", "s");
#undef BINDING

// Indexed by the BINDING_* values, so the order here must match that enum.
static KeyBindingItem* const binding_items[BINDING_COUNT] = {
    &binding_left,        &binding_right,      &binding_throttle,     &binding_front_brake,  &binding_rear_brake,
    &binding_upshift,     &binding_downshift,  &binding_clutch,       &binding_sit_dab,      &binding_back_up,
    &binding_lean_forward, &binding_lean_backward, &binding_pause,    &binding_step,         &binding_rewind,
    &binding_skip,        &binding_next_bike,  &binding_previous_bike, &binding_chat,        &binding_screenshot,
};

KeyBindingItem* bindings_item(int which)
{
    return (which >= 0 && which < BINDING_COUNT) ? binding_items[which] : nullptr;
}

static int setting_yes(const ChoiceItem& item) { return item.index == 1; }

// ---------------------------------------------------------------- the control table

struct ControlBinding {
    // A BINDING_* index into binding_items.
    int item;
    float RiderControls::*slot;
    float scale;
    // How far the control is pressed, 0 to 1. Key events set it to 0 or 1 and it stays until the
    // release; a bound axis overwrites it every tick.
    float held;
};
// Only controls that act for as long as they are held are listed; the other bindings act on a
// single press. Two rows may share a slot with opposite scales, so holding Left and Right together
// gives +1 - 1 = 0.
static ControlBinding control_table[] = {
    {BINDING_LEFT, &RiderControls::steer, +1, 0},
    {BINDING_RIGHT, &RiderControls::steer, -1, 0},
    {BINDING_THROTTLE, &RiderControls::throttle, +1, 0},
    {BINDING_FRONT_BRAKE, &RiderControls::front_brake, +1, 0},
    {BINDING_REAR_BRAKE, &RiderControls::rear_brake, +1, 0},
    {BINDING_UPSHIFT, &RiderControls::shift, +1, 0},
    {BINDING_DOWNSHIFT, &RiderControls::shift, -1, 0},
    {BINDING_CLUTCH, &RiderControls::clutch, +1, 0},
    {BINDING_SIT_DAB, &RiderControls::sit_dab, +1, 0},
    {BINDING_BACK_UP, &RiderControls::back_up, +1, 0},
    {BINDING_LEAN_FORWARD, &RiderControls::lean, -1, 0},
    {BINDING_LEAN_BACKWARD, &RiderControls::lean, +1, 0},
};

// Parsed by index into ui_keys, so the order must match the UI_KEY_* enum.
static const char* const ui_key_names[UI_KEY_COUNT] = {
    "up", "down", "left", "right", "enter", "keypad enter", "esc", "pause", "cursor-left", "cursor-right",
    "page up", "page down",
};

// Set by bindings_resolve and needed by the capture code to list axes and look up key names.
static KespWindow* bindings_window = nullptr;
// The menu screen at the previous event; none before the first, so the menu
// that start-up opened takes the run's first key.
static int seen_menu_screen = -1;
static int seen_any_event = 0;
static StickyDabLatch sticky_dab_latch;

struct WatchedAxis {
    const char* name;
    KespAxis* axis;
};
static WatchedAxis* watched_axes = nullptr;
static int watched_count = 0;

// Code 0 marks a binding without a key, and the first test keeps it from matching an event whose
// code is 0.
static int bound_to(int which, int code)
{
    return binding_items[which]->key_code != 0 && binding_items[which]->key_code == code;
}

// ---------------------------------------------------------------- resolve and release

void bindings_resolve(KespWindow* w)
{
    bindings_window = w;
    for (KeyBindingItem* it : binding_items) {
        // Closing the old axis first allows this to be called again after bindings have changed.
        if (it->axis) kesp_axis_close(it->axis);
        it->axis = nullptr;
        it->key_code = 0;
        // A key name takes precedence: an axis name is only tried when there is no key name.
        if (it->key_name)
            kesp_key_parse(w, &it->key_code, it->key_name);
        else if (it->axis_name)
            it->axis = kesp_axis_open(w, it->axis_name);
    }
    // The old codes are gone, so a release might no longer match; a control held across the change
    // would otherwise stay pressed.
    for (ControlBinding& c : control_table) c.held = 0;
    for (int i = 0; i < UI_KEY_COUNT; i++) {
        ui_keys[i] = 0;
        kesp_key_parse(w, &ui_keys[i], ui_key_names[i]);
    }
}

// Closes the axes the capture still owns. Entries are null where opening failed, the axis was off
// centre, or capture_axes handed it to a binding. With no watch running it does nothing harmful,
// so menu_watch_pots can call it first.
static void watch_end()
{
    for (int i = 0; i < watched_count; i++)
        if (watched_axes[i].axis) kesp_axis_close(watched_axes[i].axis);
    free(watched_axes);
    watched_axes = nullptr;
    watched_count = 0;
}

// A rebound control lets go: the release of its old key would no longer reach it.
static void release_item(const KeyBindingItem* item)
{
    for (ControlBinding& c : control_table)
        if (binding_items[c.item] == item) c.held = 0;
}

static void capture_end()
{
    watch_end();
    binding_capture = nullptr;
    if (game_options.debug) kesp_log("Done watching pots\n");
}

void bindings_release()
{
    // A running capture holds open axes of its own besides those of the bindings, so it has to end
    // too.
    if (binding_capture) capture_end();
    for (KeyBindingItem* it : binding_items) {
        if (it->axis) kesp_axis_close(it->axis);
        it->axis = nullptr;
    }
}

// ---------------------------------------------------------------- binding capture

void menu_watch_pots(KeyBindingItem* item)
{
    watch_end();
    binding_capture = item;
    const char* const* names = kesp_axis_names(bindings_window);
    int n = 0;
    while (names[n]) n++;
    // The extra element keeps the allocation from being zero-sized when there are no axes.
    watched_axes = (WatchedAxis*)xcalloc((size_t)n + 1, sizeof(WatchedAxis));
    watched_count = n;
    if (game_options.debug) kesp_log("Watching pots\n");
    for (int i = 0; i < n; i++) {
        KespAxis* a = kesp_axis_open(bindings_window, names[i]);
        // The pointer is kept, not a copy, and capture_axes passes it on to the binding, so the
        // name must outlive the capture.
        watched_axes[i].name = names[i];
        // An axis already past half deflection, such as a pedal resting at one end, would be
        // picked at once without the rider touching it. The limit matches binding_capture_pick:
        // 16384 / 32768 is exactly 0.5, which does not count as a pick.
        if (a && std::abs(kesp_axis_read(a)) > 16384) {
            if (game_options.debug) kesp_log("\t%s Ignored (not centered)\n", names[i]);
            kesp_axis_close(a);
            a = nullptr;
        } else if (game_options.debug) {
            kesp_log("\t%s %s\n", names[i], a ? "Ok" : "Failed");
        }
        watched_axes[i].axis = a;
    }
}

// Readings of 3000, -20000 and 20000 have magnitudes of about 0.09, 0.61 and 0.61, so index 1 is
// returned: the sign is ignored and a later equal value does not replace the first.
int binding_capture_pick(const int* readings, int count)
{
    int best = -1;
    double best_m = 0;
    for (int i = 0; i < count; i++) {
        double m = std::fabs(readings[i] / 32768.0);
        if (best < 0 || m > best_m) {
            best = i;
            best_m = m;
        }
    }
    return best >= 0 && best_m > 0.5 ? best : -1;
}

static void capture_axes()
{
    int* readings = (int*)xcalloc((size_t)watched_count + 1, sizeof(int));
    // Axes that are not open read as 0, which keeps the indexes of readings and watched_axes the
    // same and can never win the pick.
    for (int i = 0; i < watched_count; i++)
        readings[i] = watched_axes[i].axis ? kesp_axis_read(watched_axes[i].axis) : 0;
    int k = binding_capture_pick(readings, watched_count);
    if (k >= 0) {
        KeyBindingItem* it = binding_capture;
        // The direction of the push becomes part of the calibration, so the two halves of one
        // stick can serve two controls.
        float sign = readings[k] < 0 ? -1.0f : 1.0f;
        it->key_name = nullptr;
        it->key_code = 0;
        if (it->axis) kesp_axis_close(it->axis);
        it->axis_name = watched_axes[k].name;
        it->axis = watched_axes[k].axis;
        // Leaves a dead zone of 1/16 around the centre and reaches full value 1/16 before the end.
        // A push to the negative side gives -0.0625 to -0.9375.
        it->axis_min = 0.0625f * sign;
        it->axis_max = 0.9375f * sign;
        // The binding owns the axis now; without this, capture_end would close it.
        watched_axes[k].axis = nullptr;
        release_item(it);
        capture_end();
    }
    free(readings);
}

// A pressed key becomes the binding; esc cancels; a code without a name cannot
// be bound and the capture waits on.  Nor can the window's close button: the
// game quits on it, and the control would be saved bound to "Close".
// Returns 0 while it waits.
static int capture_key(int code)
{
    // Esc skips the assignment, so the item keeps its former key or axis.
    if (code != ui_keys[UI_KEY_ESC]) {
        const char* name = code == KESP_EVENT_CLOSE ? nullptr : kesp_key_name(bindings_window, code);
        if (!name) return 0;
        KeyBindingItem* it = binding_capture;
        it->key_name = name;
        it->key_code = code;
        it->axis_name = nullptr;
        if (it->axis) kesp_axis_close(it->axis);
        it->axis = nullptr;
        release_item(it);
    }
    capture_end();
    return 1;
}

// ---------------------------------------------------------------- events

static void view_cycle()
{
    int next = view_mode_next(view_mode, editor_enabled);
    // Runs while view_mode still says editor, before the switch below.
    if (view_mode == VIEW_EDITOR && next != VIEW_EDITOR) view_leave_editor();
    view_mode = next;
}

static void view_step_rider(int step)
{
    int n = race_state.order_count;
    if (n <= 0) return;
    // Stays at n when the viewed slot is not in the order; after clamping, a step either way then
    // lands on the last rider.
    int pos = n;
    for (int i = 0; i < n; i++)
        if (race_state.order[i].slot == viewed_slot) {
            pos = i;
            break;
        }
    pos += step;
    if (pos < 0) pos = 0;
    if (pos > n - 1) pos = n - 1;
    int own = viewed_slot >= 0 && viewed_slot < RACE_SLOTS && rider_slots[viewed_slot].kind == SLOT_LOCAL;
    // While the local rider is in view the step has no effect, unless spy is set or the game is
    // connected with net_race_slot equal to RACE_SLOTS.
    if (!own || (net_socket != -1 && net_race_slot == RACE_SLOTS) || spy) viewed_slot = race_state.order[pos].slot;
}

static void game_key(int code, int pressed)
{
    if (!pressed) return;
    int online = net_socket != -1;
    // The first match wins when bindings share a key. Pausing and stepping are offline only, and
    // stepping also needs the game to be paused.
    if (bound_to(BINDING_PAUSE, code) && !online)
        paused = !paused;
    else if (bound_to(BINDING_STEP, code) && paused && !online)
        race_step();
    else if (code == 9)
        view_cycle();
    else if (bound_to(BINDING_REWIND, code))
        demo_skip(-1.0);
    else if (bound_to(BINDING_SKIP, code))
        demo_skip(1.0);
    else if (bound_to(BINDING_PREVIOUS_BIKE, code))
        view_step_rider(-1);
    else if (bound_to(BINDING_NEXT_BIKE, code))
        view_step_rider(+1);
    else if (bound_to(BINDING_SCREENSHOT, code) && view_mode != VIEW_EDITOR)
        screenshot_requested = 1;
}

void input_handle_event(int code, int pressed)
{
    if (!seen_any_event) {
        seen_any_event = 1;
        seen_menu_screen = menu_screen;
    } else if (menu_screen != seen_menu_screen) {
        seen_menu_screen = menu_screen;
        menu_changed = 1;
    }
    // Comes before every early return, so a key released in a menu or during a capture still lets
    // its control go. There is no break because one key may be bound to several controls.
    for (ControlBinding& c : control_table)
        if (bound_to(c.item, code)) c.held = pressed ? 1.0f : 0.0f;
    if (ui_keys[UI_KEY_CURSOR_LEFT] && code == ui_keys[UI_KEY_CURSOR_LEFT]) mouse_button_held = pressed;
    // The press that ends a capture stops here, so esc cancels the capture without also closing
    // the menu.
    if (binding_capture && pressed) {
        capture_key(code);
        return;
    }
    if (pressed && ui_keys[UI_KEY_ESC] && code == ui_keys[UI_KEY_ESC]) {
        menu_screen = menu_screen < 0 ? 0 : -1;
        menu_selection = 0;
    }
    if (menu_screen >= 0) {
        // Releases stay out of the menus; the held keys above still follow them.
        if (pressed) {
            menu_handle_key(code);
            if (!track_loaded()) view_mode = VIEW_NO_TRACK;
        }
        return;
    }
    // Excluded in the editor, which gets the key itself further down.
    if (view_mode != VIEW_EDITOR && pressed && bound_to(BINDING_CHAT, code)) {
        menu_screen = 15;
        menu_selection = 0;
        return;
    }
    if (view_mode == VIEW_NO_TRACK) return;
    // A nonzero result means the editor used the event; otherwise it goes on to the game keys.
    if (view_mode == VIEW_EDITOR && editor_handle_event(code, pressed)) return;
    game_key(code, pressed);
}

// ---------------------------------------------------------------- the tick's controls

float binding_axis_value(int raw, float axis_min, float axis_max)
{
    double range = (double)axis_max - axis_min;
    // A hand-edited calibration can have no range (or be no number at all).
    if (!std::isfinite(range) || range == 0 || !std::isfinite(axis_min)) return 0;
    // With limits 0.0625 and 0.9375, a raw 16384 gives (0.5 - 0.0625) / 0.875 = 0.5. Negative
    // limits work too, because the range is then negative and the signs cancel.
    double v = (raw / 32768.0 - axis_min) / range;
    return (float)(v < 0 ? 0 : v > 1 ? 1 : v);
}

void input_finish_tick()
{
    // Runs before the sum, so an axis bound in this tick is already read below.
    if (binding_capture) capture_axes();
    for (ControlBinding& c : control_table) {
        KeyBindingItem* it = binding_items[c.item];
        if (it->axis) c.held = binding_axis_value(kesp_axis_read(it->axis), it->axis_min, it->axis_max);
        // Adds to what is there, so rider_controls must be zeroed before each tick or values would
        // pile up.
        rider_controls.*c.slot += c.scale * c.held;
    }
}

double rider_clutch_next(double control, double current)
{
    // The factor is 8/7, so the target reaches 0 at a control of 0.875 and the last eighth of
    // travel changes nothing. A falling target is taken at once, while a rising one moves by 4 per
    // second, about a quarter of a second from 0 to 1.
    double target = 1 - control * 1.1428571428571428;
    target = target < 0 ? 0 : target > 1 ? 1 : target;
    return target > current ? current + 4 * dt : target;
}

int rider_shift_of(double shift) { return shift > 0.5 ? 1 : shift < -0.5 ? -1 : 0; }

float sticky_dab_step(StickyDabLatch* latch, float value)
{
    // Only the rise toggles, so holding the control does not flicker: inputs 0, 1, 1, 0, 1 return
    // 0, 1, 1, 1, 0.
    if (latch->previous < 0.5f && value >= 0.5f) latch->latched = !latch->latched;
    latch->previous = value;
    return latch->latched ? 1.0f : 0.0f;
}

void rider_controls_apply(Bike* bike)
{
    if (!bike) return;
    const RiderControls& c = rider_controls;
    if (race_state.time_trial && c.back_up > 0.5f && setting_yes(setting_backing_up_aborts))
        race_time_trial_restart();
    bike_set_steer(bike, setting_yes(setting_reversed_steering) ? -c.steer : c.steer);
    bike_set_front_brake(bike, c.front_brake);
    bike_set_rear_brake(bike, c.rear_brake);
    bike_set_throttle(bike, c.throttle);
    bike_set_sit_dab(bike, setting_yes(setting_sticky_dab) ? sticky_dab_step(&sticky_dab_latch, c.sit_dab) : c.sit_dab);
    bike_set_back_up(bike, c.back_up);
    bike_set_lean(bike, c.lean);
    // The bike's current clutch is read back because rider_clutch_next limits the rise from that
    // value.
    bike_set_clutch(bike, rider_clutch_next(c.clutch, bike_get_clutch(bike)));
    bike_shift(bike, rider_shift_of(c.shift));
}
