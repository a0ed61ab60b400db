/*
 * Checks vfile_scanf over in-memory files, by return value, by stored arguments and by what stays
 * unread. The table-driven tests open a fresh file per row, scan it once, compare the outputs with
 * preset marker values to show which arguments were left alone, and then drain the rest of the
 * input. Draining moves the file's position, so it comes after the scan and before the close. The
 * remaining tests make several calls on one file, where each call starts at the position the
 * previous one left.
 */
#include "base/files/vfile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

static VFile* over(const std::string& text) { return vfile_open_memory(text.data(), (int)text.size()); }

// What is left after the call: the lookahead first.
static std::string rest(VFile* f)
{
    std::string s;
    // An int, so that the negative result at the end stays distinct from bytes above 127, which
    // could turn negative in a plain char.
    int c;
    while ((c = vfile_getc(f)) >= 0) s += (char)c;
    return s;
}

TEST(VFileScanf, Integers)
{
    // The result counts stored values, but a literal that fails to match gives -1 even after a
    // successful store, as in "5," with "%d;". In "08" with "%i%d" the leading 0 selects octal, 8
    // is no octal digit, so %i stores 0 and %d goes on with 8.
    struct {
        const char* input;
        const char* format;
        int result;
        int a, b;
        const char* left;
    } cases[] = {
        {"5 x", "%d %d", 1, 5, -7, "x"},
        {"", "%d", -1, -7, -7, ""},
        {"   ", "%d", -1, -7, -7, ""},
        {"x", "%d", 0, -7, -7, "x"},
        {"-", "%d", 0, -7, -7, ""},  // the sign stays consumed
        {"+12-3", "%d%d", 2, 12, -3, ""},
        {"0x1F", "%i", 1, 31, -7, ""},
        {"0X1f", "%i", 1, 31, -7, ""},
        {"017 9", "%i", 1, 15, -7, " 9"},
        {"0", "%i", 1, 0, -7, ""},
        {"08", "%i%d", 2, 0, 8, ""},
        {"-12", "%i", 1, -12, -7, ""},
        {"0x1F", "%x", 1, 0, -7, "x1F"},
        {"ff Ab", "%x %X", 2, 255, 171, ""},
        {"777 8", "%o %o", 1, 511, -7, "8"},
        {"12345", "%3d%d", 2, 123, 45, ""},
        {"-12345", "%3d", 1, -12, -7, "345"},  // the sign counts against the width
        {"4294967297", "%d", 1, 1, -7, ""},     // 32-bit arithmetic wraps
        {"1 2", "%*d %d", 1, 2, -7, ""},
        {"5,", "%d;", -1, 5, -7, ","},           // a literal that differs stays unread
        {"5", "%d;", -1, 5, -7, ""},
        {"% 3", "%% %d", 1, 3, -7, ""},
        {"x 3", "%% %d", -1, -7, -7, "x 3"},
        {"7 8", "%d %u", 1, 7, -7, "8"},        // no such conversion: the call ends
        {"7", "%d %", 1, 7, -7, ""},
        {"1\t\n\v\f\r2", "%d %d", 2, 1, 2, ""},
        {"1    2", "%d%d", 2, 1, 2, ""},
        {"9z", "%ld", 1, 9, -7, "z"},            // "l" still stores an int
    };
    for (auto& c : cases) {
        VFile* f = over(c.input);
        // -7 is the value none of the rows' inputs produce, so finding it afterwards means that
        // argument was not written.
        int a = -7, b = -7;
        EXPECT_EQ(vfile_scanf(f, c.format, &a, &b), c.result) << c.input << " / " << c.format;
        EXPECT_EQ(a, c.a) << c.input << " / " << c.format;
        EXPECT_EQ(b, c.b) << c.input << " / " << c.format;
        EXPECT_EQ(rest(f), c.left) << c.input << " / " << c.format;
        vfile_fclose(f);
    }
}

TEST(VFileScanf, Floats)
{
    // A number ends at the first character that cannot continue it: "1.2.3" splits at the second
    // point into 1.2 and .3. An exponent mark without digits is consumed yet changes nothing, so
    // "1e" gives 1 with nothing left, and "2e+x" leaves just "x".
    struct {
        const char* input;
        const char* format;
        int result;
        float x, y, z;
        const char* left;
    } cases[] = {
        {"[1 2 3]", "[ %f %f %f ]", 3, 1, 2, 3, ""},
        {"[ -1.25\n2e1 .5 ] tail", "[ %f %f %f ]", 3, -1.25f, 20, 0.5f, " tail"},
        {"(1 2 3)", "[ %f %f %f ]", -1, 9, 9, 9, "(1 2 3)"},
        {"[1 2]", "[ %f %f %f ]", 2, 1, 2, 9, "]"},
        {"[1 2", "[ %f %f %f ]", 2, 1, 2, 9, ""},
        {"1.5e2", "%f", 1, 150, 9, 9, ""},
        {".5", "%f", 1, 0.5f, 9, 9, ""},
        {".", "%f", 1, 0, 9, 9, ""},
        {"-", "%f", 0, 9, 9, 9, ""},
        {"-x", "%f", 0, 9, 9, 9, "x"},
        {"e5", "%f", 0, 9, 9, 9, "e5"},
        {"1e", "%f", 1, 1, 9, 9, ""},
        {"2e+x", "%f", 1, 2, 9, 9, "x"},
        {"1.2.3", "%f%f", 2, 1.2f, 0.3f, 9, ""},
        {"+3.5E-1", "%f", 1, 0.35f, 9, 9, ""},
        {"0.1", "%f", 1, 0.1f, 9, 9, ""},
        {"123456789012345678901234567890", "%f", 1, 1.2345679e29f, 9, 9, ""},
        {"1e-50", "%f", 1, 0, 9, 9, ""},
        {"3.4028235e38 3.40282357e38", "%f%f", 2, 3.4028235e38f, INFINITY, 9, ""},  // the last float, then past it
        {"-1e39", "%f", 1, -INFINITY, 9, 9, ""},
        {"12345", "%3f%f", 2, 123, 45, 9, ""},
        {"3 4", "%*f %f", 1, 4, 9, 9, ""},
    };
    for (auto& c : cases) {
        VFile* f = over(c.input);
        float x = 9, y = 9, z = 9;
        EXPECT_EQ(vfile_scanf(f, c.format, &x, &y, &z), c.result) << c.input << " / " << c.format;
        // Exact comparison is intended: it demands the same rounding as the compiler's own
        // literals, and infinities compare equal to themselves.
        EXPECT_EQ(x, c.x) << c.input;
        EXPECT_EQ(y, c.y) << c.input;
        EXPECT_EQ(z, c.z) << c.input;
        EXPECT_EQ(rest(f), c.left) << c.input;
        vfile_fclose(f);
    }
}

TEST(VFileScanf, FloatSizesAndRounding)
{
    VFile* f = over("0.1 0.1 0.1 1e300 1e-320 1e400 1e99999999999999 0e99999");
    double d = 0, big = 0, tiny = 0;
    long double ld = 0, huge = 0;
    float inf = 0, zero = 9;
    // huge is written twice, first with 0.1 through %llf and then with 1e400 through %Lf, a value
    // beyond double's range. The last two inputs have exponents far out of range: one must become
    // infinity, while a zero mantissa must stay zero.
    EXPECT_EQ(vfile_scanf(f, "%lf %Lf %llf %lf %lf %Lf %f %f", &d, &ld, &huge, &big, &tiny, &huge, &inf, &zero), 8);
    EXPECT_EQ(d, 0.1);
    EXPECT_EQ(ld, 0.1L);
    EXPECT_EQ(big, 1e300);
    // 1e-320 is subnormal in a double, so a difference of a few units in the last place is
    // tolerated here.
    EXPECT_DOUBLE_EQ(tiny, 1e-320);
    EXPECT_LT(fabsl(huge / 1e400L - 1), 1e-17L);  // a few ulps of extended precision
    EXPECT_TRUE(std::isinf(inf));
    EXPECT_EQ(zero, 0);
    vfile_fclose(f);

    // Against the C library over many short decimals: the extended-precision
    // conversion is correctly rounded for floats of this kind.
    std::string text;
    char buf[64];
    // A fixed seed gives the same 2000 numbers on each run; the unsigned arithmetic wraps by
    // definition.
    unsigned seed = 7;
    for (int i = 0; i < 2000; i++) {
        seed = seed * 1103515245u + 12345u;
        // Yields -1000000 to 999999, in thousandths; the exponent below runs from -12 to 12.
        int mant = (int)(seed >> 8) % 2000000 - 1000000;
        int e = (int)(seed % 25) - 12;
        // The remainder takes the sign of mant, hence abs: -12345 with exponent 3 is written as
        // "-12.345e3 ".
        snprintf(buf, sizeof buf, "%d.%03de%d ", mant / 1000, abs(mant % 1000), e);
        text += buf;
    }
    f = over(text);
    const char* p = text.c_str();
    for (int i = 0; i < 2000; i++) {
        float got = 0;
        // A failed scan stops the test, because the file and p would no longer stand at the same
        // number and later comparisons would mean nothing.
        ASSERT_EQ(vfile_scanf(f, "%f", &got), 1);
        char* end = nullptr;
        float want = strtof(p, &end);
        EXPECT_EQ(got, want) << std::string(p, (size_t)(end - p));
        // strtof skips the separating space itself, so p can stay right behind the number.
        p = end;
    }
    vfile_fclose(f);
}

TEST(VFileScanf, TextConversions)
{
    // Suppressed conversions do not count towards the result, and " %1[#]%*[^\n]" returns 1 even
    // for a bare "#" whose suppressed set matches nothing. A "]" placed first in a set is a
    // member, as is a "-" at either edge.
    struct {
        const char* input;
        const char* format;
        int result;
        const char* a;
        const char* b;
        const char* left;
    } cases[] = {
        {"abcdef", "%3s", 1, "abc", "-", "def"},
        {"  word next", "%s%s", 2, "word", "next", ""},
        {"   ", "%s", -1, "-", "-", ""},
        {"", "%s", -1, "-", "-", ""},
        {"ab", "%c", 1, "a", "-", "b"},
        {" ab", "%2c", 1, " a", "-", "b"},
        {"a", "%2c", -1, "a", "-", ""},  // the input ended inside %c
        {"x1", "%s%c", 1, "x1", "-", ""},
        {"##rest\n", " %1[#]%*[^\n]", 1, "#", "-", "\n"},
        {"  # comment\nx", " %1[#]%*[^\n]", 1, "#", "-", "\nx"},
        {"#\nx", " %1[#]%*[^\n]", 1, "#", "-", "\nx"},
        {"name 1", " %1[#]%*[^\n]", 0, "-", "-", "name 1"},
        {"", "%[a]", -1, "-", "-", ""},
        {"b", "%[a]", 0, "-", "-", "b"},
        {"]]a", "%[]]", 1, "]]", "-", "a"},
        {"a-b-c", "%[-a]%s", 2, "a-", "b-c", ""},
        {"c-x", "%[a-c-]", 1, "c-", "-", "x"},
        {"dcbae", "%[a-d]", 1, "dcba", "-", "e"},
        {"hello world\n", "%[^\n]", 1, "hello world", "-", "\n"},
        {"abc d", "%*[a-z] %s", 1, "d", "-", ""},
        {"k=v;", "%[^=]=%[^;];", 2, "k", "v", ""},
        {"k=v", "%[^=]=%[^;];", -1, "k", "v", ""},
    };
    for (auto& c : cases) {
        VFile* f = over(c.input);
        char a[64], b[64];
        // Zero filling ends the string after %c, which by the standard adds no terminator; the "-"
        // put in front marks a buffer nothing was stored in.
        memset(a, 0, sizeof a);
        memset(b, 0, sizeof b);
        a[0] = b[0] = '-';
        EXPECT_EQ(vfile_scanf(f, c.format, a, b), c.result) << c.input << " / " << c.format;
        EXPECT_STREQ(a, c.a) << c.input << " / " << c.format;
        EXPECT_STREQ(b, c.b) << c.input << " / " << c.format;
        EXPECT_EQ(rest(f), c.left) << c.input << " / " << c.format;
        vfile_fclose(f);
    }
}

TEST(VFileScanf, CountsAndShorts)
{
    VFile* f = over("  42 -3 77 ");
    int v = 0, n = -1;
    short s = 0, sn = -1;
    // %n stores the characters consumed so far without counting as a conversion: "  42" makes 4,
    // and " -3" brings it to 7, while the result is 2.
    EXPECT_EQ(vfile_scanf(f, "%d%n %hd%hn", &v, &n, &s, &sn), 2);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(s, -3);
    EXPECT_EQ(sn, 7);
    // The count is per call.
    EXPECT_EQ(vfile_scanf(f, " %d %n", &v, &n), 1);
    // The remaining " 77 " is 4 characters; a count carried over from the first call would give
    // 11.
    EXPECT_EQ(n, 4);
    vfile_fclose(f);

    // Comment lines (empty ones too) and blank space go; the first other
    // character stays.
    f = over("  # one\n#\n#two\n\n  # three\n7 # not a comment");
    vfile_skip_comments(f);
    EXPECT_EQ(rest(f), "7 # not a comment");
    vfile_fclose(f);

    // scanf and the other reads share the one position.
    f = over("12 abc");
    EXPECT_EQ(vfile_scanf(f, "%d", &v), 1);
    char buf[8];
    // Eight bytes are asked for and four remain. The space that ended the number must come back
    // first, even though the scan had to look at it.
    EXPECT_EQ(vfile_read(f, buf, 8), 4);
    EXPECT_EQ(std::string(buf, 4), " abc");
    vfile_fclose(f);
}
