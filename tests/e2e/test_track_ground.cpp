// The game loads the default track's ground, its tile and decal pictures
// among it, when started on it, and keeps it up to date frame after frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/image/image.h"
#include "base/util/rmd160.h"
#include "tests/e2e/game_run.h"
#include "tests/test_env.h"

// The digest of the heights as the game reads them: the generated track's
// 16-bit picture, every sample low byte first.
static std::string heights_digest(const std::string& png, int n)
{
    unsigned short* samples = nullptr;
    int w = 0, h = 0;
    if (!img_read_png_gray16(png.c_str(), &samples, &w, &h)) return "";
    Rmd160Ctx c;
    rmd160_init(&c);
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            unsigned v = samples[(size_t)(j < h ? j : h - 1) * w + (i < w ? i : w - 1)];
            unsigned char b[2] = {(unsigned char)(v & 255), (unsigned char)(v >> 8)};
            rmd160_update(&c, b, 2);
        }
    rmd160_final(&c);
    free(samples);
    char hex[41];
    rmd160_hex(c.digest, hex);
    return hex;
}

TEST(TrackGround, RabbithillLoadsItsGround)
{
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under Xvfb)";
    TestEnv env;
    GameRun r = run_game(env, {"--nosound", "--track", "rabbithill", "--super-debug"}, SK_GAME_DIR, 10000);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string digest = heights_digest(std::string(SK_GAME_DIR) + "/rabbithill/terrain.png", 513);
    ASSERT_EQ(digest.size(), 40u);
    // The game logs the driver's extensions: framebuffer objects are used where they are offered.
    bool fbo = r.log.find(" GL_EXT_framebuffer_object") != std::string::npos;
    const std::string order[] = {"Loading '@rabbithill'\n",
                                 digest + "\n",
                                 " bytes texture memory used before ground tiles loaded\n",
                                 " bytes texture memory used after ground tiles loaded\n",
                                 "2x2 low detail textures needed for 513x513 field\n",
                                 " bytes texture memory used after low detail ground textures\n",
                                 fbo ? "Using frame buffer objects\n" : "",
                                 " bytes texture memory used after hf creation\n",
                                 " MB texture memory used\n",
                                 "Deallocating track\n",
                                 "Finished deallocating track\n"};
    size_t at = 0;
    for (const std::string& line : order) {
        size_t found = r.log.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << r.log;
        if (found != std::string::npos) at = found + line.size();
    }
    for (const std::string& line : log_complaints(r.log, {"Can't open", "Bad ", "Error reading", "tileinfo warning", "Framebuffer error"}))
        ADD_FAILURE() << line;
}
