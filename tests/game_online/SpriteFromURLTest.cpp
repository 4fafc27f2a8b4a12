// The remote picture: cache freshness, downloads against a loopback server, answers that
// are not pictures, scaling, late answers, reuse, and file names from outside.
#include "OnlineFixture.h"

#include "engine/app/Director.h"
#include "engine/base/WeakPtr.h"
#include "engine/platform/Http.h"
#include "engine/scene/Scene.h"
#include "game/online/SpriteFromURL.h"
#include "tests/kit/Stage.h"

#include <filesystem>

using namespace engine;
using onlinetest::fileExists;
using onlinetest::LoopbackServer;
using onlinetest::readWholeFile;

namespace {

// Each test registers answers on the loopback server, gets a sprite from make() or reuses one with
// modifyImage(), and calls settle() to let the requests finish. It then compares three things:
// what the sprite shows, which requests the server recorded and which files lie in writableDir.
// Checks made before settle() describe the state before an answer is handled.
class SpriteFromURLTest : public onlinetest::OnlineFixture {
protected:
    // A sprite added to the scene (so it lives until removed).
    SpriteFromURL* make(const std::string& path, const char* fileName, bool useCache,
                        Size target = Size(75, 75)) {
        // The default target of 75 by 75 is what the expected scales rest on: a picture 100 wide
        // and high ends at 75/100 = 0.75.
        SpriteFromURL* sprite = SpriteFromURL::spriteFromURL(server->url(path).c_str(), fileName,
                                                             "user-icon.png", target, useCache);
        // The factory can return null, and the tests assert on that themselves, so a null is
        // passed on and not added to the scene.
        if (sprite) scene()->addChild(sprite);
        return sprite;
    }
    // Size and source name are both compared, because a downloaded picture could happen to have
    // the placeholder's size.
    static bool showsPlaceholder(const SpriteFromURL* sprite) {
        return sprite->getContentSize() == Size(onlinetest::kUserIconSize, onlinetest::kUserIconSize) &&
               sprite->getSourceName() == "user-icon.png";
    }
};

TEST_F(SpriteFromURLTest, CacheFileIsFreshForLessThanADay) {
    struct Case {
        double age;
        bool fresh;
    };
    // Ages are in seconds. The limit is exclusive: 86000 is still fresh, while exactly 86400, one
    // full day, is already stale.
    for (Case c :
         {Case{0, true}, Case{3600, true}, Case{86000, true}, Case{86400, false}, Case{90000, false}}) {
        // The same file is written again with another age in each round. existsFile() takes the
        // name without ".png" and answers with the full path, or with an empty string for a stale
        // file.
        const std::string path = writeFile("42.png", "bytes", c.age);
        EXPECT_EQ(existsFile("42"), c.fresh ? path : "") << "age " << c.age;
    }
    // A missing file gives the same empty answer as a stale one, so callers need only one check.
    EXPECT_EQ(existsFile("missing"), "");
}

TEST_F(SpriteFromURLTest, FreshCacheFileIsShownAtOnceWithoutARequest) {
    const std::string path = writeFile("1001.png", onlinetest::pngBytes(100, 50), 3600);
    SpriteFromURL* sprite = make("pic/1001", "1001", true);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getContentSize(), Size(100, 50));
    EXPECT_FLOAT_EQ(sprite->getScale(), 0.75f); // the smaller of 75/100 and 75/50
    // Checked before settle(), so this shows that no request was even queued; the server's empty
    // list below confirms it after the frames have run.
    EXPECT_EQ(HttpClient::getInstance()->pendingCount(), 0u);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(server->requests().empty());
    EXPECT_TRUE(fileExists(path));
}

TEST_F(SpriteFromURLTest, DownloadReplacesThePlaceholderAndFillsTheCache) {
    const std::string png = onlinetest::pngBytes(100, 100);
    server->setReply("/pic/", {200, png, "image/png"});
    // The query is part of the path on purpose: it has to reach the server unchanged, yet leave no
    // trace in the cache file's name, which comes from the second argument alone.
    SpriteFromURL* sprite = make("pic/2002?width=100", "2002", true);
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(showsPlaceholder(sprite));
    EXPECT_FLOAT_EQ(sprite->getScale(), 75.0f / onlinetest::kUserIconSize);
    // The cache path is already set while the file itself does not exist yet.
    EXPECT_EQ(sprite->getCachePath(), writableDir + "2002.png");
    ASSERT_TRUE(settle());

    ASSERT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(server->requests()[0].method, "GET");
    EXPECT_EQ(server->requests()[0].target, "/pic/2002?width=100");
    EXPECT_EQ(sprite->getContentSize(), Size(100, 100));
    EXPECT_FLOAT_EQ(sprite->getScale(), 0.75f);
    EXPECT_EQ(readWholeFile(writableDir + "2002.png"), png);
    // After a finished download only the final name may exist, with no ".part" file beside it.
    EXPECT_FALSE(fileExists(writableDir + "2002.png.part"));
}

TEST_F(SpriteFromURLTest, AnswersThatAreNoPictureKeepThePlaceholder) {
    const std::string png = onlinetest::pngBytes(100, 100);
    struct Case {
        const char* what;
        LoopbackServer::Reply reply;
    };
    // The 404 answer carries a valid PNG, so only its status can be the reason to reject it. The
    // answers with status 200 have to be rejected by their content.
    const Case cases[] = {
        {"not found", {404, png, "image/png"}},
        {"GIF", {200, "GIF89a\x01\x00\x01\x00\x80\x00\x00", "image/gif"}},
        {"two bytes", {200, "ok", "text/plain"}},
        {"empty", {200, "", "text/plain"}},
        {"an error page", {200, "<html><body>rate limited</body></html>", "text/html"}},
        {"server error", {500, "oops", "text/plain"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server->setReply("/pic/", c.reply);
        // All cases share the name 3003 with the cache on, so a file wrongly kept from one case
        // would also show up in the next one instead of the placeholder.
        SpriteFromURL* sprite = make("pic/3003", "3003", true);
        ASSERT_NE(sprite, nullptr);
        ASSERT_TRUE(settle());
        EXPECT_TRUE(showsPlaceholder(sprite));
        EXPECT_FALSE(fileExists(writableDir + "3003.png"));
        EXPECT_FALSE(fileExists(writableDir + "3003.png.part"));
        sprite->removeFromParent();
    }
}

TEST_F(SpriteFromURLTest, WithoutCacheItDownloadsAnywayAndDeletesItsFileWhenDestroyed) {
    // At 60 seconds old this file would count as fresh. The placeholder expected below, and not a
    // 20 by 20 picture, proves that useCache = false passes it over.
    writeFile("4004.png", onlinetest::pngBytes(20, 20), 60);
    const std::string png = onlinetest::pngBytes(100, 100);
    server->setReply("/pic/", {200, png, "image/png"});
    SpriteFromURL* sprite = make("pic/4004", "4004", false);
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(showsPlaceholder(sprite));
    ASSERT_TRUE(settle());
    EXPECT_EQ(server->requests().size(), 1u);
    // The download overwrites the older file of the same name, so even without the cache the
    // picture goes through this path.
    EXPECT_EQ(readWholeFile(writableDir + "4004.png"), png);
    sprite->removeFromParent();
    // Removal only drops the scene's reference; the frame drains the autorelease pool, which
    // destroys the sprite, and with it goes the file.
    stage->stepFrames(1);
    EXPECT_FALSE(fileExists(writableDir + "4004.png"));
}

TEST_F(SpriteFromURLTest, ASpriteDestroyedBeforeItsAnswerIsNotCalled) {
    server->setReply("/pic/", {200, onlinetest::pngBytes(100, 100), "image/png"});
    SpriteFromURL* sprite = make("pic/5005", "5005", true);
    ASSERT_NE(sprite, nullptr);
    sprite->removeFromParent();
    // Only the frame's autorelease pool holds it now. A frame delivers answers before it
    // drains the pool, so an answer already in by the next frame would still reach the
    // living sprite; drain here to destroy it before any frame can deliver.
    ASSERT_EQ(sprite->refCount(), 1u);
    // One reference, and that one in the pool, means the drain below surely destroys the sprite.
    // If something else held it, the test would no longer cover a dead receiver.
    ASSERT_TRUE(AutoreleasePool::current().contains(sprite));
    AutoreleasePool::current().drain();
    ASSERT_TRUE(settle());
    // The request still goes out after its sprite has died; its answer is dropped and writes no
    // file.
    EXPECT_EQ(server->requests().size(), 1u);
    EXPECT_FALSE(fileExists(writableDir + "5005.png"));
}

// Once its answer is in, a request is held by its sprite alone, so it dies with the sprite
// or when a reused sprite sends the next one, whichever way the picture came.
TEST_F(SpriteFromURLTest, ARequestLivesNoLongerThanItsSprite) {
    server->setReply("/pic/", {200, onlinetest::pngBytes(100, 100), "image/png"});
    // Only 9001 has a file, so the first case is served from disk and the other two by download.
    writeFile("9001.png", onlinetest::pngBytes(40, 40), 10);
    struct Case {
        const char* what;
        const char* fileName;
        bool useCache;
    };
    for (Case c : {Case{"cached", "9001", true}, Case{"downloaded", "9002", true},
                   Case{"without cache", "9003", false}}) {
        SCOPED_TRACE(c.what);
        SpriteFromURL* sprite = make(std::string("pic/") + c.fileName, c.fileName, c.useCache);
        ASSERT_NE(sprite, nullptr);
        ASSERT_TRUE(settle());
        // Even the cached case has a request object, although its picture came from disk.
        ASSERT_NE(sprite->getRequest(), nullptr);
        EXPECT_EQ(sprite->getRequest()->refCount(), 1u);
        // The weak pointer watches the request without adding a reference, so it turns empty
        // exactly when the sprite lets go.
        const WeakPtr<HttpRequest> request(sprite->getRequest());
        sprite->removeFromParent();
        AutoreleasePool::current().drain();
        EXPECT_FALSE(request);
    }

    SpriteFromURL* reused = make("pic/9004", "9004", true);
    ASSERT_NE(reused, nullptr);
    ASSERT_TRUE(settle());
    const WeakPtr<HttpRequest> first(reused->getRequest());
    // Sending the request for 9005 has to release the one for 9004, though the sprite itself lives
    // on.
    reused->modifyImage(server->url("pic/9005").c_str(), "9005", "user-icon.png", false);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(first);
    EXPECT_EQ(reused->getRequest()->refCount(), 1u);
}

TEST_F(SpriteFromURLTest, AReusedSpriteShowsItsNewPicture) {
    const std::string png = onlinetest::pngBytes(100, 100);
    server->setReply("/pic/", {200, png, "image/png"});
    writeFile("6001.png", onlinetest::pngBytes(40, 40), 10);
    SpriteFromURL* sprite = make("pic/6000", "6000", true);
    ASSERT_NE(sprite, nullptr);
    ASSERT_TRUE(settle());
    EXPECT_FLOAT_EQ(sprite->getScale(), 0.75f);

    // A fresh file: shown at once, the scale stays.
    server->clearRequests();
    sprite->modifyImage(server->url("pic/6001").c_str(), "6001", "user-icon.png", false);
    EXPECT_EQ(sprite->getContentSize(), Size(40, 40));
    // Fitting 40 pixels into 75 would give 1.875; the 0.75 worked out for the first picture is
    // kept instead.
    EXPECT_FLOAT_EQ(sprite->getScale(), 0.75f);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(server->requests().empty());

    // No file: the placeholder, then the download of the new picture.
    sprite->modifyImage(server->url("pic/6002").c_str(), "6002", "user-icon.png", false);
    EXPECT_EQ(sprite->getContentSize(), Size(onlinetest::kUserIconSize, onlinetest::kUserIconSize));
    // The path changes with modifyImage() itself, before any answer, so the download lands under
    // the new name.
    EXPECT_EQ(sprite->getCachePath(), writableDir + "6002.png");
    ASSERT_TRUE(settle());
    ASSERT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(server->requests()[0].target, "/pic/6002");
    EXPECT_EQ(sprite->getContentSize(), Size(100, 100));
    EXPECT_EQ(readWholeFile(writableDir + "6002.png"), png);
}

// A cell reused while its first download is still on the way: the first answer must not
// land in the second picture's cache file.
TEST_F(SpriteFromURLTest, AnEarlierDownloadNeverFillsALaterPicturesFile) {
    // The two sizes, 30 and 100, tell which answer ended up in the sprite and in the file.
    const std::string first = onlinetest::pngBytes(30, 30), second = onlinetest::pngBytes(100, 100);
    server->setReply("/pic/7001", {200, first, "image/png"});
    server->setReply("/pic/7002", {200, second, "image/png"});
    SpriteFromURL* sprite = make("pic/7001", "7001", true);
    ASSERT_NE(sprite, nullptr);
    // No frame has run since make(), so the first answer cannot have been handled yet.
    sprite->modifyImage(server->url("pic/7002").c_str(), "7002", "user-icon.png", false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(server->requests().size(), 2u);
    EXPECT_EQ(readWholeFile(writableDir + "7002.png"), second);
    // The overtaken answer is dropped altogether: it is not stored under its own name either.
    EXPECT_FALSE(fileExists(writableDir + "7001.png"));
    EXPECT_EQ(sprite->getContentSize(), Size(100, 100));
}

// A reused row whose new player's picture is already cached: the first player's late
// answer must not replace it.
TEST_F(SpriteFromURLTest, ALateAnswerNeverReplacesACachedPictureShownSince) {
    server->setReply("/pic/7101", {200, onlinetest::pngBytes(30, 30), "image/png"});
    // 40 pixels here against 30 in the late answer, so a replaced picture would show in the size.
    writeFile("7102.png", onlinetest::pngBytes(40, 40), 10);
    SpriteFromURL* sprite = make("pic/7101", "7101", true);
    ASSERT_NE(sprite, nullptr);
    sprite->modifyImage(server->url("pic/7102").c_str(), "7102", "user-icon.png", true);
    EXPECT_EQ(sprite->getContentSize(), Size(40, 40));
    ASSERT_TRUE(settle());
    EXPECT_EQ(server->requests().size(), 1u); // the first download did go out
    EXPECT_EQ(sprite->getContentSize(), Size(40, 40));
    EXPECT_EQ(readWholeFile(writableDir + "7102.png"), onlinetest::pngBytes(40, 40));
}

TEST_F(SpriteFromURLTest, FileNamesFromOutsideStayInsideTheWritableDirectory) {
    EXPECT_EQ(SpriteFromURL::escapeFileName("1234567890"), "1234567890");
    EXPECT_EQ(SpriteFromURL::escapeFileName("Ab-_9"), "Ab-_9");
    // Dots are escaped as well as slashes, so no ".." survives to climb out of the directory.
    EXPECT_EQ(SpriteFromURL::escapeFileName("../x/.."), "%2E%2E%2Fx%2F%2E%2E");
    // Escaping works byte by byte: the two UTF-8 bytes of the accented letter become %C3 and %A9.
    // The percent sign is escaped too, so a raw "%20" cannot collide with an escaped space.
    EXPECT_EQ(SpriteFromURL::escapeFileName("a b%\xc3\xa9"), "a%20b%25%C3%A9");
    // Long invitation tokens: short enough for the file system, still apart.
    const std::string longToken(250, 'T');
    const std::string a = SpriteFromURL::escapeFileName((longToken + "a").c_str());
    const std::string b = SpriteFromURL::escapeFileName((longToken + "b").c_str());
    // 200 is 159 kept characters, one dash and 40 hex digits of SHA-1. The two tokens differ only
    // in character 251, beyond the cut, so the digest of the whole token keeps them apart.
    EXPECT_EQ(a.size(), 200u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.substr(0, 159), std::string(159, 'T'));
    EXPECT_EQ(a.substr(159), "-" + sha1Hex(longToken + "a"));

    const std::string png = onlinetest::pngBytes(100, 100);
    server->setReply("/pic/", {200, png, "image/png"});
    const char* token = "../../escape/../../tmp/x";
    SpriteFromURL* sprite = make("pic/token", token, true);
    ASSERT_NE(sprite, nullptr);
    ASSERT_TRUE(settle());
    const std::string expected = writableDir + "%2E%2E%2F%2E%2E%2Fescape%2F%2E%2E%2F%2E%2E%2Ftmp%2Fx.png";
    EXPECT_EQ(sprite->getCachePath(), expected);
    EXPECT_EQ(readWholeFile(expected), png);
    // The lookup takes the raw token and escapes it the same way, otherwise the stored file would
    // never be found again.
    EXPECT_EQ(existsFile(token), expected);
    EXPECT_FALSE(fileExists(std::filesystem::path(writableDir).parent_path().parent_path() / "escape"));
}

TEST_F(SpriteFromURLTest, NoSpriteWhenNothingCanBeShown) {
    // With neither a cached file nor a known placeholder frame there is nothing to draw, so the
    // factory returns null.
    EXPECT_EQ(SpriteFromURL::spriteFromURL(server->url("pic/1").c_str(), "1", "no-such-frame.png",
                                           Size(75, 75), true),
              nullptr);
    // The file is fresh but cannot be decoded. The result is null although the placeholder frame
    // exists, so callers have to check for it even with a valid placeholder.
    writeFile("8008.png", "not a picture", 10);
    EXPECT_EQ(SpriteFromURL::spriteFromURL(server->url("pic/8008").c_str(), "8008", "user-icon.png",
                                           Size(75, 75), true),
              nullptr);
}

} // namespace
