// The setting records the menus, the console, the settings file and the editor
// panel share, with their hit rectangles, and the drawing and key and mouse
// handling of each widget kind.  Screens draw the records every frame; input
// handlers test the rectangles of the last drawn frame.
#pragma once
#include "base/gl/draw2d.h"

struct KespAxis;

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
    char* text;  // max_length + 1 bytes, zero behind the text
    int caret;
    int insert;  // 1 inserts, 0 overwrites
    UiRect rect;
};

struct KeyBindingItem {
    const char* label;
    const char* key_name;
    int key_code;
    const char* axis_name;
    KespAxis* axis;
    float axis_min, axis_max;  // raw positions giving 0 and 1; max < 0: a negative axis
    UiRect rect;
};

struct UiColor {
    float r, g, b, a;
};

// Frame thickness and the width of screen titles and standard buttons (units).
extern const float ui_margin;
extern const float ui_title_width;

// The mouse cursor in window pixels (kept by the frame loop).
extern int ui_mouse_x, ui_mouse_y;

// The code the frame loop sends when the cursor moved with the left button held.
enum { UI_CODE_DRAG = 16 };

// Widget colours, text over box.
extern const UiColor ui_label_text, ui_label_box_colour;
extern const UiColor ui_value_text, ui_value_box, ui_selected_text, ui_selected_box;
extern const UiColor ui_row_even_box, ui_row_odd_box;
extern const UiColor ui_action_text, ui_action_box, ui_action_selected_text, ui_action_selected_box;

// Drawing.  Each widget is drawn at the local origin, one unit high and w
// units wide; a is the text's alignment in its box (0 left, 0.5 centre,
// 1 right); split is the fraction of w given to the label part.
void ui_label_box(const char* text, UiColor tc, UiColor bc, float w, float a);
void ui_draw_box_item(ButtonItem* item, const UiVec2* pen, const UiVec2* ppu, float w, float a, UiColor tc,
                      UiColor bc);
void ui_draw_button(ButtonItem* item, int selected, const UiVec2* pen, const UiVec2* ppu, float w, float a);
void ui_draw_list_row(ButtonItem* item, int selected, const UiVec2* pen, const UiVec2* ppu, float w, float a,
                      int row);
void ui_draw_choice(ChoiceItem* item, int selected, const UiVec2* pen, const UiVec2* ppu, float w, float a,
                    float split);
void ui_draw_slider(NumberItem* item, int selected, const UiVec2* pen, const UiVec2* ppu, float w, float a,
                    float split);
void ui_draw_text_field(TextItem* item, int selected, const UiVec2* pen, const UiVec2* ppu, float w, float a,
                        float split);
void ui_draw_binding(KeyBindingItem* item, int selected, const UiVec2* pen, const UiVec2* ppu, float w, float a,
                     float split);
void ui_draw_text_caret(const TextItem* item, float r, float g, float b, int pos);
// The value text a binding widget shows (at most n - 1 characters).
void ui_binding_text(const KeyBindingItem* item, char* out, int n);

// Input.  key is an event code, or a typed character code.
int ui_mouse_in_rect(const UiRect* r);
int ui_hit_list(const UiRect* const* rects);
int ui_button_key(const ButtonItem* item, int key);
int ui_choice_key(ChoiceItem* item, int key);
// 1 when the key acted on the item.
int ui_slider_key(NumberItem* item, int key);
int ui_text_key(TextItem* item, int key);

// Setting from text (settings file and console).  1 when taken.
int ui_choice_set(ChoiceItem* item, const char* text);
int ui_number_set(NumberItem* item, const char* text);
int ui_text_set(TextItem* item, const char* text);
