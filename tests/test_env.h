// Shared helpers for tests: fresh temporary folders for the home folder, the
// data folder and the log, so that nothing is written outside them.
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

// Whole races of many robots take a minute or more optimized and far too long
// under the sanitizers: the optimized test pass of scripts/test runs them.
#ifdef SK_SANITIZED
#define SKIP_LONG_RACE() GTEST_SKIP() << "a long race: the optimized test pass runs it"
#else
#define SKIP_LONG_RACE() (void)0
#endif

// A fresh folder under TMPDIR (or /tmp), removed with everything in it when
// the TempDir goes.  Only the process that made it removes it: a forked child
// ending early must not take its parent's folder away.
struct TempDir {
    std::string path;
    pid_t creator;
    TempDir();
    ~TempDir();
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Points HOME, XDG_DATA_HOME, SK_HOME and KESP_LOGFILE into a fresh temporary
// tree for the test's life: home() is the game's home folder, data() the data
// folder.  TMPDIR points into the tree as well (and back when it goes): a death
// test's child runs the test again in a process of its own and ends with
// _exit, past its own clean-up, so the folders it makes must lie in the
// parent's tree, which the parent removes.
struct TestEnv {
    TempDir root;
    std::string saved_tmpdir;
    bool had_tmpdir = false;
    TestEnv();
    ~TestEnv();
    std::string home() const { return root.path + "/xdg/Skidmoor"; }
    std::string data() const { return root.path + "/data"; }
    std::string log() const { return root.path + "/log.txt"; }
};

// An X server of the test's own (Xvfb), for tests that need the focus, the
// pointer or fullscreen, or read back the screen: on the display that ctest's
// parallel tests share, another test's window can take or cover them.
struct OwnXServer {
    int pid = -1;
    std::string display;  // ":N", empty when no server could be started
    // With fbdir the screen is also kept as an XWD picture "Xvfb_screen0" there.
    explicit OwnXServer(const char* screen = "1024x768x24", const char* fbdir = nullptr);
    ~OwnXServer();
};

// Points DISPLAY at an X server of its own while it lives.  When none can be
// started DISPLAY stays as it was (up() says which).
struct OwnDisplay {
    OwnXServer server;
    std::string saved;
    bool had_display = false;
    explicit OwnDisplay(const char* screen = "1024x768x24");
    ~OwnDisplay();
    bool up() const { return !server.display.empty(); }
};

// An SDL virtual joystick laid out as a game controller, attached while it
// lives, for the stick code without a real device.  attach() starts SDL's
// joysticks and opens the stick; false (SDL's reason in error) when it cannot.
// Each setter runs SDL's joystick update: the stick reads the new value, and
// its event is queued, at once.
struct VirtualStick {
    int index = -1;     // SDL's device index once attached
    std::string name;   // the game's name for it, "Joystick<index + 1>"
    std::string error;
    bool attach(int axes, int buttons);
    void set_axis(int axis, int value);
    void set_button(int button, int down);
    VirtualStick() = default;
    VirtualStick(const VirtualStick&) = delete;
    VirtualStick& operator=(const VirtualStick&) = delete;
    ~VirtualStick();

private:
    void* joy = nullptr;  // the SDL_Joystick
    bool started = false;
};

struct KespWindow;
// A GL window of the game's own, with or without the message thread (its
// "threaded" option set for this open only); null when none opens.
KespWindow* open_test_window(bool threaded, int width, int height, int depth);

void write_file(const std::string& path, const std::string& bytes);
// The RIPEMD-160 of bytes in 40 lower-case hex digits.
std::string rmd160_hex_of(const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// Compressed fixtures: a complete gzip stream, and a bare deflate stream (no
// header, no trailer) for tests that build gzip headers of their own.
std::string gzip_bytes(const std::string& data);
std::string raw_deflate(const std::string& data);

// The program's path from PATH ("" when it is not there).
std::string find_program(const char* name);

// Runs a program with arguments and extra environment entries ("NAME=value"),
// capturing standard output and error.  Returns the exit status (-1 when it
// could not run, 128+n when killed by signal n).  With term_after_ms > 0 the
// program gets SIGTERM after that long.
int run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                std::string* out, std::string* err, int timeout_seconds = 60, int term_after_ms = 0);
