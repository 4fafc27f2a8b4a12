// The main screen: entry codes, level transitions, overlays and the start of a family game.
#include "CoreFixture.h"

#include "engine/app/Director.h"
#include "engine/render/Texture.h"
#include "engine/scene/Label.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/ui/Menu.h"
#include "engine/ui/MenuItem.h"
#include "game/core/Game.h"
#include "game/core/MenuItemSpriteExtend.h"
#include "game/menus/MainOptionsLayer.h"
#include "game/menus/MainScreenLayer.h"
#include "game/menus/OptionsLayer.h"
#include "game/menus/Pelmarsh.h"
#include "game/menus/PhotoSetLayer.h"
#include "game/play/BoardLayer.h"
#include "game/play/PhotoSet.h"
#include "tests/game_kit/GameKit.h"

#include <functional>
#include <set>

using namespace engine;
using coretest::CoreFixture;

namespace {

// Tests walk the whole list, so they catch a sheet that was loaded by mistake as well as one that
// is missing.
const char* const kFamilySheets[] = {"Animals.plist",    "FlyingObjects.plist", "Letters.plist",
                                     "Transports.plist", "Flags.plist",         "Jobs.plist"};

// The helpers all read ms, so a test must call open() before using them. A test that runs several
// cases calls TearDown() and SetUp() between them and then open() again, because ms still points
// at the previous case's screen until then.
class MainScreenTest : public CoreFixture {
protected:
    // Creates the screen for an entry code and installs it under tag 18, the tag screen(18) later
    // looks up. The null check is an EXPECT because gtest's ASSERT macros need a function that
    // returns void.
    MainScreenLayer* open(int origin) {
        MainScreenLayer* layer = MainScreenLayer::create(origin);
        EXPECT_NE(layer, nullptr);
        Game::setGameLayer(layer, 0, 18);
        ms = layer;
        return layer;
    }
    // Gives null both when no child has the tag and when the child is not a Menu.
    Menu* menu(int tag) const { return dynamic_cast<Menu*>(ms->getChildByTag(tag)); }
    // The index is the place in children order, not a tag: item(41, 2) is the third child of menu
    // 41. The menu is used without a null check, so it must exist.
    Node* item(int menuTag, int index) const { return menu(menuTag)->getChildren().at(std::size_t(index)); }
    Node* familyItem(int tag) const { return menu(MainScreenLayer::kFamilyMenuTag)->getChildByTag(tag); }
    float h() const { return Game::getWinSize().height; }
    // Compares each item's own opacity, not the displayed one, and is true for a menu without
    // items.
    bool itemsOpacity(int menuTag, int opacity) const {
        for (Node* i : menu(menuTag)->getChildren())
            if (i->getOpacity() != opacity) return false;
        return true;
    }

    MainScreenLayer* ms = nullptr;
};

// Family tags: 0 animals, 1 letters, 2 jobs, 3 transports, 4 flying objects, 5 flags, 7 back.

TEST_F(MainScreenTest, BuildsTheMenusWhereTheOtherScreensFindThem) {
    open(13);
    // No family has been chosen yet.
    EXPECT_EQ(ms->getFamilyType(), -1);
    Menu* main = menu(41);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->getPosition(), Point(320, h() / 2 - 150));
    EXPECT_TRUE(main->isCascadeOpacityEnabled());
    ASSERT_EQ(main->getChildrenCount(), 4u);
    Node* login = main->getChildByTag(42);
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(main->getChildren().at(3), login);
    // Vertical alignment with padding -10: 100 + 100 + 80 + 90 - 30 = 340 high.
    EXPECT_FLOAT_EQ(item(41, 0)->getPosition().y, 170 - 50);
    EXPECT_FLOAT_EQ(login->getPosition().y, -170 + 45);

    // Captions of the mode buttons: label over a black shadow offset (2, -2).
    for (int i : {0, 1}) {
        Node* button = item(41, i);
        auto* caption = dynamic_cast<Label*>(button->getChildByTag(MenuItemSpriteExtend::kCaptionTag));
        auto* shadow = dynamic_cast<Label*>(button->getChildByTag(MenuItemSpriteExtend::kCaptionShadowTag));
        ASSERT_NE(caption, nullptr);
        ASSERT_NE(shadow, nullptr);
        EXPECT_EQ(caption->getPosition(), Point(150, 50));
        EXPECT_EQ(shadow->getPosition(), Point(152, 48));
        EXPECT_EQ(caption->getLocalZOrder(), 1);
        EXPECT_EQ(shadow->getLocalZOrder(), 0);
        EXPECT_EQ(shadow->getColor(), colors::black);
        EXPECT_EQ(caption->getWidth(), i == 0 ? 275 : 300);
    }

    // Corner icons touch the bottom corners of the screen.
    Menu* corner = menu(43);
    ASSERT_NE(corner, nullptr);
    // Measured from the centre, the right edge is at 320 and the bottom at -h/2, so an icon whose
    // centre is 45 from both sits at x = 275. Its twin on the left is at -275.
    EXPECT_EQ(corner->getChildren().at(0)->getPosition(), Point(320 - 45, 45 - h() / 2));
    EXPECT_EQ(corner->getChildren().at(1)->getPosition(), Point(45 - 320, 45 - h() / 2));

    // Family items in their children order, at their offsets from the centre.
    Menu* family = menu(44);
    // The order is part of the check: the back item comes first among the children, and the
    // fade-out on leaving this menu runs in children order.
    const std::vector<std::pair<int, Point>> expected = {{7, Point(320 - 50, 40 - h() / 2)},
                                                         {0, Point(-200, 50)},
                                                         {3, Point(200, 50)},
                                                         {1, Point(-120, 250)},
                                                         {4, Point(120, -150)},
                                                         {5, Point(-120, -150)},
                                                         {2, Point(120, 250)}};
    ASSERT_EQ(family->getChildrenCount(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(family->getChildren()[i]->getTag(), expected[i].first);
        EXPECT_EQ(family->getChildren()[i]->getPosition(), expected[i].second);
    }
    // The tags run from 0 to 5 and then jump to 7, so a lookup of 6 finds nothing.
    EXPECT_EQ(familyItem(6), nullptr);
}

// Opens the screen once with each entry code and checks three things: which menus are enabled,
// what is actually drawn, and which touches have an effect.
TEST_F(MainScreenTest, EntryCodesSelectTheFirstLevel) {
    // One entry code and the level it should show. mainShown covers menus 41 and 43, familyShown
    // covers menu 44, and timeShown covers menus 46 and 48.
    struct Case {
        int origin;
        bool mainShown, familyShown, timeShown;
        // Height of the title above the screen's middle: 50 on the family level, 150 on the
        // others.
        float titleOffset;
    };
    for (const Case& c : {Case{13, true, false, false, 150}, Case{14, false, true, false, 50},
                          Case{16, false, false, true, 150}}) {
        SCOPED_TRACE(c.origin);
        // Each case needs a fresh stage. The pair is called in this order because gtest has
        // already run SetUp() before the body and will run TearDown() after it, so the calls stay
        // balanced.
        TearDown();
        SetUp();
        open(c.origin);
        EXPECT_EQ(ms->getChildByTag(27)->getPosition(), Point(320, h() / 2 + c.titleOffset));
        // These two menus are hidden through the menu's own opacity, while the menus below are
        // hidden item by item, which is why those are checked with itemsOpacity().
        for (int tag : {41, 43}) {
            EXPECT_EQ(menu(tag)->isEnabled(), c.mainShown);
            EXPECT_EQ(menu(tag)->getOpacity(), c.mainShown ? 255 : 0);
        }
        EXPECT_EQ(menu(44)->isEnabled(), c.familyShown);
        EXPECT_TRUE(itemsOpacity(44, c.familyShown ? 255 : 0));
        // What is drawn: an item's opacity reaches its image and a menu's its items' captions.
        auto* animals = dynamic_cast<SpriteMenuItem*>(familyItem(0));
        ASSERT_NE(animals, nullptr);
        EXPECT_EQ(animals->getNormalImage()->getDisplayedOpacity(), c.familyShown ? 255 : 0);
        Node* caption = item(41, 0)->getChildByTag(MenuItemSpriteExtend::kCaptionTag);
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->getDisplayedOpacity(), c.mainShown ? 255 : 0);
        auto* twoMinutes = dynamic_cast<SpriteMenuItem*>(item(46, 0));
        EXPECT_EQ(twoMinutes->getNormalImage()->getDisplayedOpacity(), c.timeShown ? 255 : 0);
        // Neither menu belongs to a first level, so both stay disabled and transparent for all
        // three codes.
        for (int tag : {45, 47}) {
            EXPECT_FALSE(menu(tag)->isEnabled());
            EXPECT_TRUE(itemsOpacity(tag, 0));
        }
        for (int tag : {46, 48}) {
            EXPECT_EQ(menu(tag)->isEnabled(), c.timeShown);
            EXPECT_TRUE(itemsOpacity(tag, c.timeShown ? 255 : 0));
        }
        EXPECT_EQ(musicCalls().back(), "playMusic music/main-menu.mp3 loop=1");

        // Only the level shown reacts: the family-mode button, a family, a time button.
        touchNode(item(41, 0));
        EXPECT_EQ(menu(44)->getNumberOfRunningActions() > 0, c.mainShown);
        touchNode(familyItem(0));
        EXPECT_EQ(ms->getChildByTag(20) != nullptr, c.familyShown);
        touchNode(item(46, 0));
        EXPECT_EQ(loadingScreen() != nullptr, c.timeShown);
    }
}

// Follows the move from the main level to the family level on one clock that starts at the touch.
// The steps add up: 0.8, then 1.0, then 1.45 seconds.
TEST_F(MainScreenTest, FamilyMenuReactsOnlyOnceItsLastItemFadesIn) {
    open(13);
    clearAudio();
    touchNode(item(41, 0));
    EXPECT_EQ(effectsPlayed(), std::vector<std::string>{"effects/select.ogg"});
    EXPECT_FALSE(menu(41)->isEnabled());
    EXPECT_FALSE(menu(43)->isEnabled());

    stage->advance(0.8);
    // Only 0.05 s into its fade, the item is just partly visible, so the check asks for more than
    // 0 and not for 255.
    EXPECT_GT(familyItem(0)->getOpacity(), 0); // animals from 0.75 s
    EXPECT_EQ(familyItem(1)->getOpacity(), 0); // letters from 0.85 s
    EXPECT_EQ(familyItem(7)->getOpacity(), 0); // back from 1.45 s
    stage->advance(0.2);
    EXPECT_EQ(ms->getChildByTag(27)->getPosition(), Point(320, h() / 2 + 50));
    // The letters item has been fading in since 0.85 s, but the menu is still disabled, so the
    // touch must not open the options under tag 20.
    touchNode(familyItem(1)); // at 1.0 s
    EXPECT_EQ(ms->getChildByTag(20), nullptr);
    EXPECT_FALSE(menu(44)->isEnabled());

    stage->advance(0.45);
    EXPECT_TRUE(menu(44)->isEnabled());
    // The same touch now works, at the moment the back item only starts to fade in.
    touchNode(familyItem(1)); // at 1.45 s
    ASSERT_NE(dynamic_cast<OptionsLayer*>(ms->getChildByTag(20)), nullptr);
    EXPECT_EQ(ms->getChildByTag(20)->getLocalZOrder(), 10);
    // Letters has item tag 1 but family type 7; the two numberings are separate.
    EXPECT_EQ(ms->getFamilyType(), 7);
    EXPECT_FALSE(menu(44)->isEnabled());
    // Opening the overlay must not bring the main menu back: a second later it is still
    // transparent.
    stage->advance(1);
    EXPECT_EQ(menu(41)->getOpacity(), 0);
}

TEST_F(MainScreenTest, BackFromTheFamilyMenuReturnsToTheMainLevel) {
    open(14);
    clearAudio();
    touchNode(familyItem(7));
    EXPECT_EQ(effectsPlayed(), std::vector<std::string>{"effects/select.ogg"});
    EXPECT_FALSE(menu(44)->isEnabled());
    // 0.15 s lies between the first two fade starts, so exactly one of the two items compared here
    // has begun to change.
    stage->advance(0.15);
    EXPECT_LT(familyItem(7)->getOpacity(), 255); // first in children order, from 0.1 s
    EXPECT_EQ(familyItem(0)->getOpacity(), 255); // second, from 0.2 s
    // The clock is now at 0.75 s, just before the title starts to move, so it must still be at the
    // family level's height.
    stage->advance(0.6);
    EXPECT_EQ(ms->getChildByTag(27)->getPosition(), Point(320, h() / 2 + 50)); // moves from 0.8 s
    stage->advance(0.6);                                                       // 1.35 s
    EXPECT_EQ(ms->getChildByTag(27)->getPosition(), Point(320, h() / 2 + 150));
    EXPECT_FALSE(menu(41)->isEnabled());
    // At 1.35 s the title has arrived but the menus are still off; by 1.45 s they are on. The two
    // checks enclose the moment of enabling.
    stage->advance(0.1);
    EXPECT_TRUE(menu(41)->isEnabled());
    EXPECT_TRUE(menu(43)->isEnabled());
    EXPECT_EQ(menu(41)->getOpacity(), 255);
    EXPECT_TRUE(itemsOpacity(44, 0));
}

// The third child of the main menu is a transparent item that only keeps a gap above the login
// item. It is still a menu child, so a touch on it must neither play a sound nor start a level
// change.
TEST_F(MainScreenTest, SpacerNeverReacts) {
    open(13);
    Node* spacer = item(41, 2);
    EXPECT_EQ(spacer->getOpacity(), 0);
    clearAudio();
    touchNode(spacer);
    stage->advance(1);
    EXPECT_TRUE(effectsPlayed().empty());
    EXPECT_TRUE(menu(41)->isEnabled());
    EXPECT_FALSE(menu(45)->isEnabled());
}

// Loads all the sheets first, so that their absence after open() is the screen's doing and not
// just the starting state.
TEST_F(MainScreenTest, BuildingRemovesTheFamilySheets) {
    for (const char* sheet : kFamilySheets)
        ASSERT_TRUE(SpriteFrameCache::instance().addSpriteFramesWithFile(sheet));
    open(13);
    for (const char* sheet : kFamilySheets)
        EXPECT_FALSE(SpriteFrameCache::instance().isSheetLoaded(sheet)) << sheet;
    // The frames have to leave the cache together with their sheet; a lookup by name must fail
    // too.
    EXPECT_EQ(SpriteFrameCache::instance().getSpriteFrameByName("Letters-mark.png"), nullptr);
}

// Takes the whole path from a family item through the options to a running board, then checks the
// sheet, the number of pairs and the music that result.
TEST_F(MainScreenTest, LettersThenStartLoadsOnlyTheirSheetAndStartsTheBoard) {
    Game::setDifficulty(1);
    open(14);
    touchNode(familyItem(1));
    auto* options = dynamic_cast<OptionsLayer*>(ms->getChildByTag(20));
    ASSERT_NE(options, nullptr);
    // Lets the options panel finish its entrance, which takes 0.25 s, before the sounds are
    // cleared and the game is started.
    stage->advance(0.3);
    clearAudio();
    options->loadGame();
    // loadGame() only puts up the loading screen at first. The board arrives once the stage
    // advances, and it replaces both the main screen and the loading screen.
    ASSERT_NE(loadingScreen(), nullptr);
    EXPECT_EQ(screen(21), nullptr);
    stage->advance(0.1);
    EXPECT_EQ(screen(18), nullptr);
    auto* board = dynamic_cast<BoardLayer*>(screen(21));
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->getPairsLeft(), 2); // easy
    EXPECT_EQ(loadingScreen(), nullptr);
    for (const char* sheet : kFamilySheets)
        EXPECT_EQ(SpriteFrameCache::instance().isSheetLoaded(sheet), std::string(sheet) == "Letters.plist")
            << sheet;
    // Either of two tracks may be picked, so the test accepts both and checks that the stored
    // index is 1 or 2.
    const std::vector<std::string> music = musicCalls();
    ASSERT_FALSE(music.empty());
    EXPECT_TRUE(music.back() == "playMusic music/game-01.mp3 loop=1" ||
                music.back() == "playMusic music/game-02.mp3 loop=1")
        << music.back();
    EXPECT_TRUE(Game::getIndexMusic() == 1 || Game::getIndexMusic() == 2);
}

// Picks each family by calling its method directly, then starts the game and expects that family's
// sheet to be loaded.
TEST_F(MainScreenTest, EachFamilyLoadsItsOwnSheet) {
    struct Case {
        // Holds a pointer to a member function; the call passes the screen as its argument.
        std::function<void(MainScreenLayer*)> pick;
        int type;
        const char* sheet;
    };
    const Case cases[] = {{&MainScreenLayer::startAnimals, 5, "Animals.plist"},
                          {&MainScreenLayer::startFlyingObjects, 6, "FlyingObjects.plist"},
                          {&MainScreenLayer::startLetters, 7, "Letters.plist"},
                          {&MainScreenLayer::startTransports, 9, "Transports.plist"},
                          {&MainScreenLayer::startFlags, 11, "Flags.plist"},
                          {&MainScreenLayer::startJobs, 12, "Jobs.plist"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        TearDown();
        SetUp();
        open(14);
        c.pick(ms);
        EXPECT_EQ(ms->getFamilyType(), c.type);
        // Called directly, startGame() has the board in place on return, so no stage advance is
        // needed here, unlike the path through loadGame().
        ms->startGame(0);
        EXPECT_TRUE(SpriteFrameCache::instance().isSheetLoaded(c.sheet));
        EXPECT_NE(screen(21), nullptr);
    }
}

// Starting with no family picked must still produce a board, and must not fall back to one of the
// family sheets.
TEST_F(MainScreenTest, StartWithoutAFamilyLoadsNoSheet) {
    open(14);
    ms->startGame(0);
    for (const char* sheet : kFamilySheets)
        EXPECT_FALSE(SpriteFrameCache::instance().isSheetLoaded(sheet));
    EXPECT_NE(dynamic_cast<BoardLayer*>(screen(21)), nullptr);
}

TEST_F(MainScreenTest, CornerIconsOpenTheirOverlaysOverDisabledMenus) {
    open(13);
    touchNode(menu(43)->getChildren().at(0));
    ASSERT_NE(dynamic_cast<Pelmarsh*>(ms->getChildByTag(19)), nullptr);
    EXPECT_EQ(ms->getChildByTag(19)->getLocalZOrder(), 10);
    EXPECT_FALSE(menu(41)->isEnabled());
    EXPECT_FALSE(menu(43)->isEnabled());

    // The first overlay has left both menus disabled, so the second icon could not be touched
    // without a new screen.
    TearDown();
    SetUp();
    open(13);
    touchNode(menu(43)->getChildren().at(1));
    // This overlay uses tag 20, the same as the difficulty options, so only the cast tells which
    // one was opened.
    ASSERT_NE(dynamic_cast<MainOptionsLayer*>(ms->getChildByTag(20)), nullptr);
    EXPECT_FALSE(menu(41)->isEnabled());
    EXPECT_FALSE(menu(43)->isEnabled());
}

TEST_F(MainScreenTest, LoginWithoutASessionShowsTheLoadingScreen) {
    open(13);
    clearAudio();
    touchNode(menu(41)->getChildByTag(42));
    EXPECT_EQ(effectsPlayed(), std::vector<std::string>{"effects/select.ogg"});
    ASSERT_NE(loadingScreen(), nullptr);
    EXPECT_EQ(loadingScreen()->getLocalZOrder(), 10);
}

// "My pictures": the seventh family opens its panel (nothing to play while the set is
// empty); with a set, the panel's start leads through the difficulty options to a board
// whose first pictures are the set's.
TEST_F(MainScreenTest, MyPicturesOpensItsPanelAndPlaysTheSet) {
    // Registered before open(), so that the frames exist when the menu is built.
    gamekit::addFrame("mypictures.png", 176, 176);
    gamekit::addFrame("mypictures-pressed.png", 176, 176);
    open(14);
    Node* item = familyItem(MainScreenLayer::kMyPicturesItemTag);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getPosition(), Point(0, -335));
    touchNode(item);
    auto* panel = dynamic_cast<PhotoSetLayer*>(ms->getChildByTag(PhotoSetLayer::kTag));
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(menu(44)->isEnabled());
    stage->advance(0.5);
    panel->play();
    stage->advance(0.5);
    EXPECT_EQ(ms->getChildByTag(20), nullptr) << "an empty set plays nothing";
    panel->exit();
    stage->advance(0.5);
    EXPECT_EQ(ms->getChildByTag(PhotoSetLayer::kTag), nullptr);
    EXPECT_TRUE(menu(44)->isEnabled());

    std::vector<std::string> files;
    // The files are 300, 310 and 320 wide and 200 high, so none of them is square and no two have
    // the same size.
    for (int i = 0; i < 3; ++i) {
        files.push_back(writableDir + "picture" + std::to_string(i) + ".png");
        gamekit::writePng(files.back(), 300 + 10 * i, 200);
    }
    ASSERT_TRUE(photos::PhotoStore(writableDir).replaceWith(files).changed);
    // The item is still valid because the screen was not rebuilt, but the panel must be looked up
    // again: the earlier one has been removed.
    touchNode(item);
    panel = dynamic_cast<PhotoSetLayer*>(ms->getChildByTag(PhotoSetLayer::kTag));
    ASSERT_NE(panel, nullptr);
    Node* pictures =
        panel->getChildByTag(PhotoSetLayer::kFrameTag)->getChildByTag(PhotoSetLayer::kPicturesTag);
    ASSERT_NE(pictures, nullptr);
    EXPECT_EQ(pictures->getChildrenCount(), 3u);
    stage->advance(0.5);
    panel->play();
    stage->advance(0.5);
    auto* options = dynamic_cast<OptionsLayer*>(ms->getChildByTag(20));
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(ms->getFamilyType(), MainScreenLayer::kMyPictures);
    Game::setDifficulty(2);
    options->loadGame();
    stage->advance(0.1);
    auto* board = dynamic_cast<BoardLayer*>(screen(21));
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(photos::cards::inPlay(), 3);
    // A set keeps each type once. Sixteen cards in pairs give 16 / 2 = 8 types: the three pictures
    // of the set and five fillers.
    std::set<int> dealt;
    for (int k = 0; k < 16; ++k)
        dealt.insert(board->getDealtType(k));
    EXPECT_EQ(dealt.size(), 8u);
    for (int picture : {1, 2, 3})
        EXPECT_EQ(dealt.count(picture), 1u) << "picture " << picture << " of the set is dealt";
    // The width of the texture behind the first card shows that it comes from the set's pictures,
    // which are kPictureSize wide.
    EXPECT_EQ(SpriteFrameCache::instance().getSpriteFrameByName("card1.png")->getTexture()->getPixelsWide(),
              photos::kPictureSize);
    EXPECT_TRUE(SpriteFrameCache::instance().isSheetLoaded(photos::cards::kFillerSheet));

    open(14); // a new main screen: the photo cards go with the family sheets
    EXPECT_EQ(photos::cards::inPlay(), 0);
}

} // namespace
