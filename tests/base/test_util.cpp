/*
 * Checks the small helpers: the console's message log, interned strings, the heap sort, suffix
 * replacement, the growing array, the two random generators and the allocator that ends the
 * program when memory runs out. The message log and game_clock are globals, so its tests clear the
 * log first and the clock is set back to 0. Code that has to end the process runs in a child
 * process through EXPECT_EXIT, and the parent judges it by exit code, stderr or log file.
 */
#include "base/util/console.h"
#include "base/util/rng.h"
#include "base/util/util.h"
#include "platform/kesp_log.h"
#include "tests/test_env.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

TEST(MessageLog, RingOverlayAndExpiry)
{
    message_log_clear();
    game_clock = 10;
    // Six messages at clock 10 leave 5 in the overlay, its limit, with the first due to go at 12.
    for (int i = 0; i < 6; i++) console_print("msg");
    EXPECT_EQ(message_log.overlay_count, 5);
    EXPECT_DOUBLE_EQ(message_log.overlay_expiry, 12.0);
    message_log_expire(11.9);
    EXPECT_EQ(message_log.overlay_count, 5);
    message_log_expire(12.1);
    EXPECT_EQ(message_log.overlay_count, 4);
    // The next deadline counts from the time of the expiring call, 12.1 + 5, and not from the old
    // deadline, which would give 17.0.
    EXPECT_DOUBLE_EQ(message_log.overlay_expiry, 17.1);

    message_log_clear();
    for (int i = 0; i < 1001; i++) console_print(("line " + std::to_string(i)).c_str());
    // The ring holds 1000 lines: message 1001 lands in slot 0 and the index moves on to 1.
    // message_log_line counts back from the newest, so 0 is slot 0 and 1 is slot 999.
    EXPECT_EQ(message_log.write_index, 1);
    EXPECT_STREQ(message_log.lines[0], "line 1000");  // the 1001st overwrote the first
    EXPECT_STREQ(message_log_line(0), "line 1000");
    EXPECT_STREQ(message_log_line(1), "line 999");
    game_clock = 0;
}

TEST(MessageLog, LongTextCutNewlineKept)
{
    message_log_clear();
    std::string big(300, 'q');
    console_print(big.c_str());
    EXPECT_EQ(strlen(message_log_line(0)), 127u);
    console_print("ends with newline\n");
    EXPECT_STREQ(message_log_line(0), "ends with newline\n");
}

TEST(MessageLog, OneLogLinePerMessage)
{
    TestEnv env;
    std::string path = env.log();
    EXPECT_EXIT(
        {
            kesp_log_reset();
            kesp_log("KESP_LOGFILE=x");
            console_print("with newline\n");
            console_print("without");
            exit(0);
        },
        testing::ExitedWithCode(0), "");
    std::string log = read_file(path);
    // The "[" right after the newline shows that a message with its own newline gets no second
    // one; "without" has one added.
    EXPECT_NE(log.find("] with newline\n["), std::string::npos);
    EXPECT_NE(log.find("] without\n"), std::string::npos);
}

TEST(StrIntern, OneCopyPerTextCaseCounts)
{
    // Two separate arrays, so that equal pointers can come only from the pool and not from merged
    // literals.
    char a[] = "Rabbit", b[] = "Rabbit";
    const char* pa = str_intern(a);
    EXPECT_EQ(pa, str_intern(b));
    EXPECT_NE(pa, (const char*)a);
    EXPECT_NE(pa, str_intern("rabbit"));
    // Many entries: pooled pointers must survive the pool's growth intact.
    std::vector<const char*> kept;
    // Each temporary string is gone after its statement, so the kept pointers must lead to the
    // pool's own copies.
    for (int i = 0; i < 100; i++) kept.push_back(str_intern(("name" + std::to_string(i)).c_str()));
    for (int i = 0; i < 100; i++) EXPECT_EQ(kept[i], str_intern(("name" + std::to_string(i)).c_str()));
    EXPECT_STREQ(pa, "Rabbit");
}

struct Rec {
    int key;
    char pad[3];
};
// Keys are 0 to 49 here, so the difference cannot overflow; with arbitrary ints it could.
static int by_key(const void* a, const void* b) { return ((const Rec*)a)->key - ((const Rec*)b)->key; }

TEST(HeapSort, SortsOddSizedRecords)
{
    // 0 and 1 are the sizes with nothing to sort. 100 records with only 50 possible keys must
    // contain duplicates, whose order among themselves is not checked.
    for (int n : {0, 1, 2, 3, 17, 100}) {
        std::vector<Rec> v(n);
        sk_srand(7);
        for (auto& r : v) r.key = sk_rand() % 50;
        std::vector<int> want;
        for (auto& r : v) want.push_back(r.key);
        std::sort(want.begin(), want.end());
        heap_sort(v.data(), n, (int)sizeof(Rec), by_key);
        for (int i = 0; i < n; i++) EXPECT_EQ(v[i].key, want[i]) << "n=" << n;
    }
}

TEST(StrReplaceSuffix, Cases)
{
    char* s = str_replace_suffix("wall.png", ".png", "_norm.png");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "wall_norm.png");
    // The result is a new heap block that belongs to the caller.
    free(s);
    // A text without the suffix, here even shorter than it, gives null and no copy; case counts in
    // the match.
    EXPECT_EQ(str_replace_suffix("a", ".png", "_norm.png"), nullptr);
    EXPECT_EQ(str_replace_suffix("wall.PNG", ".png", "_norm.png"), nullptr);
}

TEST(DynArray, OutOfRangeIsNull)
{
    DynArray a;
    ASSERT_EQ(dyn_init(&a, 8), 1);
    EXPECT_EQ(dyn_at(&a, 0), nullptr);
    // A null item still takes a place: 17 appends make indices 0 to 16 valid and grow the capacity
    // to 32.
    for (int i = 0; i < 17; i++) dyn_append(&a, nullptr);
    EXPECT_EQ(a.capacity, 32);
    EXPECT_NE(dyn_at(&a, 16), nullptr);
    EXPECT_EQ(dyn_at(&a, 17), nullptr);
    EXPECT_EQ(dyn_at(&a, -1), nullptr);
    dyn_free(&a);
}

TEST(Mt19937, ReferenceOutputs)
{
    rng_seed(5489);
    EXPECT_EQ(rng_next(), 3499211612u);
    // One output is taken already and this drops 9998 more, so the next is number 10000.
    for (int i = 1; i < 9999; i++) rng_next();
    EXPECT_EQ(rng_next(), 4123659995u);  // the 10000th output
    rng_seed(1);
    EXPECT_EQ(rng_next(), 1791095845u);
}

TEST(SmallRand, StaysIn15Bits)
{
    sk_srand(123);
    for (int i = 0; i < 10000; i++) {
        int v = sk_rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
    }
}

static void* failing_alloc(size_t) { return nullptr; }
static int hook_runs = 0;
static void closing_hook()
{
    // Runs once even when it runs out of memory itself.
    fprintf(stderr, "devices closed %d\n", ++hook_runs);
    // The allocator still fails here, inside the hook, and this must not start the hook a second
    // time.
    xmalloc(8);
}

TEST(Xmalloc, ExhaustionRunsTheHookThenShowsMessageAndExits1)
{
    kesp_message_box_set_echo_only(1);
    EXPECT_EXIT(
        {
            kesp_log_reset();
            xmalloc_set_exhaustion_hook(closing_hook);
            xmalloc_set_allocator(failing_alloc);
            xmalloc(64);
        },
        testing::ExitedWithCode(1), "devices closed 1\nError: Out of virtual memory");
}
