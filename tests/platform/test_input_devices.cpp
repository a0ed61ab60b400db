// Input devices: names and ids, SDL virtual joysticks and the mouse device.
#include "platform/kesp_devices.h"
#include "platform/kesp_input.h"
#include "platform/kesp_keys.h"
#include "platform/kesp_log.h"
#include "tests/test_env.h"

#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Checks how devices get their names and ids, how key and axis names lead to them, and how their
// input reaches the event queue. Plain devices built by plain_device on a bare state cover naming
// and parsing without SDL hardware. The VirtualJoystick fixture attaches a stick and then creates
// a full state, and the mouse case passes hand-made SDL events to one. Parsing a key name also
// enables the device's buttons, so what the queue receives depends on which names were parsed
// before.
KespInputDevice* plain_device(KespInputState* in, const char* instance, int buttons)
{
    char name[256];
    // The name and id are chosen against the devices already in the state, so both are settled
    // before this one is added. The name is interned because the buffer ends with this function.
    kesp_device_name(in, instance, name, sizeof name);
    KespInputDevice* d = (KespInputDevice*)calloc(1, sizeof(KespInputDevice));
    d->name = kesp_intern(name);
    d->id = kesp_device_id(in, name);
    d->button_count = buttons;
    // Reports success, so parsing a button name can mark the device as enabled. destroy uses free
    // to match the calloc above.
    d->enable_buttons = [](KespInputDevice*) { return 1; };
    d->destroy = [](KespInputDevice* x) { free(x); };
    kesp_device_add(in, d);
    return d;
}

TEST(InputDevices, NamesAreMadeUniqueAndIdsDiffer)
{
    // A bare state with nothing but its lock. Ids keep their low 16 bits clear for the button
    // number, so id | 3 is button 3. For "cursor" the sum is 324 + 256 * 90 = 0x5b44, which gives
    // the id 0x5b440000.
    KespInputState in{};
    in.lock = kesp_mutex_create();
    // "cursor": even characters c r o = 324, odd u s r = 346 -> 90.
    EXPECT_EQ(kesp_device_id(&in, "cursor"), (324 + 256 * 90) << 16);
    KespInputDevice* a = plain_device(&in, "Joystick 1", 8);
    KespInputDevice* b = plain_device(&in, "Joystick 1", 8);
    // Spaces and dots are dropped from names, as they separate the device from the rest in
    // "Joystick1 button 3" and "Joystick1#2.key[7]". This name therefore also becomes "Joystick1"
    // and gets the next free number.
    KespInputDevice* c = plain_device(&in, "Joy.stick 1", 8);
    EXPECT_STREQ(a->name, "Joystick1");
    EXPECT_STREQ(b->name, "Joystick1#2");
    EXPECT_STREQ(c->name, "Joystick1#3");
    EXPECT_NE(a->id, b->id);
    EXPECT_NE(b->id, c->id);
    // The same characters in another order can give the same sum: the id moves on.
    KespInputDevice* d = plain_device(&in, "ba", 1);
    KespInputDevice* e = plain_device(&in, "b a", 1);  // named "ba#2"
    EXPECT_NE(d->id, e->id);
    EXPECT_EQ(in.devices, e);  // newest first

    int code = 0;
    EXPECT_TRUE(kesp_key_parse_in(&in, &code, "Joystick1 button 3"));
    EXPECT_EQ(code, a->id | 3);
    // Parsing a name has enabled the first device, while the second stays off until one of its own
    // names is parsed.
    EXPECT_TRUE(a->buttons_enabled);
    EXPECT_FALSE(b->buttons_enabled);
    EXPECT_TRUE(kesp_key_parse_in(&in, &code, "Joystick1#2.key[7]"));
    EXPECT_EQ(code, b->id | 7);
    // With 8 buttons the numbers run from 0 to 7, so 8 is refused.
    EXPECT_FALSE(kesp_key_parse_in(&in, &code, "Joystick1.key[8]"));
    EXPECT_FALSE(kesp_key_parse_in(&in, &code, "Joystick1 button 256"));
    EXPECT_FALSE(kesp_key_parse_in(&in, &code, "joystick1 button 1"));  // device names are exact
    EXPECT_STREQ(kesp_key_name_in(&in, a->id | 3), "Joystick1 button 3");
    // The devices go while the state's lock still exists; the lock is destroyed last.
    kesp_devices_destroy(&in);
    kesp_mutex_destroy(in.lock);
}

// The events SDL has made so far, through the state.
void feed_sdl_events(KespInputState* in)
{
    // A virtual stick's new state turns into SDL events when the joysticks are updated, so this
    // comes before polling.
    SDL_JoystickUpdate();
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) kesp_input_state_sdl_event(in, &ev);
}

struct QueuedEvent {
    int code, pressed;
};
// Empties the queue and leaves out the time stamps, so the next call gives just what has arrived
// since.
std::vector<QueuedEvent> drain(KespInputState* in)
{
    std::vector<QueuedEvent> out;
    QueuedEvent e;
    int s, u;
    while (kesp_event_pop(in, &e.code, &e.pressed, &s, &u)) out.push_back(e);
    return out;
}

// The stick is attached before the state is created, so the state finds it among SDL's joysticks.
// TearDown destroys the state first; the stick, a member, goes afterwards.
class VirtualJoystick : public ::testing::Test {
  protected:
    TestEnv env;
    VirtualStick stick;
    KespInputState* in = nullptr;
    std::string name;

    void SetUp() override
    {
        ASSERT_TRUE(stick.attach(2, 8)) << stick.error;
        in = kesp_input_state_create(nullptr);
        name = stick.name;
    }
    void TearDown() override { kesp_input_state_destroy(in); }
};

TEST_F(VirtualJoystick, NamedDeviceWithAxisNamesAndFullRangeAxes)
{
    KespInputDevice* d = kesp_device_find(in, name.c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->axis_count, 2);
    EXPECT_EQ(d->button_count, 8);
    // The list ends with a null pointer, and both axes of the stick must be in it.
    const char* const* names = in->axis_names;
    ASSERT_NE(names, nullptr);
    int found = 0;
    for (int i = 0; names[i]; i++)
        if (name + " axis 0" == names[i] || name + " axis 1" == names[i]) found++;
    EXPECT_EQ(found, 2);

    KespAxis* x = kesp_axis_open_in(in, (name + ".axis[0]").c_str());
    KespAxis* y = kesp_axis_open_in(in, (name + " axis 1").c_str());
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    // The stick has axes 0 and 1, so 2 gives null, and the use count below stays at the two axes
    // really opened.
    EXPECT_EQ(kesp_axis_open_in(in, (name + " axis 2").c_str()), nullptr);
    EXPECT_EQ(d->axis_use_count, 2);
    stick.set_axis(0, 32767);
    stick.set_axis(1, -32768);
    EXPECT_EQ(kesp_axis_read(x), 32767);
    // The lowest value, -32768, is read as -32767, so both directions reach equally far.
    EXPECT_EQ(kesp_axis_read(y), -32767);
    stick.set_axis(0, 0);
    EXPECT_EQ(kesp_axis_read(x), 0);
    kesp_axis_close(x);
    kesp_axis_close(y);
    EXPECT_EQ(d->axis_use_count, 0);

    if (stick.index == 0) {  // the default aliases name the first stick
        KespAxis* a = kesp_axis_open_in(in, "joystick-a-y");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->index, 1);
        kesp_axis_close(a);
        int code = 0;
        // The alias counts buttons from 1 and the code from 0, so "joystick-a-2" is button 1.
        EXPECT_TRUE(kesp_key_parse_in(in, &code, "joystick-a-2"));
        EXPECT_EQ(code, d->id | 1);
    }
}

TEST_F(VirtualJoystick, ButtonEventsOnlyWhileEnabled)
{
    KespInputDevice* d = kesp_device_find(in, name.c_str());
    ASSERT_NE(d, nullptr);
    // Before any button name is parsed, press and release are both dropped. The button is let go
    // again so the second half starts with it up.
    stick.set_button(3, 1);
    feed_sdl_events(in);
    stick.set_button(3, 0);
    feed_sdl_events(in);
    EXPECT_TRUE(drain(in).empty());

    int code = 0;
    ASSERT_TRUE(kesp_key_parse_in(in, &code, (name + " button 3").c_str()));
    EXPECT_EQ(code, d->id | 3);
    stick.set_button(3, 1);
    feed_sdl_events(in);
    stick.set_button(3, 0);
    feed_sdl_events(in);
    auto got = drain(in);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, d->id | 3);
    EXPECT_EQ(got[0].pressed, 1);
    EXPECT_EQ(got[1].code, d->id | 3);
    EXPECT_EQ(got[1].pressed, 0);
}

// Mouse axes add up motion between reads, where a stick axis gives its present position.
TEST(MouseDevice, RelativeAxesAndButtonsInDeviceOrder)
{
    TestEnv env;
    KespInputState* in = kesp_input_state_create(nullptr);
    if (!in->mouse) kesp_mouse_device_add(in);  // what "dinputsticksonly" off does
    ASSERT_NE(in->mouse, nullptr);
    EXPECT_STREQ(in->mouse->name, "Mouse");
    for (int i = 0; in->axis_names && in->axis_names[i]; i++)
        EXPECT_NE(strncmp(in->axis_names[i], "Mouse", 5), 0) << "relative axes are not offered for binding";

    KespAxis* x = kesp_axis_open_in(in, "mouse-x");
    KespAxis* wheel = kesp_axis_open_in(in, "Mouse axis 2");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(wheel, nullptr);
    SDL_Event m{};
    m.type = SDL_MOUSEMOTION;
    m.motion.xrel = 5;
    // The same event twice: 5 + 5 gives the 10 read below, and that read sets the sum back to 0.
    // One wheel step counts as 120, so -1 gives -120.
    kesp_input_state_sdl_event(in, &m);
    kesp_input_state_sdl_event(in, &m);
    SDL_Event w{};
    w.type = SDL_MOUSEWHEEL;
    w.wheel.y = -1;
    kesp_input_state_sdl_event(in, &w);
    EXPECT_EQ(kesp_axis_read(x), 10);
    EXPECT_EQ(kesp_axis_read(x), 0);  // the motion is given once
    EXPECT_EQ(kesp_axis_read(wheel), -120);
    kesp_axis_close(x);
    kesp_axis_close(wheel);

    SDL_Event b{};
    b.type = SDL_MOUSEBUTTONDOWN;
    b.button.button = SDL_BUTTON_RIGHT;
    kesp_input_state_sdl_event(in, &b);
    auto got = drain(in);
    ASSERT_EQ(got.size(), 1u);  // the window's button; the device's is not enabled
    EXPECT_EQ(got[0].code, 0x2002);
    int code = 0;
    // Enables the device's buttons, so the same press now gives two events: the window's first,
    // then the device's. The device numbers the right button 1.
    ASSERT_TRUE(kesp_key_parse_in(in, &code, "mouse-right"));
    EXPECT_EQ(code, in->mouse->id | 1);
    kesp_input_state_sdl_event(in, &b);
    got = drain(in);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].code, in->mouse->id | 1);
    kesp_input_state_destroy(in);
}

}  // namespace
