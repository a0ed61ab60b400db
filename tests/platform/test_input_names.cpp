// Key names: parsing, naming, aliases and the layout table.
#include "platform/kesp_devices.h"
#include "platform/kesp_input.h"
#include "platform/kesp_keys.h"
#include "platform/kesp_log.h"
#include "tests/test_env.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A German-looking layout with the traps a real one can hold: two keys of one
// name, and a key named like the English name of another key.
struct TestLayout {
    // Indexed by scancode, and a key's code is 0x1000 plus that index, so names[0x39] belongs to
    // 0x1039. An entry left empty has no layout name, and the key then goes by its English one.
    const char* names[512];
    TestLayout()
    {
        for (auto& n : names) n = "";
        const char* row1 = "1234567890";
        // Static storage starts as zeros, so the second char of each pair already ends the string,
        // and the pointers put into names do not depend on the constructor's stack frame.
        static char singles[512][2];
        auto put = [&](int scan, char c) {
            singles[scan][0] = c;
            names[scan] = singles[scan];
        };
        for (int i = 0; i < 10; i++) put(0x02 + i, row1[i]);
        const char* q = "QWERTZUIOP";  // Z and Y change places
        // The Z lands at 0x10 + 5 = 0x15, which is why "z" must parse to 0x1015 under this layout
        // and to 0x102c without it.
        for (int i = 0; i < 10; i++) put(0x10 + i, q[i]);
        const char* a = "ASDFGHJKL";
        for (int i = 0; i < 9; i++) put(0x1e + i, a[i]);
        const char* y = "YXCVBNM";
        for (int i = 0; i < 7; i++) put(0x2c + i, y[i]);
        names[0x0c] = "\xc3\x9f";  // sharp s
        names[0x27] = "\xc3\x96";
        names[0x28] = "\xc3\x84";
        names[0x39] = "Leertaste";
        names[0x2b] = "#";
        names[0x56] = "#";   // the same name again
        // 0x3b gets no layout name, so its English F1 would collide with this one. The round trip
        // over every code holds only if the two keys are given different names.
        names[0x58] = "F1";  // the English name of 0x3b
    }
};

struct NameCase {
    const char* name;
    int code;
};

// Every default binding and UI key name, and the loose and hex forms.
const NameCase default_names[] = {
    {"left", 0x114b},   {"right", 0x114d},       {"x", 0x102d},        {"c", 0x102e},         {"v", 0x102f},
    {"up", 0x1148},     {"down", 0x1150},        {"z", 0x102c},        {"right ctrl", 0x111d}, {"b", 0x1030},
    {"n", 0x1031},      {"m", 0x1032},           {"pause", 0x1045},    {".", 0x1034},         {"\\", 0x102b},
    {"/", 0x1035},      {"]", 0x101b},           {"[", 0x101a},        {"t", 0x1014},         {"s", 0x101f},
    {"enter", 0x101c},  {"keypad enter", 0x111c}, {"esc", 0x1001},     {"page up", 0x1149},   {"page down", 0x1151},
    {"cursor-left", 0x2000}, {"cursor-right", 0x2002}, {"Close", 0xdead}, {"mouse middle", 0x2001},
    {"space", 0x1039},  {"SPACE", 0x1039},       {" ", 0x1039},        {"Caps_Lock", 0x103a}, {"0x1c", 0x101c},
    {"0x1ff", 0x11ff},
};

class KeyNames : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Runs before each test of the fixture, but the first alias for a name stays, so repeats
        // change nothing and the result can be ignored.
        kesp_alias_add("cursor-left", "Mouse Left");
        kesp_alias_add("cursor-right", "Mouse Right");
    }
    // The layout is shared by the whole process, so one left set would change what names mean in
    // the next test.
    void TearDown() override { kesp_keys_set_layout(nullptr); }
    void english_only()
    {
        static const char* none[512];
        for (auto& n : none) n = "";
        kesp_keys_set_layout(none);
    }
};

TEST_F(KeyNames, DefaultNamesParseWithAndWithoutLayout)
{
    english_only();
    for (const NameCase& c : default_names) {
        int code = 0;
        EXPECT_EQ(kesp_key_parse(nullptr, &code, c.name), 1) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
    }
    // With the German-looking layout only the letters that moved resolve
    // elsewhere: "z" is the key where the English Y sits.
    TestLayout layout;
    kesp_keys_set_layout(layout.names);
    int code = 0;
    ASSERT_TRUE(kesp_key_parse(nullptr, &code, "z"));
    EXPECT_EQ(code, 0x1015);
    ASSERT_TRUE(kesp_key_parse(nullptr, &code, "left"));
    EXPECT_EQ(code, 0x114b);
    // The lower case matches "Leertaste" too: layout names are compared as loosely as English
    // ones.
    ASSERT_TRUE(kesp_key_parse(nullptr, &code, "leertaste"));
    EXPECT_EQ(code, 0x1039);
}

TEST_F(KeyNames, NamesThatDoNotParse)
{
    english_only();
    // "0x200" is one past the last scancode, 0x1ff, and "0x1cz" has a valid number with a trailing
    // letter.
    for (const char* bad : {"", "0x200", "0x1cz", "nonsense", "Joystick1 button 3", "Mouse.key[0]"}) {
        // A value no parse would give here, so the check below shows that a failed parse leaves
        // the output untouched.
        int code = 77;
        EXPECT_EQ(kesp_key_parse(nullptr, &code, bad), 0) << bad;
        EXPECT_EQ(code, 77) << bad;
    }
}

TEST_F(KeyNames, NamesOfCodes)
{
    english_only();
    // A key without any name is called by its scancode in hex: 0x10ff - 0x1000 gives "0xff", a
    // form the parser also reads.
    const NameCase names[] = {
        {"Space", 0x1039}, {"0xff", 0x10ff}, {"Close", 0xdead}, {"Mouse Left", 0x2000}, {"Mouse Right", 0x2002},
        {"N", 0x1031},     {"M", 0x1032},    {"Keypad Enter", 0x111c}, {"Esc", 0x1001}, {"`", 0x1029},
        {"Right Ctrl", 0x111d}, {"0x38", 0x1038},
    };
    for (const NameCase& c : names) {
        const char* n = kesp_key_name(nullptr, c.code);
        ASSERT_NE(n, nullptr) << c.name;
        EXPECT_STREQ(n, c.name);
    }
    EXPECT_EQ(kesp_key_name(nullptr, 'a'), nullptr);  // typed characters have no name
    EXPECT_EQ(kesp_key_name(nullptr, 0x2003), nullptr);

    TestLayout layout;
    kesp_keys_set_layout(layout.names);
    EXPECT_STREQ(kesp_key_name(nullptr, 0x1039), "Leertaste");
    EXPECT_STREQ(kesp_key_name(nullptr, 0x1015), "Z");
    EXPECT_STREQ(kesp_key_name(nullptr, 0x1048), "Keypad 8");  // no layout name: the English one
}

TEST_F(KeyNames, EveryKeyCodeReadsBackFromItsName)
{
    TestLayout layout;
    for (int with_layout = 0; with_layout < 2; with_layout++) {
        if (with_layout)
            kesp_keys_set_layout(layout.names);
        else
            english_only();
        // Covers all 512 scancodes, so duplicate names, borrowed English names and hex fallbacks
        // must each lead back to their own key.
        for (int code = 0x1000; code <= 0x11ff; code++) {
            const char* name = kesp_key_name(nullptr, code);
            ASSERT_NE(name, nullptr);
            int back = 0;
            EXPECT_TRUE(kesp_key_parse(nullptr, &back, name)) << name;
            EXPECT_EQ(back, code) << "layout " << with_layout << " name '" << name << "'";
        }
    }
}

TEST(KeyAliases, FirstAliasStays)
{
    EXPECT_EQ(kesp_alias_add("test-throttle", "x"), 1);
    EXPECT_EQ(kesp_alias_add("test-throttle", "y"), 0);
    EXPECT_STREQ(kesp_alias_lookup("test-throttle"), "x");
    EXPECT_STREQ(kesp_alias_lookup("unaliased"), "unaliased");
    int code = 0;
    // The parser resolves the alias first: "x" gives 0x102d, where the refused "y" would have
    // given another key.
    ASSERT_TRUE(kesp_key_parse(nullptr, &code, "test-throttle"));
    EXPECT_EQ(code, 0x102d);
}

TEST(KeyStrings, InternAndLooseComparison)
{
    // Two separate buffers with equal text, so equal pointers below prove that interning goes by
    // content and not by address.
    std::string a = "Page Up", b = "Page Up";
    EXPECT_EQ(kesp_intern(a.c_str()), kesp_intern(b.c_str()));
    EXPECT_NE(kesp_intern("Page Down"), kesp_intern("Page Up"));
    // Zero means equal, as with strcmp. Case is ignored and underscore, tab and space count as the
    // same, but a mere prefix does not match.
    EXPECT_EQ(kesp_name_equal_loose("caps_lock", "Caps Lock"), 0);
    EXPECT_EQ(kesp_name_equal_loose("Keypad\t+", "keypad +"), 0);
    EXPECT_NE(kesp_name_equal_loose("Caps", "Caps Lock"), 0);
    EXPECT_NE(kesp_name_equal_loose("a", "b"), 0);
}

}  // namespace
