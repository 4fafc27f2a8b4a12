// The end screen's rankings panel against a loopback ranking service: the top three with
// medal frames, the player's own line, the tabs, the logged-out panel, failures, answers
// of the wrong kinds and answers that come too late.
#include "OnlineFixture.h"

#include "engine/scene/ClippingNode.h"
#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/Menu.h"
#include "game/core/Game.h"
#include "game/core/GameApp.h"
#include "game/core/StaticMethods.h"
#include "game/online/SpriteFromURL.h"
#include "game/play/TournamentEndLayer.h"

using namespace engine;
using onlinetest::kSecret;

namespace {

// Opens the tournament end screen, feeds its panel canned answers and looks the outcome up by node
// tag, text, position and colour. Replies must be set before showEndScreen(), since creating the
// screen starts the loading; settle() then lets the answers in. The lookup helpers go through the
// shared end pointer and need a shown screen. Medal i has its clip at tag 84647 + i, frame at
// 84747 + i, name at 84847 + i and score at 84947 + i; the own line uses 85047 to 85050. Held
// replies let a test act in the middle of a load.
const char* kTop3 = R"([{"idUser":11,"name":"Gold","lastName":"A","score":900},)"
                    R"({"idUser":12,"name":"Silver","lastName":"B","score":800},)"
                    R"({"idUser":13,"name":"Bronze","lastName":"C","score":700}])";

class RankingsPanelTest : public onlinetest::OnlineFixture {
protected:
    void SetUp() override {
        OnlineFixture::SetUp();
        Game::instance();
        // Difficulty 3 and time 180 together make level 183, the number the expected URLs and
        // digests carry.
        Game::setTournamentDifficulty(3);
        Game::setTournamentTime(180);  // level 183
        Game::setBestScore(183, 5000); // no new best: the panel loads at once
    }
    // Builds a new board and end screen on each call and points end at the newest, so a test may
    // call it repeatedly. It returns null if the screen could not be created; callers assert on
    // that before using panel().
    TournamentEndLayer* showEndScreen() {
        Layer* board = Layer::create();
        Game::setGameLayer(board, 0, 21);
        // The 10 stays below the stored best of 5000, which keeps this from being a new best.
        end = TournamentEndLayer::create(10);
        if (end) board->addChild(end, 10, 23);
        return end;
    }
    // Dereferences end without a check, so it must follow a successful showEndScreen().
    Node* panel() const { return end->getPanel(); }
    Label* labelAt(int tag) const { return dynamic_cast<Label*>(panel()->getChildByTag(tag)); }
    std::string text(int tag) const {
        Label* l = labelAt(tag);
        return l ? l->getString() : "<none>";
    }
    // The label inside a tab carries the same tag as the tab's button, hence the second lookup
    // with the same number.
    Label* tabLabel(int tag) const {
        Node* tab = panel()->getChildByTag(tag);
        return tab ? dynamic_cast<Label*>(tab->getChildByTag(tag)) : nullptr;
    }
    // Converts the middle of the button from its own space to world space, so the tap lands inside
    // whether the tab is anchored left or right. The ASSERT leaves just this helper; the calling
    // test goes on.
    void touchTab(int tag) {
        auto* tab = dynamic_cast<Button*>(panel()->getChildByTag(tag));
        ASSERT_NE(tab, nullptr);
        const Size s = tab->getContentSize();
        tap(tab->convertToWorldSpace(Point(s.width / 2, s.height / 2)));
    }
    // Counts labels by text because these messages have no tag of their own (-1) and
    // getChildByTag() could not tell several apart.
    std::size_t noConnectionTexts() const {
        std::size_t n = 0;
        for (Node* child : panel()->getChildren())
            if (auto* l = dynamic_cast<Label*>(child);
                l && l->getTag() == -1 && l->getString() == localized("TOURNAMENT_NO_CONNECTION"))
                ++n;
        return n;
    }
    static std::string localized(const char* key) {
        return StaticMethods::localizedString(key, nullptr, nullptr);
    }
    std::string idText() const { return profile().id; }

    TournamentEndLayer* end = nullptr;
};

TEST_F(RankingsPanelTest, TheTopThreeShowInMedalFramesWithTheOwnLine) {
    logInHost(profile());
    server->setReply("/api/leaderboard/", {200, kTop3});
    server->setReply("/api/ranking/", {200, R"({"rank":4,"score":650})"});
    ASSERT_NE(showEndScreen(), nullptr);
    // Checked before settle(), while both answers are outstanding. The nodes at 103 and 104 exist
    // during loading and must be gone afterwards.
    EXPECT_FALSE(end->isRankingLoaded());
    EXPECT_NE(panel()->getChildByTag(103), nullptr);
    EXPECT_EQ(panel()->getChildByTag(103)->getPosition(), Point(300, 475));
    EXPECT_NE(panel()->getChildByTag(104), nullptr);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(end->isRankingLoaded());
    EXPECT_EQ(panel()->getChildByTag(103), nullptr);
    EXPECT_EQ(panel()->getChildByTag(104), nullptr);

    const std::string id = idText();
    // at(0) throws if no request was sent, so the test fails there instead of reading an element
    // that does not exist.
    EXPECT_EQ(server->requestsTo("/api/leaderboard/").at(0).target,
              "/api/leaderboard/2/183/3/" + sha1Hex(std::string("3183") + kSecret + "2"));
    EXPECT_EQ(server->requestsTo("/api/ranking/").at(0).target,
              "/api/ranking/2/" + id + "/183/" + sha1Hex("2" + id + kSecret + "183"));

    // In medal order: gold in the upper middle, silver lower left, bronze lower right. The
    // colours, names and scores below use the same index.
    const Point centres[] = {{300, 560}, {165, 390}, {435, 390}};
    const Rgb colours[] = {{237, 185, 49}, {160, 160, 160}, {218, 135, 54}};
    const char* names[] = {"Gold", "Silver", "Bronze"};
    const char* scores[] = {"900", "800", "700"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The clip's stencil and its picture must share one centre, or the mask would cut the
        // picture off to one side.
        auto* clip = dynamic_cast<ClippingNode*>(panel()->getChildByTag(84647 + i));
        ASSERT_NE(clip, nullptr);
        EXPECT_FALSE(clip->isInverted());
        EXPECT_FLOAT_EQ(clip->getAlphaThreshold(), 0);
        ASSERT_NE(clip->getStencil(), nullptr);
        ASSERT_EQ(clip->getStencil()->getChildrenCount(), 1u);
        EXPECT_EQ(clip->getStencil()->getChildren()[0]->getPosition(), centres[i]);
        auto* picture = dynamic_cast<SpriteFromURL*>(clip->getChildren().at(0));
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->getPosition(), centres[i]);
        // The cache file is named after the user id, and the ids in kTop3 run from 11 to 13, so i
        // = 1 gives 12.png.
        EXPECT_EQ(picture->getCachePath(), writableDir + std::to_string(11 + i) + ".png");
        EXPECT_EQ(picture->getTargetSize(), Size(100, 100));
        Node* frame = panel()->getChildByTag(84747 + i);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->getColor(), colours[i]);
        // The frame sits slightly off the picture's centre: gold at (300, 560) has its frame at
        // (302, 557). The name hangs from its top edge 60 below the centre, at y 500.
        EXPECT_EQ(frame->getPosition(), Point(centres[i].x + 2, centres[i].y - 3));
        EXPECT_EQ(text(84847 + i), names[i]);
        EXPECT_EQ(labelAt(84847 + i)->getPosition(), Point(centres[i].x, centres[i].y - 60));
        EXPECT_EQ(labelAt(84847 + i)->getAnchorPoint(), Point(0.5f, 1));
        EXPECT_EQ(text(84947 + i), scores[i]);
        // An upper bound, not an exact value, so a smaller scale passes too.
        EXPECT_LE(labelAt(84947 + i)->getScale(), 0.6f);
    }
    // The pictures are asked for at the picture service.
    EXPECT_EQ(server->requestsTo("/pictures/").size(), 3u);

    auto* own = dynamic_cast<SpriteFromURL*>(panel()->getChildByTag(85047));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->getPosition(), Point(50, 225));
    EXPECT_EQ(text(85048), "Ana");
    EXPECT_EQ(labelAt(85048)->getPosition(), Point(100, 225));
    EXPECT_EQ(text(85049), "Rank: 4");
    // Anchored at its right edge, so a longer rank grows to the left, away from the panel's edge
    // and towards the name that starts at x 100.
    EXPECT_EQ(labelAt(85049)->getPosition(), Point(575, 225));
    EXPECT_EQ(labelAt(85049)->getAnchorPoint(), Point(1, 0.5f));
    EXPECT_EQ(text(85050), localized("TOURNAMENT_SCORE") + " 650");
    EXPECT_EQ(labelAt(85050)->getAnchorPoint(), Point(0, 1));
    EXPECT_EQ(noConnectionTexts(), 0u);
}

TEST_F(RankingsPanelTest, TabsSitAboveTheButtonsAndTheStoredTabOpensOnFriends) {
    logInHost(profile());
    // Has to come before showEndScreen(), because the panel picks its first tab, and with it the
    // URLs, from this stored value: 1 is friends, 0 is global.
    Game::setSelectedTournamentRanking(1);
    server->setReply("/api/friends_leaderboard/", {200, "[]"});
    server->setReply("/api/friends_ranking/", {200, R"({"rank":0,"score":0})"});
    ASSERT_NE(showEndScreen(), nullptr);
    auto* global = dynamic_cast<Button*>(panel()->getChildByTag(34535));
    auto* friends = dynamic_cast<Button*>(panel()->getChildByTag(44535));
    ASSERT_NE(global, nullptr);
    ASSERT_NE(friends, nullptr);
    const float y = onlinetest::kRestartHeight + 15;
    // The global tab is anchored left at x 0 and covers 0 to 300; the friends tab is anchored
    // right and ends at x 600.
    EXPECT_EQ(global->getPosition(), Point(0, y));
    EXPECT_EQ(global->getAnchorPoint(), Point(0, 0.5f));
    EXPECT_EQ(global->getContentSize(), Size(300, 50));
    EXPECT_EQ(friends->getPosition(), Point(600, y));
    EXPECT_EQ(friends->getAnchorPoint(), Point(1, 0.5f));
    EXPECT_EQ(tabLabel(34535)->getString(), localized("GLOBAL_RANKING"));
    EXPECT_FALSE(tabLabel(34535)->isShadowEnabled());
    // Grey marks the tab that is not selected and white the selected one.
    EXPECT_EQ(tabLabel(34535)->getColor(), (Rgb{166, 166, 166}));
    EXPECT_EQ(tabLabel(44535)->getColor(), (Rgb{255, 255, 255}));
    ASSERT_TRUE(settle());

    const std::string id = idText();
    // Counts every request, so two also proves that the global list was not asked for first.
    ASSERT_EQ(server->requests().size(), 2u);
    EXPECT_EQ(server->requestsTo("/api/friends_leaderboard/").at(0).target,
              "/api/friends_leaderboard/2/183/3/" + id + "/" + sha1Hex(std::string("3183") + kSecret + "2"));
    EXPECT_EQ(server->requestsTo("/api/friends_ranking/").at(0).target,
              "/api/friends_ranking/2/" + id + "/183/" + sha1Hex("2" + id + kSecret + "183"));
    // An empty array: no entries, no message, the tabs work again.
    EXPECT_TRUE(end->isRankingLoaded());
    EXPECT_EQ(panel()->getChildByTag(84647), nullptr);
    EXPECT_EQ(panel()->getChildByTag(1003), nullptr);
    // A rank of 0 shows "--" for rank and score.
    EXPECT_EQ(text(85049), "--");
    EXPECT_EQ(text(85050), "--");
}

TEST_F(RankingsPanelTest, TabsActOnlyOnTheOtherTabOnceTheListIsBack) {
    logInHost(profile());
    server->setReply("/api/leaderboard/", {200, kTop3});
    server->setReply("/api/friends_leaderboard/", {200, R"([{"idUser":21,"name":"Pal","score":50}])"});
    server->setReply("/api/ranking/", {200, R"({"rank":4,"score":650})"});
    server->setReply("/api/friends_ranking/", {200, R"({"rank":2,"score":650})"});
    // Keeps the list answer at the server so that the first tap falls in the middle of loading,
    // when tabs must not react.
    server->holdNext("/api/leaderboard/");
    ASSERT_NE(showEndScreen(), nullptr);
    advance(0.2);
    // A held count of 1 means the request has reached the server and its answer is waiting, so the
    // load is certainly under way.
    ASSERT_TRUE(stepUntil([&] { return server->heldCount() == 1; }));

    touchTab(44535); // still loading
    EXPECT_EQ(Game::getSelectedTournamentRanking(), 0u);
    server->releaseHeld();
    ASSERT_TRUE(settle());
    EXPECT_EQ(text(84847), "Gold");

    // Starts from an empty record, so that any request after the tap on the selected tab would
    // show.
    server->clearRequests();
    touchTab(34535); // already selected
    ASSERT_TRUE(settle());
    EXPECT_TRUE(server->requests().empty());
    EXPECT_EQ(text(84847), "Gold");

    server->holdNext("/api/friends_ranking/");
    touchTab(44535);
    EXPECT_EQ(Game::getSelectedTournamentRanking(), 1u);
    EXPECT_EQ(tabLabel(44535)->getColor(), (Rgb{255, 255, 255}));
    EXPECT_EQ(tabLabel(34535)->getColor(), (Rgb{166, 166, 166}));
    // The second medal's name. The friends list has a single entry, so a row left over here would
    // not be overwritten by the new answer and would stay on screen.
    EXPECT_EQ(panel()->getChildByTag(84848), nullptr); // cleared at once
    EXPECT_EQ(panel()->getChildByTag(85049), nullptr);
    ASSERT_TRUE(stepUntil([&] { return server->heldCount() == 1; }));
    server->releaseHeld();
    ASSERT_TRUE(settle());
    EXPECT_EQ(text(84847), "Pal");
    EXPECT_EQ(panel()->getChildByTag(84848), nullptr);
    EXPECT_EQ(text(85049), "Rank: 2");
    EXPECT_EQ(server->requests().size(), 3u); // list, rank and Pal's picture
}

// No logInHost() here: without a user there is no id for the own-rank URL, so that request must
// not be made at all.
TEST_F(RankingsPanelTest, LoggedOutThePanelAsksToConnectAndTheFriendsTabSendsNothing) {
    server->setReply("/api/leaderboard/", {200, kTop3});
    ASSERT_NE(showEndScreen(), nullptr);
    Label* connect = labelAt(100);
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(connect->getString(), localized("TOURNAMENT_END_CONNECT_TO_FACEBOOK"));
    EXPECT_EQ(connect->getPosition(), Point(25, 227));
    EXPECT_FLOAT_EQ(connect->getScale(), 0.5f);
    EXPECT_EQ(connect->getAnchorPoint(), Point(0, 0.5f));
    EXPECT_EQ(connect->getLocalZOrder(), 2);
    auto* menu = dynamic_cast<Menu*>(panel()->getChildByTag(101));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->getChildrenCount(), 1u);
    Node* login = menu->getChildren()[0];
    // Half an icon in from the panel's right side at x 600, level with the connect text.
    EXPECT_EQ(login->getPosition(), Point(600 - onlinetest::kLoginIconSize / 2, 227));
    EXPECT_FLOAT_EQ(login->getScale(), 0.75f);
    ASSERT_TRUE(settle());
    // Matches by the /api/ prefix, so the picture downloads for the three medals are not counted.
    ASSERT_EQ(server->requestsTo("/api/").size(), 1u); // the global list only
    EXPECT_EQ(text(84847), "Gold");

    server->clearRequests();
    touchTab(44535);
    // No time passes between the tap and this check: with nothing to wait for, the tab must finish
    // its load at once. Otherwise the tap back to the global tab would be ignored.
    EXPECT_TRUE(end->isRankingLoaded());
    EXPECT_EQ(text(1003), localized("NO_CONNECTED_TO_FACEBOOK"));
    EXPECT_EQ(labelAt(1003)->getPosition(), Point(300, 450));
    EXPECT_NE(panel()->getChildByTag(100), nullptr);
    EXPECT_NE(panel()->getChildByTag(101), nullptr);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(server->requests().empty());

    // And back at once: the global list again, the friends text gone.
    touchTab(34535);
    EXPECT_EQ(panel()->getChildByTag(1003), nullptr);
    ASSERT_TRUE(settle());
    EXPECT_EQ(text(84847), "Gold");

    // The login button (made again by each own-rank load) logs in from here.
    audio->calls.clear();
    // Fetches the button from the panel again. The login pointer taken above belongs to an earlier
    // load and must not be used here.
    tapNode(panel()->getChildByTag(101)->getChildren().at(0));
    EXPECT_EQ(effectsPlayed(), std::vector<std::string>{soundEffects[3]});
    EXPECT_NE(scene()->getChildByTag(52), nullptr);
}

TEST_F(RankingsPanelTest, FailuresLeaveTheirTextThroughATabSwitch) {
    logInHost(profile());
    // The two requests fail separately and each adds its own message, so one failure would give a
    // count of 1. The own line is left out as well.
    server->setReply("/api/leaderboard/", {503, ""});
    server->setReply("/api/ranking/", {500, ""});
    server->setReply("/api/friends_leaderboard/", {200, R"([{"idUser":21,"name":"Pal","score":50}])"});
    server->setReply("/api/friends_ranking/", {200, R"({"rank":2,"score":650})"});
    ASSERT_NE(showEndScreen(), nullptr);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(end->isRankingLoaded());
    EXPECT_EQ(noConnectionTexts(), 2u); // one per failed answer
    EXPECT_EQ(panel()->getChildByTag(85049), nullptr);

    touchTab(44535);
    ASSERT_TRUE(settle());
    // Still two although both new answers succeeded: the switch clears the rows but not these
    // messages, and the new rows appear beside them.
    EXPECT_EQ(noConnectionTexts(), 2u);
    EXPECT_EQ(text(84847), "Pal");
    EXPECT_EQ(text(85049), "Rank: 2");
}

TEST_F(RankingsPanelTest, AnswersOfTheWrongKindsShowOnlyWhatIsWhole) {
    logInHost(profile());
    struct Case {
        const char* list;
        const char* rank;
        // Entries that are dropped use up no medal, so a valid fourth entry still takes the gold
        // place.
        std::vector<std::string> names; // shown, in medal order
        bool ownLine;
    };
    // In the first list just "Whole" is complete: the others have a quoted id, a number as name, a
    // negative score or an array as last name, or are not objects. The next ones swap object and
    // array, break off early, and nest arrays deeply beside a fractional score. The last has four
    // good entries, of which three fit, and an extra member in the rank answer that does no harm.
    const Case cases[] = {
        {R"([{"idUser":"11","name":"Str","score":1},{"idUser":12,"name":7,"score":1},)"
         R"({"idUser":13,"name":"Ok","score":-5},{"idUser":14,"name":"Whole","score":3},)"
         R"({"idUser":15,"name":"Late","lastName":[],"score":3},9,null])",
         R"({"rank":"4","score":650})",
         {"Whole"},
         false},
        {R"({"idUser":11,"name":"Obj","score":1})", R"([{"rank":1,"score":2}])", {}, false},
        {"not json", "{\"rank\":1", {}, false},
        {R"([[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]])",
         R"({"rank":1,"score":2.5})",
         {},
         false},
        {R"([{"idUser":1,"name":"A","score":1},{"idUser":2,"name":"B","score":2},{"idUser":3,"name":"C","score":3},)"
         R"({"idUser":4,"name":"D","score":4}])",
         R"({"rank":3,"score":3,"extra":true})",
         {"A", "B", "C"},
         true},
    };
    // One login serves all cases, but each sets its replies first and then opens a new screen, so
    // rows from the case before cannot be mistaken for new ones.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        server->setReply("/api/leaderboard/", {200, c.list});
        server->setReply("/api/ranking/", {200, c.rank});
        ASSERT_NE(showEndScreen(), nullptr);
        ASSERT_TRUE(settle());
        EXPECT_TRUE(end->isRankingLoaded());
        // Runs one past the three medals, so that entry D in the last case is proved to get no
        // row.
        for (std::size_t i = 0; i < 4; ++i) {
            if (i < c.names.size())
                EXPECT_EQ(text(84847 + int(i)), c.names[i]);
            else
                EXPECT_EQ(panel()->getChildByTag(84847 + int(i)), nullptr) << i;
        }
        EXPECT_EQ(panel()->getChildByTag(85049) != nullptr, c.ownLine);
        // These answers all have status 200. The no-connection text belongs to failed requests, so
        // unusable content leaves the place empty without a message.
        EXPECT_EQ(noConnectionTexts(), 0u);
    }
}

// The rank asked for before a tab switch comes back after the rank asked for since: it
// must not replace the fresh one.
TEST_F(RankingsPanelTest, AStaleRankNeverReplacesAFreshOne) {
    logInHost(profile());
    server->setReply("/api/leaderboard/", {200, "[]"});
    server->setReply("/api/friends_leaderboard/", {200, "[]"});
    server->setReply("/api/ranking/", {200, R"({"rank":99,"score":1})"});
    server->setReply("/api/friends_ranking/", {200, R"({"rank":2,"score":650})"});
    // Keeps the global rank of 99 at the server while the friends rank is asked for and answered,
    // which forces the older answer to arrive last.
    server->holdNext("/api/ranking/");
    ASSERT_NE(showEndScreen(), nullptr);
    // Waits for the list too, because a tab tap does nothing until the list is back. The rank may
    // still be outstanding at that point, and that is the state this test needs.
    ASSERT_TRUE(stepUntil([&] { return server->heldCount() == 1 && end->isRankingLoaded(); }));
    advance(0.2);
    touchTab(44535);
    // Waits for the rank line itself and not for everything to finish, since the first rank is
    // still held.
    ASSERT_TRUE(stepUntil([&] { return panel()->getChildByTag(85049) != nullptr; }));
    EXPECT_EQ(text(85049), "Rank: 2");
    server->releaseHeld();
    ASSERT_TRUE(settle());
    EXPECT_EQ(text(85049), "Rank: 2");
    // getChildByTag() returns a single node, so a second line under the same tag would be missed.
    // Counting the children shows that the late answer neither replaced the line nor added
    // another.
    std::size_t rankLines = 0;
    for (Node* child : panel()->getChildren())
        rankLines += child->getTag() == 85049;
    EXPECT_EQ(rankLines, 1u);
}

} // namespace
