/*
 * Checks RIPEMD-160 digests against known values, with the input split in several ways. The helper
 * runs init, update, final and hex in that order, and the second test compares a finished digest
 * with hex text.
 */
#include "base/util/rmd160.h"

#include <gtest/gtest.h>
#include <string>

static std::string digest_of(const std::string& s, int piece)
{
    Rmd160Ctx c;
    rmd160_init(&c);
    // An empty string skips the loop, so its digest comes from init and final alone. The last
    // piece may be shorter.
    for (size_t i = 0; i < s.size(); i += piece)
        rmd160_update(&c, s.data() + i, (long)std::min<size_t>(piece, s.size() - i));
    rmd160_final(&c);
    // Forty hex digits and the terminator.
    char hex[41];
    rmd160_hex(c.digest, hex);
    return hex;
}

TEST(Rmd160, PublishedVectorsInAnyPieces)
{
    struct {
        std::string in, out;
    } cases[] = {
        {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
        {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
        {std::string(1000000, 'a'), "52783243c1697bdbe16d37f97f68f08325dc1528"},
    };
    // Blocks are 64 bytes: 7 straddles their borders, 64 fits exactly and 1000 spans several.
    for (auto& c : cases)
        for (int piece : {1, 7, 64, 1000})
            EXPECT_EQ(digest_of(c.in, piece), c.out) << "length " << c.in.size() << " piece " << piece;
}

TEST(Rmd160, HexEqualTakesEitherCase)
{
    Rmd160Ctx c;
    rmd160_init(&c);
    rmd160_update(&c, "abc", 3);
    rmd160_final(&c);
    EXPECT_EQ(rmd160_hex_equal("8eb208f7e05d987a9b044a8e98c6b087f15a0bfc", c.digest), 1);
    EXPECT_EQ(rmd160_hex_equal("8EB208F7E05D987A9B044A8E98C6B087F15A0BFC", c.digest), 1);
    // Only the last digit differs, so the comparison must reach the end.
    EXPECT_EQ(rmd160_hex_equal("8eb208f7e05d987a9b044a8e98c6b087f15a0bfd", c.digest), 0);
    EXPECT_EQ(rmd160_hex_equal("8eb2", c.digest), 0);  // stops at the end of a short text
}
