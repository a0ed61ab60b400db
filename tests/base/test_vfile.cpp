#include "base/files/fs.h"
#include "base/files/vfile.h"
#include "tests/test_env.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

struct VFileTest : ::testing::Test {
    TestEnv env;
    VFileTest() { fs_reset(); }
    ~VFileTest() override { fs_reset(); }
};

static std::string noise(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        // Half noise, half text, so that the stream is neither tiny nor stored.
        s[i] = (i / 4096) % 2 ? (char)(seed >> 16) : "terrain "[i % 8];
    }
    return s;
}

// A gzip file with the given header flags and fields, and a trailer nobody checks.
static std::string gzip_with(const std::string& data, int flags, const std::string& fields = "")
{
    std::string h = {'\x1f', '\x8b', 8, (char)flags, 0, 0, 0, 0, 0, 3};
    return h + fields + raw_deflate(data) + std::string(8, '\0');
}

static std::string getc_all(VFile* f)
{
    std::string s;
    int c;
    while ((c = vfile_getc(f)) >= 0) s += (char)c;
    return s;
}

TEST_F(VFileTest, GzipHeadersAndFallback)
{
    std::string data = noise(100000, 1);
    struct {
        std::string file;
        bool opens;
    } cases[] = {
        {gzip_with(data, 0), true},
        {gzip_with(data, 8 | 16, std::string("name.hf\0comment\0", 16)), true},
        {gzip_with(data, 4 | 2, std::string("\x03\x00xyz", 5) + "cc"), true},
        {gzip_with(data, 4 | 8 | 16 | 2, std::string("\x01\x00z", 3) + std::string("n\0c\0hc", 6)), true},
        {"\x1f\x8c" + gzip_with(data, 0).substr(2), false},          // magic
        {gzip_with(data, 0).replace(2, 1, "\x07"), false},           // method
        {gzip_with(data, 32), false},                                // reserved flag
        {std::string("\x1f\x8b\x08\x04\0\0\0\0\0\x03\xff\x7f", 12), false},  // extra past the first piece
        {std::string("\x1f\x8b\x08\x00\0\0", 6), false},             // short header
    };
    for (auto& c : cases) {
        write_file(env.data() + "/terrain.hf.gz", c.file);
        std::string path = env.data() + "/terrain.hf";
        VFile* f = vfile_fopen(path.c_str(), "rb");
        ASSERT_EQ(f != nullptr, c.opens) << c.file.substr(0, 12);
        if (!f) continue;
        EXPECT_TRUE(vfile_is_gzip(f));
        EXPECT_EQ(vfile_seek(f, 0), 0);
        EXPECT_EQ(getc_all(f), data);
        EXPECT_EQ(vfile_read(f, (void*)path.data(), 1), 0);  // nothing past the end
        vfile_fclose(f);
    }
    // By its own name a ".gz" file is read as it is.
    write_file(env.data() + "/t.gz", "not packed");
    VFile* f = vfile_fopen((env.data() + "/t.gz").c_str(), "r");
    ASSERT_TRUE(f);
    EXPECT_FALSE(vfile_is_gzip(f));
    EXPECT_EQ(getc_all(f), "not packed");
    vfile_fclose(f);
    // A writing mode never falls back to the ".gz" file.
    f = vfile_fopen((env.data() + "/terrain.hf").c_str(), "r+");
    EXPECT_EQ(f, nullptr);
}

TEST_F(VFileTest, GzipBulkReadsEqualByteReads)
{
    std::string data = noise(300000, 2);
    write_file(env.data() + "/big.gz", gzip_with(data, 0));
    std::string path = env.data() + "/big";
    for (int piece : {1, 3000, 1024, 1023, 70000}) {
        VFile* f = vfile_fopen(path.c_str(), "r");
        ASSERT_TRUE(f);
        std::string got;
        std::vector<char> buf(piece);
        int n;
        // Interleave byte and bulk reads: one consistent position.
        while (true) {
            int c = vfile_getc(f);
            if (c < 0) break;
            got += (char)c;
            if ((n = vfile_read(f, buf.data(), piece)) <= 0) break;
            got.append(buf.data(), n);
        }
        EXPECT_EQ(got.size(), data.size()) << piece;
        EXPECT_TRUE(got == data) << piece;
        vfile_fclose(f);
    }
    // Damaged data ends the stream early and quietly.
    std::string broken = gzip_with(data, 0);
    for (size_t i = 2000; i < 2400; i++) broken[i] = (char)0xff;
    write_file(env.data() + "/bad.gz", broken);
    VFile* f = vfile_fopen((env.data() + "/bad").c_str(), "r");
    ASSERT_TRUE(f);
    std::string got = getc_all(f);
    EXPECT_TRUE(got != data);
    EXPECT_TRUE(got.substr(0, 1000) == data.substr(0, 1000));
    vfile_fclose(f);
    // So does a stream cut short.
    write_file(env.data() + "/cut.gz", gzip_with(data, 0).substr(0, 5000));
    f = vfile_fopen((env.data() + "/cut").c_str(), "r");
    ASSERT_TRUE(f);
    got = getc_all(f);
    EXPECT_LT(got.size(), data.size());
    EXPECT_EQ(got, data.substr(0, got.size()));
    vfile_fclose(f);
}

TEST_F(VFileTest, ArchiveMemberIsAWindow)
{
    std::string packed = gzip_with("packed member", 0);
    std::string a = "12 m.txt\n" + std::to_string(packed.size()) + " p.txt.gz\n-\n";
    a += "hello world!" + packed + "trailing bytes of the archive";
    write_file(env.data() + "/a.vak", a);
    VFile* f = vfile_fopen("@m.txt", "r");
    ASSERT_TRUE(f);
    EXPECT_EQ(getc_all(f), "hello world!");
    EXPECT_EQ(vfile_getc(f), -1);
    EXPECT_EQ(vfile_seek(f, 0), 1);
    char buf[64];
    EXPECT_EQ(vfile_read(f, buf, sizeof buf), 12);
    EXPECT_EQ(std::string(buf, 12), "hello world!");
    EXPECT_EQ(vfile_seek(f, 6), 1);
    EXPECT_EQ(vfile_gets(f, buf, sizeof buf), buf);
    EXPECT_STREQ(buf, "world!");
    // No seeking outside the member: not past it, and not back into the header.
    EXPECT_EQ(vfile_seek(f, 12), 0);
    EXPECT_EQ(vfile_seek(f, -1), 0);
    EXPECT_EQ(vfile_seek(f, -9), 0);
    EXPECT_EQ(vfile_seek(f, 11), 1);
    EXPECT_EQ(vfile_getc(f), '!');
    // Members are never written.
    EXPECT_EQ(vfile_putc(f, 'x'), 0);
    EXPECT_EQ(vfile_write(f, "x", 1), 0);
    EXPECT_EQ(vfile_printf(f, "x"), -1);
    EXPECT_EQ(vfile_puts(f, "x"), EOF);
    vfile_fclose(f);

    f = vfile_fopen("@p.txt", "r");
    ASSERT_TRUE(f);
    EXPECT_TRUE(vfile_is_gzip(f));
    EXPECT_EQ(getc_all(f), "packed member");
    vfile_fclose(f);
}

TEST_F(VFileTest, LinesAndMixedReads)
{
    write_file(env.data() + "/t.txt", "one\ntwo and more\nlast");
    VFile* f = vfile_fopen((env.data() + "/t.txt").c_str(), "r");
    ASSERT_TRUE(f);
    char buf[8];
    EXPECT_STREQ(vfile_gets(f, buf, sizeof buf), "one\n");
    EXPECT_STREQ(vfile_gets(f, buf, sizeof buf), "two and");
    EXPECT_STREQ(vfile_gets(f, buf, sizeof buf), " more\n");
    char word[8];
    EXPECT_EQ(vfile_scanf(f, "%2s", word), 1);
    EXPECT_STREQ(word, "la");
    EXPECT_STREQ(vfile_gets(f, buf, sizeof buf), "st");
    EXPECT_EQ(vfile_gets(f, buf, sizeof buf), nullptr);
    vfile_fclose(f);
    // Folders are not files.
    EXPECT_EQ(vfile_fopen(env.data().c_str(), "r"), nullptr);
}

TEST_F(VFileTest, WritingMakesFoldersAndKeepsBackups)
{
    std::string path = env.data() + "/deep//er/f.txt";
    VFile* f = vfile_fopen(path.c_str(), "~w");
    ASSERT_TRUE(f);
    vfile_printf(f, "v%d", 1);
    vfile_fclose(f);
    EXPECT_FALSE(file_exists(path + ".~1~"));  // nothing to keep the first time
    for (int i = 2; i <= 3; i++) {
        f = vfile_fopen(path.c_str(), "~w");
        ASSERT_TRUE(f);
        EXPECT_EQ(read_file(path), "");
        vfile_printf(f, "v%d", i);
        vfile_fclose(f);
    }
    EXPECT_EQ(read_file(path + ".~1~"), "v1");
    EXPECT_EQ(read_file(path + ".~2~"), "v2");
    EXPECT_EQ(read_file(path), "v3");

    // A backup that cannot be made fails the open and leaves the file alone; a
    // dangling link in the backup's place is not followed.
    std::string target = env.data() + "/elsewhere";
    ASSERT_EQ(symlink(target.c_str(), (path + ".~3~").c_str()), 0);
    EXPECT_EQ(vfile_fopen(path.c_str(), "~w"), nullptr);
    EXPECT_EQ(read_file(path), "v3");
    EXPECT_FALSE(file_exists(target));

    std::string long_path = env.data() + "/" + std::string(1001, 'x');
    EXPECT_EQ(vfile_fopen(long_path.c_str(), "~w"), nullptr);

    // A big file is copied whole.
    std::string big = noise(200000, 3);
    write_file(env.data() + "/big", big);
    f = vfile_fopen((env.data() + "/big").c_str(), "~a");
    ASSERT_TRUE(f);
    vfile_puts(f, "+");
    vfile_fclose(f);
    EXPECT_TRUE(read_file(env.data() + "/big.~1~") == big);
    EXPECT_TRUE(read_file(env.data() + "/big") == big + "+");

    // Writes to a file opened for reading fail.
    f = vfile_fopen((env.data() + "/big").c_str(), "r");
    ASSERT_TRUE(f);
    EXPECT_EQ(vfile_putc(f, 'x'), 0);
    EXPECT_EQ(vfile_write(f, "xy", 2), 0);
    vfile_fclose(f);
}

TEST_F(VFileTest, RenameNeverReplaces)
{
    write_file(env.home() + "/demos/default.skdemo", "new");
    write_file(env.home() + "/demos/taken.skdemo", "old");
    EXPECT_EQ(vfile_rename("@demos/default.skdemo", "@demos/taken.skdemo"), 0);
    EXPECT_EQ(read_file(env.home() + "/demos/taken.skdemo"), "old");
    EXPECT_EQ(read_file(env.home() + "/demos/default.skdemo"), "new");
    EXPECT_EQ(vfile_rename("@demos/default.skdemo", "@demos/free.skdemo"), 1);
    EXPECT_EQ(read_file(env.home() + "/demos/free.skdemo"), "new");
    EXPECT_FALSE(file_exists(env.home() + "/demos/default.skdemo"));
    std::string a = env.data() + "/a", b = env.data() + "/b";
    write_file(a, "a");
    EXPECT_EQ(vfile_rename(a.c_str(), b.c_str()), 1);
    EXPECT_EQ(vfile_rename(b.c_str(), b.c_str()), 0);
    EXPECT_EQ(vfile_rename(a.c_str(), b.c_str()), 0);  // gone
    EXPECT_EQ(read_file(b), "a");
}

// A relative name of exactly n bytes in parts of at most 100 characters, so
// that every part stays a legal file name; tag starts each part.
static std::string name_of_length(size_t n, char tag)
{
    std::string s;
    for (size_t i = 0; i < n; i++) s += i % 101 == 100 ? '/' : i % 101 == 0 ? tag : 'n';
    if (s.back() == '/') s.back() = 'z';
    return s;
}

// Every path under root with the bytes of the files, to see that nothing changed.
static std::vector<std::string> tree(const std::string& root)
{
    std::vector<std::string> out;
    for (auto& e : std::filesystem::recursive_directory_iterator(root)) {
        std::string p = e.path().string();
        out.push_back(e.is_regular_file() ? p + " = " + read_file(p) : p);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The path buffer holds 511 bytes: a folder and name that do not fit must fail,
// never be cut back to a name that may well be another file's.
TEST_F(VFileTest, LongNamesAreNeverCutShort)
{
    const std::string home = env.home() + "/", data = env.data() + "/";
    // Names whose first 511 bytes with the folder name an existing file.
    struct {
        const char* what;
        const std::string& folder;  // where that file lies
        const char* mode;
    } cut[] = {
        {"read, home", home, "r"},  {"read, data folder", data, "rb"}, {"write", home, "w"},
        {"append", home, "a"},      {"update", home, "r+"},            {"write with backup", home, "~w"},
    };
    char tag = 'a';
    for (auto& c : cut) {
        std::string fits = name_of_length(511 - c.folder.size(), tag++);
        write_file(c.folder + fits, "old");
        std::vector<std::string> before = tree(env.root.path);
        fs_reset();
        VFile* f = vfile_fopen(("@" + fits + "-tail").c_str(), c.mode);
        EXPECT_EQ(f, nullptr) << c.what;
        if (f) {
            vfile_puts(f, "new");
            vfile_fclose(f);
        }
        EXPECT_EQ(tree(env.root.path), before) << c.what;
    }

    // Names just short enough still work, reading and writing.
    std::string fits = name_of_length(511 - home.size(), tag++);
    fs_reset();
    VFile* f = vfile_fopen(("@" + fits).c_str(), "~w");
    ASSERT_TRUE(f);
    vfile_puts(f, "written");
    vfile_fclose(f);
    EXPECT_EQ(read_file(home + fits), "written");
    f = vfile_fopen(("@" + fits).c_str(), "r");
    ASSERT_TRUE(f);
    EXPECT_EQ(getc_all(f), "written");
    vfile_fclose(f);
    // Too long with the home folder but not with the data folder: read from there.
    std::string data_only = name_of_length(511 - data.size(), tag++);
    write_file(data + data_only, "from the data folder");
    fs_reset();
    f = vfile_fopen(("@" + data_only).c_str(), "r");
    ASSERT_TRUE(f);
    EXPECT_EQ(getc_all(f), "from the data folder");
    vfile_fclose(f);
    // An archive member's long name is found through the index.
    std::string member = name_of_length(700, tag++);
    write_file(data + "long.vak", "6 " + member + "\n-\nmember");
    fs_reset();
    f = vfile_fopen(("@" + member).c_str(), "r");
    ASSERT_TRUE(f);
    EXPECT_EQ(getc_all(f), "member");
    vfile_fclose(f);
}

TEST_F(VFileTest, RenameNeverUsesAShortenedName)
{
    const std::string home = env.home() + "/";
    const std::string fits = name_of_length(511 - home.size(), 'r');
    const std::string too_long = fits + "-tail";
    struct {
        const char* what;
        std::string from, to;
        std::vector<std::string> files;  // present before, relative to the home folder
        int renamed;
        std::vector<std::string> after;  // present after
    } cases[] = {
        {"to a long name", "@a", "@" + too_long, {"a"}, 0, {"a"}},
        {"from a long name", "@" + too_long, "@b", {fits}, 0, {fits}},
        {"from a long plain path", home + too_long, home + "b", {fits}, 0, {fits}},
        {"to a long plain path", home + "a", home + too_long, {"a"}, 0, {"a"}},
        {"to a name that fits", "@a", "@" + fits, {"a"}, 1, {fits}},
        {"from a name that fits", "@" + fits, "@b", {fits}, 1, {"b"}},
    };
    for (auto& c : cases) {
        std::filesystem::remove_all(env.home());
        // The long name's folders are there: only its length may stop the rename.
        std::filesystem::create_directories(std::filesystem::path(home + fits).parent_path());
        for (auto& name : c.files) write_file(home + name, c.what);
        fs_reset();
        EXPECT_EQ(vfile_rename(c.from.c_str(), c.to.c_str()), c.renamed) << c.what;
        std::vector<std::string> expect;
        for (auto& name : c.after) expect.push_back(home + name + " = " + c.what);
        std::vector<std::string> got;
        for (auto& p : tree(env.home()))
            if (p.find(" = ") != std::string::npos) got.push_back(p);
        std::sort(expect.begin(), expect.end());
        EXPECT_EQ(got, expect) << c.what;
    }
}

TEST(VFileMemory, GzipOverMemory)
{
    std::string data = noise(5000, 4);
    std::string gz = gzip_with(data, 0);
    VFile* f = vfile_open_memory(gz.data(), (int)gz.size(), 1);
    ASSERT_TRUE(f);
    EXPECT_EQ(getc_all(f), data);
    vfile_fclose(f);
    f = vfile_open_memory("", 0);
    ASSERT_TRUE(f);
    EXPECT_EQ(vfile_getc(f), -1);
    vfile_fclose(f);
}
