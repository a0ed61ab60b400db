// Feeds arbitrary bytes to the series reader and what follows the series to
// the standings reader, then checks the series it leaves: counts within their
// limits, finishes and round positions within the field, every round position
// given once.  Two tracks are listed.
#include <cstdint>
#include <cstdlib>

#include "base/files/vfile.h"
#include "frontend/game.h"
#include "racing/race/series.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) return 0;
    static TrackEntry tracks[] = {{"rabbithill", "Rabbit Hill"}, {"ct03", "CT 03"}};
    track_list = tracks;
    track_count = 2;
    VFile* f = vfile_open_memory(data, (int)size);
    if (!f) return 0;
    SeriesDef s;
    if (!series_read(f, "fuzz.series", &s)) {
        vfile_fclose(f);
        return 0;
    }
    series_read_standings(f, &s);
    vfile_fclose(f);
    series_compute_rounds(&s);

    int n = s.rider_count;
    if (n < 0 || n + 1 > SERIES_RIDERS_MAX || !s.name || !s.standings_path) abort();
    if (s.event_count < 0 || s.event_count > SERIES_EVENTS_MAX || !s.events) abort();
    if (s.events_done < 0 || s.events_done > s.event_count) abort();
    if (s.robot_skill < 0 || s.robot_skill > 2) abort();
    for (int e = 0; e < s.event_count; e++)
        if (!s.events[e].name || s.events[e].track < 0 || s.events[e].track >= track_count) abort();
    for (int e = 0; e < s.events_done; e++) {
        const SeriesEvent* ev = &s.events[e];
        int seen[SERIES_RIDERS_MAX] = {};
        for (int r = 0; r <= n; r++) {
            if (ev->finish[r] < 0 || ev->finish[r] > n) abort();
            if (ev->round_points[0] == 0) continue;
            if (ev->standing[r] < 0 || ev->standing[r] > n || seen[ev->standing[r]]++) abort();
        }
    }
    for (int r = 0; r <= n; r++) series_rider_points(&s, r);
    series_def_free(&s);
    return 0;
}
