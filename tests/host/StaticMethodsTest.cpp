// The platform services bridge against the real desktop host in an embedded JVM.
#include "game/core/StaticMethods.h"
#include "game/BuildConfig.h"
#include "game/core/Languages.h"
#include "tests/host/JvmEnvironment.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

using flipnook::test::JvmEnvironment;
using flipnook::test::setHostLanguage;
using flipnook::test::takeHostLog;

namespace {

// Every test here starts in English with the host log and the captured JVM output emptied, so a
// test that counts log lines or searches the output sees only what it caused itself.
class HostTexts : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without
        // an environment.
        ASSERT_TRUE(JvmEnvironment::env());
        setHostLanguage("en");
        // Emptied after the language is set, so a line logged by that switch is dropped too.
        takeHostLog();
        JvmEnvironment::takeJvmOutput();
    }
    // The chosen language outlives a test, so tests that switch it are undone here even when they
    // fail midway.
    void TearDown() override { setHostLanguage("en"); }
};

// Turns each %XX into one byte and copies everything else, so "%C3%AB" gives the two UTF-8 bytes
// of "ë". A '+' stays a '+': a space encoded that way would not survive the round trip. The two
// characters after a '%' must be hex digits, since std::stoi throws when it finds none.
std::string percentDecode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both digits must be there: for "%20", 0 + 2 < 3 holds, while a cut-off "%2" is copied as
        // it stands.
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// key -> text of one bundle file (key=value lines; # comments).
std::map<std::string, std::string> readBundle(const std::filesystem::path& file) {
    std::map<std::string, std::string> entries;
    // A file that cannot be opened gives an empty map, which the caller then sees as missing
    // texts.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line[0] == '!') continue;
        // Only the first '=' separates, so "A=b=c" is key "A" with text "b=c". Spaces around it
        // are kept, and a later line with the same key replaces the earlier one.
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        entries[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return entries;
}

// Every text key the game's sources ask for: the literal first argument of
// localizedString (or of a helper named like it), and upper-case literals with an
// underscore (keys kept in tables).
std::set<std::string> keysInGameSources() {
    std::set<std::string> keys;
    // \s* also spans line breaks, so a key on the line after the opening bracket is found.
    const std::regex call(R"re(\w*[lL]ocalized\w*\s*\(\s*"([A-Z][A-Z0-9_]*)")re");
    // The underscore is required: "PAUSE_TEXT" counts, "PAUSE" does not. Any such literal in the
    // scanned sources, even inside a comment, is taken for a key and so needs a text in every
    // language.
    const std::regex literal(R"re("([A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+)")re");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(FLIPNOOK_GAME_SOURCE_DIR)) {
        auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".h") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        // The regex iterators point into this string, so it needs a name and must outlive the
        // loops; a temporary from text.str() would leave them dangling.
        std::string s = text.str();
        for (const std::regex* re : {&call, &literal})
            for (std::sregex_iterator it(s.begin(), s.end(), *re), end; it != end; ++it)
                keys.insert((*it)[1]);
    }
    return keys;
}

} // namespace

TEST_F(HostTexts, KeysAnswerTheTextOfTheChosenLanguage) {
    struct Case {
        const char* language;
        const char* key;
        const char* text;
    } cases[] = {
        {"en", "PAUSE_TEXT", "Pause"},
        {"es", "TOURNAMENT_END_TEXT", "¡Se acabó el tiempo!"},
        {"fr", "LOADING_DATA_FACEBOOK_TEXT", "Connexion à Facebook..."},
        {"de", "SOUND_TEXT", "Geräusche"},
        {"pt", "FACEBOOK_LOGOUT", "Sair"},
        {"it", "MORE_GAMES", "Altri giochi"},
        {"pt_BR", "FACEBOOK_INVITE", "Convidar amigos"}, // a region falls back to its language
        {"ar", "PAUSE_TEXT", "استراحة"},
        {"he_IL", "DRAW_TEXT", "תיקו!"},
        {"zh", "WINNER_TEXT", "赢家！"},
        {"ja", "WELL_DONE_TEXT", "よく できました！"},
        {"ko", "PLAYERS_TEXT", "누가 할까요?"},
        {"hi", "NUMBER_5", "पाँच"},
        {"ru", "MUSIC_TEXT", "Музыка"},
        {"uk", "NUMBER_9", "дев'ять"},
        {"pl", "LOADING_ASSETS", "Ładowanie..."},
        {"nl", "FOLLOW_US", "Volg ons"},
        {"tr", "PLAYERS_TEXT", "Kim oynuyor?"},
        {"el", "WEB_NAME_QUESTION", "Πώς σε λένε;"},
        {"sw", "PAUSE_TEXT", "Pause"}, // no Swahili texts: English
    };
    // The language argument stays null, so the answer depends on the language set just before.
    for (const Case& c : cases) {
        setHostLanguage(c.language);
        EXPECT_STREQ(StaticMethods::localizedString(c.key, nullptr, nullptr), c.text)
            << c.language << " " << c.key;
    }
    auto log = takeHostLog();
    // "pt_BR" and "he_IL" fall back to "pt" and "he" without a log line; the single line comes
    // from "sw".
    ASSERT_EQ(log.size(), 1u) << "only the unknown language is reported";
    EXPECT_NE(log[0].find("\"sw\""), std::string::npos) << log[0];
}

// The game always sends null for the other two texts; this host reads them as a language
// and a text for a missing key.
TEST_F(HostTexts, TheOtherTwoTextsPickALanguageAndAFallback) {
    EXPECT_STREQ(StaticMethods::localizedString("MUSIC_TEXT", "it", nullptr), "Musica");
    // Asking for "it" above held for that call alone: without a language the answer is English
    // again.
    EXPECT_STREQ(StaticMethods::localizedString("MUSIC_TEXT", nullptr, nullptr), "Music");
    EXPECT_STREQ(StaticMethods::localizedString("NO_SUCH_TEXT", nullptr, "Hello"), "Hello");
}

// The bridge answers from a buffer it reuses, so a caller that wants to keep a text must copy it
// before the next call.
TEST_F(HostTexts, APointerFromTheLastCallShowsTheNextAnswer) {
    const char* first = StaticMethods::localizedString("MUSIC_TEXT", nullptr, nullptr);
    ASSERT_STREQ(first, "Music");
    const char* second = StaticMethods::localizedString("FRIENDS_RANKING", nullptr, nullptr);
    // EXPECT_EQ on two char pointers compares addresses; the STREQ below compares what they now
    // show.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "Friends");
}

TEST_F(HostTexts, AMissingKeyAnswersTheKeyWithOneLogLine) {
    for (int i = 0; i < 3; ++i)
        EXPECT_STREQ(StaticMethods::localizedString("NO_SUCH_KEY", nullptr, nullptr), "NO_SUCH_KEY");
    auto log = takeHostLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("NO_SUCH_KEY"), std::string::npos) << log[0];
    // rfind with position 0 can match only at the very start, so this tests for the warning
    // prefix.
    EXPECT_EQ(log[0].rfind("W/", 0), 0u) << log[0];
}

TEST_F(HostTexts, VersionAndBuildComeFromTheBuild) {
    EXPECT_STREQ(StaticMethods::appVersion(), FLIPNOOK_CFG_VERSION);
    EXPECT_STREQ(StaticMethods::appBuild(), FLIPNOOK_CFG_BUILD);
    // Without this, an empty build macro would satisfy the comparison above.
    EXPECT_STRNE(StaticMethods::appBuild(), "");
}

TEST_F(HostTexts, EncodedTextsDecodeBackToTheOriginal) {
    struct Case {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"Alba", "Alba"},
        {"", ""},
        {"a.b-c_d~e", "a.b-c_d~e"},
        {"Zoë Müller", "Zo%C3%AB%20M%C3%BCller"},
        {"ana+li@example.org", "ana%2Bli%40example.org"},
        {"\"x\":{}&=?/", "%22x%22%3A%7B%7D%26%3D%3F%2F"},
        {"😀", "%F0%9F%98%80"}, // one code point outside the BMP, as real UTF-8
    };
    // Checks the exact form as well as the round trip. The emoji must come out as its four UTF-8
    // bytes; JNI's modified UTF-8 would give six, a surrogate pair of three bytes each.
    for (const Case& c : cases) {
        std::string encoded = StaticMethods::encodeString(c.text);
        EXPECT_EQ(encoded, c.encoded) << c.text;
        EXPECT_EQ(percentDecode(encoded), c.text);
    }
    EXPECT_STREQ(StaticMethods::encodeString(nullptr), "");
}

TEST_F(HostTexts, AnInterstitialIsRecordedAndNeverWaitedOn) {
    // SetUp does not reset this count, so the test compares against a starting value.
    int before = flipnook::test::hostInterstitialRequests();
    StaticMethods::showAdInterstitial();
    StaticMethods::showAdInterstitial();
    EXPECT_EQ(flipnook::test::hostInterstitialRequests(), before + 2);
}

TEST_F(HostTexts, TenThousandCallsInARowKeepTheLocalReferenceTableSmall) {
    JNIEnv* env = JvmEnvironment::env();
    // A frame of 16 references: -Xcheck:jni reports any call that leaves one behind.
    ASSERT_EQ(env->PushLocalFrame(16), JNI_OK);
    // The loop never returns to Java, so references left behind by the bridge would pile up in
    // this one frame and soon pass 16.
    for (int i = 0; i < 10000; ++i) {
        StaticMethods::localizedString("PAUSE_TEXT", nullptr, nullptr);
        // Passing all three texts covers the references made for the optional arguments as well.
        StaticMethods::localizedString("PAUSE_TEXT", "es", "fallback");
        StaticMethods::encodeString("Zoë");
        StaticMethods::appVersion();
    }
    env->PopLocalFrame(nullptr);
    std::string out = JvmEnvironment::takeJvmOutput();
    EXPECT_EQ(out.find("exceeds capacity"), std::string::npos) << out;
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    EXPECT_STREQ(StaticMethods::localizedString("PAUSE_TEXT", nullptr, nullptr), "Pause");
}

TEST_F(HostTexts, AThreadThatWasNotAttachedGetsTextsToo) {
    std::string text;
    // The answer is copied into a std::string on the worker itself, so nothing depends on the
    // bridge's pointer once that thread has ended.
    std::thread worker([&] { text = StaticMethods::localizedString("FOLLOW_US", nullptr, nullptr); });
    worker.join();
    EXPECT_EQ(text, "Follow us");
}

// --lang (or the options) chooses for the run; the saved choice applies only without one.
TEST_F(HostTexts, ASavedLanguageYieldsToOneChosenForTheRun) {
    setHostLanguage(nullptr); // the system's, as without --lang
    StaticMethods::useSavedLanguage("ja");
    EXPECT_EQ(StaticMethods::language(), "ja");
    EXPECT_STREQ(StaticMethods::localizedString("LANGUAGE_NAME", nullptr, nullptr), "日本語");
    StaticMethods::useSavedLanguage("xx");
    // An unknown saved language changes nothing and costs one log line.
    EXPECT_EQ(StaticMethods::language(), "ja");
    auto log = takeHostLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("\"xx\""), std::string::npos) << log[0];

    setHostLanguage("fr"); // --lang fr
    StaticMethods::useSavedLanguage("ja");
    EXPECT_EQ(StaticMethods::language(), "fr");
    StaticMethods::setLanguage("uk"); // the options: at once
    EXPECT_STREQ(StaticMethods::localizedString("LANGUAGE_NAME", nullptr, nullptr), "Українська");
}

TEST_F(HostTexts, EveryKeyOfTheGameExistsInEveryLanguage) {
    // The game's languages are exactly the bundles there are, and the host has each.
    std::set<std::string> languages, files;
    // The local set hides the namespace of the same name, but lookup before "::" ignores
    // variables, so languages::begin() still finds the game's list.
    languages.insert(languages::begin(), languages::end());
    for (const auto& entry : std::filesystem::directory_iterator(FLIPNOOK_HOST_TEXTS_DIR)) {
        const std::string name = entry.path().filename().string();
        const std::regex bundle(R"re(Texts(?:_([a-z]{2}))?\.properties)re");
        std::smatch m;
        // "Texts_fr.properties" gives "fr"; plain "Texts.properties" leaves the group unmatched
        // and stands for English. Other names are ignored.
        if (std::regex_match(name, m, bundle)) files.insert(m[1].matched ? m[1].str() : "en");
    }
    EXPECT_EQ(files, languages);
    // Two empty sets would be equal too; this floor rules that out.
    ASSERT_GE(languages.size(), 18u);

    // The keys: the game's and English's (a translation may hold a text ahead of its key's
    // English one; the host answers only what English has too in every language).
    std::map<std::string, std::map<std::string, std::string>> bundles;
    std::set<std::string> keys = keysInGameSources();
    for (const std::string& l : languages) {
        std::string name = l == "en" ? "Texts.properties" : "Texts_" + l + ".properties";
        auto path = std::filesystem::path(FLIPNOOK_HOST_TEXTS_DIR) / name;
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        bundles[l] = readBundle(path);
    }
    // Adding the English keys covers texts whose key the source scan does not recognise.
    for (const auto& [key, text] : bundles["en"])
        keys.insert(key);
    ASSERT_GE(keys.size(), 46u);
    std::set<std::string> names;
    for (const std::string& l : languages) {
        setHostLanguage(l.c_str());
        EXPECT_EQ(StaticMethods::language(), l);
        // The set stores copies, so the buffer reuse by later calls does no harm.
        names.insert(StaticMethods::localizedString("LANGUAGE_NAME", nullptr, nullptr));
        for (const std::string& key : keys) {
            // Looks in the file itself, because an answer from the host alone could be a fallback
            // to English.
            auto it = bundles[l].find(key);
            EXPECT_TRUE(it != bundles[l].end() && !it->second.empty()) << l << ": no text for " << key;
            // And the jar really carries it: the host answers a text, not the key.
            EXPECT_STRNE(StaticMethods::localizedString(key.c_str(), nullptr, nullptr), key.c_str())
                << l << " " << key;
        }
    }
    // Equal names collapse in the set, so two languages sharing one would make it smaller.
    EXPECT_EQ(names.size(), languages.size()) << "each language has a name of its own";
    // A translation keeps the English text's placeholders ("%d", "%1", "%1$s", "{0}").
    const std::regex marker(R"re(%\d+(?:\$[a-zA-Z@])?|%[-+ 0#]*\d*(?:\.\d+)?[a-zA-Z@%]|\{\d+\})re");
    // A multiset ignores order but keeps counts: "{0} - {1}" matches "{1}: {0}", while a text that
    // repeats or drops "{0}" differs.
    auto markers = [&](const std::string& text) {
        std::multiset<std::string> found;
        for (std::sregex_iterator it(text.begin(), text.end(), marker), end; it != end; ++it)
            found.insert(it->str());
        return found;
    };
    // Keys without an English text are skipped. That check also keeps the [key] lookup from adding
    // an empty entry to the English bundle.
    for (const auto& [l, bundle] : bundles)
        for (const auto& [key, text] : bundle)
            if (bundles["en"].count(key)) {
                EXPECT_EQ(markers(text), markers(bundles["en"][key])) << l << " " << key;
            }
    // Comes last so that it covers every lookup above: no missing key and no unknown language was
    // reported.
    EXPECT_TRUE(takeHostLog().empty());
}
