// Runs the real game binary the way a player starts it, in a test's own
// folders, and collects what it said and logged.
#pragma once
#include <string>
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
