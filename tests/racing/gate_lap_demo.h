// Demos made without riding: a bike posed tick by tick along the centres of
// the loaded track's timing gates, which passes every gate it is posed
// through when the demo plays.
#pragma once
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "racing/bike/bike.h"
#include "racing/demo/bikestate.h"
#include "racing/race/race.h"
#include "racing/race/race_progress.h"
#include "track/objects/gates.h"
#include "track/objects/track_load.h"

typedef std::array<float, 2> GatePoint;

// The centre of the gate of lap entry e.
inline GatePoint gate_entry_centre(int e)
{
    const TimingGate& g = timing_gates[lap_list[race_list_position(e)] % LAP_PASS_MARK];
    return {g.center[0], g.center[2]};
}

// The path from start through the centres of entries from..to and 30 feet on
// along the last gate's direction.
inline std::vector<GatePoint> gate_path(GatePoint start, int from, int to)
{
    std::vector<GatePoint> p = {start};
    for (int e = from; e <= to; e++) p.push_back(gate_entry_centre(e));
    const TimingGate& last = timing_gates[lap_list[race_list_position(to)] % LAP_PASS_MARK];
    p.push_back({last.center[0] + 30 * last.direction[0], last.center[2] + 30 * last.direction[2]});
    return p;
}

// Frames of one bike moved along the path at step feet a tick, settled on the
// ground and facing its way, then standing at the end for hold ticks.
inline std::vector<BikeStateFrame> gate_path_frames(const std::vector<GatePoint>& path, float step, int hold = 0)
{
    std::vector<BikeStateFrame> out;
    Bike* b = bike_create("crf250(2009)", RACE_SLOTS - 1, "", nullptr, nullptr, nullptr, nullptr);
    float heading = 0;
    auto pose = [&](float x, float z) {
        race_settle_bike(b, x, z, heading);
        BikeStateFrame f;
        bikestate_encode(b, f.bytes);
        out.push_back(f);
    };
    for (size_t i = 0; i + 1 < path.size(); i++) {
        float dx = path[i + 1][0] - path[i][0], dz = path[i + 1][1] - path[i][1];
        float len = std::sqrt(dx * dx + dz * dz);
        if (len <= 0) continue;
        heading = std::atan2(-dx, -dz);  // a bike faces -z at heading 0
        for (float s = 0; s < len; s += step) pose(path[i][0] + dx * s / len, path[i][1] + dz * s / len);
    }
    for (int i = 0; i < hold; i++) out.push_back(out.back());
    bike_destroy(b);
    return out;
}

// A version-5 demo of one rider on the given track with those frames.
inline bool write_gate_demo(const std::string& file, const std::vector<BikeStateFrame>& frames, int laps,
                            int drop_tick, const char* track = "rabbithill", const char* number = "7")
{
    FILE* f = fopen(file.c_str(), "wb");
    if (!f) return false;
    fprintf(f, "SK05 1 0 %d %d\n%s\ncrf250(2009)||||\n%s\n", laps, drop_tick, track, number);
    for (const BikeStateFrame& fr : frames) fwrite(fr.bytes, 1, sizeof fr.bytes, f);
    return fclose(f) == 0;
}
