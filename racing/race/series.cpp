// Points series: every ".series" data file with its standings, the recording
// of a finished (or abandoned) event and the round standings.
#include "racing/race/series.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/files/fs.h"
#include "base/files/vfile.h"
#include "base/util/util.h"
#include "frontend/game.h"
#include "platform/kesp_log.h"
#include "racing/bike/bike.h"
#include "racing/race/race.h"
#include "racing/race/race_progress.h"
#include "track/objects/track_load.h"
#include "track/objects/track_save.h"

SeriesDef* series_list = nullptr;
int series_count = 0;
int series_running = -1, series_running_event = -1;
const char* series_rows[SERIES_ROW_MAX];

// A name of up to 1023 characters into out: a text in double quotes, or else
// one word.  0 when none reads (an unclosed quote or a longer quoted text
// included).
static int read_name(VFile* f, char* out)
{
    out[0] = 0;
    int quoted = -1;
    vfile_scanf(f, " \"%n", &quoted);
    if (quoted < 0) return vfile_scanf(f, "%1023s", out) == 1;
    vfile_scanf(f, "%1023[^\"]", out);  // nothing when the quotes are empty
    int closed = -1;
    vfile_scanf(f, "\"%n", &closed);
    return closed >= 0;
}

static int read_ints(VFile* f, int* out, int n)
{
    for (int i = 0; i < n; i++)
        if (vfile_scanf(f, "%d", &out[i]) != 1) return 0;
    return 1;
}

static int skill_of(const char* word)
{
    if (strcmp(word, "Novice") == 0) return 0;
    if (strcmp(word, "Amateur") == 0) return 1;
    return 2;
}

void series_def_free(SeriesDef* s)
{
    if (!s) return;
    free(s->standings_path);
    free(s->events);
    memset(s, 0, sizeof *s);
}

int series_read(VFile* f, const char* name, SeriesDef* out)
{
    memset(out, 0, sizeof *out);
    if (!f || !name) return 0;
    char text[1024], word[1024];
    SeriesDef s;
    memset(&s, 0, sizeof s);
    if (!read_name(f, text)) return 0;
    s.name = str_intern(text);
    int n = 0;
    if (vfile_scanf(f, "%d %1023s", &n, word) != 2) return 0;
    // A negative count would put the player before the tables.
    if (n < 0 || n > SERIES_RIDERS_MAX - 1) return 0;
    s.rider_count = n;
    s.robot_skill = skill_of(word);
    if (!read_ints(f, s.numbers, n)) return 0;
    int events = 0;
    if (vfile_scanf(f, "%d", &events) != 1 || events < 0 || events > SERIES_EVENTS_MAX) return 0;
    s.event_count = events;
    s.events = (SeriesEvent*)xcalloc((size_t)(events ? events : 1), sizeof(SeriesEvent));
    for (int i = 0; i < events; i++) {
        SeriesEvent* e = &s.events[i];
        int ok = read_name(f, text);
        if (ok) e->name = str_intern(text);
        ok = ok && read_name(f, word);
        if (ok) e->track = track_list_index(word);
        ok = ok && e->track >= 0;
        ok = ok && vfile_scanf(f, "%d %d", &e->minutes, &e->laps) == 2;
        ok = ok && read_ints(f, e->points, SERIES_RIDERS_MAX) && read_ints(f, e->round_points, SERIES_RIDERS_MAX);
        if (!ok) {
            series_def_free(&s);
            return 0;
        }
    }
    std::string path = std::string("@") + name + "_standings";
    s.standings_path = xstrdup(path.c_str());
    *out = s;
    return 1;
}

void series_read_standings(VFile* f, SeriesDef* s)
{
    s->events_done = 0;
    if (!f) return;
    int riders = s->rider_count + 1;
    for (int e = 0; e < s->event_count; e++) {
        int line[SERIES_RIDERS_MAX];
        for (int r = 0; r < riders; r++) {
            // A position outside the field would index past the point tables.
            if (vfile_scanf(f, "%d", &line[r]) != 1 || line[r] < 1 || line[r] > riders) return;
        }
        for (int r = 0; r < riders; r++) s->events[e].finish[r] = line[r] - 1;
        s->events_done = e + 1;
    }
}

void series_compute_rounds(SeriesDef* s)
{
    int riders = s->rider_count + 1;
    // Wide enough for a thousand events of any points a file may give.
    long long total[SERIES_RIDERS_MAX] = {};
    for (int e = 0; e < s->events_done && e < s->event_count; e++) {
        SeriesEvent* ev = &s->events[e];
        for (int r = 0; r < riders; r++) total[r] += ev->points[ev->finish[r]];
        if (ev->round_points[0] == 0) continue;
        int picked[SERIES_RIDERS_MAX] = {};
        for (int place = 0; place < riders; place++) {
            int best = -1;
            for (int r = 0; r < riders; r++) {
                if (picked[r]) continue;
                if (best < 0 || total[r] > total[best] ||
                    (total[r] == total[best] && ev->finish[r] < ev->finish[best]))
                    best = r;
            }
            ev->standing[best] = place;
            picked[best] = 1;
        }
        // The next round counts from a common start.
        for (int r = 0; r < riders; r++) total[r] = -1000000;
    }
}

int series_rider_points(const SeriesDef* s, int rider)
{
    if (rider < 0 || rider > s->rider_count) return 0;
    long long sum = 0;
    for (int e = 0; e < s->events_done && e < s->event_count; e++) {
        const SeriesEvent* ev = &s->events[e];
        if (ev->round_points[0] != 0) sum += ev->round_points[ev->standing[rider]];
    }
    if (sum > 2147483647LL) return 2147483647;
    if (sum < -2147483647LL - 1) return -2147483647 - 1;
    return (int)sum;
}

// Rewrites the standings file: one line per event done.  A failed write keeps
// the old file; the result stays in memory either way.
static void write_standings(const SeriesDef* s)
{
    const char* name = s->standings_path;
    if (!name) return;
    if (name[0] == '@') name++;
    StagedFile staged;
    VFile* f = staged_open_home(&staged, name);
    if (!f) return;
    int ok = 1;
    for (int e = 0; e < s->events_done; e++) {
        for (int r = 0; r <= s->rider_count; r++) ok &= vfile_printf(f, "%d ", s->events[e].finish[r] + 1) >= 0;
        ok &= vfile_printf(f, "\n") >= 0;
    }
    staged_finish_one(&staged, f, ok);
}

// The series rider whose number, printed, is the bike's number text; -1 for none.
static int rider_of_number(const SeriesDef* s, const Bike* b)
{
    for (int r = 0; r < s->rider_count; r++) {
        char text[16];
        int n = snprintf(text, sizeof text, "%d", s->numbers[r]);
        if (n > 0 && n < (int)sizeof b->number && strncmp(text, b->number, sizeof b->number) == 0) return r;
    }
    return -1;
}

void series_record_event()
{
    int si = series_running, ei = series_running_event;
    series_running = series_running_event = -1;
    if (si < 0 || si >= series_count) return;
    SeriesDef* s = &series_list[si];
    if (ei != s->events_done || ei >= s->event_count) return;

    int ended = race_state.finished;
    const RaceOrderEntry* order = ended ? race_state.final_order : race_state.order;
    int count = ended ? race_state.final_count : race_state.order_count;
    if (count < 0) count = 0;
    if (count > RACE_SLOTS) count = RACE_SLOTS;

    int n = s->rider_count;
    SeriesEvent* ev = &s->events[ei];
    for (int r = 0; r <= n; r++) ev->finish[r] = n;
    // Bikes with the same number can give out more positions than the field
    // has; those beyond it count as not placed.
    int counter = 0;
    auto next = [&]() { return counter < n ? counter++ : n; };
    for (int i = 0; i < count; i++) {
        int slot = order[i].slot;
        if (slot < 0 || slot >= RACE_SLOTS) continue;
        Bike* b = rider_slots[slot].bike;
        if (!b) continue;
        if (rider_slots[slot].kind == SLOT_LOCAL) {
            int placed = ended || (bike_check_finished(b) && race_cut_penalty(b) == 0);
            if (placed) ev->finish[n] = next();
        }
        // The player's entry too: a player with a series rider's number
        // places that rider as well.
        int r = rider_of_number(s, b);
        if (r >= 0) ev->finish[r] = next();
    }
    s->events_done++;
    series_compute_rounds(s);
    write_standings(s);
}

void series_free_all()
{
    for (int i = 0; i < series_count; i++) series_def_free(&series_list[i]);
    free(series_list);
    series_list = nullptr;
    series_count = 0;
    series_running = series_running_event = -1;
    for (int i = 0; i < SERIES_ROW_MAX; i++) series_rows[i] = nullptr;
}

int series_load_all()
{
    series_free_all();
    const char* const* names = fs_index_names();
    int room = 0;
    for (int i = 0; names && names[i]; i++) {
        const char* name = names[i];
        if (!str_ends_with(name, ".series")) continue;
        std::string at = std::string("@") + name;
        VFile* f = vfile_fopen(at.c_str(), "rb");
        if (!f) continue;
        SeriesDef s;
        int ok = series_read(f, name, &s);
        vfile_fclose(f);
        if (!ok) {
            if (game_options.debug) kesp_log("series %s skipped: malformed\n", name);
            continue;
        }
        if (game_options.debug) {
            kesp_log("series %s (%s)\n", name, s.name);
            for (int e = 0; e < s.event_count; e++)
                kesp_log("  event %s (%s)\n", track_list[s.events[e].track].folder, s.events[e].name);
        }
        VFile* st = vfile_fopen(s.standings_path, "rb");
        series_read_standings(st, &s);
        if (st) vfile_fclose(st);
        series_compute_rounds(&s);
        if (series_count == room) {
            room = room ? room * 2 : 4;
            series_list = (SeriesDef*)xrealloc(series_list, (size_t)room * sizeof(SeriesDef));
        }
        series_list[series_count++] = s;
    }
    if (!series_count) {
        free(series_list);
        series_list = nullptr;
    }
    series_running = series_running_event = -1;
    for (int i = 0; i < SERIES_ROW_MAX; i++) series_rows[i] = i < series_count ? series_list[i].name : nullptr;
    return 1;
}
