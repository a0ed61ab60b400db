#include "base/files/fs.h"
#include "base/files/game_data.h"
#include "base/files/vfile.h"
#include "base/util/rmd160.h"
#include "base/util/util.h"
#include "platform/kesp_log.h"
#include "tests/test_env.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Each test starts with folders and index forgotten, and forgets them again so
// the next test's environment is read afresh.
struct FsTest : ::testing::Test {
    TestEnv env;
    FsTest() { fs_reset(); }
    ~FsTest() override { fs_reset(); }
};

static std::string archive(const std::vector<std::pair<std::string, std::string>>& members)
{
    std::string header, data;
    for (auto& m : members) {
        header += std::to_string(m.second.size()) + " " + m.first + "\n";
        data += m.second;
    }
    return header + "-\n" + data;
}

static std::string read_all(const char* name)
{
    VFile* f = vfile_fopen(name, "rb");
    if (!f) return "<none>";
    std::string s;
    int c;
    while ((c = vfile_getc(f)) >= 0) s += (char)c;
    vfile_fclose(f);
    return s;
}

TEST(FsPathJoin, CutsSlashRunsAndTurnsBackslashes)
{
    struct {
        const char* a;
        const char* b;
        const char* out;
    } cases[] = {
        {"/data/", "/tracks//a", "/data/tracks/a"},
        {"C:\\x\\", "y\\\\z", "C:/x/y/z"},
        {"", "", ""},
        {"a", "b", "ab"},
    };
    for (auto& c : cases) {
        char* j = fs_path_join(c.a, c.b);
        ASSERT_TRUE(j);
        EXPECT_STREQ(j, c.out) << c.a << " + " << c.b;
        free(j);
    }
    EXPECT_EQ(fs_path_join(nullptr, "x"), nullptr);
    EXPECT_EQ(fs_path_join("x", nullptr), nullptr);
}

TEST(FsArchive, HeaderCases)
{
    std::string long_name(1021, 'n');  // "1 " + name + LF = 1024 bytes: one too many
    std::string longest(1020, 'n');    // 1023 bytes with its line feed
    struct Case {
        std::string bytes;
        int result;
        std::vector<std::string> names;
        std::vector<int> offsets, sizes;
    } cases[] = {
        {"12 a\n-\n" + std::string(12, 'x'), 1, {"a"}, {7}, {12}},
        {"3 x\n+4 y/z\n-\nabcdefg", 2, {"x", "y/z"}, {13, 16}, {3, 4}},
        {"1 a//b///c\n-\nq", 1, {"a/b/c"}, {13}, {1}},
        {"0 empty\n-\n", 1, {"empty"}, {10}, {0}},
        {"1 " + longest + "\n-\nx", 1, {longest}, {1025}, {1}},
        {"12 a\n", -1, {}, {}, {}},                        // no end line
        {"12 a\n-", -1, {}, {}, {}},                       // end line without line feed
        {"1 " + long_name + "\n-\nx", -1, {}, {}, {}},     // line too long
        {"-5 a\n-\n", -1, {}, {}, {}},                     // negative size
        {"3 a\n-5 b\n-\nabc", -1, {}, {}, {}},             // later negative size drops the earlier members too
        {"3 a\nnonsense\n-\nabc", -1, {}, {}, {}},         // a line with no number
        {"- \n", -1, {}, {}, {}},                          // not exactly "-"
        {"2147483647 a\n1 b\n-\n", -1, {}, {}, {}},        // offsets past the int range
        {"99999999999 a\n-\n", -1, {}, {}, {}},            // size past the int range
        {"", -1, {}, {}, {}},
        // Member names become folder names ("@" + name): none may climb out.
        {"1 tracks/../../x/terrain.hf\n-\nq", -1, {}, {}, {}},
        {"1 ..\n-\nq", -1, {}, {}, {}},
        {"1 a/..\n-\nq", -1, {}, {}, {}},
        {"1 a..b/..c/.d\n-\nq", 1, {"a..b/..c/.d"}, {16}, {1}},
    };
    for (auto& c : cases) {
        DynArray index;
        dyn_init(&index, (int)sizeof(FileIndexEntry));
        FILE* f = fmemopen((void*)c.bytes.data(), c.bytes.size() ? c.bytes.size() : 1, "rb");
        ASSERT_TRUE(f);
        if (c.bytes.empty()) fgetc(f);  // at end from the start
        int r = fs_archive_read(&index, f, "arch.vak", 7);
        fclose(f);
        SCOPED_TRACE(c.bytes.substr(0, 40));
        EXPECT_EQ(r, c.result);
        ASSERT_EQ(index.count, (int)c.names.size());
        for (int i = 0; i < index.count; i++) {
            auto* e = (FileIndexEntry*)dyn_at(&index, i);
            EXPECT_EQ(e->name, c.names[i]);
            EXPECT_EQ(e->offset, c.offsets[i]);
            EXPECT_EQ(e->size, c.sizes[i]);
            EXPECT_EQ(e->source, 7);
            EXPECT_STREQ(e->container, "arch.vak");
        }
        fs_entries_free(&index);
    }
}

TEST_F(FsTest, SearchFoldersFromTheEnvironment)
{
    EXPECT_EQ(fs_search_folder(0), env.home() + "/");
    EXPECT_EQ(fs_search_folder(1), env.data() + "/");
    EXPECT_EQ(fs_search_folder(2), nullptr);
    EXPECT_EQ(fs_search_folder(-1), nullptr);
    EXPECT_FALSE(file_exists(env.home()));  // named, not created

    unsetenv("XDG_DATA_HOME");
    unsetenv("SK_HOME");
    fs_reset();
    EXPECT_EQ(fs_search_folder(0), env.root.path + "/.local/share/Skidmoor/");
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    *(strrchr(exe, '/') + 1) = 0;
    EXPECT_STREQ(fs_search_folder(1), exe);

    // Without a home folder the data folder becomes folder 0.
    unsetenv("HOME");
    setenv("SK_HOME", env.data().c_str(), 1);
    fs_reset();
    EXPECT_EQ(fs_search_folder(0), env.data() + "/");
    EXPECT_EQ(fs_search_folder(1), nullptr);
}

TEST_F(FsTest, IndexAndResolutionOrder)
{
    write_file(env.home() + "/tracks/a/terrain.hf", "home");
    write_file(env.data() + "/tracks/a/terrain.hf", "data");
    write_file(env.data() + "/Readme.txt", "readme");
    // aaa.vak is malformed and dropped, but still counts: bbb.vak's members get
    // source 2 folders + ordinal 1.
    write_file(env.data() + "/aaa.vak", "5 lost\n");
    write_file(env.data() + "/bbb.vak",
               archive({{"tracks/a/terrain.hf", "archive"},
                        {"font.png", "FONT"},
                        {"x.png.gz", gzip_bytes("unpacked")},
                        {"Readme.txt", "member"}}));

    int n = 0;
    const FileIndexEntry* e = fs_index_entries(&n);
    std::vector<std::string> seen;
    for (int i = 0; i < n; i++) {
        seen.push_back(std::string(e[i].name) + ":" + std::to_string(e[i].source));
        if (i > 0) {
            EXPECT_LE(strcmp(e[i - 1].name, e[i].name), 0);
        }
    }
    std::vector<std::string> want = {"Readme.txt:1", "Readme.txt:3", "aaa.vak:1", "bbb.vak:1", "font.png:3",
                                     "tracks/a/terrain.hf:0", "tracks/a/terrain.hf:1", "tracks/a/terrain.hf:3",
                                     "x.png.gz:3"};
    EXPECT_EQ(seen, want);

    std::vector<std::string> names;
    for (const char* const* p = fs_index_names(); *p; p++) names.push_back(*p);
    EXPECT_EQ(names, (std::vector<std::string>{"Readme.txt", "aaa.vak", "bbb.vak", "font.png",
                                               "tracks/a/terrain.hf", "x.png.gz"}));

    EXPECT_EQ(read_all("@tracks/a/terrain.hf"), "home");
    EXPECT_EQ(read_all("@Font.PNG"), "FONT");  // only the index ignores case
    EXPECT_EQ(read_all("@x.png"), "unpacked");
    EXPECT_EQ(read_all("@Readme.txt"), "readme");
    // Case differs from the loose file: the folders miss it, the index finds the
    // first entry, which is the loose file.
    EXPECT_EQ(read_all("@README.TXT"), "readme");
    EXPECT_EQ(read_all("@missing"), "<none>");
    // A plain path never looks at the folders.
    EXPECT_EQ(read_all("font.png"), "<none>");

    VFile* f = vfile_fopen("@x.png", "r");
    ASSERT_TRUE(f);
    EXPECT_TRUE(vfile_is_gzip(f));
    vfile_fclose(f);

    // Writing "@" names goes to the home folder, making its folders.
    f = vfile_fopen("@new/dir/file.txt", "w");
    ASSERT_TRUE(f);
    vfile_puts(f, "written");
    vfile_fclose(f);
    EXPECT_EQ(read_file(env.home() + "/new/dir/file.txt"), "written");
    // The index is built once: a file made later is found by the folders only.
    EXPECT_EQ(read_all("@new/dir/file.txt"), "written");
    EXPECT_EQ(read_all("@NEW/dir/file.txt"), "<none>");
}

TEST_F(FsTest, ScanDoesNotFollowLoops)
{
    write_file(env.data() + "/sub/f.txt", "f");
    ASSERT_EQ(symlink(env.data().c_str(), (env.data() + "/sub/up").c_str()), 0);
    ASSERT_EQ(symlink("sub", (env.data() + "/alias").c_str()), 0);
    ASSERT_EQ(symlink("sub/f.txt", (env.data() + "/g.txt").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (env.data() + "/dangling").c_str()), 0);
    std::vector<std::string> names;
    for (const char* const* p = fs_index_names(); *p; p++) names.push_back(*p);
    EXPECT_EQ(names, (std::vector<std::string>{"alias/f.txt", "g.txt", "sub/f.txt"}));
}

static std::string first_mib_digest(const std::string& path)
{
    return rmd160_hex_of(read_file(path).substr(0, 1048576));
}

TEST_F(FsTest, GameDataCheck)
{
    std::string marker = std::string(SK_GAME_DIR) + "/zzzz.vak";
    ASSERT_TRUE(file_exists(marker));
    EXPECT_EQ(first_mib_digest(marker), game_data_digest);

    EXPECT_EQ(fs_find_game_data(), 0);
    EXPECT_TRUE(file_exists(env.home()));  // the home folder is made on the way

    write_file(env.data() + "/zzzz.vak", read_file(marker) + "x");
    fs_reset();
    EXPECT_EQ(fs_find_game_data(), 0);

    write_file(env.data() + "/zzzz.vak", read_file(marker));
    fs_reset();
    EXPECT_EQ(fs_find_game_data(), 1);

    // The home folder is searched too, and comes first.
    remove((env.data() + "/zzzz.vak").c_str());
    write_file(env.home() + "/zzzz.vak", read_file(marker));
    fs_reset();
    EXPECT_EQ(fs_find_game_data(), 1);
}

TEST_F(FsTest, LogOpenedInHomeFolderWhateverItsName)
{
    // A "%" in the folder must not act as a format directive in the log request.
    std::string xdg = env.root.path + "/odd %s%n name";
    std::string out, err;
    unsetenv("KESP_LOGFILE");  // the next test's environment sets it again
    run_program({SK_GAME_EXE}, {"XDG_DATA_HOME=" + xdg, "SK_NO_MESSAGE_BOX=1", "SK_HOME=" + env.data()}, &out, &err);
    EXPECT_NE(err.find("Can't find game data"), std::string::npos) << err;
    std::string log = read_file(xdg + "/Skidmoor/lastlog.txt");
    EXPECT_NE(log.find("odd %s%n name/Skidmoor/lastlog.txt"), std::string::npos) << log;
}

TEST_F(FsTest, OpenHomeFolderRunsTheOpenerWithoutAShell)
{
    std::string xdg = env.root.path + "/a b;$(touch pwned)";
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    std::string bin = env.root.path + "/bin";
    std::string got = env.root.path + "/opened";
    write_file(bin + "/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > " + got + ".tmp && mv " + got + ".tmp " + got + "\n");
    chmod((bin + "/xdg-open").c_str(), 0755);
    std::string old_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + old_path).c_str(), 1);
    fs_reset();
    fs_open_home_folder();
    for (int i = 0; i < 500 && !file_exists(got); i++) usleep(10000);
    setenv("PATH", old_path.c_str(), 1);
    EXPECT_EQ(read_file(got), xdg + "/Skidmoor");
    EXPECT_TRUE(file_exists(xdg + "/Skidmoor"));
    EXPECT_FALSE(file_exists("pwned"));
}

TEST_F(FsTest, LogRequestIsNeverFormattedOnceALogIsOpen)
{
    kesp_log("probe\n");  // the first call opens KESP_LOGFILE when nothing did yet
    if (!kesp_log_is_open()) GTEST_SKIP() << "no log in this process";
    std::string xdg = env.root.path + "/%n%n%s%s%n";
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    fs_reset();
    EXPECT_EQ(fs_find_game_data(), 0);  // and no directive was run
    EXPECT_TRUE(file_exists(xdg + "/Skidmoor"));
}
