// The difficulty options over the family menu.
#include "CoreFixture.h"

#include "engine/ui/Menu.h"
#include "game/core/Game.h"
#include "game/menus/MainScreenLayer.h"
#include "game/menus/OptionsLayer.h"

using namespace engine;
using coretest::CoreFixture;

namespace {

// The overlay is reached through a real main screen, because closing it and starting a game both
// act on that screen. The helpers go down from the overlay to its frame, its menu and then an
// item.
class OptionsLayerTest : public CoreFixture {
protected:
    // The difficulty is stored before the overlay is created, since the marker is already in place
    // when the overlay appears. The result is null if no overlay was opened, so callers check it
    // before use.
    OptionsLayer* open(unsigned difficulty) {
        Game::setDifficulty(difficulty);
        ms = MainScreenLayer::create(14);
        EXPECT_NE(ms, nullptr);
        Game::setGameLayer(ms, 0, 18);
        ms->startAnimals();
        auto* options = dynamic_cast<OptionsLayer*>(ms->getChildByTag(20));
        EXPECT_NE(options, nullptr);
        return options;
    }
    // Tag 1000 is used at two levels: for the frame under the overlay and for the marker under an
    // item.
    Node* frame(OptionsLayer* o) const { return o->getChildByTag(1000); }
    Node* menu(OptionsLayer* o) const { return frame(o)->getChildByTag(2000); }
    Node* item(OptionsLayer* o, int tag) const { return menu(o)->getChildByTag(tag); }
    // Tags of the difficulty items carrying a marker.
    std::vector<int> marked(OptionsLayer* o) const {
        // Adds one entry per marker, not per item, so two markers on the same item would give
        // {2002, 2002} and fail a comparison with {2002}.
        std::vector<int> tags;
        for (int tag = 2001; tag <= 2004; ++tag)
            for (Node* child : item(o, tag)->getChildren())
                if (child->getTag() == 1000) tags.push_back(tag);
        return tags;
    }
    float h() const { return Game::getWinSize().height; }

    MainScreenLayer* ms = nullptr;
};

TEST_F(OptionsLayerTest, NodeTreeAndEntrance) {
    OptionsLayer* o = open(2);
    ASSERT_NE(o, nullptr);
    Node* dim = o->getChildByTag(1001);
    ASSERT_NE(dim, nullptr);
    // Before the stage advances the background is still transparent and the frame waits, reduced
    // in size, to the left of the screen.
    EXPECT_EQ(dim->getOpacity(), 0);
    EXPECT_EQ(frame(o)->getContentSize(), Size(500, 600));
    EXPECT_EQ(frame(o)->getPosition(), Point(-250, h() / 2));
    EXPECT_FLOAT_EQ(frame(o)->getScale(), 0.75f);

    const auto& items = menu(o)->getChildren();
    ASSERT_EQ(items.size(), 6u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(items[std::size_t(k)]->getTag(), 2001 + k);
        // The four difficulties are 100 apart from the top down: 500, 400, 300 and 200.
        EXPECT_EQ(items[std::size_t(k)]->getPosition(), Point(250, 500 - 100 * k));
    }
    // Later tests touch close and start by their index, 4 and 5, so this order must hold.
    EXPECT_EQ(items[4]->getPosition(), Point(490, 590));     // close
    EXPECT_EQ(items[5]->getPosition(), Point(500 - 50, 40)); // start
    EXPECT_EQ(items[5]->getRotation(), 180);

    // The entrance is complete after 0.25 s, which is why other tests advance by that much before
    // they touch anything.
    stage->advance(0.25);
    EXPECT_EQ(frame(o)->getPosition(), Point(320, h() / 2));
    EXPECT_FLOAT_EQ(frame(o)->getScale(), 1.0f);
    EXPECT_EQ(dim->getOpacity(), 175);
}

// Difficulties 1 to 4 mark items 2001 to 2004. A stored value outside that range, such as 0 or 7,
// leaves all four unmarked.
TEST_F(OptionsLayerTest, MarkerShowsTheStoredDifficulty) {
    struct Case {
        unsigned difficulty;
        std::vector<int> marked;
    };
    for (const Case& c :
         {Case{1, {2001}}, Case{2, {2002}}, Case{3, {2003}}, Case{4, {2004}}, Case{0, {}}, Case{7, {}}}) {
        SCOPED_TRACE(c.difficulty);
        TearDown();
        SetUp();
        OptionsLayer* o = open(c.difficulty);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(marked(o), c.marked);
        if (!c.marked.empty()) {
            Node* target = item(o, c.marked[0]);
            Node* marker = target->getChildByTag(1000);
            // The marker is centred within its item, at half of the item's width and height.
            EXPECT_EQ(marker->getPosition(),
                      Point(target->getContentSize().width / 2, target->getContentSize().height / 2));
            EXPECT_FLOAT_EQ(marker->getScale(), 0.75f);
        }
    }
}

// Calls each setter and checks the stored value, the single marker and the sound.
TEST_F(OptionsLayerTest, SwitchTable) {
    struct Case {
        void (OptionsLayer::*op)();
        unsigned value;
        int tag;
    };
    const Case cases[] = {{&OptionsLayer::setDifficultyEasy, 1, 2001},
                          {&OptionsLayer::setDifficultyNormal, 2, 2002},
                          {&OptionsLayer::setDifficultyHard, 3, 2003},
                          {&OptionsLayer::setDifficultyVeryHard, 4, 2004}};
    // Starting from 2 there is an old marker to take away, or to keep when 2 is chosen again;
    // starting from 9 there is none.
    for (unsigned before : {2u, 9u})
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << before << " -> " << c.value);
            TearDown();
            SetUp();
            OptionsLayer* o = open(before);
            ASSERT_NE(o, nullptr);
            stage->advance(0.25);
            // Drops the sounds made while opening, so that only the setter's own sound is counted.
            clearAudio();
            (o->*c.op)();
            EXPECT_EQ(Game::getDifficulty(), c.value);
            EXPECT_EQ(marked(o), std::vector<int>{c.tag});
            EXPECT_EQ(effectsPlayed(), std::vector<std::string>{"effects/button.ogg"});
        }
}

TEST_F(OptionsLayerTest, ThePlayersShelfMarksTheStoredChoiceAndChangesIt) {
    struct Case {
        unsigned stored;
        int marked;
    };
    // Anything outside the seven choices plays alone, so the marker sits on one player.
    for (const Case& c : {Case{1, 2101}, Case{3, 2103}, Case{7, 2107}, Case{0, 2101}, Case{42, 2101}}) {
        SCOPED_TRACE(c.stored);
        TearDown();
        SetUp();
        Game::setPlayers(c.stored);
        OptionsLayer* o = open(2);
        ASSERT_NE(o, nullptr);
        Node* shelf = frame(o)->getChildByTag(OptionsLayer::kPlayersShelfTag);
        ASSERT_NE(shelf, nullptr);
        Node* players = shelf->getChildByTag(OptionsLayer::kPlayersMenuTag);
        ASSERT_NE(players, nullptr);
        ASSERT_EQ(players->getChildrenCount(), 7u);
        std::vector<int> tags, marks;
        for (Node* item : players->getChildren()) {
            tags.push_back(item->getTag());
            if (item->getChildByTag(1000)) marks.push_back(item->getTag());
        }
        EXPECT_EQ(tags, (std::vector<int>{2101, 2102, 2103, 2104, 2105, 2106, 2107}));
        EXPECT_EQ(marks, std::vector<int>{c.marked});
        EXPECT_EQ(marked(o), std::vector<int>{2002}) << "the difficulty marker is apart";

        stage->advance(0.25);
        clearAudio();
        touchNode(players->getChildByTag(2106)); // against the clever computer
        EXPECT_EQ(Game::getPlayers(), 6u);
        EXPECT_EQ(effectsPlayed(), std::vector<std::string>{"effects/button.ogg"});
        // The marks are collected anew to show that the old marker has gone as well as that the
        // new one has come.
        marks.clear();
        for (Node* item : players->getChildren())
            if (item->getChildByTag(1000)) marks.push_back(item->getTag());
        EXPECT_EQ(marks, std::vector<int>{2106});
        EXPECT_EQ(Game::getDifficulty(), 2u);
    }
}

// The second touch chooses what is already chosen: it plays the sound again but must not add a
// second marker.
TEST_F(OptionsLayerTest, ChoosingTheSameDifficultyTwiceKeepsOneMarker) {
    OptionsLayer* o = open(3);
    ASSERT_NE(o, nullptr);
    stage->advance(0.25);
    clearAudio();
    touchNode(item(o, 2002));
    touchNode(item(o, 2002));
    EXPECT_EQ(marked(o), std::vector<int>{2002});
    EXPECT_EQ(countEffect("effects/button.ogg"), 2);
    EXPECT_EQ(Game::getDifficulty(), 2u);
}

TEST_F(OptionsLayerTest, CloseEnablesTheFamilyMenuWhenThePanelHasLeft) {
    OptionsLayer* o = open(2);
    ASSERT_NE(o, nullptr);
    // Keeps the overlay alive after the screen has removed it, so that its parent, its frame and
    // its background can still be read at the end.
    RefPtr<OptionsLayer> watched = retainRef(o);
    Menu* family = dynamic_cast<Menu*>(ms->getChildByTag(44));
    EXPECT_FALSE(family->isEnabled());
    stage->advance(0.25);
    clearAudio();
    touchNode(menu(o)->getChildren().at(4));
    EXPECT_EQ(effectsPlayed(), std::vector<std::string>{"effects/select.ogg"});
    // At 0.15 s the panel is still leaving, so the family menu stays off and the overlay is still
    // attached. By 0.25 s both have changed.
    stage->advance(0.15);
    EXPECT_FALSE(family->isEnabled());
    EXPECT_EQ(o->getParent(), ms);
    stage->advance(0.1);
    EXPECT_TRUE(family->isEnabled());
    EXPECT_EQ(watched->getParent(), nullptr);
    EXPECT_EQ(ms->getChildByTag(20), nullptr);
    EXPECT_EQ(frame(o)->getPosition(), Point(-300, h() / 2 - 25));
    EXPECT_EQ(o->getChildByTag(1001)->getOpacity(), 0);
}

// Holds no reference to the overlay, unlike the test before it, so its removal can free it in the
// middle of its own animation. After the advance the pointer must not be used; the checks go
// through the main screen.
TEST_F(OptionsLayerTest, ClosingFreesTheOverlayItsOwnAnimationRunsIn) {
    OptionsLayer* o = open(1);
    ASSERT_NE(o, nullptr);
    stage->advance(0.25);
    o->exit();
    stage->advance(0.5); // the overlay goes while its frame's sequence still runs
    EXPECT_EQ(ms->getChildByTag(20), nullptr);
    EXPECT_TRUE(dynamic_cast<Menu*>(ms->getChildByTag(44))->isEnabled());
    EXPECT_EQ(Game::getDifficulty(), 1u);
}

TEST_F(OptionsLayerTest, StartShowsTheLoadingScreenAndKeepsTheOverlay) {
    OptionsLayer* o = open(4);
    ASSERT_NE(o, nullptr);
    stage->advance(0.25);
    touchNode(menu(o)->getChildren().at(5));
    EXPECT_NE(loadingScreen(), nullptr);
    // The overlay is not closed on start. It stays on the main screen until the board replaces
    // that screen.
    EXPECT_EQ(ms->getChildByTag(20), o);
    stage->advance(0.1);
    EXPECT_EQ(screen(18), nullptr);
    EXPECT_NE(screen(21), nullptr);
}

} // namespace
