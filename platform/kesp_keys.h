// Key names: the fixed names, the English key table, the names of the keyboard
// layout, aliases and interned strings, and the SDL scancode table that gives
// keys their PC scan codes.  The input module and the key-name functions of
// kesp_input.h use it; nothing outside platform/ includes it.
#pragma once

struct KespInputState;

// The English name of a PC scan code (0..0x1ff, 0x100 = extended), first row
// that has it, or null.
const char* kesp_english_key_name(int scan);
// The keyboard layout's name of a scan code ("" where the layout has none).
const char* kesp_layout_key_name(int scan);
// Tests put their own 512 layout names in place of the keyboard's (every entry
// non-null, "" for none); null goes back to the keyboard's names.
void kesp_keys_set_layout(const char* const* names);

// kesp_key_parse and kesp_key_name for one window's devices (null state: no
// devices); the same returns.
int kesp_key_parse_in(KespInputState* in, int* code, const char* name);
const char* kesp_key_name_in(KespInputState* in, int code);

// SDL scancode -> PC set-1 scan code (extended keys + 0x100), 0 for a key the
// game does not know.
int kesp_scancode_to_pc(int sdl_scancode);
// The typed character a key press makes that SDL's text input never sends
// (backspace 8, tab 9, return 13, escape 27, delete 127), else 0.
int kesp_scancode_control_char(int sdl_scancode);
// Decodes UTF-8 text into character codes up to 255 (others are skipped).
// Returns how many codes were stored (at most max).
int kesp_utf8_to_codes(const char* text, int* codes, int max);
