// Bindings on a real window with an SDL virtual joystick: axis capture with
// calibration, axis values into the controls, and a stick button as a key.
#include "frontend/bindings.h"
#include "frontend/game.h"
#include "frontend/ui/widgets.h"
#include "platform/kesp_input.h"
#include "platform/kesp_window.h"
#include "tests/test_env.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

class BindingsWindow : public ::testing::Test {
  protected:
    TestEnv env;
    VirtualStick joystick;
    KespWindow* w = nullptr;
    std::string stick;
    KeyBindingItem saved[BINDING_COUNT];

    void SetUp() override
    {
        const char* display = getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "needs a display (run under Xvfb)";
        // Attached before the window opens, so that its input devices find it.
        ASSERT_TRUE(joystick.attach(2, 4)) << joystick.error;
        stick = joystick.name;
        w = kesp_gl_window_open("Skidmoor bindings test", 320, 240, 24, 0, 16, 0, 0);
        if (!w) GTEST_SKIP() << "no window";
        for (int i = 0; i < BINDING_COUNT; i++) saved[i] = *bindings_item(i);
        menu_screen = -1;
        view_mode = VIEW_RIDER;
    }
    void TearDown() override
    {
        if (w) {
            bindings_release();
            for (int i = 0; i < BINDING_COUNT; i++) *bindings_item(i) = saved[i];
            bindings_resolve(nullptr);
            kesp_gl_window_close(w);
        }
        menu_screen = -1;
    }
    void set_axes(int a0, int a1)
    {
        joystick.set_axis(0, a0);
        joystick.set_axis(1, a1);
    }
    float throttle_after_tick()
    {
        memset(&rider_controls, 0, sizeof rider_controls);
        int code, pressed;
        while (kesp_event_get(w, &code, &pressed)) input_handle_event(code, pressed);
        input_finish_tick();
        return rider_controls.throttle;
    }
};

TEST_F(BindingsWindow, CaptureCalibratesAPushedAxisAndIgnoresAnOffCentreOne)
{
    set_axes(0, 30000);  // axis 1 is off centre when the capture starts
    bindings_resolve(w);
    menu_watch_pots(&binding_throttle);
    set_axes(0, -32767);
    throttle_after_tick();
    EXPECT_EQ(binding_capture, &binding_throttle);  // the off-centre axis is never taken
    set_axes(-30000, -32767);
    throttle_after_tick();
    EXPECT_EQ(binding_capture, nullptr);
    ASSERT_NE(binding_throttle.axis_name, nullptr);
    EXPECT_EQ(std::string(binding_throttle.axis_name), stick + " axis 0");
    EXPECT_EQ(binding_throttle.key_code, 0);
    EXPECT_EQ(binding_throttle.key_name, nullptr);
    EXPECT_FLOAT_EQ(binding_throttle.axis_min, -0.0625f);
    EXPECT_FLOAT_EQ(binding_throttle.axis_max, -0.9375f);

    // The control rises as the axis goes negative.
    set_axes(-32767, 0);
    EXPECT_FLOAT_EQ(throttle_after_tick(), 1);
    set_axes(-16384, 0);
    EXPECT_NEAR(throttle_after_tick(), 0.5f, 1e-4);
    set_axes(0, 0);
    EXPECT_FLOAT_EQ(throttle_after_tick(), 0);
    set_axes(32767, 0);
    EXPECT_FLOAT_EQ(throttle_after_tick(), 0);
}

TEST_F(BindingsWindow, StickButtonDrivesAControl)
{
    std::string button = stick + " button 2";
    binding_throttle.key_name = button.c_str();
    bindings_resolve(w);
    ASSERT_NE(binding_throttle.key_code, 0);
    joystick.set_button(2, 1);
    EXPECT_EQ(throttle_after_tick(), 1);
    joystick.set_button(2, 0);
    EXPECT_EQ(throttle_after_tick(), 0);
    if (joystick.index == 0) {  // the default aliases name the first stick
        binding_throttle.key_name = "joystick-a-1";
        bindings_resolve(w);
        const char* name = kesp_key_name(w, binding_throttle.key_code);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, "Joystick1 button 0");
    }
}

}  // namespace
