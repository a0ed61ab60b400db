// Runs the real game binary the way a player starts it, in a test's own
// folders, and collects what it said and logged.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_env.h"

struct GameRun {
    int status;
    std::string out, err, log;
};

inline GameRun run_game(TestEnv& env, std::vector<std::string> args, const std::string& data, int term_after_ms = 0,
                        const std::vector<std::string>& more_env = {})
{
    args.insert(args.begin(), SK_GAME_EXE);
    GameRun r;
    std::vector<std::string> vars = {"SK_HOME=" + data,           "HOME=" + env.root.path,
                                     "XDG_DATA_HOME=" + env.root.path + "/xdg", "KESP_LOGFILE=" + env.log(),
                                     "SK_NO_MESSAGE_BOX=1",         "SDL_AUDIODRIVER=dummy"};
    vars.insert(vars.end(), more_env.begin(), more_env.end());
    r.status = run_program(args, vars, &r.out, &r.err, 120, term_after_ms);
    r.log = read_file(env.log());
    return r;
}

// Whether the file comes to hold text within the seconds given (looked at ten
// times a second).
inline bool wait_for_text(const std::string& path, const std::string& text, int seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (read_file(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The log lines holding any of the complaints, leaving out the texture
// searches that are expected to miss: normal and specular maps are looked for
// beside every model texture, and most have none.
inline std::vector<std::string> log_complaints(const std::string& log, const std::vector<std::string>& complaints)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(at, end - at);
        at = end + 1;
        bool map_search = line.find("Can't open texture \"") != std::string::npos &&
                          (line.find("_norm") != std::string::npos || line.find("_spec") != std::string::npos);
        if (map_search) continue;
        for (const std::string& c : complaints)
            if (line.find(c) != std::string::npos) {
                out.push_back(line);
                break;
            }
    }
    return out;
}

// Starts the game in the background on the display, with the test's folders,
// the generated data and the rest of the environment as it is (the
// sanitizers' options among it); its output goes nowhere unless asked.  The process id,
// or -1 when it could not start.  With stdout_fd given, the game's standard
// output goes there instead.
inline pid_t spawn_game(TestEnv& env, const std::string& display, const std::vector<std::string>& args,
                        int stdout_fd = -1)
{
    std::vector<std::string> vars = {"DISPLAY=" + display,
                                     "SK_HOME=" + std::string(SK_GAME_DIR),
                                     "HOME=" + env.root.path,
                                     "XDG_DATA_HOME=" + env.root.path + "/xdg",
                                     "KESP_LOGFILE=" + env.log(),
                                     "SK_NO_MESSAGE_BOX=1",
                                     "SDL_AUDIODRIVER=dummy"};
    for (char** e = environ; *e; e++) {
        std::string v = *e;
        bool ours = false;
        for (const char* name : {"DISPLAY=", "SK_HOME=", "HOME=", "XDG_DATA_HOME=", "KESP_LOGFILE="})
            ours |= v.compare(0, strlen(name), name) == 0;
        if (!ours) vars.push_back(v);
    }
    std::vector<char*> envp, argv;
    for (std::string& v : vars) envp.push_back(&v[0]);
    envp.push_back(nullptr);
    std::vector<std::string> all = {SK_GAME_EXE};
    all.insert(all.end(), args.begin(), args.end());
    for (std::string& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (stdout_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, stdout_fd, 1);
    else
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}
