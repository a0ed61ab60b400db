/*
 * Runs the command line parser on made-up argument lists and checks its return status, its stderr
 * text and the globals it fills. The parsing tests go through one helper, which puts most of those
 * globals back to known values, builds a writable argv and captures stderr. Its argument strings
 * are kept until the next call, because parsed options may point into them, so results must be
 * checked before parsing again. The cursor test calls the option matcher directly and needs none
 * of that state.
 */
#include "editor/editor.h"
#include "frontend/camera.h"
#include "frontend/cmdline.h"
#include "frontend/game.h"
#include "frontend/net/net.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

// In the cases below status is 1 when the arguments are refused and -1 when they are accepted,
// even if a notice went to stderr.
struct Parsed {
    int status;
    std::string err;
};

std::vector<std::string>& keep_args()
{
    static std::vector<std::string> keep;
    return keep;
}

// Parses args behind a program name. net_password, net_fake_lag and chase_center are not reset
// here, so a test that sets them must clear them itself if it matters.
Parsed parse(std::vector<std::string> args)
{
    game_options = GameOptions{};
    // Starts at 1 so that --nolearn has something to turn off.
    game_options.line_learning = 1;
    command_line = CommandLine{};
    lock_fps = 0;
    warp = 0;
    editor_enabled = 0;
    net_server_address = nullptr;
    args.insert(args.begin(), "skidmoor");
    std::vector<std::string>& keep = keep_args();  // the parse keeps pointers into argv
    keep = args;
    std::vector<char*> argv;
    // Pointers are taken only once keep is filled, since growing or reassigning the vector could
    // move the characters.
    for (auto& a : keep) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStderr();
    int status = cmdline_parse((int)keep.size(), argv.data());
    return {status, testing::internal::GetCapturedStderr()};
}

}  // namespace

TEST(ArgsMatch, CursorRules)
{
    std::vector<std::string> s = {"--track=a", "--track", "b", "--", "--track", "c", "--track"};
    std::vector<char*> v;
    for (auto& x : s) v.push_back(x.data());
    // left counts down from 7: "--track=a" takes one, "--track b" two and "--" one, which leaves
    // 3.
    ArgCursor c{(int)v.size(), v.data(), 0};
    const char* value = nullptr;
    EXPECT_EQ(args_match(&c, "--track", &value), 1);
    EXPECT_STREQ(value, "a");
    EXPECT_EQ(args_match(&c, "--tr", &value), 0);  // a prefix is no match
    EXPECT_EQ(args_match(&c, "--track", &value), 1);
    EXPECT_STREQ(value, "b");
    EXPECT_EQ(args_match(&c, "--track", &value), 0);  // "--" ends the options
    EXPECT_EQ(c.options_ended, 1);
    EXPECT_EQ(c.left, 3);
    EXPECT_EQ(args_match(&c, "--track", &value), 0);

    std::vector<std::string> last = {"--track"};
    char* lv[] = {last[0].data()};
    ArgCursor d{1, lv, 0};
    // A non-null start value proves that the match itself stores null when no value follows.
    value = "unchanged";
    EXPECT_EQ(args_match(&d, "--track", &value), 1);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(d.left, 0);
}

TEST(CommandLine, OptionsAndTheirErrors)
{
    struct {
        std::vector<std::string> args;
        int status;
        const char* err;
    } cases[] = {
        {{"--bogus"}, 1, "bad option '--bogus'\n"},
        {{"--texture-detail", "x"}, 1, "Bad arg for --texture-detail\n"},
        {{"--texture-detail"}, 1, "Bad arg for --texture-detail\n"},
        {{"--erode", "nan"}, 1, "Bad arg for --erode\n"},
        {{"--lock-fps", "inf"}, 1, "Bad arg for --lock-fps\n"},
        {{"--chase-center", "1,2"}, 1, "Bad arg for --chase-center\n"},
        {{"--fake-loss=abc"}, 1, "Bad arg for --fake-loss\n"},
        {{"a.skdemo", "b.skdemo"}, 1, "Too many files!\n"},
        {{"--bikes", "3"}, -1, "--bikes doesn't do anything anymore\n"},
        {{"--", "-odd.skdemo"}, -1, ""},
        {{"-odd.skdemo"}, 1, "bad option '-odd.skdemo'\n"},
        {{"--"}, -1, ""},
    };
    for (auto& c : cases) {
        Parsed p = parse(c.args);
        EXPECT_EQ(p.status, c.status) << c.args[0];
        EXPECT_EQ(p.err, c.err) << c.args[0];
    }
}

TEST(CommandLine, ValuesClampedAndStored)
{
    // Out of range numbers are clamped, not refused: 9 becomes 4 in both texture settings and 5000
    // becomes 1000.
    parse({"--texture-detail", "9", "--erode", "-1", "--lod-scale", "0", "--roostfrequency=5000"});
    EXPECT_EQ(game_options.model_texture_reduction, 4);
    EXPECT_EQ(game_options.ground_texture_reduction, 4);
    EXPECT_EQ(game_options.erode, 0.0f);
    EXPECT_FLOAT_EQ(game_options.lod_scale, 1e-6f);
    EXPECT_EQ(game_options.roost_frequency, 1000);

    parse({"--track=hill", "--width", "800", "--height", "600", "--lock-fps", "30", "--warp", "--nolearn",
           "--fake-lag", "5000", "--connect", "skidmoor:example.test", "--editor", "--chase-center", "1,2.5,-3",
           "--depth", "24bits"});
    EXPECT_STREQ(command_line.track, "hill");
    EXPECT_EQ(game_options.xres, 800);
    EXPECT_EQ(game_options.yres, 600);
    EXPECT_FLOAT_EQ(lock_fps, 30);
    EXPECT_EQ(warp, 1);
    EXPECT_EQ(game_options.line_learning, 0);
    EXPECT_FLOAT_EQ(net_fake_lag, 1.0f);
    EXPECT_STREQ(net_server_address, "example.test");
    EXPECT_EQ(editor_enabled, 1);
    EXPECT_FLOAT_EQ(chase_center[1], 2.5f);
    EXPECT_EQ(command_line.depth, 24);

    // The password is copied and gone from the command line the process list shows.
    for (const char* form : {"--password", "--password="}) {
        net_password[0] = 0;
        bool joined = form[strlen(form) - 1] == '=';
        // The joined form is one argument, "--password=s3cret"; the other is two.
        parse(joined ? std::vector<std::string>{std::string(form) + "s3cret"}
                     : std::vector<std::string>{form, "s3cret"});
        EXPECT_STREQ(net_password, "s3cret") << form;
        std::string all;
        // Going through c_str() reads each argument up to its first NUL, as a C string, whatever
        // length the std::string still holds.
        for (const std::string& a : keep_args()) all += std::string(a.c_str()) + " ";
        EXPECT_EQ(all.find("s3cret"), std::string::npos) << form;
    }
    // parse() leaves these two alone, so they would carry over into later tests.
    net_password[0] = 0;
    net_fake_lag = 0;

    parse({"--track"});  // a text option standing last acts as not given
    EXPECT_EQ(command_line.track, nullptr);
    parse({"--", "--track", "x"});
    EXPECT_EQ(command_line.track, nullptr);
}
