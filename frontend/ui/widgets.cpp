// Widget drawing and key and mouse handling over the setting records.
#include "frontend/ui/widgets.h"

#include "base/gl/font.h"
#include "frontend/bindings.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <cstring>

// Draws one-unit-high widgets from the setting records and applies keys, clicks and typed text to
// those same records. Each draw function takes a record, stores the screen rectangle it occupies,
// and paints label and value as framed boxes at the current GL origin. The key functions read that
// stored rectangle and the shared mouse position, so a widget has to be drawn before a click can
// hit it. The text setters at the end change the same fields from strings, and each input path
// keeps indices, values and carets within the record's limits.
const float ui_margin = 0.125f;
const float ui_title_width = 15.0f;

int ui_mouse_x = 0, ui_mouse_y = 0;

const UiColor ui_label_text = {0.9f, 0.9f, 0.9f, 1.0f};
const UiColor ui_label_box_colour = {0, 0, 0, 0.25f};
const UiColor ui_value_text = {0.9f, 0.9f, 0.9f, 0.8f};
const UiColor ui_value_box = {0.5f, 0.5f, 0.5f, 0.25f};
const UiColor ui_selected_text = {0, 0, 0, 1};
const UiColor ui_selected_box = {0.9f, 0.9f, 0.9f, 0.8f};
const UiColor ui_row_even_box = {0.3f, 0.3f, 0.3f, 0.25f};
const UiColor ui_row_odd_box = {0.2f, 0.2f, 0.2f, 0.25f};
const UiColor ui_action_text = {0.9f, 0.9f, 0.9f, 0.8f};
const UiColor ui_action_box = {0, 1, 0, 0.3f};
const UiColor ui_action_selected_text = {0.9f, 0.9f, 0.9f, 1.0f};
const UiColor ui_action_selected_box = {0, 1, 0, 0.8f};

// An unresolved UI key (code 0) matches nothing.
static int is_key(int key, int which) { return ui_keys[which] != 0 && key == ui_keys[which]; }

// Code 32 is the space bar, which arrives as a typed character and so needs no entry in the key
// table.
static int is_activate(int key)
{
    return is_key(key, UI_KEY_ENTER) || is_key(key, UI_KEY_KEYPAD_ENTER) || key == 32;
}

// ---------------------------------------------------------------- drawing

static void fill(UiColor c, float x0, float y0, float x1, float y1) { ui_fill_rect(c.r, c.g, c.b, c.a, x0, y0, x1, y1); }

// The frame and the inside of a box h wide: the frame strips are covered
// twice so they look denser than the inside.
static void frame_box(UiColor bc, float x0, float x1)
{
    // The four strips do not overlap: top and bottom take the corners, and the sides span only 0
    // to 1. The last fill then covers everything once more, so corners end up no denser than
    // edges.
    float m = ui_margin;
    fill(bc, x0 - m, 1 + m, x1 + m, 1);
    fill(bc, x0 - m, 0, x1 + m, -m);
    fill(bc, x0 - m, 1, x0, 0);
    fill(bc, x1, 1, x1 + m, 0);
    fill(bc, x0 - m, 1 + m, x1 + m, -m);
}

static void text_at(float x, UiColor tc, const char* text)
{
    glPushMatrix();
    glTranslatef(x, 0, 0);
    font_draw_text(tc.r, tc.g, tc.b, tc.a, text);
    glPopMatrix();
}

// The box grows to fit text wider than w, and a shares out only the space left over. With w 10,
// text 4 wide and a 0.5 the text starts at 3; when the text fills the box it starts at 0 whatever
// a is.
void ui_label_box(const char* text, UiColor tc, UiColor bc, float w, float a)
{
    float tw = font_text_width(text);
    float h = w > tw ? w : tw;
    frame_box(bc, 0, h);
    text_at((h - tw) * a, tc, text);
}

static void record_rect(UiRect* r, const UiVec2* pen, const UiVec2* ppu, float w) { *r = ui_rect_at(pen, ppu, w); }

void ui_draw_box_item(ButtonItem* item, const UiVec2* pen, const UiVec2* ppu, float w, float a, UiColor tc,
                      UiColor bc)
{
    record_rect(&item->rect, pen, ppu, w);
    ui_label_box(item->label, tc, bc, w, a);
}

// A value in the plain or the selected colours.
static void value_box(const char* text, int selected, float w, float a)
{
    ui_label_box(text, selected ? ui_selected_text : ui_value_text, selected ? ui_selected_box : ui_value_box, w, a);
}

void ui_draw_button(ButtonItem* item, int selected, const UiVec2* pen, const UiVec2* ppu, float w, float a)
{
    record_rect(&item->rect, pen, ppu, w);
    value_box(item->label, selected, w, a);
}

void ui_draw_list_row(ButtonItem* item, int selected, const UiVec2* pen, const UiVec2* ppu, float w, float a,
                      int row)
{
    UiColor tc = selected ? ui_selected_text : ui_value_text;
    UiColor bc = selected ? ui_selected_box : (row % 2 == 0 ? ui_row_even_box : ui_row_odd_box);
    ui_draw_box_item(item, pen, ppu, w, a, tc, bc);
}

// The label part of a two-part widget, then the origin moved to the value
// part; returns the value part's width.
static float begin_value_part(const char* label, float w, float split)
{
    // Each part gives up one margin so that the two frames meet without overlapping. For w 20 and
    // split 0.4 the label box is 7.875 wide and its frame ends at 8; the value box starts at
    // 8.125, its frame also at 8, and is 11.875 wide. The matrix pushed here stays on the stack
    // until end_value_part.
    float m = ui_margin;
    ui_label_box(label, ui_label_text, ui_label_box_colour, w * split - m, 0);
    glPushMatrix();
    glTranslatef(w * split + m, 0, 0);
    return w * (1 - split) - m;
}

static void end_value_part() { glPopMatrix(); }

void ui_draw_choice(ChoiceItem* item, int selected, const UiVec2* pen, const UiVec2* ppu, float w, float a,
                    float split)
{
    record_rect(&item->rect, pen, ppu, w);
    float vw = begin_value_part(item->label, w, split);
    // An index outside the list, a missing list or a null entry is shown as an empty value.
    const char* text = (item->index >= 0 && item->index < item->count && item->choices) ? item->choices[item->index] : "";
    value_box(text ? text : "", selected, vw, a);
    end_value_part();
}

void ui_draw_text_field(TextItem* item, int selected, const UiVec2* pen, const UiVec2* ppu, float w, float a,
                        float split)
{
    record_rect(&item->rect, pen, ppu, w);
    float vw = begin_value_part(item->label, w, split);
    UiColor tc = selected ? ui_selected_text : ui_value_text;
    frame_box(selected ? ui_selected_box : ui_value_box, 0, vw);
    // The caret block is opaque, so it is painted before the text to leave the character under it
    // readable.
    if (selected) ui_draw_text_caret(item, 0.5f, 0.5f, 0.5f, item->caret);
    text_at(0, tc, item->text);
    end_value_part();
}

void ui_binding_text(const KeyBindingItem* item, char* out, int n)
{
    // The checks run in order of priority: a running capture hides the old binding, and a key name
    // wins over an axis name. The precisions cap long names so that the result fits the caller's
    // 1100-byte buffer with the direction suffix intact.
    if (binding_capture == item)
        snprintf(out, n, "%s", "<<PRESS A KEY>>");
    else if (item->key_name)
        snprintf(out, n, "%.1023s", item->key_name);
    else if (item->axis_name)
        snprintf(out, n, "%.1000s %s", item->axis_name, item->axis_max < 0 ? "(Negative)" : "(Positive)");
    else
        snprintf(out, n, "%s", "None");
}

void ui_draw_binding(KeyBindingItem* item, int selected, const UiVec2* pen, const UiVec2* ppu, float w, float a,
                     float split)
{
    record_rect(&item->rect, pen, ppu, w);
    char text[1100];
    ui_binding_text(item, text, sizeof text);
    float vw = begin_value_part(item->label, w, split);
    value_box(text, selected, vw, a);
    end_value_part();
}

void ui_draw_slider(NumberItem* item, int selected, const UiVec2* pen, const UiVec2* ppu, float w, float a,
                    float split)
{
    float m = ui_margin;
    record_rect(&item->rect, pen, ppu, w);
    char text[64];
    // The number column is sized for the widest expected text, at least that of "1000.00", so the
    // layout stays put while the value changes.
    snprintf(text, sizeof text, "%.2f", item->max > 1000 ? item->max : 1000.0);
    float vw = font_text_width(text);
    float L = w * split;
    ui_label_box(item->label, ui_label_text, ui_label_box_colour, L - vw - 3 * m, 0);
    snprintf(text, sizeof text, "%.2f", item->value);
    glPushMatrix();
    glTranslatef(L - vw - m, 0, 0);
    ui_label_box(text, ui_label_text, ui_label_box_colour, vw, 1);
    glPopMatrix();
    float X = L + m;
    // The bar's ends are kept in window pixels because ui_slider_key maps the mouse position back
    // to a value with them.
    item->bar_x0 = (int)((pen->x + X) * ppu->x);
    item->bar_x1 = (int)((pen->x + w) * ppu->x);
    UiColor bc = selected ? ui_selected_box : ui_value_box;
    UiColor tc = selected ? ui_selected_text : ui_value_text;
    frame_box(bc, X, w);
    double range = item->max - item->min;
    double f = range > 0 ? (item->value - item->min) / range : 0;
    if (!(f > 0)) f = 0;  // also NaN
    if (f > 1) f = 1;
    fill(tc, X, 1, X + (w - X) * (float)f, 0);
}

void ui_draw_text_caret(const TextItem* item, float r, float g, float b, int pos)
{
    // A position outside the text draws nothing. At the very end the block takes the width of a
    // space, since no character is there to measure.
    int len = (int)strlen(item->text);
    if (pos < 0 || pos > len) return;
    char before[1024];
    snprintf(before, sizeof before, "%.*s", pos < 1023 ? pos : 1023, item->text);
    float x = font_text_width(before);
    char at[2] = {pos < len ? item->text[pos] : ' ', 0};
    float cw = font_text_width(at);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glColor4f(r, g, b, 1);
    glBegin(GL_QUADS);
    glVertex3f(x, 0, 0);
    glVertex3f(x + cw, 0, 0);
    glVertex3f(x + cw, 1, 0);
    glVertex3f(x, 1, 0);
    glEnd();
}

// ---------------------------------------------------------------- input

int ui_mouse_in_rect(const UiRect* r)
{
    // All four comparisons are strict, so an all-zero rectangle, as in a static record not yet
    // drawn, contains no point.
    return r->x0 < ui_mouse_x && ui_mouse_x < r->x1 && r->y0 < ui_mouse_y && ui_mouse_y < r->y1;
}

int ui_hit_list(const UiRect* const* rects)
{
    // The list ends at a null pointer, and the first match wins where rectangles overlap. A null
    // list gives -1.
    for (int i = 0; rects && rects[i]; i++)
        if (ui_mouse_in_rect(rects[i])) return i;
    return -1;
}

int ui_button_key(const ButtonItem* item, int key)
{
    // The activation keys work wherever the mouse is; only the click is tested against the
    // rectangle.
    if (is_activate(key)) return 1;
    return is_key(key, UI_KEY_CURSOR_LEFT) && ui_mouse_in_rect(&item->rect);
}

int ui_choice_key(ChoiceItem* item, int key)
{
    // An empty list (no tracks found) keeps index 0 rather than -1.
    if (item->count < 1) return item->index;
    int i = item->index;
    if (is_key(key, UI_KEY_RIGHT) || is_activate(key) ||
        (is_key(key, UI_KEY_CURSOR_LEFT) && ui_mouse_in_rect(&item->rect)))
        i++;
    else if (is_key(key, UI_KEY_LEFT))
        i--;
    // The caller gets the index before wrapping, which shows that the end was passed. With 3
    // choices, stepping right from 2 returns 3 and stores 0; stepping left from 0 returns -1 and
    // stores 2. An unrelated key returns the current index.
    int stepped = i;
    if (i < 0) i = item->count - 1;
    if (i >= item->count) i = 0;
    item->index = i;
    return stepped;
}

int ui_slider_key(NumberItem* item, int key)
{
    double v;
    if (is_key(key, UI_KEY_LEFT)) {
        v = item->value - item->step;
    } else if (is_key(key, UI_KEY_RIGHT)) {
        v = item->value + item->step;
    } else {
        if (!(is_key(key, UI_KEY_CURSOR_LEFT) || key == UI_CODE_DRAG)) return 0;
        if (!ui_mouse_in_rect(&item->rect)) return 0;
        // The 15 pixels of slack make the end values easy to reach; positions beyond the bar are
        // clamped below.
        if (ui_mouse_x < item->bar_x0 - 15 || ui_mouse_x > item->bar_x1 + 15) return 0;
        // A bar narrower than a pixel (a tiny window) has no positions to pick.
        if (item->bar_x1 <= item->bar_x0 || !(item->step > 0)) return 0;
        double f = (double)(ui_mouse_x - item->bar_x0) / (double)(item->bar_x1 - item->bar_x0);
        // Rounds to the nearest whole step counted from min. For 0 to 10 in steps of 0.5 and a bar
        // from 100 to 300, the mouse at 151 gives f 0.255, then 5.1 steps, rounded to 5, so 2.5.
        // The arrow keys instead step from the current value, on that grid or not.
        v = floor(f * (item->max - item->min) / item->step + 0.5) * item->step + item->min;
    }
    float fv = (float)v, lo = (float)item->min, hi = (float)item->max;
    if (fv < lo) fv = lo;
    if (fv > hi) fv = hi;
    item->value = fv;
    return 1;
}

static int printable(int c) { return c >= 32 && c < 127; }

int ui_text_key(TextItem* item, int key)
{
    char* t = item->text;
    // The caret is brought back into the text first, because the moves below compute their byte
    // counts from it.
    int len = (int)strlen(t);
    if (item->caret > len) item->caret = len;
    if (item->caret < 0) item->caret = 0;
    if (is_key(key, UI_KEY_LEFT)) {
        if (item->caret > 0) item->caret--;
        return 1;
    }
    if (is_key(key, UI_KEY_RIGHT)) {
        if (item->caret < len) item->caret++;
        return 1;
    }
    if (key == 8) {
        if (item->caret == 0) return 1;
        item->caret--;
        // The count includes the terminating zero. For "abc" with the caret at 3 it drops to 2 and
        // one byte, the zero, moves down, leaving "ab".
        memmove(t + item->caret, t + item->caret + 1, (size_t)(len - item->caret));
        return 1;
    }
    if (key == 127) {
        if (item->caret < len) memmove(t + item->caret, t + item->caret + 1, (size_t)(len - item->caret));
        return 1;
    }
    // Codes above 255 are events rather than characters. Returning 0 leaves the key to the caller,
    // while a key that merely has no room counts as handled.
    if (key > 255 || !printable(key)) return 0;
    int c = item->caret, n = item->max_length;
    if (c >= n) return 1;
    if (item->insert) {
        // The character at max_length - 1 falls off; the last byte stays zero.
        memmove(t + c + 1, t + c, (size_t)(n - 1 - c));
        t[n] = 0;
    }
    // In overwrite mode this replaces a character, or appends one at the end of the text, where
    // the next byte is already zero. Inserting x at 1 into a full "abc" of length 3 gives "axb".
    t[c] = (char)key;
    item->caret = c + 1;
    return 1;
}

// ---------------------------------------------------------------- from text

int ui_choice_set(ChoiceItem* item, const char* text)
{
    // The match is exact, including case, and the first of equal entries wins. Without a match the
    // index stays as it was.
    for (int i = 0; i < item->count; i++)
        if (item->choices[i] && strcmp(item->choices[i], text) == 0) {
            item->index = i;
            return 1;
        }
    return 0;
}

int ui_number_set(NumberItem* item, const char* text)
{
    float v;
    // Only the start of the text has to be a number, so "12abc" is read as 12.
    if (sscanf(text, "%f", &v) != 1) return 0;
    // glibc reads "nan" and "inf", and NaN passes every clamp.
    if (!std::isfinite(v)) return 0;
    double d = v;
    // Out-of-range numbers are pulled to the nearest limit and still count as taken; they are not
    // rounded to the step.
    if (d < item->min) d = item->min;
    if (d > item->max) d = item->max;
    item->value = d;
    return 1;
}

int ui_text_set(TextItem* item, const char* text)
{
    int n = item->max_length;
    // Longer text is cut to max_length. The rest of the buffer is then cleared, not just
    // terminated, because appending in ui_text_key relies on zeros behind the text.
    int len = (int)strnlen(text, (size_t)n);
    memcpy(item->text, text, (size_t)len);
    memset(item->text + len, 0, (size_t)(n + 1 - len));
    if (item->caret > len) item->caret = len;
    return 1;
}
