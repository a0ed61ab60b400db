#include "platform/kesp_log.h"
#include "tests/test_env.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <regex>

// The log opens once per process, so every case runs in a child process and
// the parent reads the file it left.

TEST(LogFile, AppendMarkNamesFileAndKeepsOldLines)
{
    TestEnv env;
    std::string path = env.root.file("run.log");
    write_file(path, "old line\n");
    setenv("KESP_LOGFILE", (">>" + path).c_str(), 1);
    EXPECT_EXIT(
        {
            kesp_log_reset();
            kesp_log("KESP_LOGFILE=/nowhere/lastlog.txt");
            kesp_log("hello %d\n", 7);
            exit(0);
        },
        testing::ExitedWithCode(0), "");
    std::string log = read_file(path);
    EXPECT_EQ(log.rfind("old line\n", 0), 0u);
    std::regex want("old line\n\\[\\d+:\\d\\d:\\d\\d\\.\\d\\d\\] Logfile \"" + path +
                    "\" opened\n\\[[^\\]]+\\] KESP 0\\.31\n\\[[^\\]]+\\] hello 7\n");
    EXPECT_TRUE(std::regex_match(log, want)) << log;
}

TEST(LogFile, RequestOpensItsOwnPathWhenVariableUnset)
{
    TestEnv env;
    unsetenv("KESP_LOGFILE");
    std::string path = env.root.file("lastlog.txt");
    EXPECT_EXIT(
        {
            kesp_log_reset();
            kesp_log((std::string("KESP_LOGFILE=") + path).c_str());
            kesp_log("line\n");
            exit(0);
        },
        testing::ExitedWithCode(0), "");
    std::string log = read_file(path);
    EXPECT_NE(log.find("Logfile \"" + path + "\" opened\n"), std::string::npos);
    EXPECT_EQ(log.find("KESP_LOGFILE="), std::string::npos);  // the request is no line
    EXPECT_NE(log.find("] line\n"), std::string::npos);
}

TEST(LogFile, OrdinaryFirstLineWithoutVariableMeansNoLog)
{
    TestEnv env;
    unsetenv("KESP_LOGFILE");
    EXPECT_EXIT(
        {
            kesp_log_reset();
            kesp_log("first\n");
            kesp_log("KESP_LOGFILE=%s", "/tmp/should-not-open");
            exit(kesp_log_is_open() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(LogFile, StampCountsHoursMinutesSecondsHundredths)
{
    char buf[32];
    kesp_log_stamp(buf, 3725, 420000);
    EXPECT_STREQ(buf, "[1:02:05.42] ");
    kesp_log_stamp(buf, 0, 999000);
    EXPECT_STREQ(buf, "[0:00:00.99] ");
}

TEST(Options, ParsedFromEnvironment)
{
    struct {
        const char* text;
        const char* name;
        bool boolean;
        int def;
        int want;
        bool complains;
    } cases[] = {
        {"[sound-rate:44100]", "sound-rate", false, 22050, 44100, false},
        {"[sound-rate:fast]", "sound-rate", false, 22050, 22050, true},
        {"[sound-rate:-12x]", "sound-rate", false, 22050, -12, false},
        {"[sound-rate:\v5]", "sound-rate", false, 22050, 22050, true},
        {"[dsnd:yes]", "dsnd", true, 0, 1, false},
        {"[dsnd:on]", "dsnd", true, 0, 1, false},
        {"[dsnd:off] [dsnd:yes]", "dsnd", true, 1, 0, false},  // first occurrence wins
        {"[dsnd:1]", "dsnd", true, 1, 1, true},
        {"[dsnd:no]", "dsnd", true, 1, 0, false},
        {"junk [waveout:no] more", "waveout", true, 1, 0, false},
        {"[dsnd]", "dsnd", true, 1, 1, false},  // no colon: not found
        {"", "threaded", true, 0, 0, false},
    };
    for (auto& c : cases) {
        TestEnv env;
        setenv("KESP_OPTIONS", c.text, 1);
        std::string path = env.log();
        EXPECT_EXIT(
            {
                kesp_log_reset();
                kesp_log("KESP_LOGFILE=x");
                kesp_options_reset();
                int v = c.boolean ? kesp_option_bool(c.name, c.def) : kesp_option_int(c.name, c.def);
                exit(v == c.want ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << c.text;
        bool complained = read_file(path).find(std::string("unrecognized setting for ") + c.name) != std::string::npos;
        EXPECT_EQ(complained, c.complains) << c.text;
    }
    unsetenv("KESP_OPTIONS");
    kesp_options_reset();
}

TEST(MessageBox, CutsTextAt1023Characters)
{
    kesp_message_box_set_echo_only(1);
    std::string big(3000, 'x');
    testing::internal::CaptureStderr();
    kesp_message_box("Title", "%s", big.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(strlen(kesp_message_box_last()), 1023u);
    EXPECT_EQ(err, "Title: " + std::string(1023, 'x') + "\n");
}

TEST(KespArray, GrowsByDoublingAndZeroFillsNull)
{
    KespArray a;
    kesp_array_init(&a, (int)sizeof(int));
    EXPECT_EQ(a.capacity, 16);
    for (int i = 0; i < 40; i++) {
        int v = i * 3;
        ASSERT_EQ(kesp_array_append(&a, i == 5 ? nullptr : &v), 1);
    }
    EXPECT_EQ(a.count, 40);
    EXPECT_EQ(a.capacity, 64);
    EXPECT_EQ(*(int*)kesp_array_at(&a, 39), 117);
    EXPECT_EQ(*(int*)kesp_array_at(&a, 5), 0);
    EXPECT_EQ(kesp_array_at(&a, 40), nullptr);
    EXPECT_EQ(kesp_array_at(&a, -1), nullptr);
    kesp_array_free(&a);
}

TEST(KespMutex, ReentrantForItsOwner)
{
    KespMutex* m = kesp_mutex_create();
    EXPECT_EQ(kesp_mutex_lock(m), 1);
    EXPECT_EQ(kesp_mutex_lock(m), 1);
    kesp_mutex_unlock(m);
    kesp_mutex_unlock(m);
    kesp_mutex_destroy(m);
}
