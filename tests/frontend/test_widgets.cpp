// Key and mouse handling of the widgets, without drawing.
#include "frontend/ui/widgets.h"
#include "frontend/bindings.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>

namespace {

// Event codes the UI keys resolve to in these tests.
int code(int which) { return 0x1100 + which; }

struct WidgetKeys : ::testing::Test {
    int saved[UI_KEY_COUNT];
    void SetUp() override
    {
        memcpy(saved, ui_keys, sizeof saved);
        for (int i = 0; i < UI_KEY_COUNT; i++) ui_keys[i] = code(i);
        ui_mouse_x = ui_mouse_y = -100;
    }
    void TearDown() override { memcpy(ui_keys, saved, sizeof saved); }
    void mouse(int x, int y)
    {
        ui_mouse_x = x;
        ui_mouse_y = y;
    }
};

const char* const three[] = {"a", "b", "c"};

}  // namespace

TEST_F(WidgetKeys, RectanglesHoldTheMouseStrictlyInside)
{
    UiRect r = {10, 20, 30, 40};
    struct {
        int x, y, in;
    } cases[] = {{11, 21, 1}, {29, 39, 1}, {10, 30, 0}, {30, 30, 0}, {20, 20, 0}, {20, 40, 0}, {5, 30, 0}};
    for (auto& c : cases) {
        mouse(c.x, c.y);
        EXPECT_EQ(ui_mouse_in_rect(&r), c.in) << c.x << "," << c.y;
    }
    UiRect off = {-1, -1, -1, -1}, second = {0, 0, 100, 100};
    const UiRect* list[] = {&off, &r, &second, nullptr};
    mouse(15, 25);
    EXPECT_EQ(ui_hit_list(list), 1);
    mouse(50, 50);
    EXPECT_EQ(ui_hit_list(list), 2);
    mouse(-1, -1);
    EXPECT_EQ(ui_hit_list(list), -1);  // a cleared rectangle is never hit
    const UiRect* empty[] = {nullptr};
    EXPECT_EQ(ui_hit_list(empty), -1);
}

TEST_F(WidgetKeys, ButtonsTakeEnterBlankAndAClickInside)
{
    ButtonItem b = {"Quit", {0, 0, 50, 20}};
    EXPECT_EQ(ui_button_key(&b, code(UI_KEY_ENTER)), 1);
    EXPECT_EQ(ui_button_key(&b, code(UI_KEY_KEYPAD_ENTER)), 1);
    EXPECT_EQ(ui_button_key(&b, 32), 1);
    EXPECT_EQ(ui_button_key(&b, code(UI_KEY_LEFT)), 0);
    mouse(60, 10);
    EXPECT_EQ(ui_button_key(&b, code(UI_KEY_CURSOR_LEFT)), 0);
    mouse(25, 10);
    EXPECT_EQ(ui_button_key(&b, code(UI_KEY_CURSOR_LEFT)), 1);
    // An unresolved UI key (code 0) must not turn code 0 into enter.
    ui_keys[UI_KEY_ENTER] = 0;
    EXPECT_EQ(ui_button_key(&b, 0), 0);
}

TEST_F(WidgetKeys, ChoicesStepAndWrapReportingTheUnwrappedIndex)
{
    ChoiceItem c = {"Pick", three, 3, 2, {0, 0, 50, 20}};
    EXPECT_EQ(ui_choice_key(&c, code(UI_KEY_RIGHT)), 3);
    EXPECT_EQ(c.index, 0);
    EXPECT_EQ(ui_choice_key(&c, code(UI_KEY_LEFT)), -1);
    EXPECT_EQ(c.index, 2);
    EXPECT_EQ(ui_choice_key(&c, 32), 3);
    EXPECT_EQ(ui_choice_key(&c, code(UI_KEY_ENTER)), 1);
    EXPECT_EQ(ui_choice_key(&c, 'q'), 1);  // other keys leave it
    mouse(100, 10);
    EXPECT_EQ(ui_choice_key(&c, code(UI_KEY_CURSOR_LEFT)), 1);
    mouse(10, 10);
    EXPECT_EQ(ui_choice_key(&c, code(UI_KEY_CURSOR_LEFT)), 2);
    EXPECT_EQ(c.index, 2);
    // An empty list (no tracks found) never hands out an index outside it.
    ChoiceItem none = {"Track", three, 0, 0, {0, 0, 50, 20}};
    for (int key : {code(UI_KEY_LEFT), code(UI_KEY_RIGHT), code(UI_KEY_LEFT)}) {
        ui_choice_key(&none, key);
        EXPECT_EQ(none.index, 0);
    }
}

TEST_F(WidgetKeys, SlidersStepClampAndDrag)
{
    NumberItem n = {"Value", 5, 0.5, 0, 10, {0, 0, 400, 20}, 100, 300};
    ui_slider_key(&n, code(UI_KEY_RIGHT));
    EXPECT_DOUBLE_EQ(n.value, 5.5);
    n.value = 9.75;
    ui_slider_key(&n, code(UI_KEY_RIGHT));
    EXPECT_DOUBLE_EQ(n.value, 10);
    n.value = 0.25;
    ui_slider_key(&n, code(UI_KEY_LEFT));
    EXPECT_DOUBLE_EQ(n.value, 0);

    mouse(200, 10);  // the middle of the bar
    EXPECT_EQ(ui_slider_key(&n, code(UI_KEY_CURSOR_LEFT)), 1);
    EXPECT_DOUBLE_EQ(n.value, 5.0);
    mouse(85, 10);  // 15 pixels left of the bar: the minimum
    ui_slider_key(&n, UI_CODE_DRAG);
    EXPECT_DOUBLE_EQ(n.value, 0);
    n.value = 3;
    mouse(84, 10);  // 16 pixels left: nothing
    EXPECT_EQ(ui_slider_key(&n, UI_CODE_DRAG), 0);
    EXPECT_DOUBLE_EQ(n.value, 3);
    mouse(315, 10);
    ui_slider_key(&n, UI_CODE_DRAG);
    EXPECT_DOUBLE_EQ(n.value, 10);
    mouse(200, 30);  // below the rectangle
    EXPECT_EQ(ui_slider_key(&n, code(UI_KEY_CURSOR_LEFT)), 0);
    mouse(200, 10);
    EXPECT_EQ(ui_slider_key(&n, 'x'), 0);

    // A bar narrower than a pixel would divide by zero: the click is ignored.
    NumberItem thin = {"Thin", 0.4, 0.01, 0.33, 0.5, {0, 0, 400, 20}, 100, 100};
    mouse(100, 10);
    EXPECT_EQ(ui_slider_key(&thin, code(UI_KEY_CURSOR_LEFT)), 0);
    EXPECT_DOUBLE_EQ(thin.value, 0.4);
    // The result is kept in single precision.
    thin.value = 0.34;
    ui_slider_key(&thin, code(UI_KEY_LEFT));
    EXPECT_EQ(thin.value, (double)0.33f);
}

TEST_F(WidgetKeys, TextEditingInsertOverwriteAndDelete)
{
    char buf[6] = "abcde";
    TextItem t = {"Text", 5, buf, 5, 1, {0, 0, 0, 0}};
    ui_text_key(&t, 'x');  // full, caret at the end: nothing
    EXPECT_STREQ(buf, "abcde");
    EXPECT_EQ(t.caret, 5);
    t.caret = 2;
    ui_text_key(&t, 'x');  // in the middle the last character falls off
    EXPECT_STREQ(buf, "abxcd");
    EXPECT_EQ(t.caret, 3);
    EXPECT_EQ(buf[5], 0);
    ui_text_key(&t, 8);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(t.caret, 2);
    ui_text_key(&t, 127);
    EXPECT_STREQ(buf, "abd");
    EXPECT_EQ(t.caret, 2);
    ui_text_key(&t, code(UI_KEY_RIGHT));
    ui_text_key(&t, code(UI_KEY_RIGHT));
    ui_text_key(&t, code(UI_KEY_RIGHT));
    EXPECT_EQ(t.caret, 3);
    ui_text_key(&t, 127);  // at the end: nothing to remove
    EXPECT_STREQ(buf, "abd");
    for (int i = 0; i < 5; i++) ui_text_key(&t, code(UI_KEY_LEFT));
    EXPECT_EQ(t.caret, 0);
    ui_text_key(&t, 8);
    EXPECT_STREQ(buf, "abd");
    ui_text_key(&t, 9);       // not printable
    ui_text_key(&t, 0x1e9);   // not a character
    ui_text_key(&t, 200);     // not printable in the C locale
    EXPECT_STREQ(buf, "abd");

    char num[4] = "999";
    TextItem n = {"Number", 3, num, 1, 0, {0, 0, 0, 0}};
    ui_text_key(&n, '4');
    EXPECT_STREQ(num, "949");
    ui_text_key(&n, '5');
    ui_text_key(&n, '6');  // the caret reached the maximum
    EXPECT_STREQ(num, "945");
    num[1] = num[2] = 0;   // "9": overwrite extends at the end
    n.caret = 1;
    ui_text_key(&n, '7');
    EXPECT_STREQ(num, "97");
}

TEST(WidgetSet, FromText)
{
    ChoiceItem c = {"Pick", three, 3, 0, {0, 0, 0, 0}};
    EXPECT_EQ(ui_choice_set(&c, "c"), 1);
    EXPECT_EQ(c.index, 2);
    EXPECT_EQ(ui_choice_set(&c, "B"), 0);  // case counts
    EXPECT_EQ(c.index, 2);

    NumberItem n = {"N", 5, 1, 0, 50, {0, 0, 0, 0}, 0, 0};
    struct {
        const char* text;
        int ok;
        double value;
    } cases[] = {{"99", 1, 50}, {"-3", 1, 0}, {"12.5", 1, 12.5}, {"abc", 0, 12.5},
                 {"nan", 0, 12.5}, {"inf", 0, 12.5}, {"", 0, 12.5}, {" 7 x", 1, 7}};
    for (auto& k : cases) {
        EXPECT_EQ(ui_number_set(&n, k.text), k.ok) << k.text;
        EXPECT_DOUBLE_EQ(n.value, k.value) << k.text;
    }

    char buf[6] = "abcde";
    TextItem t = {"T", 5, buf, 5, 1, {0, 0, 0, 0}};
    EXPECT_EQ(ui_text_set(&t, "0123456789"), 1);
    EXPECT_EQ(std::string(buf, 6), std::string("01234\0", 6));
    ui_text_set(&t, "z");
    EXPECT_EQ(std::string(buf, 6), std::string("z\0\0\0\0\0", 6));
    EXPECT_LE(t.caret, 1);  // the caret stays within the text
}

TEST(WidgetBinding, ValueTexts)
{
    KeyBindingItem b = {"Throttle", nullptr, 0, nullptr, nullptr, 0, 1, {0, 0, 0, 0}};
    char text[1100];
    ui_binding_text(&b, text, sizeof text);
    EXPECT_STREQ(text, "None");
    b.axis_name = "Joystick1 Y";
    b.axis_max = -1;
    ui_binding_text(&b, text, sizeof text);
    EXPECT_STREQ(text, "Joystick1 Y (Negative)");
    b.axis_max = 1;
    ui_binding_text(&b, text, sizeof text);
    EXPECT_STREQ(text, "Joystick1 Y (Positive)");
    b.key_name = "x";
    ui_binding_text(&b, text, sizeof text);
    EXPECT_STREQ(text, "x");
    binding_capture = &b;
    ui_binding_text(&b, text, sizeof text);
    binding_capture = nullptr;
    EXPECT_STREQ(text, "<<PRESS A KEY>>");
}
