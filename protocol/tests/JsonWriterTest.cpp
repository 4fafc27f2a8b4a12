// The request-body writer: printf-identical output for ordinary values, and no way for
// an inserted text to change the structure.
#include "protocol/JsonWriter.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

namespace {

TEST(JsonWriter, OrdinaryValuesComeOutAsTheFormat) {
    JsonWriter json;
    json.beginObject();
    json.key("idGame").number(2);
    json.key("id").string("1234567890123");
    json.key("scores").beginArray();
    json.beginObject().key("score").number(500).key("level").number(182).endObject();
    json.beginObject().key("score").number(-3).key("level").number(303).endObject();
    json.endArray();
    json.key("friends").beginArray();
    json.endArray();
    json.endObject();
    EXPECT_EQ(
        json.str(),
        R"({"idGame":2,"id":"1234567890123","scores":[{"score":500,"level":182},{"score":-3,"level":303}],)"
        R"("friends":[]})");
}

TEST(JsonWriter, EscapesWhatItInserts) {
    const std::string hostile = "x\",\"admin\":true,\"y\":\"\\\n\t\x01\x1f/\xc3\xa9";
    JsonWriter json;
    json.beginObject().key("name").string(hostile).key("k\"ey").string("v").endObject();
    EXPECT_EQ(json.str(), R"({"name":"x\",\"admin\":true,\"y\":\"\\\n\t\u0001\u001f/)"
                          "\xc3\xa9"
                          R"(","k\"ey":"v"})");
    rapidjson::Document doc;
    doc.Parse(json.str().c_str());
    ASSERT_FALSE(doc.HasParseError());
    ASSERT_EQ(doc.MemberCount(), 2u);
    EXPECT_EQ(std::string(doc["name"].GetString(), doc["name"].GetStringLength()), hostile);
    EXPECT_FALSE(doc.HasMember("admin"));
}

TEST(JsonWriter, IntegerTextOnlyForDecimalNumbers) {
    struct Case {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {{"0", true},   {"10205556", true}, {"-7", true},
                          {"", false},   {"12a", false},     {"1,2", false},
                          {"01", false}, {"1]}", false},     {"1 2", false},
                          {"-", false},  {"+1", false},      {"123456789012345678901234", true}};
    for (const Case& c : cases) {
        JsonWriter json;
        json.beginArray();
        json.number(1);
        EXPECT_EQ(json.integerText(c.text), c.accepted) << c.text;
        json.number(2);
        json.endArray();
        EXPECT_EQ(json.str(), c.accepted ? "[1," + std::string(c.text) + ",2]" : "[1,2]") << c.text;
    }
}

} // namespace
