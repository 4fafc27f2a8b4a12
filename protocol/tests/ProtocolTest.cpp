// What the game and the service build alike: the pass texts as the requests show their
// values, the levels, and the codec's two ways of counting a broken sequence.
#include "protocol/Protocol.h"
#include "protocol/Utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace flipnook;

TEST(PassTexts, MixTheSecretWithTheValuesAsTheRequestShowsThem) {
    const struct {
        std::string text, expected;
    } cases[] = {
        {protocol::userPassText("100000000000007", "Android", "S3", "a@b.c"),
         "100000000000007AndroidS3a@b.c"},
        {protocol::userPassText("100000000000007", "Android", "S3", ""), "100000000000007AndroidS3"},
        {protocol::scoresPassText("100000000000007", "S3"), "100000000000007S32"},
        {protocol::scorePassText("100000000000007", "S3", 183, 1250), "100000000000007S318312502"},
        {protocol::scorePassText("100000000000007", "S3", 122, 0), "100000000000007S312202"},
        {protocol::leaderboardPassText(3, 304, "S3"), "3304S32"},
        {protocol::leaderboardPassText(50, 122, "S3"), "50122S32"},
        {protocol::rankingPassText("100000000000007", "S3", 183), "2100000000000007S3183"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, c.text);
    // The FIPS 180-1 vector: the digest is lower-case hex.
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", protocol::passDigest("abc"));
}

TEST(Levels, AreTheNineTournamentsInAscendingOrder) {
    const std::vector<unsigned> levels(protocol::kLevels.begin(), protocol::kLevels.end());
    EXPECT_EQ((std::vector<unsigned>{122, 123, 124, 182, 183, 184, 302, 303, 304}), levels);
    for (unsigned seconds : protocol::kTournamentSeconds)
        for (unsigned difficulty : protocol::kTournamentDifficulties)
            EXPECT_TRUE(protocol::isLevel(protocol::tournamentLevel(difficulty, seconds)));
    for (unsigned other : {0u, 2u, 120u, 121u, 125u, 181u, 185u, 301u, 305u, 4294967295u})
        EXPECT_FALSE(protocol::isLevel(other)) << other;
}

TEST(Utf8Codec, ABrokenSequenceIsOneStepOrOneCodePointPerByte) {
    const struct {
        const char* text;
        std::vector<std::size_t> steps; // sizes of the steps; 0 marks an invalid one
        std::size_t length;             // code points, a broken byte one each
    } cases[] = {
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x83\x8F", {1, 2, 3, 4}, 4},
        {"\xC3(", {0, 1}, 2},         // a cut sequence
        {"\xE2\x82", {0}, 2},         // cut at the end
        {"\xC0\xAF", {0}, 2},         // overlong
        {"\xE0\x80\xAF", {0}, 3},     // overlong
        {"\xED\xA0\x80", {0}, 3},     // a surrogate
        {"\xF4\x90\x80\x80", {0}, 4}, // past U+10FFFF
        {"\x80\xFF", {0, 0}, 2},      // no lead byte
        {"\xF0\x9F\x83", {0}, 3},     // four bytes announced, three there
        {"\xF8\x88\x80\x80", {0, 0, 0, 0}, 4},
    };
    for (const auto& c : cases) {
        const std::string_view text(c.text);
        std::vector<std::size_t> steps;
        bool allValid = true;
        for (std::size_t i = 0; i < text.size();) {
            const utf8::Step s = utf8::step(text, i);
            steps.push_back(s.valid ? s.size : 0);
            if (!s.valid) {
                EXPECT_EQ(utf8::kReplacement, s.codePoint) << c.text;
            }
            allValid = allValid && s.valid;
            i += s.size;
        }
        EXPECT_EQ(c.steps, steps) << c.text;
        EXPECT_EQ(allValid, utf8::valid(text)) << c.text;
        EXPECT_EQ(c.length, utf8::length(text)) << c.text;
        EXPECT_EQ(c.length, utf8::decode(text).size()) << c.text;
    }
}

TEST(Utf8Codec, EncodesEveryScalarValueAndReplacesTheRest) {
    for (char32_t cp :
         {U'\0', U'A', U'\u007f', U'\u0080', U'\u07ff', U'\u0800', U'\uffff', U'\U00010000', U'\U0010FFFF'}) {
        const std::string bytes = utf8::encode(cp);
        ASSERT_TRUE(utf8::valid(bytes)) << unsigned(cp);
        const auto back = utf8::decode(bytes);
        ASSERT_EQ(1u, back.size());
        EXPECT_EQ(cp, back[0]);
    }
    for (char32_t bad : {char32_t(0xD800), char32_t(0xDFFF), char32_t(0x110000)})
        EXPECT_EQ("\xEF\xBF\xBD", utf8::encode(bad));
}

} // namespace
