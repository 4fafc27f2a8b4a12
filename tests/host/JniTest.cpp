// The engine's JNI utility in an embedded JVM.
#include "engine/platform/Jni.h"
#include "engine/base/Log.h"
#include "tests/host/JvmEnvironment.h"

#include <string>
#include <thread>
#include <vector>

using engine::Jni;
using engine::JniLocalRef;
using engine::JniStaticMethod;
using flipnook::test::JvmEnvironment;

namespace {

// Each test gets the JNI environment, an emptied JVM output and the log lines tagged "jni" in
// warnings_. The sink captures the fixture, so TearDown() has to put the previous one back.
class JniUtility : public ::testing::Test {
protected:
    void SetUp() override {
        env_ = JvmEnvironment::env();
        ASSERT_TRUE(env_);
        JvmEnvironment::takeJvmOutput();
        previous_ =
            engine::setLogSink([this](engine::LogPriority p, std::string_view tag, std::string_view message) {
                if (tag == "jni") warnings_.push_back(std::string(message));
            });
    }
    void TearDown() override { engine::setLogSink(previous_); }

    JNIEnv* env_ = nullptr;
    std::vector<std::string> warnings_;
    engine::LogSink previous_;
};

// Thread.activeCount() covers the calling thread's group and its subgroups. A failed call gives
// -1, which cannot pass for a real count.
int activeJavaThreads() {
    JniStaticMethod m("java/lang/Thread", "activeCount", "()I");
    return m.callInt().value_or(-1);
}

} // namespace

TEST_F(JniUtility, AMissingClassOrMethodFailsWithNoExceptionLeftPending) {
    struct Case {
        const char* cls;
        const char* method;
        const char* signature;
    } cases[] = {
        {"com/Pelmarsh/NoSuchClass", "x", "()V"},
        {"com/Pelmarsh/flipnook/StaticMethods", "noSuchMethod", "()V"},
        {"com/Pelmarsh/flipnook/StaticMethods", "appVersion", "()I"}, // wrong signature
    };
    for (const Case& c : cases) {
        // Nine failed lookups must leave three warnings: the repeats of each row fail in the same
        // way but stay silent.
        for (int round = 0; round < 3; ++round) {
            JniStaticMethod m(c.cls, c.method, c.signature);
            EXPECT_FALSE(m) << c.cls << "." << c.method;
            // Hardly any JNI function may be called while an exception is pending, so a leftover
            // one would break the next, unrelated call.
            EXPECT_FALSE(env_->ExceptionCheck());
            EXPECT_FALSE(m.callVoid());
        }
    }
    EXPECT_EQ(warnings_.size(), 3u) << "one line per distinct lookup";
    // The VM is still fine.
    JniStaticMethod ok("java/lang/Integer", "parseInt", "(Ljava/lang/String;)I");
    JniLocalRef<jstring> s(env_, Jni::newString(env_, "12"));
    EXPECT_EQ(ok.callInt(s.get()).value_or(0), 12);
}

TEST_F(JniUtility, AnExceptionThrownByTheMethodIsClearedAndLogged) {
    JniStaticMethod parse("java/lang/Integer", "parseInt", "(Ljava/lang/String;)I");
    ASSERT_TRUE(parse);
    JniLocalRef<jstring> bad(env_, Jni::newString(env_, "twelve"));
    // The lookup succeeded and the Java method itself threw, so the empty result stands for a
    // failed call and not for a missing method.
    EXPECT_FALSE(parse.callInt(bad.get()).has_value());
    EXPECT_FALSE(env_->ExceptionCheck());
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].find("NumberFormatException"), std::string::npos) << warnings_[0];
    EXPECT_EQ(JvmEnvironment::takeJvmOutput().find("WARNING"), std::string::npos);
}

TEST_F(JniUtility, TextsCrossAsRealUtf8BothWays) {
    // Code points outside the BMP must not come out in JNI's modified form.
    const std::u16string units = u"Zoë 😀";
    // NewString() counts UTF-16 units, not characters: the emoji takes two, which makes 6 units
    // here.
    JniLocalRef<jstring> s(env_, env_->NewString(reinterpret_cast<const jchar*>(units.data()),
                                                 static_cast<jsize>(units.size())));
    EXPECT_EQ(Jni::toUtf8(env_, s.get()).value_or("?"), "Zoë 😀");

    struct Case {
        const char* in;
        std::u16string units; // what Java receives
    } cases[] = {
        {"plain", u"plain"},
        {"", u""},
        {"Zoë 😀", u"Zoë 😀"},
        {"bad \xC3( end", u"bad \uFFFD( end"},         // a cut sequence
        {"\xE0\x80\xAF", u"\uFFFD"},                   // an overlong form
        {"\xED\xA0\xBD\xED\xB8\x80", u"\uFFFD\uFFFD"}, // surrogates written as UTF-8
        {"\xFF", u"\uFFFD"},
    };
    for (const Case& c : cases) {
        JniLocalRef<jstring> j(env_, Jni::newString(env_, c.in));
        ASSERT_TRUE(j);
        // Reads the raw units from the JVM instead of going through toUtf8(), so an error in one
        // direction cannot cancel out one in the other.
        jsize n = env_->GetStringLength(j.get());
        std::u16string got(static_cast<std::size_t>(n), u'\0');
        env_->GetStringRegion(j.get(), 0, n, reinterpret_cast<jchar*>(got.data()));
        EXPECT_TRUE(got == c.units) << c.in;
    }
    // Null is passed through in both directions: no string is created for a null text, and a null
    // reference gives an empty optional rather than an empty text.
    EXPECT_EQ(Jni::newString(env_, nullptr), nullptr);
    EXPECT_FALSE(Jni::toUtf8(env_, nullptr).has_value());
    const jchar lone[] = {0xD83D, 'x'}; // an unpaired surrogate
    JniLocalRef<jstring> l(env_, env_->NewString(lone, 2));
    // The unpaired surrogate becomes U+FFFD, the three bytes before the x, and the unit after it
    // is kept.
    EXPECT_EQ(Jni::toUtf8(env_, l.get()).value_or("?"), "\xEF\xBF\xBDx");
}

TEST_F(JniUtility, AThreadIsAttachedWhenNeededAndDetachedWhenItEnds) {
    int before = activeJavaThreads();
    int during = -1;
    std::string text;
    std::thread worker([&] {
        ASSERT_NE(Jni::getEnv(), nullptr);
        EXPECT_EQ(Jni::getEnv(), Jni::getEnv());
        // Counted after getEnv() has attached this thread and before the thread ends, so it must
        // be one more than before.
        during = activeJavaThreads();
        JniStaticMethod m("com/Pelmarsh/flipnook/StaticMethods", "appVersion", "()Ljava/lang/String;");
        text = m.callString().value_or("");
    });
    // Detaching happens as the thread ends, so the second count makes sense only after the join.
    // The join also makes the values written by the worker readable here.
    worker.join();
    EXPECT_EQ(during, before + 1);
    EXPECT_EQ(activeJavaThreads(), before);
    EXPECT_FALSE(text.empty());
}

// The check that the local-reference tests rely on: the JVM does report a leak.
TEST_F(JniUtility, TheJvmReportsLeakedLocalReferences) {
    // (-Xcheck:jni allows a frame its capacity plus 32 before it warns.)
    ASSERT_EQ(env_->PushLocalFrame(16), JNI_OK);
    // One hundred references are well beyond the 16 + 32 = 48 that pass without a warning.
    for (int i = 0; i < 100; ++i)
        env_->NewStringUTF("leak");
    // Releases all the leaked references at once, so the tests that follow are not affected.
    env_->PopLocalFrame(nullptr);
    EXPECT_NE(JvmEnvironment::takeJvmOutput().find("exceeds capacity"), std::string::npos);
}
