// The settings table: defaults that other modules rely on and the texture
// variant lists.
#include "frontend/ui/settings_items.h"

#include "base/files/fs.h"
#include "tests/test_env.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

// Checks the shared settings table against fixed values, the bike index to graphics prefix
// mapping, and the choice lists built from texture file names. The first two tests only read
// globals, so they hold only while no earlier test in the process has left a setting changed. The
// last one works on files it writes into its own TestEnv folder and calls fs_reset before and
// after.
TEST(SettingsItems, DefaultsAndLimits)
{
    EXPECT_STREQ(setting_bike.choices[setting_bike.index], "crf250(2009)");
    EXPECT_EQ(setting_bike.count, 21);
    EXPECT_EQ(setting_number.max_length, 3);
    EXPECT_EQ(setting_number.insert, 0);  // the rider number is overwritten in place
    EXPECT_EQ(setting_name.max_length, 63);
    EXPECT_EQ(setting_server.max_length, 127);
    EXPECT_EQ(setting_chat_line.max_length, 119);
    for (int i = 0; i < GATE_COUNT; i++) {
        // Indices count from 0 but labels from 1: index 19 is Gate 20, the human, with robots at
        // Gates 18, 19, 21, 22 and 23.
        const char* want = i == 19 ? "Human" : (i == 17 || i == 18 || (i >= 20 && i <= 22)) ? "Robot" : "Empty";
        EXPECT_STREQ(setting_gates[i].choices[setting_gates[i].index], want) << i;
        EXPECT_EQ(setting_gates[i].count, 5);
    }
    char label[16];
    snprintf(label, sizeof label, "Gate %d", 40);
    EXPECT_STREQ(setting_gates[39].label, label);
    EXPECT_STREQ(setting_ground_texture_resolution.choices[setting_ground_texture_resolution.index], "128x128");
    // The values run parallel to the choices, so count - 1 picks the value of the last choice.
    EXPECT_EQ(stop_wheelies_values[setting_stop_wheelies.count - 1], 2);
}

TEST(SettingsItems, GraphicsPrefixes)
{
    // The 50 cc bikes offer the 125s' variants; the 2009 to 2007 250s share theirs.
    struct {
        const char* bike;
        const char* prefix;
    } cases[] = {{"crf250(2009)", "crf250-"}, {"yz250f(2007)", "yz250f-"}, {"yz250f_se(2006)", "yz250f_se-"},
                 {"rm125", "rm125-"},         {"rs50cr", "cr125-"},       {"rs50yz", "yz125-"}};
    for (auto& c : cases) {
        int i = 0;
        while (i < setting_bike.count && strcmp(setting_bike.choices[i], c.bike) != 0) i++;
        // A name not in the list leaves i equal to count; stopping here keeps that index out of
        // bike_graphics_prefix.
        ASSERT_LT(i, setting_bike.count) << c.bike;
        EXPECT_STREQ(bike_graphics_prefix(i), c.prefix) << c.bike;
    }
}

TEST(SettingsItems, TextureChoicesFromTheFileIndex)
{
    TestEnv env;
    fs_reset();
    mkdir((env.data() + "/bikes").c_str(), 0755);
    // Only red and blue qualify: the _norm and _spec companions, the .jpg and the name with a
    // leading x must all stay out.
    for (const char* name : {"rider_head-red.png", "rider_head-red_norm.png", "rider_head-red_spec.png",
                             "bikes/rider_head-blue.png", "rider_head-green.jpg", "xrider_head-grey.png",
                             "wheels-gold.png"})
        write_file(env.data() + "/" + name, "not really an image");
    const char** paths = nullptr;
    const char** texts = nullptr;
    int count = 0;
    menu_build_texture_choices(&paths, &texts, &count, "rider_head-");
    ASSERT_EQ(count, 3);
    // Entry 0 is the default and has no file, hence the null path.
    EXPECT_EQ(paths[0], nullptr);
    EXPECT_STREQ(texts[0], "default");
    // Sorted index order: "bikes/..." before "rider_head-...".
    EXPECT_STREQ(paths[1], "@bikes/rider_head-blue.png");
    EXPECT_STREQ(texts[1], "blue");
    EXPECT_STREQ(paths[2], "@rider_head-red.png");
    EXPECT_STREQ(texts[2], "red");
    // Rebuilding the same list with another prefix replaces its entries.
    menu_build_texture_choices(&paths, &texts, &count, "wheels-");
    // The default plus gold; nothing of the three earlier entries is left.
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(texts[1], "gold");
    fs_reset();
}
