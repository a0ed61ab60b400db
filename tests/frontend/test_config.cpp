// The settings file: reading values by key, the bindings, and the written file.
#include "frontend/config.h"

#include "base/files/fs.h"
#include "frontend/game.h"
#include "frontend/ui/settings_items.h"
#include "tests/test_env.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Puts back every record a test touches.
struct ConfigTest : ::testing::Test {
    TestEnv env;
    NumberItem laps = setting_laps, minutes = setting_minutes, fov = setting_field_of_view;
    ChoiceItem bike = setting_bike, skill = setting_robot_skill, gate5 = setting_gates[5];
    ChoiceItem bike_graphics = setting_bike_graphics;
    char name[64], number[4], server[128];
    KeyBindingItem throttle = *config_bindings[0].item, left = *config_bindings[3].item;
    char history[SERVER_HISTORY_COUNT][SERVER_HISTORY_LENGTH + 1];
    int xres = game_options.xres, yres = game_options.yres;
    void SetUp() override
    {
        fs_reset();
        memcpy(name, setting_name.text, sizeof name);
        memcpy(number, setting_number.text, sizeof number);
        memcpy(server, setting_server.text, sizeof server);
        memcpy(history, server_history, sizeof history);
    }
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
        *config_bindings[0].item = throttle;
        *config_bindings[3].item = left;
        game_options.xres = xres;
        game_options.yres = yres;
        fs_reset();
    }
};

}  // namespace

TEST_F(ConfigTest, LinesApplyByKind)
{
    std::string long_name(80, 'n');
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
        {"no equals sign", 0},
        {"unknown_key=5", 0},
        {"ground_texture_distance=7", 1},
        {"=laps", 0},
    };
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
}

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
        ASSERT_GE(setting_bike_graphics.count, 1);
        EXPECT_STREQ(setting_bike_graphics.choices[0], "default");
    }
}

TEST_F(ConfigTest, Bindings)
{
    KeyBindingItem b = {"Throttle", "x", 7, nullptr, nullptr, 0, 1, {0, 0, 0, 0}};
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
        // Equal limits are no calibration: the control stays unbound.
        {"(0.5,0.5)Joystick1 X", nullptr, nullptr, 0, 1},
        {"(nan,1)Joystick1 X", nullptr, nullptr, 0, 1},
        {"(k)", nullptr, nullptr, 0, 1},
        {"(1)x", "(1)x", nullptr, 0, 1},
    };
    for (auto& c : cases) {
        b.key_code = 7;
        EXPECT_EQ(config_parse_binding(&b, c.text), 1);
        EXPECT_EQ(b.key_code, 0) << c.text;
        EXPECT_EQ(b.axis, nullptr);
        EXPECT_STREQ(b.key_name ? b.key_name : "(none)", c.key ? c.key : "(none)") << c.text;
        EXPECT_STREQ(b.axis_name ? b.axis_name : "(none)", c.axis ? c.axis : "(none)") << c.text;
        EXPECT_FLOAT_EQ(b.axis_min, c.min) << c.text;
        EXPECT_FLOAT_EQ(b.axis_max, c.max) << c.text;
    }
    config_apply_line("throttle_key=(0.000000,1.000000)Joystick1 Z\r");
    EXPECT_STREQ(config_bindings[0].item->axis_name, "Joystick1 Z");
    config_apply_line("left_key=a");
    EXPECT_STREQ(config_bindings[3].item->key_name, "a");
}
