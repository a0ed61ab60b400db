// The settings file: reading values by key, the bindings, and the written file.
#include "frontend/config.h"

#include "frontend/bindings.h"

#include "base/files/fs.h"
#include "frontend/game.h"
#include "frontend/ui/hud.h"
#include "frontend/ui/settings_items.h"
#include "tests/frontend/test_config_keys.h"
#include "tests/test_env.h"

#include "platform/kesp_log.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Puts back every record a test touches.
struct ConfigTest : ::testing::Test {
    TestEnv env;
    // These initialisers run when gtest constructs a fresh fixture for the test, before SetUp, so
    // they hold the settings from before the body changed them. Tests also compare with them to
    // show that a refused line left the old value.
    NumberItem laps = setting_laps, minutes = setting_minutes, fov = setting_field_of_view;
    ChoiceItem bike = setting_bike, skill = setting_robot_skill, gate5 = setting_gates[5];
    ChoiceItem bike_graphics = setting_bike_graphics;
    // A text item only points to its characters, so SetUp copies the characters themselves. Each
    // memcpy takes the full buffer size, so the three texts need at least 64, 4 and 128 bytes of
    // storage.
    char name[64], number[4], server[128];
    KeyBindingItem throttle = *bindings_item(BINDING_THROTTLE), left = *bindings_item(BINDING_LEFT);
    char history[SERVER_HISTORY_COUNT][SERVER_HISTORY_LENGTH + 1];
    int xres = game_options.xres, yres = game_options.yres;
    int fps = hud_draw_fps, time = hud_draw_time;
    void SetUp() override
    {
        fs_reset();
        memcpy(name, setting_name.text, sizeof name);
        memcpy(number, setting_number.text, sizeof number);
        memcpy(server, setting_server.text, sizeof server);
        memcpy(history, server_history, sizeof history);
    }
    // gtest runs this after a failed ASSERT too, so an aborted test does not pass its changes on
    // to the next one.
    void TearDown() override
    {
        setting_laps = laps;
        setting_minutes = minutes;
        setting_field_of_view = fov;
        setting_bike = bike;
        setting_robot_skill = skill;
        setting_gates[5] = gate5;
        setting_bike_graphics = bike_graphics;
        memcpy(setting_name.text, name, sizeof name);
        memcpy(setting_number.text, number, sizeof number);
        memcpy(setting_server.text, server, sizeof server);
        memcpy(server_history, history, sizeof history);
        *bindings_item(BINDING_THROTTLE) = throttle;
        *bindings_item(BINDING_LEFT) = left;
        game_options.xres = xres;
        game_options.yres = yres;
        hud_draw_fps = fps;
        hud_draw_time = time;
        fs_reset();
    }
};

}  // namespace

// The lines go to the same globals in turn and the checks come after the last one: xres=800 is
// taken, xres=-100 is refused later, and 800 must remain.
TEST_F(ConfigTest, LinesApplyByKind)
{
    std::string long_name(80, 'n');
    // One character apart, to pin the limit of a history entry: 126 characters are stored whole,
    // 127 leave the entry as it was instead of being cut like a name.
    std::string long_hist(127, 'h'), ok_hist(126, 'g');
    struct {
        std::string line;
        int known;
    } lines[] = {
        {"laps=99", 1},                  // clamped to 50
        {"minutes=nan", 1},              // not a number: unchanged
        {"fov=33.5\r", 1},               // the carriage return of another system
        {"skill=Expert\r\n", 1},
        {"name=" + long_name, 1},        // cut to 63
        {"number=12345", 1},             // cut to 3
        {"slot05=Robot", 1},
        {"server_name_hist03=" + long_hist, 1},  // too long for the history: skipped
        {"server_name_hist04=" + ok_hist, 1},
        {"xres=800", 1},
        {"yres=600x", 1},
        {"draw_fps=99999999999", 1},     // out of range: unchanged, not wrapped
        {"draw_time=-7", 1},
        {"xres=-100", 1},                // no window is that wide: unchanged
        {"no equals sign", 0},
        {"unknown_key=5", 0},
        {"ground_texture_distance=7", 1},
        {"=laps", 0},
    };
    // The result tells whether the key was recognised, not whether the value was used: minutes=nan
    // gives 1 although nothing changes, while an unknown key, an empty key or a missing equals
    // sign gives 0.
    for (auto& l : lines) EXPECT_EQ(config_apply_line(l.line.c_str()), l.known) << l.line;
    EXPECT_DOUBLE_EQ(setting_laps.value, 50);
    EXPECT_DOUBLE_EQ(setting_minutes.value, minutes.value);
    EXPECT_DOUBLE_EQ(setting_field_of_view.value, 33.5);
    EXPECT_EQ(setting_robot_skill.index, 2);
    EXPECT_EQ(std::string(setting_name.text), std::string(63, 'n'));
    EXPECT_STREQ(setting_number.text, "123");
    EXPECT_STREQ(setting_gates[5].choices[setting_gates[5].index], "Robot");
    EXPECT_STREQ(server_history[3], history[3]);
    EXPECT_EQ(std::string(server_history[4]), ok_hist);
    EXPECT_EQ(game_options.xres, 800);
    EXPECT_EQ(game_options.yres, 600);
    EXPECT_EQ(hud_draw_fps, fps);
    EXPECT_EQ(hud_draw_time, -7);
}

// The cases share setting_bike and depend on their order: the unknown name comes last and must
// leave the yz250f(2007) chosen by the case before it. A bare crf250 resolves to the 2008 model,
// while a full choice such as rs50kx stands for itself.
TEST_F(ConfigTest, BikeAliasesResolveAndResetTheGraphics)
{
    struct {
        const char* value;
        const char* bike;
    } cases[] = {{"crf250", "crf250(2008)"}, {"kx250f", "kx250f(2008)"}, {"rmz250", "rmz250(2008)"},
                 {"yz250f", "yz250f(2008)"}, {"rs50kx", "rs50kx"},       {"yz250f(2007)", "yz250f(2007)"},
                 {"no such bike", "yz250f(2007)"}};
    for (auto& c : cases) {
        setting_bike_graphics.index = 0;
        config_apply_line((std::string("bike=") + c.value).c_str());
        EXPECT_STREQ(setting_bike.choices[setting_bike.index], c.bike) << c.value;
        EXPECT_EQ(setting_bike_graphics.index, 0);
        // Stops the test before choices[0] is read from an empty list.
        ASSERT_GE(setting_bike_graphics.count, 1);
        EXPECT_STREQ(setting_bike_graphics.choices[0], "default");
    }
}

TEST_F(ConfigTest, Bindings)
{
    KeyBindingItem b = {"Throttle", "x", 7, nullptr, nullptr, 0, 1, {0, 0, 0, 0}};
    // A null key or axis means that the name must end up null. 1e39 is above the largest float,
    // about 3.4e38, so it counts as non-finite. A bracket with a single number, as in (1)x, is
    // neither a pair of limits nor the key mark, so the whole text becomes the key name.
    struct {
        const char* text;
        const char* key;
        const char* axis;
        float min, max;
    } cases[] = {
        {"(k)space", "space", nullptr, 0, 1},
        {"  space", "space", nullptr, 0, 1},
        {"(0.000000,-1.000000)Joystick1 Y", nullptr, "Joystick1 Y", 0, -1},
        {"(-0.5,0.5)Joystick1 X", nullptr, "Joystick1 X", -0.5f, 0.5f},
        // Equal or non-finite limits are no calibration: the binding there
        // was stays.
        {"(0.5,0.5)Joystick1 X", "x", nullptr, 0, 1},
        {"(nan,1)Joystick1 X", "x", nullptr, 0, 1},
        {"(1e39,-1e39)Joystick1 X", "x", nullptr, 0, 1},
        {"(k)", nullptr, nullptr, 0, 1},
        {"(1)x", "(1)x", nullptr, 0, 1},
    };
    for (auto& c : cases) {
        // Each case starts again from a binding to x with code 7, so a refused text shows as both
        // still in place.
        b = {"Throttle", "x", 7, nullptr, nullptr, 0, 1, {0, 0, 0, 0}};
        // The cases that expect the key x are the refused ones. An accepted text must drop the
        // code to 0, or the new name would go with the code of the old key.
        int kept = c.key && strcmp(c.key, "x") == 0;
        // The result is 1 for refused limits as well, so it does not tell whether the binding
        // changed.
        EXPECT_EQ(config_parse_binding(&b, c.text), 1);
        EXPECT_EQ(b.key_code, kept ? 7 : 0) << c.text;
        EXPECT_EQ(b.axis, nullptr);
        EXPECT_STREQ(b.key_name ? b.key_name : "(none)", c.key ? c.key : "(none)") << c.text;
        EXPECT_STREQ(b.axis_name ? b.axis_name : "(none)", c.axis ? c.axis : "(none)") << c.text;
        EXPECT_FLOAT_EQ(b.axis_min, c.min) << c.text;
        EXPECT_FLOAT_EQ(b.axis_max, c.max) << c.text;
    }
    config_apply_line("throttle_key=(0.000000,1.000000)Joystick1 Z\r");
    EXPECT_STREQ(bindings_item(BINDING_THROTTLE)->axis_name, "Joystick1 Z");
    config_apply_line("left_key=a");
    EXPECT_STREQ(bindings_item(BINDING_LEFT)->key_name, "a");
}

namespace {

// Splits at line feeds and drops them, so a text that ends in one yields no empty last entry. What
// follows the last line feed is kept but marked as unfinished.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); i++)
        if (text[i] == '\n') {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    if (start < text.size()) out.push_back(text.substr(start) + "<no line feed>");
    return out;
}

std::string key_of(const std::string& line) { return line.substr(0, line.find('=')); }

}  // namespace

// Writes the records as they stand, so it passes only while they hold the defaults; a test that
// changes one of them therefore has to restore it.
TEST_F(ConfigTest, WrittenFromDefaultsInOrderAndFormat)
{
    ASSERT_EQ(config_save(), 1);
    std::string text = read_file(env.home() + "/config");
    EXPECT_FALSE(file_exists(env.home() + "/config.new"));
    std::vector<std::string> lines = lines_of(text);
    std::vector<std::string> keys = complete_config_keys();
    ASSERT_EQ(lines.size(), keys.size());
    for (size_t i = 0; i < keys.size(); i++) EXPECT_EQ(key_of(lines[i]), keys[i]) << i;

    // Each entry must equal a whole line, which also fixes the number format: fov has six
    // decimals, billboard_optimize_lookahead is a plain integer. The doubled backslash after
    // rewind_key is one character in the file.
    for (const char* want : {"laps=5.000000", "record=No", "skill=Novice", "slot17=Robot", "slot19=Human",
                             "slot39=Empty", "bike=crf250(2009)", "name=Rider Unnamed", "number=999",
                             "rider_mass_distribution=0.330000", "ground_texture_dim=128x128",
                             "server_name_hist15=", "billboard_optimize_lookahead=8", "throttle_key=(k)x",
                             "dab_key=(k)right ctrl", "rewind_key=(k)\\", "front_brake=Antilock",
                             "stop_wheelies=No", "fov=110.000000"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
}

TEST_F(ConfigTest, SaveThenLoadGivesTheSameValues)
{
    setting_laps.value = 12;
    setting_field_of_view.value = 95.5;
    setting_robot_skill.index = 1;
    setting_gates[5].index = 4;
    strcpy(setting_name.text, "Dusty = Rider");  // "=" inside a value
    strcpy(setting_number.text, "42");
    strcpy(server_history[2], "race.example:19800");
    game_options.xres = 1024;
    game_options.yres = 700;
    KeyBindingItem* t = bindings_item(BINDING_THROTTLE);
    t->key_name = nullptr;
    t->axis_name = "Joystick1 Z";
    // 0.25 and -1 are exact both as floats and with six decimals, so the round trip loses nothing.
    t->axis_min = 0.25f;
    t->axis_max = -1;
    KeyBindingItem* l = bindings_item(BINDING_LEFT);
    l->key_name = nullptr;  // unbound: no line, the default comes back
    l->axis_name = nullptr;
    ASSERT_EQ(config_save(), 1);
    std::string text = read_file(env.home() + "/config");
    EXPECT_NE(text.find("throttle_key=(0.250000,-1.000000)Joystick1 Z\n"), std::string::npos);
    EXPECT_EQ(text.find("left_key="), std::string::npos);

    // Without these other values a load that did nothing would pass.
    setting_laps.value = 1;
    setting_field_of_view.value = 110;
    setting_robot_skill.index = 0;
    setting_gates[5].index = 0;
    strcpy(setting_name.text, "x");
    strcpy(setting_number.text, "1");
    game_options.xres = game_options.yres = 0;
    *t = throttle;
    *l = left;
    config_load();
    EXPECT_DOUBLE_EQ(setting_laps.value, 12);
    EXPECT_DOUBLE_EQ(setting_field_of_view.value, 95.5);
    EXPECT_EQ(setting_robot_skill.index, 1);
    EXPECT_EQ(setting_gates[5].index, 4);
    EXPECT_STREQ(setting_name.text, "Dusty = Rider");
    EXPECT_STREQ(setting_number.text, "42");
    EXPECT_STREQ(server_history[2], "race.example:19800");
    EXPECT_STREQ(server_history[0], "");
    EXPECT_EQ(game_options.xres, 1024);
    EXPECT_EQ(game_options.yres, 700);
    EXPECT_EQ(t->key_name, nullptr);
    EXPECT_STREQ(t->axis_name, "Joystick1 Z");
    EXPECT_FLOAT_EQ(t->axis_min, 0.25f);
    EXPECT_FLOAT_EQ(t->axis_max, -1);
    EXPECT_STREQ(l->key_name, "left");
}

TEST_F(ConfigTest, AFailedWriteKeepsTheOldFileAndIsLogged)
{
    write_file(env.home() + "/config", "laps=7\n");  // makes the home folder too
    // The new file cannot be made: a folder stands in its place.
    ASSERT_EQ(mkdir((env.home() + "/config.new").c_str(), 0755), 0);
    // The data folder must exist, or the later check that nothing was written there would hold
    // merely for lack of a folder.
    mkdir(env.data().c_str(), 0755);
    kesp_log_reset();
    EXPECT_EQ(config_save(), 0);
    EXPECT_EQ(read_file(env.home() + "/config"), "laps=7\n");
    // Settings go to the home folder only, never into the game's data folder.
    EXPECT_FALSE(file_exists(env.data() + "/config.new"));
    EXPECT_EQ(rmdir((env.home() + "/config.new").c_str()), 0) << "a folder that was not ours is gone";

    // The finished file cannot replace the old one: nothing is lost either.
    remove((env.home() + "/config").c_str());
    // A plain file cannot replace a folder, so here config.new gets written and the last step
    // fails. This time config.new belongs to the save and must be removed, unlike the folder
    // above.
    ASSERT_EQ(mkdir((env.home() + "/config").c_str(), 0755), 0);
    EXPECT_EQ(config_save(), 0);
    EXPECT_FALSE(file_exists(env.home() + "/config.new"));
    kesp_log_close();
    std::string log = read_file(env.log());
    EXPECT_NE(log.find("Can't write the settings file"), std::string::npos);
    kesp_log_reset();
}

TEST_F(ConfigTest, ALongLineIsOneLine)
{
    // The tail of an over-long value is not read as a line of its own.
    std::string junk = "name=" + std::string(1100, 'a') + "laps=3\n";
    // The lengths put laps=3 right after 1023 characters: 6 for the key and equals sign, 600, one
    // zero byte and 416. A reader taking 1023 characters at a time would meet laps=3 at the start
    // of a read, and the zero byte makes strlen report only 606, which hides that the line goes
    // on.
    junk += "skill=" + std::string(600, 'b') + std::string(1, '\0') + std::string(416, 'c') + "laps=3\n";
    write_file(env.home() + "/config", junk + "minutes=4\n");
    config_load();
    // Laps keeps its old value while minutes=4 still arrives, so reading resumes at the next true
    // line.
    EXPECT_DOUBLE_EQ(setting_laps.value, laps.value);
    EXPECT_DOUBLE_EQ(setting_minutes.value, 4);
    EXPECT_EQ(std::string(setting_name.text), std::string(63, 'a'));
}
