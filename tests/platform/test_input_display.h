// An X server of one test's own (Xvfb), for tests that send real X input: on the
// display that ctest's parallel tests share, another test's window can take the
// focus or lie over the test's window while it waits for its events.
#pragma once
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// Points DISPLAY at the new server while it lives.  When no server can be
// started DISPLAY stays as it was, so the test still runs on the shared one.
struct OwnDisplay {
    pid_t pid = -1;
    bool had_display = false;
    std::string saved;

    OwnDisplay()
    {
        if (const char* d = getenv("DISPLAY")) {
            had_display = true;
            saved = d;
        }
        int fds[2];
        if (pipe(fds) != 0) return;
        std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                              nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid, "Xvfb", &fa, nullptr, (char* const*)argv, environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        // The server writes its display number once it takes connections.
        std::string number;
        pollfd p = {fds[0], POLLIN, 0};
        char c;
        while (pid > 0 && poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) {
            stop();
            return;
        }
        setenv("DISPLAY", (":" + number).c_str(), 1);
    }
    ~OwnDisplay()
    {
        if (pid <= 0) return;
        if (had_display)
            setenv("DISPLAY", saved.c_str(), 1);
        else
            unsetenv("DISPLAY");
        stop();
    }
    bool up() const { return pid > 0; }

  private:
    void stop()
    {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
};
