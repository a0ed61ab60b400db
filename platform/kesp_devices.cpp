// Input devices of a window: the cursor, SDL joysticks and the mouse, their
// buttons and axes, and the axis names the controls menu offers.
#include "platform/kesp_devices.h"
#include "platform/kesp_input.h"
#include "platform/kesp_log.h"

#include <SDL.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A joystick, or the mouse (no joystick, relative axes x, y and wheel).
struct SdlDevice {
    // Must stay the first member: the device table holds KespInputDevice pointers that this file
    // casts back to SdlDevice, and free(d) on the base pointer has to release the whole block.
    KespInputDevice base;
    SDL_Joystick* joystick;
    SDL_JoystickID instance;
    // Motion added up since the last read, indexed x, y, wheel. It is guarded by the input lock,
    // because the events arrive on the message thread while the axes are read elsewhere.
    int motion[3];
};

enum { MOUSE_AXES = 3, MOUSE_BUTTONS = 5, MAX_AXES = 100, MAX_BUTTONS = 500 };

// ---------------------------------------------------------------- the device table

int kesp_device_id(KespInputState* in, const char* name)
{
    // The id is a hash of the name: characters at even positions add up in s, those at odd
    // positions in t, so swapping two neighbours gives another id. For "cursor", s = 99 + 114 +
    // 111 = 324 and t = 117 + 115 + 114 = 346, cut to 90, so v = 324 + 256 * 90 = 0x5b44 and the
    // id is 0x5b440000.
    unsigned s = 0, t = 0;
    for (int i = 0; name[i]; i++) {
        if (i % 2 == 0)
            s += (unsigned char)name[i];
        else
            t += (unsigned char)name[i];
    }
    s &= 0xffff;
    t &= 0xff;
    // Fifteen bits only: after the shift by 16, bit 31 must stay clear because a queued release is
    // marked with KESP_RELEASE_BIT.
    unsigned v = (s + 256 * t) & 0x7fff;
    // On a collision the next number is tried, wrapping at 0x7fff and skipping 0, which means "no
    // id". The result therefore depends on which devices are already in the list, so a device has
    // to be added before the id of the next one is made.
    for (int tries = 0; tries < 65535; tries++, v = (v + 1) & 0x7fff) {
        if (v == 0 || kesp_device_by_id(in, (int)(v << 16))) continue;
        return (int)(v << 16);
    }
    return 0;
}

void kesp_device_name(KespInputState* in, const char* instance, char* out, int size)
{
    char base[200];
    int n = 0;
    // Blanks and dots go because kesp_axis_open_in ends a device name at either of them. "Joystick
    // 1" becomes "Joystick1".
    for (const char* p = instance; *p && n < (int)sizeof base - 1; p++)
        if (*p != ' ' && *p != '.') base[n++] = *p;
    base[n] = 0;
    snprintf(out, size, "%s", base);
    // The suffix is always put on the bare name, giving "Mouse#2" and then "Mouse#3", not
    // "Mouse#2#3".
    for (int k = 2; kesp_device_find(in, out); k++) snprintf(out, size, "%s#%d", base, k);
}

void kesp_device_add(KespInputState* in, KespInputDevice* d)
{
    d->input = in;
    d->next = in->devices;
    in->devices = d;
}

KespInputDevice* kesp_device_find(KespInputState* in, const char* name)
{
    for (KespInputDevice* d = in->devices; d; d = d->next)
        if (strcmp(d->name, name) == 0) return d;
    return nullptr;
}

KespInputDevice* kesp_device_by_id(KespInputState* in, int id)
{
    for (KespInputDevice* d = in->devices; d; d = d->next)
        if (d->id == id) return d;
    return nullptr;
}

int kesp_device_buttons_live(const KespInputDevice* d) { return d->buttons_enabled || d->axis_use_count > 0; }

void kesp_device_set(KespInputDevice* d, int* field, int value)
{
    // The lock is for the thread that pumps the messages, which tests these flags in
    // kesp_device_buttons_live. The game thread is their only writer, so it may read them
    // unlocked, as the axis functions do to work out the new use count.
    kesp_mutex_lock(d->input->lock);
    *field = value;
    kesp_mutex_unlock(d->input->lock);
}

void kesp_devices_poll(KespInputState* in)
{
    for (KespInputDevice* d = in->devices; d; d = d->next)
        if (d->buttons_enabled) d->poll(d);
}

void kesp_devices_destroy(KespInputState* in)
{
    // Each device is unlinked before its destroy frees it, so the list never points at freed
    // memory. close_axes runs once however many axes are open. A KespAxis still held by a caller
    // points at a freed device afterwards and must not be read or closed.
    while (KespInputDevice* d = in->devices) {
        in->devices = d->next;
        if (d->axis_use_count > 0) d->close_axes(d);
        d->destroy(d);
    }
    // This was a second pointer to a device that the loop has just freed.
    in->mouse = nullptr;
    free(in->axis_names);
    in->axis_names = nullptr;
    in->axis_name_count = 0;
}

void kesp_axis_name_add(KespInputState* in, const char* name)
{
    // The list keeps only pointers, so the name is interned and the caller's buffer, often a local
    // array, may go away.
    const char* copy = kesp_intern(name);
    if (!copy) return;
    // realloc may have moved the list even when the name is then not added.
    const char** grown = (const char**)realloc(in->axis_names, sizeof(char*) * (in->axis_name_count + 2));
    // Room was asked for the new name and the closing null, so an empty list grows to two slots.
    // On failure the old list stays whole and the name is left out.
    if (!grown) return;
    // A list pointer handed out earlier by kesp_axis_names may be stale from here on.
    in->axis_names = grown;
    in->axis_names[in->axis_name_count++] = copy;
    in->axis_names[in->axis_name_count] = nullptr;
}

// ---------------------------------------------------------------- device operations

static int op_succeed(KespInputDevice*) { return 1; }
static void op_nothing(KespInputDevice*) {}
static void op_free(KespInputDevice* d) { free(d); }

// With the message thread SDL's mouse and window state belong to that thread,
// so the cursor is what the window's motion events last said, kept under the
// input lock.  Outside the window that is the last position seen: SDL turns the
// pointer's leaving into a motion to the window's edge where it left, and its
// coming back into a motion to where it entered.
void kesp_cursor_motion(KespInputState* in, int x, int y)
{
    kesp_mutex_lock(in->lock);
    in->cursor_x = x;
    in->cursor_y = y;
    kesp_mutex_unlock(in->lock);
}

static int cursor_read(KespInputDevice* d, int index)
{
    KespInputState* in = d->input;
    // One axis is read per call, so x and y read one after the other can come from two different
    // motions.
    kesp_mutex_lock(in->lock);
    int v = index == 0 ? in->cursor_x : in->cursor_y;
    kesp_mutex_unlock(in->lock);
    return v;
}

void kesp_cursor_device_add(KespInputState* in)
{
    // Zeroed memory leaves the button count, the flags and the use count at 0: the cursor has axes
    // but no buttons.
    KespInputDevice* d = (KespInputDevice*)calloc(1, sizeof(KespInputDevice));
    if (!d) return;
    d->name = kesp_intern("cursor");
    d->id = kesp_device_id(in, "cursor");
    d->axis_count = 2;
    d->enable_buttons = op_succeed;
    d->open_axes = op_succeed;
    d->close_axes = op_nothing;
    d->read_axis = cursor_read;
    d->poll = op_nothing;
    d->destroy = op_free;
    kesp_device_add(in, d);
    // Opening "cursor-x" goes through the alias to device "cursor", axis 0. The cursor's axes are
    // not put in the axis name list, so the controls menu does not offer them.
    kesp_alias_add("cursor-x", "cursor.axis[0]");
    kesp_alias_add("cursor-y", "cursor.axis[1]");
}

static int joystick_read(KespInputDevice* d, int index)
{
    // With the message thread, SDL updates the sticks there while they are read here.
    SDL_LockJoysticks();
    int v = SDL_JoystickGetAxis(((SdlDevice*)d)->joystick, index);
    SDL_UnlockJoysticks();
    // SDL's range is -32768..32767. Raising the lowest value to -32767 makes both directions reach
    // equally far.
    return v < -32767 ? -32767 : v;
}

static void joystick_destroy(KespInputDevice* d)
{
    kesp_log("Killing %s\n", d->name);
    // The SDL handle is kept inside the block, so it is closed before the block is freed.
    SDL_JoystickClose(((SdlDevice*)d)->joystick);
    free(d);
}

// Relative axes give the motion since the last read.
static int mouse_read(KespInputDevice* d, int index)
{
    // Reading takes the motion away: after moves of 3 and 4 a read gives 7 and the next gives 0.
    // Two handles on one axis therefore share the motion between them. The index was checked
    // against the axis count when the axis was opened.
    SdlDevice* m = (SdlDevice*)d;
    kesp_mutex_lock(d->input->lock);
    int v = m->motion[index];
    m->motion[index] = 0;
    kesp_mutex_unlock(d->input->lock);
    return v;
}

static int mouse_open_axes(KespInputDevice* d)
{
    // Runs when the first axis is opened, while the use count is still 0 and no motion is being
    // added. Clearing here keeps leftovers of an earlier use from showing up as a jump on the
    // first read.
    SdlDevice* m = (SdlDevice*)d;
    kesp_mutex_lock(d->input->lock);
    memset(m->motion, 0, sizeof m->motion);
    kesp_mutex_unlock(d->input->lock);
    return 1;
}

static void mouse_destroy(KespInputDevice* d)
{
    kesp_log("Killing %s\n", d->name);
    free(d);
}

void kesp_mouse_device_motion(KespInputDevice* d, int dx, int dy, int wheel)
{
    SdlDevice* m = (SdlDevice*)d;
    kesp_mutex_lock(d->input->lock);
    if (d->axis_use_count > 0) {  // nobody reads the motion otherwise: do not pile it up
        m->motion[0] += dx;
        m->motion[1] += dy;
        m->motion[2] += wheel;
    }
    kesp_mutex_unlock(d->input->lock);
}

KespInputDevice* kesp_joystick_device(KespInputState* in, int instance)
{
    // The read function serves as the type mark. The list also holds plain KespInputDevice blocks
    // such as the cursor, which have no instance field, so the cast is made only after this test
    // has passed.
    for (KespInputDevice* d = in->devices; d; d = d->next)
        if (d->read_axis == joystick_read && ((SdlDevice*)d)->instance == instance) return d;
    return nullptr;
}

// ---------------------------------------------------------------- the roll call

static SdlDevice* sdl_device_new(KespInputState* in, const char* name, int axes, int buttons)
{
    // Makes a device that is not yet in the list, with joystick null, motion zero and no axes in
    // use. The caller must still set read_axis and destroy, and then call kesp_device_add.
    SdlDevice* s = (SdlDevice*)calloc(1, sizeof(SdlDevice));
    if (!s) {
        kesp_log("Out of memory\n");
        return nullptr;
    }
    KespInputDevice* d = &s->base;
    d->name = kesp_intern(name);
    d->id = kesp_device_id(in, name);
    d->axis_count = axes;
    d->button_count = buttons;
    d->enable_buttons = op_succeed;
    d->open_axes = op_succeed;
    d->close_axes = op_nothing;
    d->poll = op_nothing;  // SDL updates its devices while the window's events are pumped
    return s;
}

// Logs the counts the way the device reports them and keeps them in bounds.
static void limit_counts(int* axes, int* buttons)
{
    kesp_log("%d axes, %d keys\n", *axes, *buttons);
    // A device with 600 buttons is kept with 500. The counts stored in the device are the limited
    // ones, and later index checks go by them.
    if (*axes > MAX_AXES) {
        kesp_log("Wow! This thing has a lot of axes!\nThe first ignored axis is called \"axis %d\"\n", MAX_AXES);
        *axes = MAX_AXES;
    }
    if (*buttons > MAX_BUTTONS) {
        kesp_log("Wow! This thing has a lot of buttons!\nThe first ignored button is called \"button %d\"\n",
                 MAX_BUTTONS);
        *buttons = MAX_BUTTONS;
    }
}

static void joystick_add(KespInputState* in, int index)
{
    char instance[32], name[256];
    // SDL counts from 0 and the names from 1. The number comes from the SDL index, so the second
    // stick is still "Joystick2" when the first one could not be opened, and the aliases of the
    // roll call keep their meaning.
    snprintf(instance, sizeof instance, "Joystick %d", index + 1);
    const char* product = SDL_JoystickNameForIndex(index);
    kesp_log("%s (%s)\n", instance, product ? product : "");
    kesp_device_name(in, instance, name, sizeof name);
    SDL_Joystick* j = SDL_JoystickOpen(index);
    if (!j) {
        kesp_log("Can't create \"%s\"\n", name);
        return;
    }
    int axes = SDL_JoystickNumAxes(j), buttons = SDL_JoystickNumButtons(j);
    // SDL gives a negative count on failure. From here on each early return has to close the
    // joystick, since no device owns it yet.
    if (axes < 0 || buttons < 0) {
        kesp_log("Can't get device caps\n");
        SDL_JoystickClose(j);
        return;
    }
    if (axes == 0 && buttons == 0) {
        kesp_log("Ignoring Dunsel device\n");
        SDL_JoystickClose(j);
        return;
    }
    limit_counts(&axes, &buttons);
    for (int i = 0; i < axes; i++) kesp_log("axis %d is %s\n", i, "absolute");
    SdlDevice* s = sdl_device_new(in, name, axes, buttons);
    if (!s) {
        SDL_JoystickClose(j);
        return;
    }
    s->joystick = j;
    // SDL's button events carry this instance id, while the index served only to open the stick.
    s->instance = SDL_JoystickInstanceID(j);
    s->base.read_axis = joystick_read;
    s->base.destroy = joystick_destroy;
    for (int i = 0; i < axes; i++) {
        // The name is cut to 200 characters so that the axis number always fits. The result, such
        // as "Joystick1 axis 0", is the second form that kesp_axis_open_in understands.
        char axis[256];
        snprintf(axis, sizeof axis, "%.200s axis %d", name, i);
        kesp_log("Adding axis \"%s\"\n", axis);
        kesp_axis_name_add(in, axis);
    }
    // Added last, so the list never shows a device without its read and destroy functions.
    kesp_device_add(in, &s->base);
}

void kesp_mouse_device_add(KespInputState* in)
{
    char name[256];
    kesp_log("%s (%s)\n", "Mouse", "SDL mouse");
    kesp_device_name(in, "Mouse", name, sizeof name);
    int axes = MOUSE_AXES, buttons = MOUSE_BUTTONS;
    limit_counts(&axes, &buttons);
    for (int i = 0; i < axes; i++) kesp_log("axis %d is %s\n", i, "relative");
    SdlDevice* s = sdl_device_new(in, name, axes, buttons);
    if (!s) return;
    s->base.open_axes = mouse_open_axes;
    s->base.read_axis = mouse_read;
    s->base.destroy = mouse_destroy;
    kesp_device_add(in, &s->base);
    // A non-null in->mouse is what makes kesp_input_state_sdl_event pass on relative motion, wheel
    // and mouse device buttons.
    in->mouse = &s->base;
}

void kesp_dinput_roll_call(KespInputState* in)
{
    // Switching this off also leaves out the mouse device and all the aliases below, not just the
    // sticks.
    if (!kesp_option_bool("dinput", 1)) {
        kesp_log("DirectInput disabled\n");
        return;
    }
    // Like the background cooperative level: a stick keeps working while the
    // window is not focused (and in tests, where there is no window at all).
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        kesp_log("Can't open direct input library\n");
        return;
    }
    // Remembered so that kesp_input_state_destroy gives back the subsystem exactly when this call
    // started it.
    in->sdl_joysticks = 1;
    kesp_log("DirectInput roll call...\n");
    // Only the sticks attached at this moment become devices.
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n; i++) joystick_add(in, i);
    if (!kesp_option_bool("dinputsticksonly", 1)) kesp_mouse_device_add(in);
    kesp_log("End of DirectInput roll call\n");
    // The aliases are added whether or not the devices exist. With no mouse device, "mouse-x"
    // still resolves to "Mouse.axis[0]", and opening it then gives null.
    kesp_alias_add("mouse-x", "Mouse.axis[0]");
    kesp_alias_add("mouse-y", "Mouse.axis[1]");
    kesp_alias_add("mouse-left", "Mouse.key[0]");
    kesp_alias_add("mouse-right", "Mouse.key[1]");
    kesp_alias_add("mouse-middle", "Mouse.key[2]");
    kesp_alias_add("joystick-a-x", "Joystick1.axis[0]");
    kesp_alias_add("joystick-a-y", "Joystick1.axis[1]");
    kesp_alias_add("joystick-a-1", "Joystick1.key[0]");
    kesp_alias_add("joystick-a-2", "Joystick1.key[1]");
    kesp_alias_add("joystick-b-x", "Joystick2.axis[0]");
    kesp_alias_add("joystick-b-y", "Joystick2.axis[1]");
    kesp_alias_add("joystick-b-1", "Joystick2.key[0]");
    kesp_alias_add("joystick-b-2", "Joystick2.key[1]");
}

// ---------------------------------------------------------------- axes

KespAxis* kesp_axis_open_in(KespInputState* in, const char* name)
{
    if (!in || !name) return nullptr;
    name = kesp_alias_lookup(name);
    char device[64];
    int index = -1;
    // Two spellings are accepted: "Joystick1.axis[0]" and the menu's "Joystick1 axis 0". The
    // second has no dot, so the first pattern swallows all of it as the device, fills only one
    // value and falls through. A device part longer than 63 characters matches neither.
    if (sscanf(name, "%63[^.].axis[%d]", device, &index) != 2 && sscanf(name, "%63s axis %d", device, &index) != 2)
        return nullptr;
    if (index < 0) return nullptr;
    KespInputDevice* d = kesp_device_find(in, device);
    if (!d || d->axis_count <= index) return nullptr;
    // Only the first open axis of a device opens it; later ones just raise the use count.
    if (d->axis_use_count == 0 && !d->open_axes(d)) return nullptr;
    KespAxis* a = (KespAxis*)malloc(sizeof(KespAxis));
    if (!a) {
        // Undoes the opening above, but only when no other axis is using the device.
        if (d->axis_use_count == 0) d->close_axes(d);
        return nullptr;
    }
    // Counted only after everything that can fail. For the mouse this is also the moment motion
    // starts to add up.
    kesp_device_set(d, &d->axis_use_count, d->axis_use_count + 1);
    a->device = d;
    a->index = index;
    return a;
}

void kesp_axis_close(KespAxis* axis)
{
    if (!axis) return;
    KespInputDevice* d = axis->device;
    // The count goes down before the device is closed, so the last close first stops the mouse
    // from gathering motion. The device must still exist: close axes before the state is
    // destroyed.
    kesp_device_set(d, &d->axis_use_count, d->axis_use_count - 1);
    if (d->axis_use_count == 0) d->close_axes(d);
    free(axis);
}

int kesp_axis_read(KespAxis* axis) { return axis ? axis->device->read_axis(axis->device, axis->index) : 0; }
