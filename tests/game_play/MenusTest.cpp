// The main screen's sound and music options and its studio page.
#include "PlayFixture.h"

#include "engine/app/Application.h"
#include "engine/app/Director.h"
#include "engine/platform/SettingsStore.h"
#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Menu.h"
#include "game/core/BuildSettings.h"
#include "game/core/Game.h"
#include "game/core/StaticMethods.h"
#include "game/menus/MainOptionsLayer.h"
#include "game/menus/ParentGate.h"
#include "game/menus/Pelmarsh.h"

#include <algorithm>
#include <fstream>
#include <set>

using namespace engine;
using playtest::PlayFixture;

namespace {

// Stands in for the main screen: the main menu (41) and corner menu (43), disabled
// while an overlay is open.
class OverlayTest : public PlayFixture {
protected:
    // Both menus start disabled, as they would be under an open overlay, so a test can tell that
    // closing the overlay is what enables them again.
    void SetUp() override {
        PlayFixture::SetUp();
        screen = Layer::create();
        mainMenu = Menu::create();
        cornerMenu = Menu::create();
        screen->addChild(mainMenu, 1, 41);
        screen->addChild(cornerMenu, 1, 43);
        mainMenu->setEnabled(false);
        cornerMenu->setEnabled(false);
        Game::setGameLayer(screen, 0, 18);
    }
    // The options panel and the studio page use the same two tags for their frame and their
    // dimming layer, so these helpers serve both.
    Node* frame(Node* overlay) { return overlay->getChildByTag(1000); }
    Node* dim(Node* overlay) { return overlay->getChildByTag(1001); }
    float h() const { return Game::getWinSize().height; }

    Layer* screen = nullptr;
    Menu* mainMenu = nullptr;
    Menu* cornerMenu = nullptr;
};

// --- sound and music options ----------------------------------------------------------

class MainOptionsTest : public OverlayTest {
protected:
    // The settings are stored before the panel is created, because its markers are drawn from
    // them. The earlier track gives the music-on test something to replace. The audio record is
    // cleared last, so a test sees only what it causes itself.
    MainOptionsLayer* open(bool music, bool sound) {
        storeSettings(music, sound, 2, 2, 0);
        Game::playBackGroundMusic(2, true); // some earlier track
        MainOptionsLayer* overlay = MainOptionsLayer::create();
        screen->addChild(overlay, 10, 20);
        clearAudio();
        return overlay;
    }
    // Gives null when the menu or the item is missing, so marked() answers false instead of
    // crashing. The frame itself must exist.
    Node* item(MainOptionsLayer* overlay, int tag) {
        Node* menu = frame(overlay)->getChildByTag(2000);
        return menu ? menu->getChildByTag(tag) : nullptr;
    }
    // An item is marked when it has a child with tag 1000. The frame has the same number, but the
    // two are looked up under different parents and do not clash.
    bool marked(MainOptionsLayer* overlay, int tag) {
        Node* it = item(overlay, tag);
        return it && it->getChildByTag(1000);
    }
    // The tags are four on/off pairs, the odd tag being "on" and the even one "off". A correct
    // panel has one marker in each pair, so the count should be 4; a marker left behind after a
    // switch would make it 5.
    int markers(MainOptionsLayer* overlay) {
        int n = 0;
        for (int tag : {2005, 2006, 2007, 2008, 2009, 2010, 2011, 2012})
            n += marked(overlay, tag);
        return n;
    }
};

TEST_F(MainOptionsTest, SlidesInWithItsLayout) {
    MainOptionsLayer* overlay = open(true, true);
    // Checked before any time passes, so this is the starting place: off the left side, small and
    // with no dimming.
    EXPECT_EQ(frame(overlay)->getPosition(), Point(-300, h() / 2 + 25));
    EXPECT_FLOAT_EQ(frame(overlay)->getScale(), 0.75f);
    EXPECT_EQ(frame(overlay)->getContentSize(), Size(500, 850)); // three rows above music
    EXPECT_EQ(dim(overlay)->getOpacity(), 0);
    advance(0.25f);
    EXPECT_EQ(frame(overlay)->getPosition(), Point(320, h() / 2 + 25));
    EXPECT_FLOAT_EQ(frame(overlay)->getScale(), 1.0f);
    EXPECT_EQ(dim(overlay)->getOpacity(), 175);

    // The "on" items hang from their left edge at x = 100 and the "off" items from their right
    // edge at x = 400, so texts of different widths still line up with the sides. The last three
    // items are placed by their centres.
    struct Expect {
        int tag;
        Point position, anchor;
    };
    for (const Expect& e : {Expect{2007, {100, 265}, {0, 0.5f}}, Expect{2008, {400, 265}, {1, 0.5f}},
                            Expect{2005, {100, 90}, {0, 0.5f}}, Expect{2006, {400, 90}, {1, 0.5f}},
                            Expect{2009, {100, 415}, {0, 0.5f}}, Expect{2010, {400, 415}, {1, 0.5f}},
                            Expect{2011, {100, 565}, {0, 0.5f}}, Expect{2012, {400, 565}, {1, 0.5f}},
                            Expect{2013, {80, 715}, {0.5f, 0.5f}}, Expect{2014, {250, 715}, {0.5f, 0.5f}},
                            Expect{2015, {420, 715}, {0.5f, 0.5f}}}) {
        SCOPED_TRACE(e.tag);
        ASSERT_NE(item(overlay, e.tag), nullptr);
        EXPECT_EQ(item(overlay, e.tag)->getPosition(), e.position);
        EXPECT_EQ(item(overlay, e.tag)->getAnchorPoint(), e.anchor);
    }
}

TEST_F(MainOptionsTest, ForLittleOnesIsOffUntilSwitchedOnAndIsKept) {
    MainOptionsLayer* overlay = open(true, true);
    EXPECT_TRUE(marked(overlay, 2010));
    EXPECT_FALSE(Game::isForLittleOnes());
    overlay->setForLittleOnes(true);
    EXPECT_TRUE(marked(overlay, 2009));
    EXPECT_FALSE(marked(overlay, 2010));
    EXPECT_EQ(countEffect("effects/button.ogg"), 1);
    // The call changes nothing, so it must not play the button sound again; the count stays at 1.
    overlay->setForLittleOnes(true); // already on: nothing
    EXPECT_EQ(countEffect("effects/button.ogg"), 1);
    // The fallback is false, so true can only come from a value that was really stored.
    EXPECT_TRUE(SettingsStore::instance().getBool("forLittleOnes", false));
    overlay->setForLittleOnes(false);
    EXPECT_TRUE(marked(overlay, 2010));
    EXPECT_FALSE(Game::isForLittleOnes());
}

// The grown-ups' check goes on with a touch; off only past the check itself.
TEST_F(MainOptionsTest, TheGrownUpsCheckIsTurnedOffOnlyByAGrownUp) {
    MainOptionsLayer* overlay = open(true, true);
    EXPECT_TRUE(marked(overlay, 2012));
    // Switching the check on works at once and asks nothing. It also gives the loop below
    // something to switch off.
    overlay->setParentGate(true);
    EXPECT_TRUE(Game::isParentGateOn());
    EXPECT_TRUE(marked(overlay, 2011));
    // The wrong digit has to come first. It leaves the check on, so the second pass can ask again;
    // the other way round, the check would already be off when the second pass began.
    for (bool right : {false, true}) {
        SCOPED_TRACE(right ? "right digit" : "wrong digit");
        overlay->setParentGate(false);
        // The check is a child of the running scene and not of the panel, so it is looked for
        // there.
        auto* gate = dynamic_cast<ParentGate*>(
            Director::instance()->getRunningScene()->getChildByTag(ParentGate::kTag));
        ASSERT_NE(gate, nullptr);
        EXPECT_TRUE(Game::isParentGateOn()) << "not before the answer";
        int wrong = 0;
        // Ends with the last choice that is not the answer. With choices 2, 5, 7, 9 and the answer
        // 9, wrong becomes 2, then 5, then 7, and stays 7.
        for (int d : gate->getChoices())
            if (d != gate->getAnswer()) wrong = d;
        gate->choose(right ? gate->getAnswer() : wrong);
        // Time for the answer to take effect before the setting and the marker are read.
        advance(0.3f);
        EXPECT_EQ(Game::isParentGateOn(), !right);
        EXPECT_EQ(marked(overlay, 2011), !right);
    }
}

// A language change builds the panel again while the check may be up: the grown-up's
// answer still counts, and the panel that asked is not touched once it is gone.
TEST_F(MainOptionsTest, TheCheckStillCountsWhenThePanelThatAskedIsGone) {
    MainOptionsLayer* overlay = open(true, true);
    // The check must be on first, or switching it off would have nothing to ask about.
    overlay->setParentGate(true);
    overlay->setParentGate(false);
    auto* gate =
        dynamic_cast<ParentGate*>(Director::instance()->getRunningScene()->getChildByTag(ParentGate::kTag));
    ASSERT_NE(gate, nullptr);
    // From here on the overlay pointer must not be used: the test holds no reference, and the
    // panel may be gone after the next step.
    overlay->removeFromParent();
    advance(0.1f); // the panel's last reference goes
    // The answer reaches the game setting even though there is no panel left to move a marker on.
    gate->choose(gate->getAnswer());
    advance(0.3f);
    EXPECT_FALSE(Game::isParentGateOn());
}

TEST_F(MainOptionsTest, MarkersShowTheStoredSettings) {
    struct Case {
        bool music, sound;
        int musicItem, soundItem;
    };
    for (const Case& c : {Case{true, false, 2007, 2006}, Case{false, true, 2008, 2005},
                          Case{true, true, 2007, 2005}, Case{false, false, 2008, 2006}}) {
        SCOPED_TRACE(::testing::Message() << "music " << c.music << " sound " << c.sound);
        // Each case needs a panel built from its own stored settings, so the whole fixture is
        // rebuilt. The first TearDown ends the SetUp that the framework ran.
        TearDown();
        SetUp();
        MainOptionsLayer* overlay = open(c.music, c.sound);
        EXPECT_TRUE(marked(overlay, c.musicItem));
        EXPECT_TRUE(marked(overlay, c.soundItem));
        // The other two pairs are not part of the case but carry a marker each as well, which
        // makes 4 and not 2.
        EXPECT_EQ(markers(overlay), 4);
    }
}

TEST_F(MainOptionsTest, SwitchTable) {
    struct Case {
        const char* name;
        // A pointer to the member function under test, so that one loop can drive the four
        // switches.
        void (MainOptionsLayer::*op)();
        bool music, sound;
        bool musicAfter, soundAfter;
        int buttonSounds;
        int markedMusic, markedSound;
        const char* musicCall;
    };
    // Each switch comes twice: once from the opposite state and once "again", when it is already
    // so and must neither sound nor touch the music. Switching sound off is silent even when it
    // acts, while switching it on is heard, because sound is already enabled by then.
    const std::vector<Case> cases = {
        {"music on", &MainOptionsLayer::setMusicOn, false, true, true, true, 1, 2007, 2005, "playMusic"},
        {"music on again", &MainOptionsLayer::setMusicOn, true, true, true, true, 0, 2007, 2005, ""},
        {"music off", &MainOptionsLayer::setMusicOff, true, true, false, true, 1, 2008, 2005, "stopMusic"},
        {"music off again", &MainOptionsLayer::setMusicOff, false, true, false, true, 0, 2008, 2005, ""},
        {"sound on", &MainOptionsLayer::setSoundOn, true, false, true, true, 1, 2007, 2005, ""},
        {"sound on again", &MainOptionsLayer::setSoundOn, true, true, true, true, 0, 2007, 2005, ""},
        {"sound off", &MainOptionsLayer::setSoundOff, true, true, true, false, 0, 2007, 2006, ""},
        {"sound off again", &MainOptionsLayer::setSoundOff, true, false, true, false, 0, 2007, 2006, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        MainOptionsLayer* overlay = open(c.music, c.sound);
        (overlay->*c.op)();
        EXPECT_EQ(Game::isMusicEnabled(), c.musicAfter);
        EXPECT_EQ(Game::isSoundEnabled(), c.soundAfter);
        EXPECT_EQ(countEffect("effects/button.ogg"), c.buttonSounds);
        // With the count above it, this shows that no effect other than the button sound was
        // played.
        EXPECT_EQ(int(effectsPlayed().size()), c.buttonSounds);
        EXPECT_TRUE(marked(overlay, c.markedMusic));
        EXPECT_TRUE(marked(overlay, c.markedSound));
        EXPECT_EQ(markers(overlay), 4);
        auto music = musicCalls();
        // An empty musicCall means that no music call is expected. The message uses front() only
        // when the check fails, and then the list is not empty.
        if (std::string(c.musicCall).empty()) {
            EXPECT_TRUE(music.empty()) << music.front();
        } else {
            ASSERT_FALSE(music.empty());
            // rfind with position 0 can match only at the very start, so a result of 0 means that
            // the call begins with the expected name, whatever arguments follow it.
            EXPECT_EQ(music.front().rfind(c.musicCall, 0), 0u) << music.front();
        }
        // Only the row that really switches music on starts a track; the "again" row makes no
        // music call, so front() must not be reached for it.
        if (c.op == &MainOptionsLayer::setMusicOn && !c.music) {
            // The main-menu track, looping, whatever played before.
            EXPECT_NE(music.front().find("music/main-menu.mp3"), std::string::npos) << music.front();
            EXPECT_NE(music.front().find("loop=1"), std::string::npos) << music.front();
        }
    }
}

TEST_F(MainOptionsTest, CloseSlidesOutThenEnablesTheMenusAndLeaves) {
    MainOptionsLayer* overlay = open(true, true);
    advance(0.25f);
    overlay->exit();
    EXPECT_EQ(countEffect("effects/select.ogg"), 1);
    // 0.15 s is still within the slide, so the menus stay disabled and the panel is still on the
    // screen. The next 0.1 s makes 0.25 s, the full length, and both change.
    advance(0.15f);
    EXPECT_FALSE(mainMenu->isEnabled());
    EXPECT_FALSE(cornerMenu->isEnabled());
    EXPECT_EQ(screen->getChildByTag(20), overlay);
    advance(0.1f);
    EXPECT_TRUE(mainMenu->isEnabled());
    EXPECT_TRUE(cornerMenu->isEnabled());
    EXPECT_EQ(screen->getChildByTag(20), nullptr);
}

TEST_F(MainOptionsTest, CloseEndsOffScreenAtTheSmallScale) {
    MainOptionsLayer* overlay = open(true, true);
    RefPtr<MainOptionsLayer> keep = retainRef(overlay); // to look at it after it has left
    advance(0.25f);
    overlay->exit();
    advance(0.3f);
    // The way out is not the way in reversed: the panel enters 25 above the middle of the height
    // but leaves for a place 25 below it.
    EXPECT_EQ(frame(overlay)->getPosition(), Point(-300, h() / 2 - 25));
    EXPECT_FLOAT_EQ(frame(overlay)->getScale(), 0.75f);
    EXPECT_EQ(dim(overlay)->getOpacity(), 0);
    EXPECT_EQ(overlay->getParent(), nullptr);
}

// --- studio page ----------------------------------------------------------------------

class RecordingApp : public Application {
public:
    std::vector<std::string> opened;
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
    // The address is recorded before the answer is given, so a refused link still shows up in
    // opened.
    bool openURL(const std::string& url) override {
        opened.push_back(url);
        return !refuse;
    }
    bool refuse = false; // as when no browser can be started
};

class PelmarshTest : public OverlayTest {
protected:
    // The order matters: the file is written, then the settings are read, and only then is the
    // page made, so its buttons open these links. The stream is a temporary that closes at the end
    // of its statement, so the text is on disk before reload() runs.
    void SetUp() override {
        OverlayTest::SetUp();
        // The first line has spaces around the equals sign and the others have none. The tests
        // expect the same plain address either way, so the reader must trim them.
        std::ofstream(writableDir + "config.ini") << "link_social = https://social.example/studio\n"
                                                     "link_microblog=https://microblog.example/studio\n"
                                                     "link_community=https://community.example/studio\n"
                                                     "link_store=market://search?q=pub:Studio\n";
        BuildSettings::reload();
        page = Pelmarsh::create();
        screen->addChild(page, 10, 19);
        clearAudio();
    }
    void TearDown() override {
        OverlayTest::TearDown();
        // SetUp loaded this test's links into settings that are reached through static calls, so
        // they are read again once the fixture has been taken down.
        BuildSettings::reload();
    }
    // Found by type, as the first Menu among the frame's children; null if there is none.
    Menu* menu() {
        for (Node* child : frame(page)->getChildren())
            if (auto* m = dynamic_cast<Menu*>(child)) return m;
        return nullptr;
    }

    RecordingApp app;
    Pelmarsh* page = nullptr;
};

TEST_F(PelmarshTest, SlidesInAndOutAndThenLeaves) {
    EXPECT_EQ(frame(page)->getPosition(), Point(-300, h() / 2));
    EXPECT_FLOAT_EQ(frame(page)->getScale(), 0.75f);
    EXPECT_EQ(frame(page)->getContentSize(), Size(500, 700));
    advance(0.25f);
    EXPECT_EQ(frame(page)->getPosition(), Point(320, h() / 2));
    EXPECT_FLOAT_EQ(frame(page)->getScale(), 1.0f);
    EXPECT_EQ(dim(page)->getOpacity(), 175);

    // The page leaves its parent when the slide ends, and the checks after that still read its
    // frame.
    RefPtr<Pelmarsh> keep = retainRef(page);
    page->exit();
    EXPECT_EQ(countEffect("effects/select.ogg"), 1);
    advance(0.15f);
    EXPECT_FALSE(mainMenu->isEnabled());
    EXPECT_EQ(screen->getChildByTag(19), page);
    advance(0.1f);
    // Unlike the options panel, this page keeps to the middle of the height both ways.
    EXPECT_EQ(frame(page)->getPosition(), Point(-300, h() / 2));
    EXPECT_FLOAT_EQ(frame(page)->getScale(), 0.75f);
    EXPECT_EQ(dim(page)->getOpacity(), 0);
    EXPECT_TRUE(mainMenu->isEnabled());
    EXPECT_TRUE(cornerMenu->isEnabled());
    EXPECT_EQ(screen->getChildByTag(19), nullptr);
}

TEST_F(PelmarshTest, ButtonsSitInTheirRows) {
    Menu* m = menu();
    ASSERT_NE(m, nullptr);
    // The other tests pick buttons by their place in this list, so this order matters to them too:
    // the first four are the links, in the order of the settings file.
    const auto& items = m->getChildren();
    ASSERT_EQ(items.size(), 5u);
    const Point expected[5] = {{100, 300}, {250, 300}, {400, 300}, {400, 100}, {490, 690}};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(items[i]->getPosition(), expected[i]) << i;
}

// With the grown-ups' check on, a link opens only once a grown-up has tapped the number
// that is spelled out; a wrong digit or the close button opens nothing.
TEST_F(PelmarshTest, WithTheCheckOnALinkWaitsForTheGrownUpsAnswer) {
    Game::setParentGateOn(true);
    // Lets the page finish sliding in, so that the taps land on buttons at rest.
    advance(0.25f);
    const auto& items = menu()->getChildren();
    // Every pass must end with the check closed, since the next tap on the link has to bring up a
    // new one. The same page serves all three.
    for (const char* how : {"close", "wrong", "right"}) {
        SCOPED_TRACE(how);
        app.opened.clear();
        tapNode(items[0]);
        auto* gate = dynamic_cast<ParentGate*>(
            Director::instance()->getRunningScene()->getChildByTag(ParentGate::kTag));
        ASSERT_NE(gate, nullptr);
        EXPECT_TRUE(app.opened.empty());
        // Four different digits, the answer among them, spelled out above them.
        std::vector<int> choices = gate->getChoices();
        ASSERT_EQ(choices.size(), 4u);
        // A set drops duplicates, so a size of 4 shows that the four digits differ.
        EXPECT_EQ(std::set<int>(choices.begin(), choices.end()).size(), 4u);
        EXPECT_NE(std::find(choices.begin(), choices.end(), gate->getAnswer()), choices.end());
        Node* frame = gate->getChildByTag(ParentGate::kFrameTag);
        // The expected word is looked up by the digit: an answer of 7 uses the key NUMBER_7.
        EXPECT_EQ(labelText(frame, ParentGate::kWordTag),
                  StaticMethods::localizedString(("NUMBER_" + std::to_string(gate->getAnswer())).c_str(),
                                                 nullptr, nullptr));
        advance(0.25f);
        // Touches behind the check reach nothing: the page's other links stay shut.
        tapNode(items[1]);
        EXPECT_TRUE(app.opened.empty());
        Node* gateMenu = frame->getChildByTag(ParentGate::kMenuTag);
        // Ends as the last choice that is not the answer. The four digits differ, so there is
        // always one.
        int wrong = 0;
        for (int d : choices)
            if (d != gate->getAnswer()) wrong = d;
        const std::string what = how;
        // The digit buttons are tagged in step with their digits: 1 has kFirstDigitTag itself, and
        // 4 has kFirstDigitTag + 3. That is why 1 is taken off before the digit is added.
        Node* button =
            gateMenu->getChildByTag(what == "close"   ? ParentGate::kCloseTag
                                    : what == "wrong" ? ParentGate::kFirstDigitTag - 1 + wrong
                                                      : ParentGate::kFirstDigitTag - 1 + gate->getAnswer());
        ASSERT_NE(button, nullptr);
        tapNode(button);
        advance(0.3f);
        EXPECT_EQ(Director::instance()->getRunningScene()->getChildByTag(ParentGate::kTag), nullptr)
            << "the check has closed";
        // Counted after the check has closed, so a link opened late by a wrong digit or by the
        // close button would be caught too.
        EXPECT_EQ(app.opened.size(), what == "right" ? 1u : 0u);
    }
}

// No browser to open the link: the player is told, the page stays.
TEST_F(PelmarshTest, ALinkThatCannotOpenSaysSo) {
    app.refuse = true;
    // Both frames are registered before the tap, so they are there by the time the message
    // appears.
    gamekit::addFrame("notification-box.png", 60, 60);
    gamekit::addFrame("user-icon.png", 60, 60);
    advance(0.25f);
    tapNode(menu()->getChildren()[0]);
    EXPECT_EQ(app.opened.size(), 1u);
    bool told = false;
    // The message is looked for as a nine-slice box directly under the scene with a label in it.
    // One label with the right title is enough, as told stays true once set.
    for (Node* child : Director::instance()->getRunningScene()->getChildren())
        if (dynamic_cast<NineSliceSprite*>(child))
            for (Node* l : child->getChildren())
                if (auto* label = dynamic_cast<Label*>(l))
                    told = told || label->getString() ==
                                       StaticMethods::localizedString("NO_BROWSER_TITLE", nullptr, nullptr);
    EXPECT_TRUE(told);
}

TEST_F(PelmarshTest, EachButtonOpensItsLinkAndThePageStays) {
    // This test does not switch the grown-ups' check on, so here a tap opens its link at once.
    advance(0.25f);
    const auto& items = menu()->getChildren();
    const char* links[4] = {"https://social.example/studio", "https://microblog.example/studio",
                            "https://community.example/studio", "market://search?q=pub:Studio"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        app.opened.clear();
        tapNode(items[i]);
        ASSERT_EQ(app.opened.size(), 1u);
        EXPECT_EQ(app.opened[0], links[i]);
    }
    // Twice in a row opens twice.
    app.opened.clear();
    // No time passes between the two taps, so this also shows that a quick second tap is not
    // swallowed.
    tapNode(items[1]);
    tapNode(items[1]);
    EXPECT_EQ(app.opened, (std::vector<std::string>{links[1], links[1]}));
    EXPECT_TRUE(effectsPlayed().empty()) << "links play no sound";
    // Twice the length of the closing slide, so a page that had begun to leave would be gone by
    // now.
    advance(0.5f);
    EXPECT_EQ(screen->getChildByTag(19), page);
}

} // namespace
