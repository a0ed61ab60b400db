// Puts arbitrary text (cut to the 119 characters the chat line holds) into
// the chat line and runs it as Enter does, with no track loaded and a "250f"
// bike in the viewed slot so that the pipe and camera commands act.  The game
// clock moves on 3 seconds a run, so chat is never held back as spam.
// Afterwards the line and the history stay within their buffers and counts,
// and every number a command set is finite and in its range.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/util/console.h"
#include "frontend/camera.h"
#include "frontend/game.h"
#include "frontend/sound/engine_sound.h"
#include "frontend/ui/console_screen.h"
#include "frontend/ui/settings_items.h"
#include "fuzz/fuzz_race.h"
#include "racing/bike/bike.h"
#include "racing/race/race.h"
#include "track/objects/track_load.h"

namespace {

std::string scratch_dir;

void remove_scratch() { rmdir(scratch_dir.c_str()); }

void setup_once()
{
    static bool done = false;
    if (done) return;
    done = true;
    scratch_dir = fuzz_race_home("fuzz_console");
    atexit(remove_scratch);
    static Bike bike{};
    bike.def.class_name = "250f";
    viewed_slot = 0;
    rider_slots[0] = RiderSlot{&bike, SLOT_LOCAL};
    track_current_name[0] = 0;
}

bool finite_in(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setup_once();
    char line[CHAT_LINE_LENGTH + 1] = {};
    memcpy(line, data, size < (size_t)CHAT_LINE_LENGTH ? size : (size_t)CHAT_LINE_LENGTH);
    ui_text_set(&setting_chat_line, line);
    setting_chat_line.caret = (int)strlen(setting_chat_line.text);
    game_clock += 3;
    console_execute_line();

    const TextItem& t = setting_chat_line;
    if (t.max_length != CHAT_LINE_LENGTH || t.text[CHAT_LINE_LENGTH] != 0) abort();
    if (t.caret < 0 || t.caret > (int)strlen(t.text)) abort();
    if (chat_history_count < 1 || chat_history_count > CHAT_HISTORY_LINES) abort();
    if (chat_history_cursor != 0 && chat_history_cursor >= chat_history_count) abort();
    for (int i = 0; i < CHAT_HISTORY_LINES; i++)
        if (chat_history[i][CHAT_LINE_LENGTH] != 0) abort();
    if (!finite_in(setting_field_of_view.value, setting_field_of_view.min, setting_field_of_view.max)) abort();
    if (!std::isfinite(free_camera.yaw) || !std::isfinite(free_camera.pitch)) abort();
    const EngineConfig& c = engine_sounds[0].config;
    for (int i = 0; i < ENGINE_PIPE_TAPS; i++)
        if (!std::isfinite(c.pipe_gain[i])) abort();
    if (message_log.write_index < 0 || message_log.write_index >= MESSAGE_LOG_LINES) abort();
    return 0;
}
