#include "platform/kesp_log.h"
#include "tests/test_env.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

// The log opens once per process, so every case runs in a child process and
// the parent reads the file it left.

// The open request names its file in the format text itself, as the game sends
// it: a text made at run time, which no literal can stand for.
static void log_request(const std::string& path)
{
    std::string request = "KESP_LOGFILE=" + path;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    kesp_log(request.c_str());
#pragma GCC diagnostic pop
}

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
            log_request(path);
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

namespace {

// Polls until the flag is set or the time is up; says whether it was set.
bool wait_for(const std::atomic<int>& flag, double seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

TEST(KespMutex, ReentrantForItsOwnerAndHeldUntilItsLastUnlock)
{
    KespMutex* m = kesp_mutex_create();
    std::atomic<int> held_twice{0}, unlock_once{0}, unlocked_once{0}, unlock_again{0}, other_has_it{0};
    // The owner is a thread of its own, so that a second lock that blocks shows
    // as a failure here instead of a test that never ends.
    std::thread owner([&] {
        kesp_mutex_lock(m);
        kesp_mutex_lock(m);
        held_twice = 1;
        wait_for(unlock_once, 60);
        kesp_mutex_unlock(m);
        unlocked_once = 1;
        wait_for(unlock_again, 60);
        kesp_mutex_unlock(m);
    });
    if (!wait_for(held_twice, 10)) {
        ADD_FAILURE() << "the owner's second lock blocked";
        owner.detach();  // stuck for good: the mutex cannot be destroyed either
        return;
    }
    std::thread other([&] {
        kesp_mutex_lock(m);
        other_has_it = 1;
        kesp_mutex_unlock(m);
    });
    unlock_once = 1;
    EXPECT_TRUE(wait_for(unlocked_once, 10));
    // One unlock of two: the other thread must still be waiting.
    EXPECT_FALSE(wait_for(other_has_it, 0.2));
    unlock_again = 1;
    EXPECT_TRUE(wait_for(other_has_it, 10));
    owner.join();
    other.join();
    kesp_mutex_destroy(m);
}

// ---------------------------------------------------------------- several threads

namespace {

// "thread T line L" and a tail long enough that two lines written into each
// other could not pass for whole ones.
std::string thread_line(int thread, int line)
{
    return "thread " + std::to_string(thread) + " line " + std::to_string(line) + " " + std::string(150, 'a' + thread);
}

struct ThreadLog {
    std::string text;
    std::map<std::pair<int, int>, int> seen;  // thread lines by thread and line
    int opened = 0;                            // "Logfile ... opened" lines
};

// Checks that every line is stamped and is one of the opening lines or a whole
// thread line; counts the thread lines by thread and line.
void read_thread_lines(const std::string& path, ThreadLog* r)
{
    std::regex stamped("\\[\\d+:\\d\\d:\\d\\d\\.\\d\\d\\] (.*)");
    std::regex thread_text("thread (\\d+) line (\\d+) (.*)");
    std::istringstream lines(r->text);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch m, t;
        ASSERT_TRUE(std::regex_match(line, m, stamped)) << "unstamped: " << line;
        std::string text = m[1];
        if (text == "Logfile \"" + path + "\" opened") {
            r->opened++;
            continue;
        }
        if (text == "KESP 0.31") continue;
        ASSERT_TRUE(std::regex_match(text, t, thread_text)) << "not a whole line: " << line;
        int thread = std::stoi(t[1]), n = std::stoi(t[2]);
        EXPECT_EQ(text, thread_line(thread, n));
        r->seen[{thread, n}]++;
    }
    EXPECT_TRUE(r->text.empty() || r->text.back() == '\n') << "the last line was cut";
}

// Reads the log the threads wrote and checks its lines, none of them twice.
ThreadLog read_thread_log(const std::string& path)
{
    ThreadLog r;
    r.text = read_file(path);
    read_thread_lines(path, &r);
    for (auto& [key, count] : r.seen) EXPECT_EQ(count, 1) << "thread " << key.first << " line " << key.second;
    return r;
}

enum { LOG_THREADS = 8, LOG_LINES = 200 };

// Starts the threads at once (as near as they can be), each logging lines
// (forever when lines < 0).
std::vector<std::thread> start_loggers(int lines)
{
    static std::atomic<int> ready{0}, go{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < LOG_THREADS; t++)
        threads.emplace_back([t, lines] {
            ready++;
            while (!go.load()) {
            }
            for (int i = 0; lines < 0 || i < lines; i++) kesp_log("%s\n", thread_line(t, i).c_str());
        });
    while (ready.load() < LOG_THREADS) {
    }
    go = 1;
    return threads;
}

}  // namespace

TEST(LogThreads, FirstUseFromManyThreadsOpensOnceAndKeepsLinesWhole)
{
    TestEnv env;
    std::string path = env.log();
    EXPECT_EXIT(
        {
            kesp_log_reset();
            std::vector<std::thread> threads = start_loggers(LOG_LINES);
            for (std::thread& t : threads) t.join();
            exit(0);
        },
        testing::ExitedWithCode(0), "");
    ThreadLog log = read_thread_log(path);
    EXPECT_EQ(log.opened, 1) << log.text.substr(0, 2000);
    EXPECT_EQ(log.seen.size(), (size_t)(LOG_THREADS * LOG_LINES));
}

TEST(LogThreads, ClosingAtExitWhileThreadsLogIsHarmless)
{
    TestEnv env;
    std::string path = env.log();
    EXPECT_EXIT(
        {
            kesp_log_reset();
            kesp_log("KESP_LOGFILE=x");  // open before the threads start: this case is about the close
            std::vector<std::thread> threads = start_loggers(-1);
            for (int i = 0; i < 10000 && read_file(path).size() < 100000; i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The threads go on logging while the exit handler closes the log.
            exit(0);
        },
        testing::ExitedWithCode(0), "");
    ThreadLog log = read_thread_log(path);
    EXPECT_EQ(log.opened, 1);
    EXPECT_FALSE(log.seen.empty());
}
