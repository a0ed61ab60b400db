// What the race fuzzers share: an empty scratch folder for the game's data
// and home, and the check that every body of every rider's bike is still
// finite (position, orientation, both velocities).
#pragma once
#include <ode/ode.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "base/files/fs.h"
#include "frontend/game.h"
#include "racing/bike/bike.h"
#include "racing/race/race.h"

// Makes "/tmp/<name>.<pid>" the data and home folder (no log file) with
// "rabbithill" the one listed track; returns the folder.
inline std::string fuzz_race_home(const char* name)
{
    std::string dir = std::string("/tmp/") + name + "." + std::to_string((long)getpid());
    mkdir(dir.c_str(), 0700);
    setenv("SK_HOME", dir.c_str(), 1);
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    unsetenv("KESP_LOGFILE");
    fs_reset();
    static TrackEntry entry{"rabbithill", "Rabbit Hill"};
    track_list = &entry;
    track_count = 1;
    return dir;
}

inline bool fuzz_finite(const dReal* v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

inline void fuzz_check_bike_bodies()
{
    for (const RiderSlot& s : rider_slots) {
        if (!s.bike) continue;
        for (dBodyID body : s.bike->bodies)
            if (!fuzz_finite(dBodyGetPosition(body), 3) || !fuzz_finite(dBodyGetQuaternion(body), 4) ||
                !fuzz_finite(dBodyGetLinearVel(body), 3) || !fuzz_finite(dBodyGetAngularVel(body), 3))
                abort();
    }
}
