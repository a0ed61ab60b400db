// Input bindings: held keys into rider controls, event routing, binding
// capture, axis calibration and the clutch, shift and sit/dab rules.
#include "frontend/bindings.h"
#include "frontend/game.h"
#include "frontend/ui/menu.h"
#include "frontend/ui/widgets.h"
#include "platform/kesp_devices.h"
#include "platform/kesp_input.h"
#include "platform/kesp_log.h"
#include "racing/race/race.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace {

class Bindings : public ::testing::Test {
  protected:
    KeyBindingItem saved[BINDING_COUNT];
    void SetUp() override
    {
        kesp_alias_add("cursor-left", "Mouse Left");
        kesp_alias_add("cursor-right", "Mouse Right");
        for (int i = 0; i < BINDING_COUNT; i++) saved[i] = *bindings_item(i);
        bindings_resolve(nullptr);
        menu_screen = -1;
        view_mode = VIEW_RIDER;
        paused = 0;
    }
    void TearDown() override
    {
        bindings_release();
        for (int i = 0; i < BINDING_COUNT; i++) *bindings_item(i) = saved[i];
        menu_screen = -1;
        view_mode = VIEW_RIDER;
        paused = 0;
        race_state.order_count = 0;
    }
    int code_of(int which) { return bindings_item(which)->key_code; }
    // One tick with these events: the controls it sums.
    RiderControls tick(std::initializer_list<std::pair<int, int>> events)
    {
        memset(&rider_controls, 0, sizeof rider_controls);
        for (auto& e : events) input_handle_event(e.first, e.second);
        input_finish_tick();
        return rider_controls;
    }
};

TEST_F(Bindings, DefaultKeysResolve)
{
    EXPECT_EQ(code_of(BINDING_THROTTLE), 0x102d);
    EXPECT_EQ(code_of(BINDING_SIT_DAB), 0x111d);
    EXPECT_EQ(code_of(BINDING_REWIND), 0x102b);
    EXPECT_EQ(code_of(BINDING_LEAN_FORWARD), 0x1031);
    EXPECT_EQ(ui_keys[UI_KEY_ESC], 0x1001);
    EXPECT_EQ(ui_keys[UI_KEY_KEYPAD_ENTER], 0x111c);
    EXPECT_EQ(ui_keys[UI_KEY_CURSOR_LEFT], 0x2000);
    EXPECT_EQ(ui_keys[UI_KEY_PAGE_DOWN], 0x1151);
    for (int i = 0; i < BINDING_COUNT; i++) EXPECT_NE(code_of(i), 0) << bindings_item(i)->label;
}

TEST_F(Bindings, HeldKeysSumIntoTheControls)
{
    RiderControls c = tick({{code_of(BINDING_LEFT), 1}, {code_of(BINDING_THROTTLE), 1}, {code_of(BINDING_LEAN_FORWARD), 1}});
    EXPECT_EQ(c.steer, 1);
    EXPECT_EQ(c.throttle, 1);
    EXPECT_EQ(c.lean, -1);
    c = tick({{code_of(BINDING_RIGHT), 1}, {code_of(BINDING_DOWNSHIFT), 1}});
    EXPECT_EQ(c.steer, 0);  // both held
    EXPECT_EQ(c.throttle, 1);  // still held from the last tick
    EXPECT_EQ(c.shift, -1);
    c = tick({{code_of(BINDING_LEFT), 0}, {code_of(BINDING_THROTTLE), 0}, {code_of(BINDING_DOWNSHIFT), 0}});
    EXPECT_EQ(c.steer, -1);
    EXPECT_EQ(c.throttle, 0);
    EXPECT_EQ(c.shift, 0);
    EXPECT_EQ(c.lean, -1);
    tick({{code_of(BINDING_RIGHT), 0}, {code_of(BINDING_LEAN_FORWARD), 0}});
}

// The frame loop takes each tick's events up to the tick's time: a press and a
// release inside one frame act on the ticks they fall in.
TEST_F(Bindings, EventsSplitBetweenTicksByTheirStamps)
{
    KespInputState q{};
    q.lock = kesp_mutex_create();
    int x = code_of(BINDING_THROTTLE);
    kesp_queue_push(&q, x, 0, 100, 12000);  // queued out of order on purpose
    kesp_queue_push(&q, x, 1, 100, 3000);
    float seen[3];
    for (int t = 0; t < 3; t++) {
        double tick_time = 100 + (t + 1) * dt;  // 7.8, 15.6 and 23.4 ms
        int s = (int)tick_time, u = (int)((tick_time - s) * 1e6);
        memset(&rider_controls, 0, sizeof rider_controls);
        int code, pressed, es, eu;
        while (kesp_event_pop_due(&q, &code, &pressed, &es, &eu, s, u)) input_handle_event(code, pressed);
        input_finish_tick();
        seen[t] = rider_controls.throttle;
    }
    EXPECT_EQ(seen[0], 1);
    EXPECT_EQ(seen[1], 0);
    EXPECT_EQ(seen[2], 0);
    kesp_mutex_destroy(q.lock);
}

TEST_F(Bindings, MenusConsoleAndGameKeys)
{
    int esc = ui_keys[UI_KEY_ESC];
    tick({{code_of(BINDING_THROTTLE), 1}});
    menu_selection = 4;  // left over from the last menu
    tick({{esc, 1}, {esc, 0}});
    EXPECT_EQ(menu_screen, 0);
    EXPECT_EQ(menu_selection, 0);  // a menu opens on its first row
    // With the menu open a release is not the menu's, but the key lets go.
    EXPECT_EQ(tick({{code_of(BINDING_THROTTLE), 0}}).throttle, 0);
    tick({{9, 1}});  // Tab goes to the menu, not to the view
    EXPECT_NE(view_mode, VIEW_CHASE);
    menu_selection = 2;
    tick({{esc, 1}});
    EXPECT_EQ(menu_screen, -1);
    EXPECT_EQ(menu_selection, 0);
    view_mode = VIEW_RIDER;  // the menu fell back to the no-track view: there is no track here

    menu_selection = 3;
    tick({{code_of(BINDING_CHAT), 1}});
    EXPECT_EQ(menu_screen, 15);
    EXPECT_EQ(menu_selection, 0);  // the console's input line
    menu_screen = -1;

    tick({{code_of(BINDING_PAUSE), 1}, {code_of(BINDING_PAUSE), 0}});
    EXPECT_EQ(paused, 1);
    tick({{code_of(BINDING_PAUSE), 1}});
    EXPECT_EQ(paused, 0);

    int modes[4];
    for (int i = 0; i < 4; i++) {
        tick({{9, 1}});
        modes[i] = view_mode;
    }
    EXPECT_EQ(modes[0], VIEW_CHASE);
    EXPECT_EQ(modes[1], VIEW_FREE);
    EXPECT_EQ(modes[2], VIEW_RIDER);
    EXPECT_EQ(modes[3], VIEW_CHASE);

    view_mode = VIEW_NO_TRACK;  // without a track the game keys rest
    tick({{code_of(BINDING_PAUSE), 1}, {9, 1}});
    EXPECT_EQ(paused, 0);
    EXPECT_EQ(view_mode, VIEW_NO_TRACK);

    tick({{0x2000, 1}});
    EXPECT_EQ(mouse_button_held, 1);
    tick({{0x2000, 0}});
    EXPECT_EQ(mouse_button_held, 0);
}

TEST_F(Bindings, NextAndPreviousBikeFollowTheRunningOrder)
{
    int order[] = {5, 2, 9};
    race_state.order_count = 3;
    for (int i = 0; i < 3; i++) race_state.order[i].slot = order[i];
    for (int s : order) rider_slots[s].kind = SLOT_ROBOT;
    rider_slots[7].kind = SLOT_LOCAL;
    viewed_slot = 2;
    tick({{code_of(BINDING_NEXT_BIKE), 1}});
    EXPECT_EQ(viewed_slot, 9);
    tick({{code_of(BINDING_NEXT_BIKE), 1}});
    EXPECT_EQ(viewed_slot, 9);  // not past the end
    viewed_slot = 30;           // not in the order: one before the end
    rider_slots[30].kind = SLOT_REMOTE;
    tick({{code_of(BINDING_PREVIOUS_BIKE), 1}});
    EXPECT_EQ(viewed_slot, 9);
    viewed_slot = 7;  // the own rider stays in view offline
    tick({{code_of(BINDING_PREVIOUS_BIKE), 1}});
    EXPECT_EQ(viewed_slot, 7);
    for (int s : {2, 5, 7, 9, 30}) rider_slots[s].kind = SLOT_REMOTE;
    viewed_slot = 0;
}

TEST_F(Bindings, CaptureTakesTheNextNamedPress)
{
    KeyBindingItem* throttle = bindings_item(BINDING_THROTTLE);
    int esc = ui_keys[UI_KEY_ESC];
    menu_screen = 10;
    menu_watch_pots(throttle);
    EXPECT_EQ(binding_capture, throttle);
    tick({{esc, 1}});  // cancels, and does not close the menu
    EXPECT_EQ(binding_capture, nullptr);
    EXPECT_EQ(menu_screen, 10);
    EXPECT_EQ(throttle->key_code, 0x102d);

    tick({{0x102d, 1}});  // throttle held while the menu is open
    menu_watch_pots(throttle);
    tick({{'q', 1}});  // a typed character has no name: the capture waits
    EXPECT_EQ(binding_capture, throttle);
    tick({{0xdead, 1}});  // nor is the window's close button a control
    EXPECT_EQ(binding_capture, throttle);
    tick({{0x1010, 0}});  // releases do not bind
    EXPECT_EQ(binding_capture, throttle);
    tick({{0x1010, 1}});
    EXPECT_EQ(binding_capture, nullptr);
    EXPECT_STREQ(throttle->key_name, "Q");
    EXPECT_EQ(throttle->key_code, 0x1010);
    EXPECT_EQ(throttle->axis_name, nullptr);
    menu_screen = -1;
    // The old key's release no longer reaches the control, so rebinding let it go.
    EXPECT_EQ(tick({{0x102d, 0}}).throttle, 0);
    EXPECT_EQ(tick({{0x1010, 1}}).throttle, 1);  // the new key works at once
    EXPECT_EQ(tick({{0x1010, 0}}).throttle, 0);
}

TEST(BindingRules, AxisCalibration)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    struct Case {
        int raw;
        float min, max, want;
    } cases[] = {
        {0, 0.0625f, 0.9375f, 0},        {2048, 0.0625f, 0.9375f, 0},  {16384, 0.0625f, 0.9375f, 0.5f},
        {30720, 0.0625f, 0.9375f, 1},     {32767, 0.0625f, 0.9375f, 1}, {-32767, 0.0625f, 0.9375f, 0},
        {-16384, -0.0625f, -0.9375f, 0.5f}, {-32767, -0.0625f, -0.9375f, 1}, {16384, -0.0625f, -0.9375f, 0},
        // Calibrations a hand-edited settings file can hold.
        {0, 0.5f, 0.5f, 0},               {32767, 0.5f, 0.5f, 0},       {16384, nan, 1, 0},
        {16384, 0, nan, 0},               {16384, -inf, inf, 0},        {16384, 0, inf, 0},
    };
    for (const Case& c : cases) {
        float v = binding_axis_value(c.raw, c.min, c.max);
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_NEAR(v, c.want, 1e-6) << c.raw << " " << c.min << " " << c.max;
    }
}

TEST(BindingRules, CapturePicksTheLargestDeflection)
{
    int a[] = {0, 20000, -20000};
    EXPECT_EQ(binding_capture_pick(a, 3), 1);
    int b[] = {16384, -16384};  // exactly half is not enough
    EXPECT_EQ(binding_capture_pick(b, 2), -1);
    int c[] = {-30000, 20000};
    EXPECT_EQ(binding_capture_pick(c, 2), 0);
    EXPECT_EQ(binding_capture_pick(nullptr, 0), -1);
}

TEST(BindingRules, ClutchShiftAndStickyDab)
{
    EXPECT_EQ(rider_clutch_next(0.875, 0.5), 0);
    EXPECT_EQ(rider_clutch_next(1, 1), 0);
    int ticks = 0;
    for (double c = 0; c < 1; ticks++) c = rider_clutch_next(0, c);
    EXPECT_EQ(ticks, 32);  // a quarter second to full engagement
    EXPECT_EQ(rider_clutch_next(0, 1), 1);
    double over = rider_clutch_next(0.4375, 0.49);  // target 0.5: one step passes it
    EXPECT_GT(over, 0.5);
    EXPECT_EQ(rider_clutch_next(0.4375, over), 0.5);

    EXPECT_EQ(rider_shift_of(1), 1);
    EXPECT_EQ(rider_shift_of(0.5), 0);
    EXPECT_EQ(rider_shift_of(-0.6), -1);

    StickyDabLatch latch{};
    float in[] = {0, 1, 1, 0, 0.7f, 0.4f, 0.5f};
    float want[] = {0, 1, 1, 1, 0, 0, 1};
    for (int i = 0; i < 7; i++) EXPECT_EQ(sticky_dab_step(&latch, in[i]), want[i]) << i;
}

}  // namespace
