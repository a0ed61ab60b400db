/*
 * Sets up and takes down what tests run in: temporary trees, environment variables, private X
 * servers, virtual joysticks and child processes, with small file and compression helpers besides.
 * Constructors acquire and destructors release, and members are built before and destroyed after
 * the bodies that depend on them. The environment is shared by the whole process, so objects that
 * change it must end in the reverse order of their creation. Failures show as empty strings, null,
 * false or -1, not as exceptions.
 */
#include "tests/test_env.h"

#include "base/util/rmd160.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <SDL.h>

#include "platform/kesp_log.h"
#include "platform/kesp_window_internal.h"

extern char** environ;

static std::string make_temp_dir(const char* base)
{
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer.
    std::string tmpl = std::string(base) + "/sktest.XXXXXX";
    return mkdtemp(&tmpl[0]) ? tmpl : std::string();
}

TempDir::TempDir() : creator(getpid())
{
    const char* base = getenv("TMPDIR");
    if (base && *base) path = make_temp_dir(base);
    // Reached when TMPDIR is unset, empty or unusable. If this fails too, path stays empty and the
    // destructor removes nothing.
    if (path.empty()) path = make_temp_dir("/tmp");
}

// A nonzero result stops the walk, so the first entry that cannot be removed ends the clean-up.
static int remove_entry(const char* p, const struct stat*, int, struct FTW*) { return remove(p); }

TempDir::~TempDir()
{
    // FTW_DEPTH visits contents before their folder, which must be empty to be removed. FTW_PHYS
    // removes a symbolic link itself and does not walk into its target.
    if (getpid() == creator && !path.empty()) nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// root is made while TMPDIR still has its old value; only then is TMPDIR turned into the tree. The
// game's home folder is not created here, only the xdg folder above it.
TestEnv::TestEnv()
{
    mkdir((root.path + "/xdg").c_str(), 0755);
    mkdir(data().c_str(), 0755);
    mkdir((root.path + "/tmp").c_str(), 0755);
    if (const char* t = getenv("TMPDIR")) {
        had_tmpdir = true;
        // Copied before setenv below, which may invalidate the pointer from getenv. The flag tells
        // an unset variable from an empty one.
        saved_tmpdir = t;
    }
    setenv("HOME", root.path.c_str(), 1);
    setenv("XDG_DATA_HOME", (root.path + "/xdg").c_str(), 1);
    setenv("SK_HOME", data().c_str(), 1);
    setenv("KESP_LOGFILE", log().c_str(), 1);
    setenv("TMPDIR", (root.path + "/tmp").c_str(), 1);
}

TestEnv::~TestEnv()
{
    if (had_tmpdir)
        setenv("TMPDIR", saved_tmpdir.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

OwnXServer::OwnXServer(const char* screen, const char* fbdir)
{
    int fds[2];
    if (pipe(fds) != 0) return;
    std::string fd = std::to_string(fds[1]);
    // Without fbdir the null in the "-fbdir" place ends the argument list early.
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                          fbdir ? "-fbdir" : nullptr, fbdir, nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child keeps the write end, whose number it was given as an argument, and needs no read
    // end.
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t child;
    if (posix_spawnp(&child, "Xvfb", &fa, nullptr, (char* const*)argv, environ) == 0) pid = child;
    posix_spawn_file_actions_destroy(&fa);
    // With this copy closed, the read below sees end of file if the server exits without
    // answering.
    close(fds[1]);
    // The server writes its display number once it takes connections.
    std::string number;
    // The wait is at most 10 seconds for each byte. An answer of "42" and a newline makes the
    // display ":42".
    struct pollfd p = {fds[0], POLLIN, 0};
    char c;
    while (pid > 0 && poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display = ":" + number;
}

OwnXServer::~OwnXServer()
{
    // More than a shortcut: kill with -1 would signal every process this user may signal.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // Reaps the child, and returns only once the server has gone.
    waitpid(pid, nullptr, 0);
}

OwnDisplay::OwnDisplay(const char* screen) : server(screen)
{
    if (const char* d = getenv("DISPLAY")) {
        had_display = true;
        saved = d;
    }
    if (up()) setenv("DISPLAY", server.display.c_str(), 1);
}

OwnDisplay::~OwnDisplay()
{
    // DISPLAY was never changed in this case. Otherwise it is put back before the server member
    // stops.
    if (!up()) return;
    if (had_display)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

bool VirtualStick::attach(int axes, int buttons)
{
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        error = SDL_GetError();
        return false;
    }
    // Set as soon as SDL is up, so the destructor undoes a later failure in this function as well.
    started = true;
    index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, axes, buttons, 0);
    if (index < 0) {
        error = SDL_GetError();
        return false;
    }
    joy = SDL_JoystickOpen(index);
    if (!joy) {
        error = SDL_GetError();
        return false;
    }
    name = "Joystick" + std::to_string(index + 1);
    return true;
}

void VirtualStick::set_axis(int axis, int value)
{
    // The value has to fit -32768 to 32767; the cast would turn 40000 into -25536.
    SDL_JoystickSetVirtualAxis((SDL_Joystick*)joy, axis, (Sint16)value);
    SDL_JoystickUpdate();
}

void VirtualStick::set_button(int button, int down)
{
    SDL_JoystickSetVirtualButton((SDL_Joystick*)joy, button, (Uint8)down);
    SDL_JoystickUpdate();
}

VirtualStick::~VirtualStick()
{
    // Reverse order of attach: close the stick, detach the device, then stop the subsystem.
    if (joy) SDL_JoystickClose((SDL_Joystick*)joy);
    if (index >= 0) SDL_JoystickDetachVirtual(index);
    if (!started) return;
    // The stick's removal must not reach the next test's devices.
    SDL_Event ev;
    // Empties the whole queue, including events that have nothing to do with the stick.
    while (SDL_PollEvent(&ev)) {
    }
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

void write_file(const std::string& path, const std::string& bytes)
{
    // Creates the parent folders in turn: "/a/b/c" makes "/a" and "/a/b". Starting at 1 skips the
    // leading slash, and the error for a folder that exists is ignored.
    for (size_t i = 1; i < path.size(); i++)
        if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// A missing file and an empty one both give ""; file_exists tells them apart.
std::string read_file(const std::string& path)
{
    std::string s;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return s;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

bool file_exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

KespWindow* open_test_window(bool threaded, int width, int height, int depth)
{
    setenv("KESP_OPTIONS", threaded ? "[threaded:on]" : "[threaded:off]", 1);
    kesp_options_reset();
    kesp_window_options_reset();
    KespWindow* w = kesp_gl_window_open("Skidmoor test", width, height, depth, 0, 16, 0, 0);
    // Removed whatever it held before, so a test with options of its own must set them after this
    // call.
    unsetenv("KESP_OPTIONS");
    kesp_options_reset();
    kesp_window_options_reset();
    return w;
}

static std::string deflate_with(const std::string& data, int window_bits)
{
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    deflateInit2(&zs, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst case for this stream, so a single deflate call with Z_FINISH
    // has room to complete.
    std::string out(deflateBound(&zs, data.size()) + 32, '\0');
    zs.next_in = (Bytef*)data.data();
    zs.avail_in = (uInt)data.size();
    zs.next_out = (Bytef*)&out[0];
    zs.avail_out = (uInt)out.size();
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// The window is 15 bits in both helpers; adding 16 asks zlib for a gzip wrapper, and a negative
// value for no wrapper.
std::string gzip_bytes(const std::string& data) { return deflate_with(data, 15 + 16); }
std::string raw_deflate(const std::string& data) { return deflate_with(data, -15); }

// Both pipes are drained together, because a child blocked on a full one would never finish the
// other. argv needs at least one entry, and the first must be a path, since posix_spawn does not
// search PATH.
int run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env, std::string* out,
                std::string* err, int timeout_seconds, int term_after_ms)
{
    int po[2], pe[2];
    if (pipe(po) || pipe(pe)) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, po[1], 1);
    posix_spawn_file_actions_adddup2(&fa, pe[1], 2);
    posix_spawn_file_actions_addclose(&fa, po[0]);
    posix_spawn_file_actions_addclose(&fa, pe[0]);
    std::vector<std::string> envs;
    for (char** e = environ; *e; e++) envs.push_back(*e);
    for (auto& e : env) {
        // An inherited entry of the same name is marked "#" and dropped below. Comparing with the
        // "=" included keeps "PATH" from matching "PATHEXT=...".
        std::string name = e.substr(0, e.find('='));
        for (auto& x : envs)
            if (x.compare(0, name.size() + 1, name + "=") == 0) x = "#";
        envs.push_back(e);
    }
    // Holds pointers into the strings, so it is filled only after envs has stopped growing.
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back((char*)a.c_str());
    cargv.push_back(nullptr);
    for (auto& e : envs)
        if (e != "#") cenv.push_back((char*)e.c_str());
    cenv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&fa);
    // End of file arrives only when all write ends are closed, this process's copies included.
    close(po[1]);
    close(pe[1]);
    if (rc != 0) {
        close(po[0]);
        close(pe[0]);
        return -1;
    }
    std::string o, e;
    struct pollfd fds[2] = {{po[0], POLLIN, 0}, {pe[0], POLLIN, 0}};
    struct timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    int open_count = 2, termed = 0;
    while (open_count > 0) {
        struct timespec t1;
        clock_gettime(CLOCK_MONOTONIC, &t1);
        // The nanosecond part may be negative: from 1.9 s to 2.1 s is 1000 - 800 = 200 ms.
        long ms = (t1.tv_sec - t0.tv_sec) * 1000 + (t1.tv_nsec - t0.tv_nsec) / 1000000;
        if (ms > timeout_seconds * 1000L) {
            // The caller sees a timeout as 128 + 9 = 137, with the output collected so far.
            kill(pid, SIGKILL);
            break;
        }
        if (term_after_ms > 0 && !termed && ms > term_after_ms) {
            kill(pid, SIGTERM);
            termed = 1;
        }
        // Waking at least every 200 ms lets the time checks above run while the child is silent.
        if (poll(fds, 2, 200) <= 0) continue;
        for (int i = 0; i < 2; i++) {
            // A hang-up counts as readable, since buffered output may remain before end of file.
            // An fd of -1 makes poll skip the entry.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                open_count--;
            } else {
                (i ? e : o).append(buf, (size_t)n);
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (out) *out = o;
    if (err) *err = e;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

std::string rmd160_hex_of(const std::string& bytes)
{
    Rmd160Ctx c;
    rmd160_init(&c);
    rmd160_update(&c, bytes.data(), (long)bytes.size());
    rmd160_final(&c);
    // 20 digest bytes make 40 digits, plus the terminating zero.
    char hex[41];
    rmd160_hex(c.digest, hex);
    return hex;
}

// The program's path from PATH ("" when it is not there).
std::string find_program(const char* name)
{
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The first match wins. With "/usr/bin:/bin" start goes 0, 9, 14, and 14 is past the length of
    // 13, which ends the search.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}
