// The setting records the menus, the console, the settings file and the editor
// panel share, with their hit rectangles, and the widget drawing and handling.
#pragma once

struct KespAxis;

struct UiRect {
    int x0, y0, x1, y1;  // window pixels, y down; all -1 while not on screen
};

struct ButtonItem {
    const char* label;
    UiRect rect;
};

struct ChoiceItem {
    const char* label;
    const char* const* choices;
    int count;
    int index;
    UiRect rect;
};

struct NumberItem {
    const char* label;
    double value, step, min, max;
    UiRect rect;
    int bar_x0, bar_x1;
};

struct TextItem {
    const char* label;
    int max_length;
    char* text;  // max_length + 1 bytes
    int caret;
    int insert;
    UiRect rect;
};

struct KeyBindingItem {
    const char* label;
    const char* key_name;
    int key_code;
    const char* axis_name;
    KespAxis* axis;
    float axis_min, axis_max;
    UiRect rect;
};
