// Demo files: a text header naming the track and the recorded riders, then
// one packed bike state per rider per tick.  Every race is recorded to
// "demos/default.skdemo" (a time trial to its track's "lastlap.skdemo"), and
// a demo plays back onto replayed riders tick by tick, with skipping forward
// and back by seconds.
#include "racing/demo/demo.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/files/vfile.h"
#include "base/util/console.h"
#include "base/util/util.h"
#include "frontend/game.h"
#include "frontend/net/net.h"
#include "frontend/sound/engine_sound.h"
#include "racing/bike/bike.h"
#include "racing/demo/bikestate.h"
#include "racing/race/race.h"
#include "racing/race/race_progress.h"
#include "track/objects/track_load.h"

int demo_accurate_skip = 0;
DemoRider demo_header_riders[DEMO_RIDERS_MAX];
int demo_riders = 0;
int demo_version = 0;
const char* demo_track = nullptr;

namespace {

const char* const DEFAULT_DEMO = "@demos/default.skdemo";
// A header line holds at most this many bytes, its newline counted.
const int LINE_MAX_BYTES = 1024;

struct DemoState {
    VFile* recording = nullptr;
    VFile* playback = nullptr;
    long long header_length = 0;
    std::string playback_path;
    int has_playback_path = 0;
    char pending_name[DEMO_NAME_MAX] = "";
    // The slots the recording writes, in header order.
    int recorded_slots[RACE_SLOTS];
    int recorded_count = 0;
    std::string recording_name;
};
DemoState demo;

void clear_header()
{
    for (DemoRider& r : demo_header_riders) r = DemoRider{};
    demo_riders = 0;
    demo_track = nullptr;
}

// ---------------------------------------------------------------- reading the header

// One line of at most LINE_MAX_BYTES bytes and its newline into line (the
// newline removed); its length with the newline goes to bytes.  0 with the
// reason for a line that is cut short or too long.
int read_line(VFile* f, char* line, long long* bytes, const char** why)
{
    int n = 0, c;
    while ((c = vfile_getc(f)) >= 0) {
        if (c == '\n') {
            line[n] = 0;
            *bytes += n + 1;
            return 1;
        }
        if (n == LINE_MAX_BYTES - 1) {
            *why = "a header line is too long";
            return 0;
        }
        line[n++] = (char)c;
    }
    *why = "the header is cut short";
    return 0;
}

// Up to max whole numbers as "%d" reads them, each in the range of int.
// The count read, or -1 for a number out of range.
int scan_ints(const char* s, int* out, int max)
{
    int n = 0;
    while (n < max) {
        char* end;
        errno = 0;
        long long v = strtoll(s, &end, 10);
        if (end == s) break;
        if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return -1;
        out[n++] = (int)v;
        s = end;
    }
    return n;
}


// Splits a rider's line at '|' into bike, body, bike graphics, wheel and
// head; missing or empty fields stay null.
void parse_rider(char* line, DemoRider* r)
{
    const char* field[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    char* p = line;
    for (int i = 0; i < 5 && p; i++) {
        char* bar = i < 4 ? strchr(p, '|') : nullptr;
        if (bar) *bar = 0;
        if (*p) field[i] = str_intern(p);
        p = bar ? bar + 1 : nullptr;
    }
    r->bike = field[0];
    r->body = safe_texture(field[1]);
    r->bike_texture = safe_texture(field[2]);
    r->wheel = safe_texture(field[3]);
    r->head = safe_texture(field[4]);
}

// Reads the header; 0 with the reason on a damaged one.
int parse_header(VFile* f, const char** why)
{
    char line[LINE_MAX_BYTES + 1];
    long long bytes = 0;
    if (!read_line(f, line, &bytes, why)) return 0;
    if (strncmp(line, "SK", 2) != 0) {
        *why = "not a demo";
        return 0;
    }
    int v[5];
    int got = scan_ints(line + 2, v, 5);
    if (got < 0) {
        *why = "a number is out of range";
        return 0;
    }
    if (got < 3) {
        *why = "the header is cut short";
        return 0;
    }
    if (v[0] != 4 && v[0] != 5) {
        *why = "unknown demo version";
        return 0;
    }
    if (v[1] < 0 || v[1] > DEMO_RIDERS_MAX) {
        *why = "bad rider count";
        return 0;
    }
    // Race times count from the drop: one before the race began is no demo's.
    if (got >= 5 && v[4] < 0) {
        *why = "a number is out of range";
        return 0;
    }
    if (!read_line(f, line, &bytes, why)) return 0;
    // Only a track of the track list: the name becomes a folder that is read
    // and written.
    if (track_list_index(line) < 0) {
        *why = "unknown track";
        return 0;
    }
    const char* track = str_intern(line);
    for (int i = 0; i < v[1]; i++) {
        DemoRider* r = &demo_header_riders[i];
        if (!read_line(f, line, &bytes, why)) return 0;
        parse_rider(line, r);
        if (!read_line(f, line, &bytes, why)) return 0;
        snprintf(r->number, sizeof r->number, "%.3s", line);
    }
    demo_track = track;
    demo_riders = v[1];
    demo_version = v[0];
    demo.header_length = bytes;
    race_state.gate_drop_tick = got >= 5 ? v[4] : (int)(14 / dt);
    race_state.time_limit = v[2];
    if (got >= 4) race_state.laps = v[3];
    return 1;
}

const char* playback_name(char* buffer, int size)
{
    if (demo.has_playback_path) return demo.playback_path.c_str();
    if (race_state.time_trial) {
        snprintf(buffer, (size_t)size, "@%s/fastlap.skdemo", track_current_name);
        return buffer;
    }
    return DEFAULT_DEMO;
}

// ---------------------------------------------------------------- recording

int recorded(int slot, int online)
{
    const RiderSlot& s = rider_slots[slot];
    if (!s.bike) return 0;
    if (!online) return s.kind == SLOT_LOCAL || s.kind == SLOT_ROBOT;
    if (net_race_slot < RACE_SLOTS) return 1;
    return s.kind == SLOT_REMOTE || s.kind == SLOT_ROBOT;
}

const char* text_or_empty(const char* s) { return s ? s : ""; }

void write_rider(VFile* f, int slot, int online)
{
    if (online) {
        const NetRiderInfo& n = net_rider_info[slot];
        vfile_printf(f, "%s|%s|%s|%s|%s\n%s\n", text_or_empty(n.bike), text_or_empty(n.body),
                     text_or_empty(n.bike_texture), text_or_empty(n.wheel_texture), text_or_empty(n.helmet), n.number);
        return;
    }
    const Bike* b = rider_slots[slot].bike;
    vfile_printf(f, "%s|%s|%s|%s|%s\n%s\n", text_or_empty(b->def.name), text_or_empty(b->body_texture_name),
                 text_or_empty(b->bike_texture_name), text_or_empty(b->wheel_texture_name),
                 text_or_empty(b->head_texture_name), b->number);
}

void stop_recording_on_error()
{
    console_printf("Can't write demo '%s'\n", demo.recording_name.c_str());
    vfile_fclose(demo.recording);
    demo.recording = nullptr;
}

// Applies a frame read from the playback demo to each replayed rider, and
// passes over the frames of riders without a bike.
void play_one_tick()
{
    int size = demo_frame_size(demo_version);
    unsigned char frame[BIKESTATE_FRAME_BYTES];
    int m = demo_riders;
    for (int slot = 0; slot < RACE_SLOTS && m > 0; slot++) {
        RiderSlot& s = rider_slots[slot];
        if (!s.bike || s.kind != SLOT_REMOTE) continue;
        if (vfile_read(demo.playback, frame, size) == size) {
            bikestate_decode(s.bike, frame, demo_version, 1);
            engine_sounds[slot].gain = 1.0f;
        } else {
            engine_sounds[slot].gain = 0.0f;
        }
        m--;
    }
    for (; m > 0; m--) vfile_read(demo.playback, frame, size);
}

int every_bike_replayed()
{
    for (const RiderSlot& s : rider_slots)
        if (s.bike && s.kind != SLOT_REMOTE) return 0;
    return 1;
}

}  // namespace

const char* safe_texture(const char* name)
{
    if (!name || name[0] != '@' || strchr(name, '/') || strstr(name, "..")) return nullptr;
    return name;
}

int demo_frame_size(int version)
{
    if (version == 4) return BIKESTATE_V4_FRAME_BYTES;
    if (version == 5) return BIKESTATE_FRAME_BYTES;
    return 0;
}

void demo_set_playback_path(const char* path)
{
    demo.has_playback_path = path != nullptr;
    demo.playback_path = path ? path : "";
}

const char* demo_playback_path() { return demo.has_playback_path ? demo.playback_path.c_str() : nullptr; }

void demo_set_pending_name(const char* name) { snprintf(demo.pending_name, sizeof demo.pending_name, "%s", name ? name : ""); }

const char* demo_pending_name() { return demo.pending_name; }

int demo_playing() { return demo.playback != nullptr; }

int demo_recording() { return demo.recording != nullptr; }

int demo_play_open()
{
    demo_play_close();
    clear_header();
    char buffer[TRACK_NAME_MAX + 32];
    const char* name = playback_name(buffer, (int)sizeof buffer);
    VFile* f = vfile_fopen(name, "rb");
    if (!f) {
        if (demo.has_playback_path) console_printf("Can't open demo '%s'\n", name);
        return 0;
    }
    const char* why = "";
    if (!parse_header(f, &why)) {
        console_printf("Can't play demo '%s': %s\n", name, why);
        clear_header();
        vfile_fclose(f);
        return 0;
    }
    demo.playback = f;
    return 1;
}

void demo_play_close()
{
    if (demo.playback) vfile_fclose(demo.playback);
    demo.playback = nullptr;
    demo_riders = 0;
}

void demo_play_tick()
{
    if (demo.playback) play_one_tick();
}

void demo_record_open()
{
    demo_record_close();
    if (race_state.time_trial)
        demo.recording_name = std::string("@") + track_current_name + "/lastlap.skdemo";
    else
        demo.recording_name = DEFAULT_DEMO;
    VFile* f = vfile_fopen(demo.recording_name.c_str(), "wb");
    if (!f) {
        console_printf("Can't write demo '%s'\n", demo.recording_name.c_str());
        return;
    }
    int online = net_socket != -1;
    demo.recorded_count = 0;
    for (int slot = 0; slot < RACE_SLOTS; slot++)
        if (recorded(slot, online)) demo.recorded_slots[demo.recorded_count++] = slot;
    vfile_printf(f, "SK05 %d %d %d %d\n", demo.recorded_count, race_state.time_limit, race_state.laps,
                 race_state.gate_drop_tick);
    vfile_printf(f, "%s\n", track_current_name);
    for (int i = 0; i < demo.recorded_count; i++) write_rider(f, demo.recorded_slots[i], online);
    demo.recording = f;
    if (vfile_flush(f) != 0) stop_recording_on_error();
}

void demo_write_frame()
{
    if (!demo.recording) return;
    int online = net_socket != -1;
    int tick = race_state.tick - 127;
    if (online && tick < 0) return;
    unsigned char frames[(int)RACE_SLOTS * (int)BIKESTATE_FRAME_BYTES];
    for (int i = 0; i < demo.recorded_count; i++) {
        int slot = demo.recorded_slots[i];
        unsigned char* out = frames + i * BIKESTATE_FRAME_BYTES;
        if (online) net_state_at(slot, out, tick);
        else if (rider_slots[slot].bike) bikestate_encode(rider_slots[slot].bike, out);
        else memset(out, 0, BIKESTATE_FRAME_BYTES);
    }
    int n = demo.recorded_count * BIKESTATE_FRAME_BYTES;
    if ((n > 0 && vfile_write(demo.recording, frames, n) != n) || vfile_flush(demo.recording) != 0)
        stop_recording_on_error();
}

void demo_record_close()
{
    if (!demo.recording) return;
    vfile_fclose(demo.recording);
    demo.recording = nullptr;
    if (!demo.pending_name[0]) return;
    std::string to = std::string("@demos/") + demo.pending_name;
    if (!vfile_rename(DEFAULT_DEMO, to.c_str())) console_printf("Can't name the demo '%s'\n", demo.pending_name);
    demo.pending_name[0] = 0;
}

void demo_skip(double seconds)
{
    if (!demo.playback || demo.recording || !every_bike_replayed()) return;
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e6) return;
    int ticks = (int)(seconds / dt);
    RaceState& rs = race_state;
    if (demo_accurate_skip && ticks > 0) {
        long long target = (long long)rs.tick + ticks;
        int roost = game_options.roost_frequency;
        game_options.roost_frequency = 0;
        while (rs.tick < target && rs.tick < INT_MAX) race_step();
        game_options.roost_frequency = roost;
        return;
    }
    // The frames of the tick before the target and of the target itself, so
    // that the velocities come from two consecutive frames and the next tick
    // reads the frame after the target.
    long long first = (long long)rs.tick + ticks - 1;
    if (first < 0) first = 0;
    if (first > INT_MAX - 1) return;
    long long stride = (long long)demo_riders * demo_frame_size(demo_version);
    if (!vfile_seek(demo.playback, demo.header_length + first * stride)) return;
    int target = (int)first + 1;
    if (target < rs.tick) {
        for (const RiderSlot& s : rider_slots) {
            Bike* b = s.bike;
            if (!b) continue;
            while (b->gates_passed > 0) {
                int t = bike_get_gate_tick(b, b->gates_passed - 1);
                if (t >= 0 && t <= target) break;
                bike_reset_progress(b, b->gates_passed - 1);
                rs.finished = 0;
            }
        }
        race_update_standings();
    }
    rs.tick = target;
    play_one_tick();
    play_one_tick();
}
