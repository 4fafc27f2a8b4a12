// The answer parser: what parses, what is refused before parsing, and nesting that a
// recursive parser would not survive.
#include "game/online/JsonAnswer.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonAnswer, ParsesAnswersAndRefusesWhatIsNotJson) {
    struct Case {
        std::string body;
        bool parses;
    };
    // The last body is built with an explicit length of 7: three bytes of "[1]", a zero byte and
    // three of "[2]". Without that length the string would end at the zero byte and become a plain
    // "[1]", which parses.
    for (const Case& c : {Case{R"([{"idUser":1,"name":"a","score":2}])", true}, Case{R"({"rank":0})", true},
                          Case{"[]", true}, Case{"", false}, Case{"[1,", false}, Case{"<html>", false},
                          Case{"[1] trailing", false}, Case{std::string("[1]\0[2]", 7), false}}) {
        SCOPED_TRACE(c.body);
        rapidjson::Document doc;
        EXPECT_EQ(parseJsonAnswer(c.body, doc), c.parses);
        if (!c.parses) {
            EXPECT_TRUE(doc.IsNull());
        }
    }
}

TEST(JsonAnswer, DeepNestingParsesWithoutExhaustingTheStack) {
    // Half the limit for each kind of bracket keeps the whole body within the byte limit, so only
    // the nesting is under test.
    const std::size_t depth = kMaxJsonAnswerBytes / 2;
    rapidjson::Document doc;
    EXPECT_TRUE(parseJsonAnswer(std::string(depth, '[') + std::string(depth, ']'), doc));
    EXPECT_TRUE(doc.IsArray());
    // The document still holds the array from the parse above, so this call also covers reuse.
    EXPECT_FALSE(parseJsonAnswer(std::string(depth, '['), doc)); // never closed
}

TEST(JsonAnswer, ABodyOverTheLimitIsRefusedUnread) {
    std::string body = "[\"" + std::string(kMaxJsonAnswerBytes, 'x') + "\"]";
    rapidjson::Document doc;
    EXPECT_FALSE(parseJsonAnswer(body, doc));
    // Two brackets and two quotes take 4 bytes, so this body is exactly at the limit and still
    // accepted. The one above is 4 bytes over it.
    body = "[\"" + std::string(kMaxJsonAnswerBytes - 4, 'x') + "\"]";
    EXPECT_TRUE(parseJsonAnswer(body, doc));
}

} // namespace
