// Key names, aliases, interned strings and the SDL scancode table.
#include "platform/kesp_keys.h"
#include "platform/kesp_devices.h"
#include "platform/kesp_input.h"
#include "platform/kesp_log.h"

#include <SDL.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------- interned strings

static char** intern_items = nullptr;
// The list is kept in strcmp order with no text twice. Only the array of pointers is moved or
// reallocated, never a text itself, so a pointer handed out once stays valid for good and equal
// texts share one address.
static int intern_count = 0, intern_capacity = 0;

// Searches the sorted list by halves and, when the text is new, inserts a heap copy at the place
// where the search ended, so the next search still finds its order intact.
const char* kesp_intern(const char* text)
{
    if (!text) return nullptr;
    int lo = 0, hi = intern_count;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        int c = strcmp(intern_items[mid], text);
        if (c == 0) return intern_items[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // When the search ends without a hit, lo is the index of the first entry greater than text.
    // Growing comes before copying, so a failure in either allocation leaves the entries as they
    // were. The capacity goes 64, 128, 256 and so on.
    if (intern_count == intern_capacity) {
        int cap = intern_capacity ? intern_capacity * 2 : 64;
        char** grown = (char**)realloc(intern_items, sizeof(char*) * cap);
        if (!grown) return nullptr;
        intern_items = grown;
        intern_capacity = cap;
    }
    size_t n = strlen(text) + 1;
    char* copy = (char*)malloc(n);
    if (!copy) return nullptr;
    memcpy(copy, text, n);
    // Opens a gap at lo. With "A" and "C" stored, "B" ends the search at lo = 1, so one pointer
    // moves up and "B" goes between them.
    memmove(intern_items + lo + 1, intern_items + lo, sizeof(char*) * (intern_count - lo));
    intern_items[lo] = copy;
    intern_count++;
    return copy;
}

// ---------------------------------------------------------------- aliases

struct Alias {
    Alias* next;
    // Both strings are interned, so an alias does not depend on the caller's buffers and freeing
    // an Alias must not free them.
    const char* name;
    const char* target;
};
static Alias* aliases = nullptr;

// Compares exactly, case included; the loose comparison is used for key names but not for aliases.
static Alias* alias_find(const char* name)
{
    for (Alias* a = aliases; a; a = a->next)
        if (strcmp(a->name, name) == 0) return a;
    return nullptr;
}

int kesp_alias_add(const char* name, const char* target)
{
    if (!name || !target) return 0;
    if (alias_find(name)) {
        kesp_log("Second alias for '%s' ('%s') ignored\n", name, target);
        return 0;
    }
    // All three allocations are tried before any is checked. On failure the struct is freed (free
    // accepts null), while a text already interned stays in the table and is found again by a
    // later call.
    Alias* a = (Alias*)malloc(sizeof(Alias));
    const char* n = kesp_intern(name);
    const char* t = kesp_intern(target);
    if (!a || !n || !t) {
        free(a);
        kesp_log("Can't alias %s to %s -- out of memory\n", name, target);
        return 0;
    }
    a->name = n;
    a->target = t;
    // The node is complete before it becomes the head of the list. Since a name is refused when it
    // is already there, the order of the list does not affect what a lookup finds.
    a->next = aliases;
    aliases = a;
    return 1;
}

// Follows one step only: if A stands for B and B for C, looking up A gives B. A null name comes
// back as null.
const char* kesp_alias_lookup(const char* name)
{
    Alias* a = name ? alias_find(name) : nullptr;
    return a ? a->target : name;
}

int kesp_name_equal_loose(const char* a, const char* b)
{
    for (;; a++, b++) {
        // isspace and tolower are defined only for EOF and values of unsigned char, so a byte from
        // 0x80 up must not reach them as a negative char.
        int x = (unsigned char)*a, y = (unsigned char)*b;
        // Each blank or underscore becomes one space and runs are not merged: "mouse_left" equals
        // "Mouse Left", but two blanks do not equal one. The terminator stays 0, so a shorter name
        // sorts before a longer one that begins with it.
        x = (isspace(x) || x == '_') ? ' ' : tolower(x);
        y = (isspace(y) || y == '_') ? ' ' : tolower(y);
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}

// ---------------------------------------------------------------- name tables

struct FixedName {
    // In fixed_names this is a complete event code; in english_keys it is a bare scan code, to
    // which KESP_EVENT_KEY must be added.
    int code;
    const char* name;
};
static const FixedName fixed_names[] = {
    {KESP_EVENT_CLOSE, "Close"},
    {KESP_EVENT_MOUSE_LEFT, "Mouse Left"},
    {KESP_EVENT_MOUSE_MIDDLE, "Mouse Middle"},
    {KESP_EVENT_MOUSE_RIGHT, "Mouse Right"},
};

// Searched in this order; "Space" comes before the lone blank so that names are
// written as "Space".  N and M carry their real scan codes (0x31, 0x32).
static const FixedName english_keys[] = {
    {0x01, "Esc"},        {0x0b, "0"},          {0x02, "1"},           {0x03, "2"},
    {0x04, "3"},          {0x05, "4"},          {0x06, "5"},           {0x07, "6"},
    {0x08, "7"},          {0x09, "8"},          {0x0a, "9"},           {0x1e, "A"},
    {0x30, "B"},          {0x2e, "C"},          {0x20, "D"},           {0x12, "E"},
    {0x21, "F"},          {0x22, "G"},          {0x23, "H"},           {0x17, "I"},
    {0x24, "J"},          {0x25, "K"},          {0x26, "L"},           {0x32, "M"},
    {0x31, "N"},          {0x18, "O"},          {0x19, "P"},           {0x10, "Q"},
    {0x13, "R"},          {0x1f, "S"},          {0x14, "T"},           {0x16, "U"},
    {0x2f, "V"},          {0x11, "W"},          {0x2d, "X"},           {0x15, "Y"},
    {0x2c, "Z"},          {0x0c, "-"},          {0x0d, "="},           {0x1a, "["},
    {0x1b, "]"},          {0x27, ";"},          {0x28, "'"},           {0x29, "`"},
    {0x2b, "\\"},         {0x33, ","},          {0x34, "."},           {0x35, "/"},
    {0x0e, "Backspace"},  {0x0f, "Tab"},        {0x1c, "Enter"},       {0x1d, "Left Ctrl"},
    {0x2a, "Left Shift"}, {0x36, "Right Shift"}, {0x39, "Space"},      {0x39, " "},
    {0x3a, "Caps Lock"},  {0x11d, "Right Ctrl"}, {0x152, "Insert"},    {0x153, "Delete"},
    {0x147, "Home"},      {0x14f, "End"},       {0x149, "Page Up"},    {0x151, "Page Down"},
    {0x148, "Up"},        {0x150, "Down"},      {0x14b, "Left"},       {0x14d, "Right"},
    {0x3b, "F1"},         {0x3c, "F2"},         {0x3d, "F3"},          {0x3e, "F4"},
    {0x3f, "F5"},         {0x40, "F6"},         {0x41, "F7"},          {0x42, "F8"},
    {0x43, "F9"},         {0x44, "F10"},        {0x57, "F11"},         {0x58, "F12"},
    {0x45, "Pause"},      {0x145, "Num Lock"},  {0x135, "Keypad /"},   {0x37, "Keypad *"},
    {0x4a, "Keypad -"},   {0x47, "Keypad 7"},   {0x48, "Keypad 8"},    {0x49, "Keypad 9"},
    {0x4e, "Keypad +"},   {0x4b, "Keypad 4"},   {0x4c, "Keypad 5"},    {0x4d, "Keypad 6"},
    {0x4f, "Keypad 1"},   {0x50, "Keypad 2"},   {0x51, "Keypad 3"},    {0x11c, "Keypad Enter"},
    {0x52, "Keypad 0"},   {0x53, "Keypad ."},
};
enum { FIXED_COUNT = sizeof fixed_names / sizeof fixed_names[0], ENGLISH_COUNT = sizeof english_keys / sizeof english_keys[0] };

const char* kesp_english_key_name(int scan)
{
    for (int i = 0; i < ENGLISH_COUNT; i++)
        if (english_keys[i].code == scan) return english_keys[i].name;
    return nullptr;
}

// ---------------------------------------------------------------- SDL scancodes

struct ScanPair {
    int sdl, pc;
};
// Two SDL keys may share a PC code, and the order of the rows then decides the way back: 0x2b
// leads to SDL_SCANCODE_BACKSLASH because its row stands before SDL_SCANCODE_NONUSHASH.
static const ScanPair scan_pairs[] = {
    {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09}, {SDL_SCANCODE_9, 0x0a}, {SDL_SCANCODE_0, 0x0b}, {SDL_SCANCODE_MINUS, 0x0c},
    {SDL_SCANCODE_EQUALS, 0x0d}, {SDL_SCANCODE_BACKSPACE, 0x0e}, {SDL_SCANCODE_TAB, 0x0f},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12}, {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15}, {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18}, {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1a},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1b}, {SDL_SCANCODE_RETURN, 0x1c}, {SDL_SCANCODE_LCTRL, 0x1d},
    {SDL_SCANCODE_A, 0x1e}, {SDL_SCANCODE_S, 0x1f}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27}, {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2a}, {SDL_SCANCODE_BACKSLASH, 0x2b},
    {SDL_SCANCODE_NONUSHASH, 0x2b}, {SDL_SCANCODE_Z, 0x2c}, {SDL_SCANCODE_X, 0x2d}, {SDL_SCANCODE_C, 0x2e},
    {SDL_SCANCODE_V, 0x2f}, {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_CAPSLOCK, 0x3a}, {SDL_SCANCODE_F1, 0x3b},
    {SDL_SCANCODE_F2, 0x3c}, {SDL_SCANCODE_F3, 0x3d}, {SDL_SCANCODE_F4, 0x3e}, {SDL_SCANCODE_F5, 0x3f},
    {SDL_SCANCODE_F6, 0x40}, {SDL_SCANCODE_F7, 0x41}, {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44}, {SDL_SCANCODE_PAUSE, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47}, {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4a}, {SDL_SCANCODE_KP_4, 0x4b}, {SDL_SCANCODE_KP_5, 0x4c},
    {SDL_SCANCODE_KP_6, 0x4d}, {SDL_SCANCODE_KP_PLUS, 0x4e}, {SDL_SCANCODE_KP_1, 0x4f},
    {SDL_SCANCODE_KP_2, 0x50}, {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53}, {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58}, {SDL_SCANCODE_KP_EQUALS, 0x59}, {SDL_SCANCODE_F13, 0x64},
    {SDL_SCANCODE_F14, 0x65}, {SDL_SCANCODE_F15, 0x66}, {SDL_SCANCODE_INTERNATIONAL1, 0x73},
    {SDL_SCANCODE_INTERNATIONAL3, 0x7d},
    // Extended keys.
    {SDL_SCANCODE_KP_ENTER, 0x11c}, {SDL_SCANCODE_RCTRL, 0x11d}, {SDL_SCANCODE_KP_DIVIDE, 0x135},
    {SDL_SCANCODE_PRINTSCREEN, 0x137}, {SDL_SCANCODE_RALT, 0x138}, {SDL_SCANCODE_NUMLOCKCLEAR, 0x145},
    {SDL_SCANCODE_HOME, 0x147}, {SDL_SCANCODE_UP, 0x148}, {SDL_SCANCODE_PAGEUP, 0x149},
    {SDL_SCANCODE_LEFT, 0x14b}, {SDL_SCANCODE_RIGHT, 0x14d}, {SDL_SCANCODE_END, 0x14f},
    {SDL_SCANCODE_DOWN, 0x150}, {SDL_SCANCODE_PAGEDOWN, 0x151}, {SDL_SCANCODE_INSERT, 0x152},
    {SDL_SCANCODE_DELETE, 0x153}, {SDL_SCANCODE_LGUI, 0x15b}, {SDL_SCANCODE_RGUI, 0x15c},
    {SDL_SCANCODE_APPLICATION, 0x15d},
};

int kesp_scancode_to_pc(int sdl_scancode)
{
    // No row has PC code 0, so 0 can stand for a key that is not in the table.
    for (const ScanPair& p : scan_pairs)
        if (p.sdl == sdl_scancode) return p.pc;
    return 0;
}

// The SDL scancode of a PC scan code (the first table entry), or -1.
static int pc_to_scancode(int scan)
{
    for (const ScanPair& p : scan_pairs)
        if (p.pc == scan) return p.sdl;
    return -1;
}

int kesp_scancode_control_char(int sdl_scancode)
{
    switch (sdl_scancode) {
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_ESCAPE: return 27;
    case SDL_SCANCODE_DELETE: return 127;
    default: return 0;
    }
}

int kesp_utf8_to_codes(const char* text, int* codes, int max)
{
    int n = 0;
    const unsigned char* s = (const unsigned char*)text;
    while (*s && n < max) {
        unsigned c = *s;
        // The lead byte tells how many continuation bytes follow. The result is -1 for 0x80..0xbf
        // and also for 0xf8..0xff, which can't start a sequence; one such byte is skipped and
        // decoding goes on.
        int extra = c < 0x80 ? 0 : (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : -1;
        if (extra < 0) {  // a stray continuation byte
            s++;
            continue;
        }
        // The shift leaves just the payload bits of the lead byte: 5, 4 or 3 of them for 1, 2 or 3
        // continuation bytes. For the bytes c3 a9, v starts as 3 and becomes 3 * 64 + 0x29 = 233,
        // which is stored; e2 82 ac gives 8364, which is dropped.
        unsigned v = extra ? c & (0x3f >> extra) : c;
        int i = 1;
        // The terminator is not a continuation byte, so a sequence cut off by the end of the text
        // stops here and s never passes the end.
        for (; i <= extra && (s[i] & 0xc0) == 0x80; i++) v = (v << 6) | (s[i] & 0x3f);
        s += i;
        // s now stands on the byte that broke the sequence, so that byte is decoded afresh as a
        // possible lead byte.
        if (i <= extra) continue;  // cut short
        if (v <= 255) codes[n++] = (int)v;
    }
    return n;
}

// ---------------------------------------------------------------- layout names

static const char* layout_names[512];
static int layout_state = 0;  // 0 not built, 1 built from the keyboard, 2 set by a test

// SDL knows the keyboard layout only once video is up; until then the English
// table stands alone and the layout is looked at again on the next use.
static void layout_build()
{
    if (layout_state) return;
    // Every entry gets a string before the video check, so readers can test the first character
    // without a null check, even while the state is still 0.
    for (int i = 0; i < 512; i++) layout_names[i] = "";
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    for (int scan = 0; scan < 512; scan++) {
        int sc = pc_to_scancode(scan);
        if (sc < 0) continue;
        SDL_Keycode key = SDL_GetKeyFromScancode((SDL_Scancode)sc);
        // SDL sets the mask bit in keycodes of keys without a character, such as Home or F1. These
        // and the control characters keep an empty layout name, and the English table names them
        // instead.
        if ((key & SDLK_SCANCODE_MASK) || key < 32 || key == 127) continue;  // not printable
        const char* name = SDL_GetKeyName(key);
        if (!name || !*name) continue;
        // SDL may reuse the buffer behind SDL_GetKeyName at the next call, so the name needs a
        // copy of its own. If there is no memory for it, the entry stays empty.
        const char* copy = kesp_intern(name);
        if (copy) layout_names[scan] = copy;
    }
    layout_state = 1;
}

// Null only resets the state; the old names remain in the array until layout_build next runs and
// replaces them.
void kesp_keys_set_layout(const char* const* names)
{
    if (!names) {
        layout_state = 0;
        return;
    }
    // The pointers are kept, not the texts, so the strings must outlive their use here; the array
    // that holds them need not.
    for (int i = 0; i < 512; i++) layout_names[i] = names[i] ? names[i] : "";
    layout_state = 2;
}

const char* kesp_layout_key_name(int scan)
{
    layout_build();
    // A scan code outside the table gets the empty name too, so callers never see null.
    return (scan >= 0 && scan < 512) ? layout_names[scan] : "";
}

// ---------------------------------------------------------------- parse and name

// Steps 2 and 3 of the name resolution: the fixed names, the layout, the English
// table; exactly or loosely.
static int lookup_tables(const char* name, int loose)
{
    auto same = [loose](const char* a, const char* b) {
        return loose ? kesp_name_equal_loose(a, b) == 0 : strcmp(a, b) == 0;
    };
    for (const FixedName& f : fixed_names)
        if (same(f.name, name)) return f.code;
    layout_build();
    // The layout goes before the English table so that a name means the key that types it: on a
    // French keyboard "A" is scan code 0x10, giving 0x1010, though the English table has "A" at
    // 0x1e. Keys without a layout name are passed over.
    for (int i = 0; i < 512; i++)
        if (layout_names[i][0] && same(layout_names[i], name)) return KESP_EVENT_KEY + i;
    for (const FixedName& e : english_keys)
        if (same(e.name, name)) return KESP_EVENT_KEY + e.code;
    return 0;
}

// "<device>.key[n]" or "<device> button n".
static int parse_device_button(const char* name, char* device, int* index)
{
    // Accepts "Mouse.key[2]" or "Mouse button 2", both giving "Mouse" and 2. The width 63 leaves
    // room for the terminator in the caller's 64 bytes. A negative number gets through here and is
    // refused by the caller.
    return sscanf(name, "%63[^.].key[%d]", device, index) == 2 || sscanf(name, "%63s button %d", device, index) == 2;
}

// Tries the alias, the name tables, a scan code number and a device button in turn, and writes the
// code only on success.
int kesp_key_parse_in(KespInputState* in, int* code, const char* name)
{
    if (!name) return 0;
    // The alias target takes the place of the name for all the steps below and is not looked up as
    // an alias again.
    name = kesp_alias_lookup(name);
    int c = lookup_tables(name, 0);
    // The loose pass starts only after the exact pass has gone through all the tables, so an exact
    // spelling in the last table still beats a loose match in the first.
    if (!c) c = lookup_tables(name, 1);
    if (c) {
        *code = c;
        return 1;
    }
    unsigned hex = 0;
    int used = 0;
    // %n adds nothing to sscanf's count, so 1 means the number was read, and used tells where it
    // ended. "0x1d" sets hex to 29 and used to 4, where the terminator is, and gives 0x101d. Text
    // after the number or a value above 0x1ff fails.
    if (sscanf(name, "0x%x%n", &hex, &used) == 1 && name[used] == 0 && hex <= 0x1ff) {
        *code = KESP_EVENT_KEY + (int)hex;
        return 1;
    }
    char device[64];
    int button = -1;
    // The button must fit the low 8 bits, because kesp_key_name_in takes it back out with 0xff.
    // Without an input state, device names are not resolved at all.
    if (in && parse_device_button(name, device, &button) && button >= 0 && button <= 255) {
        KespInputDevice* d = kesp_device_find(in, device);
        if (d && d->button_count > button) {
            // Parsing thus has a side effect: each successful lookup of a button name calls the
            // device's enable_buttons, even if the caller only wanted the code.
            kesp_device_set(d, &d->buttons_enabled, d->enable_buttons(d));
            *code = d->id | button;
            return 1;
        }
    }
    return 0;
}

const char* kesp_key_name_in(KespInputState* in, int code)
{
    // Fixed codes go first because they lie outside the range of keys, 0x1000..0x11ff, and would
    // otherwise be taken for device codes.
    for (const FixedName& f : fixed_names)
        if (f.code == code) return f.name;
    // Large enough for 1000 characters of device name, " button " and three digits. The buffer is
    // local, so names built in it are interned before they are returned.
    char buf[1100];
    if (code < KESP_EVENT_KEY || code > KESP_EVENT_KEY + 0x1ff) {
        // The high 16 bits are the device id and the low 8 the button: 0x30003 means button 3 of
        // device 0x30000. A typed character such as 65 has id 0 and so gets no name.
        int id = code & (int)0xffff0000u;
        KespInputDevice* d = (in && id) ? kesp_device_by_id(in, id) : nullptr;
        if (!d) return nullptr;
        snprintf(buf, sizeof buf, "%.1000s button %d", d->name, code & 0xff);
        return kesp_intern(buf);
    }
    int scan = code - KESP_EVENT_KEY;
    const char* name = kesp_layout_key_name(scan);
    // Still null when neither source names the key, as with 0x38 (left Alt), which then goes by
    // its number.
    if (!name[0]) name = kesp_english_key_name(scan);
    // A layout can give two keys one name, or a key the English name of another;
    // such a name would read back as the other key, so the key goes by its number.
    if (name && lookup_tables(name, 0) == code) return name;
    // This is the form kesp_key_parse_in reads as a scan code: 0x1038 becomes "0x38" and parses
    // back to 0x1038.
    snprintf(buf, sizeof buf, "0x%x", scan);
    return kesp_intern(buf);
}
