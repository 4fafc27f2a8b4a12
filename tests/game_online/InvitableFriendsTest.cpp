// The invitable-friends screen on the tournament end screen, with the real host's
// scripted list: loading, ticking and sending, reused rows, a list that comes after the
// screen closed, and long tokens.
#include "OnlineFixture.h"

#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Menu.h"
#include "engine/ui/TableView.h"
#include "game/core/Game.h"
#include "game/core/StaticMethods.h"
#include "game/online/SpriteFromURL.h"
#include "game/play/TournamentEndLayer.h"
#include "game/rankings/FacebookInvitableFriendsLayer.h"
#include "game/social/GameStaticMethods.h"

#include <algorithm>

using namespace engine;
using flipnook::test::ScriptedFacebook;
using flipnook::test::ScriptedInvitableFriend;

namespace {

// Drives the invitable-friends screen with a scripted host and a loopback server. A test gives the
// host its list, opens the screen with openFriends, moves time on with advance, and receives the
// host's answers through ScriptedFacebook::deliver; row cells can be looked up only after that.
// The recorded host calls are shared and emptied by reading, so tests clear them just before the
// step they measure. Nodes are found by tag: 25 is the friends screen on the end screen; in a row,
// 1000 is the picture, 1001 the name and 1003 the box that holds the mark 1004.
class InvitableFriendsTest : public onlinetest::OnlineFixture {
protected:
    void SetUp() override {
        OnlineFixture::SetUp();
        Game::instance();
        Game::setTournamentDifficulty(2);
        Game::setTournamentTime(120);
        Game::setBestScore(122, 100);
        server->setReply("/api/", {200, "[]"});
        logInHost(profile());
    }
    // Friend i gets the token prefix plus i, the name "Friend i" and a picture address of its own,
    // so a check can tell whose data a row shows: setFriends(3) gives tok0, tok1 and tok2. Call it
    // before the screen asks for the list.
    void setFriends(int count, const std::string& tokenPrefix = "tok") {
        std::vector<ScriptedInvitableFriend> list;
        for (int i = 0; i < count; ++i)
            list.push_back({tokenPrefix + std::to_string(i), "Friend " + std::to_string(i),
                            server->url("pictures/f" + std::to_string(i))});
        ScriptedFacebook::setInvitableFriends(list);
    }
    // The end screen, its panel in, then the friends screen opened from its button.
    FacebookInvitableFriendsLayer* openFriends() {
        Layer* board = Layer::create();
        Game::setGameLayer(board, 0, 21);
        end = TournamentEndLayer::create(10);
        // The caller's ASSERT_NE then stops the test instead of addChild receiving null.
        if (!end) return nullptr;
        board->addChild(end, 10, 23);
        advance(0.2);
        end->inviteFriends();
        // Null when the button opened nothing, which callers must check first.
        return dynamic_cast<FacebookInvitableFriendsLayer*>(end->getChildByTag(25));
    }
    // Gives null while the row has no cell, for example after it was scrolled out of view.
    TableViewCell* row(FacebookInvitableFriendsLayer* screen, int idx) {
        return screen->getTableView()->cellAtIndex(idx);
    }
    // The ASSERT leaves only this helper: the test itself carries on after a missing row.
    void tapRow(FacebookInvitableFriendsLayer* screen, int idx) {
        TableViewCell* cell = row(screen, idx);
        ASSERT_NE(cell, nullptr) << idx;
        tapNode(cell);
    }
    // A missing cell counts as not ticked, so check the cell first where a false must mean "shown
    // without a mark".
    static bool ticked(TableViewCell* cell) {
        Node* box = cell ? cell->getChildByTag(1003) : nullptr;
        return box && box->getChildByTag(1004);
    }
    // Empties the whole record, including calls that do not match, so ask for one prefix per step.
    // A trailing space in the prefix ends the call's name or its argument.
    std::vector<std::string> hostCalls(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& call : ScriptedFacebook::takeCalls())
            if (call.rfind(prefix, 0) == 0) out.push_back(call);
        return out;
    }
    static std::string localized(const char* key) {
        return StaticMethods::localizedString(key, nullptr, nullptr);
    }
    TournamentEndLayer* end = nullptr;
};

TEST_F(InvitableFriendsTest, OpensOverTheEndScreenLoadsTheHostsListAndSendsTheTickedRows) {
    setFriends(8);
    FacebookInvitableFriendsLayer* screen = openFriends();
    ASSERT_NE(screen, nullptr);
    const Size view = stage->winSize();
    const float W = view.width - 100;
    EXPECT_EQ(screen->getLocalZOrder(), 0);
    // The panel starts wholly left of the view. In a view 640 wide W is 540 and the centre is at
    // -(270 + 50) = -320, which puts the right edge at -50.
    EXPECT_EQ(screen->getPanel()->getPosition(), Point(-(W / 2 + 50), view.height / 2 - 15));
    EXPECT_EQ(screen->getTableView()->getPosition(), Point(0, 105));
    EXPECT_EQ(screen->getTableView()->getViewSize(), Size(W, 490));
    // The count is -1 until the host has the list: the loading icon.
    Node* loading = screen->getPanel()->getChildByTag(1006);
    ASSERT_NE(loading, nullptr);
    EXPECT_EQ(loading->getPosition(), Point(W / 2, 550));
    EXPECT_EQ(loading->getLocalZOrder(), 5);
    // Drops the calls made so far, so the single list request counted below falls within the next
    // 0.2 seconds and not at opening.
    ScriptedFacebook::takeCalls();

    advance(0.2); // the end screen's panel has left to the right, this one came in
    EXPECT_EQ(end->getPanel()->getPosition(), Point(view.width + 300 + 50, view.height / 2));
    EXPECT_FLOAT_EQ(end->getPanel()->getScale(), 0.75f);
    EXPECT_EQ(hostCalls("getInvitableFriendsTokens ").size(), 1u);
    advance(0.25);
    EXPECT_EQ(screen->getPanel()->getPosition(), Point(view.width / 2, view.height / 2 - 15));
    ScriptedFacebook::deliver(); // updateInvitableFriendsTable
    EXPECT_EQ(screen->getPanel()->getChildByTag(1006), nullptr);
    ASSERT_NE(row(screen, 0), nullptr);
    auto* name = dynamic_cast<Label*>(row(screen, 0)->getChildByTag(1001));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->getString(), "Friend 0");
    auto* box = row(screen, 0)->getChildByTag(1003);
    ASSERT_NE(box, nullptr);
    // Half the box plus 20 from W: the box keeps a gap of 20 to the right edge.
    EXPECT_EQ(box->getPosition(), Point(W - onlinetest::kBoxSize / 2 - 20, 45));
    EXPECT_EQ(box->getColor(), (Rgb{0, 255, 0}));
    auto* picture = dynamic_cast<SpriteFromURL*>(row(screen, 0)->getChildByTag(1000));
    ASSERT_NE(picture, nullptr);
    // The cache is not in use here, yet the sprite still has a cache path built from the friend's
    // token.
    EXPECT_FALSE(picture->isUsingCache());
    EXPECT_EQ(picture->getCachePath(), writableDir + "tok0.png");

    // The second tap on 5 takes it out again: {2}, {2, 5}, {2, 3, 5}, then {2, 3}.
    for (int idx : {2, 5, 3, 5})
        tapRow(screen, idx);
    EXPECT_EQ(screen->getSelectedRows(), (std::vector<int>{2, 3}));
    EXPECT_TRUE(ticked(row(screen, 2)));
    EXPECT_FALSE(ticked(row(screen, 5)));
    Node* mark = row(screen, 2)->getChildByTag(1003)->getChildByTag(1004);
    EXPECT_EQ(mark->getPosition(), Point(onlinetest::kBoxSize / 2, onlinetest::kBoxSize / 2));
    tapRow(screen, 4);
    tapRow(screen, 4); // twice: not chosen
    EXPECT_EQ(screen->getSelectedRows(), (std::vector<int>{2, 3}));

    // Both records are cleared so that the checks below see only what sending itself does.
    ScriptedFacebook::takeCalls();
    audio->calls.clear();
    screen->sendInvitationToFriends();
    const auto invite = hostCalls("inviteFriends");
    ASSERT_EQ(invite.size(), 1u);
    // All rows go out in one call, joined by commas. The space after the 3 matters: without it
    // "2,3,4" or "2,30" would pass as well.
    EXPECT_EQ(invite[0].rfind("inviteFriends 2,3 ", 0), 0u);
    EXPECT_NE(invite[0], "inviteFriends 2,3 0") << "the host's answer is asked for, so the player is told";
    EXPECT_TRUE(effectsPlayed().empty());
    ScriptedFacebook::deliver();
    EXPECT_TRUE(notified("INVITES_SENT_TITLE"));
    EXPECT_TRUE(notified("INVITES_SENT_TEXT"));
    // Closing has two stages: the friends screen is gone after 0.2 seconds, and the end screen's
    // panel is back at the centre in full size after another 0.25.
    advance(0.2);
    EXPECT_EQ(end->getChildByTag(25), nullptr);
    advance(0.25);
    EXPECT_EQ(end->getPanel()->getPosition(), Point(view.width / 2, view.height / 2));
    EXPECT_FLOAT_EQ(end->getPanel()->getScale(), 1.0f);
}

TEST_F(InvitableFriendsTest, InvitationsTheHostCouldNotSendAreSaidToHaveFailed) {
    setFriends(3);
    FacebookInvitableFriendsLayer* screen = openFriends();
    ASSERT_NE(screen, nullptr);
    advance(0.25);
    ScriptedFacebook::deliver();
    // One row must be ticked, since with none the host is not called and there would be no answer
    // to report.
    tapRow(screen, 1);
    ScriptedFacebook::setAnswer("inviteFriends", ScriptedFacebook::Answer::Cancel); // answers 0 sent
    screen->sendInvitationToFriends();
    ScriptedFacebook::deliver();
    EXPECT_TRUE(notified("INVITES_FAILED_TITLE"));
    EXPECT_FALSE(notified("INVITES_SENT_TITLE"));
}

TEST_F(InvitableFriendsTest, SendingNothingOnlyClosesAndAnEmptyListSaysSoOnce) {
    setFriends(0);
    FacebookInvitableFriendsLayer* screen = openFriends();
    ASSERT_NE(screen, nullptr);
    advance(0.2);
    ScriptedFacebook::deliver();
    // The table may ask for its row count many times; asking again must not add another "no
    // friends" text.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(screen->numberOfCellsInTableView(screen->getTableView()), 0);
    std::size_t texts = 0;
    for (Node* child : screen->getPanel()->getChildren())
        texts += child->getTag() == 1005;
    EXPECT_EQ(texts, 1u);
    auto* text = dynamic_cast<Label*>(screen->getPanel()->getChildByTag(1005));
    EXPECT_EQ(text->getString(), localized("FACEBOOK_NO_INVITABLE_FRIENDS"));
    EXPECT_EQ(text->getColor(), (Rgb{255, 0, 0}));
    EXPECT_EQ(screen->getPanel()->getChildByTag(1006), nullptr);
    ScriptedFacebook::takeCalls();
    // Nothing is ticked, so no call reaches the host, but the screen still closes.
    screen->sendInvitationToFriends();
    EXPECT_TRUE(hostCalls("inviteFriends").empty());
    advance(0.25);
    EXPECT_EQ(end->getChildByTag(25), nullptr);
}

TEST_F(InvitableFriendsTest, AReusedRowShowsItsOwnFriendAndTick) {
    setFriends(30);
    FacebookInvitableFriendsLayer* screen = openFriends();
    ASSERT_NE(screen, nullptr);
    advance(0.5);
    ScriptedFacebook::deliver();
    tapRow(screen, 0);
    tapRow(screen, 1);
    TableView* table = screen->getTableView();
    table->setScrollOffset(table->getMaxScrollOffset());
    // Shows that row 0 has really lost its cell; otherwise the checks on row 29 would say nothing
    // about reuse.
    ASSERT_EQ(row(screen, 0), nullptr);
    TableViewCell* last = row(screen, 29);
    ASSERT_NE(last, nullptr);
    EXPECT_FALSE(ticked(last));
    EXPECT_EQ(dynamic_cast<Label*>(last->getChildByTag(1001))->getString(), "Friend 29");
    EXPECT_EQ(dynamic_cast<SpriteFromURL*>(last->getChildByTag(1000))->getCachePath(),
              writableDir + "tok29.png");
    // Ticks belong to row numbers, not to cells: 0 and 1 went out of view ticked and must come
    // back ticked, while row 2 must not pick up a mark from a cell used elsewhere.
    tapRow(screen, 29);
    table->setScrollOffset(0);
    EXPECT_TRUE(ticked(row(screen, 0)));
    EXPECT_TRUE(ticked(row(screen, 1)));
    EXPECT_FALSE(ticked(row(screen, 2)));
    EXPECT_EQ(screen->getSelectedRows(), (std::vector<int>{0, 1, 29}));
    // The host's list again: the choice starts afresh.
    screen->updateTable();
    EXPECT_TRUE(screen->getSelectedRows().empty());
    EXPECT_FALSE(ticked(row(screen, 0)));
}

TEST_F(InvitableFriendsTest, AListArrivingAfterTheScreenClosedChangesNothing) {
    setFriends(3);
    // Hold keeps the answer back until fire releases it, so it has to be set before the screen
    // opens and asks.
    ScriptedFacebook::setAnswer("getInvitableFriendsTokens", ScriptedFacebook::Answer::Hold);
    FacebookInvitableFriendsLayer* screen = openFriends();
    ASSERT_NE(screen, nullptr);
    advance(0.2);
    screen->closeLayer();
    // Long enough for the screen to be removed; from here on the test goes through the end screen
    // and leaves the screen pointer alone.
    advance(0.5);
    EXPECT_EQ(end->getChildByTag(25), nullptr);
    ASSERT_TRUE(ScriptedFacebook::fire("getInvitableFriendsTokens", true));
    // The 1 proves that the late answer was delivered, so the unchanged end screen is not just the
    // result of nothing having arrived.
    EXPECT_EQ(ScriptedFacebook::deliver(), 1);
    EXPECT_EQ(end->getChildByTag(25), nullptr);
    // Nor does one that reaches the main screen without a rankings screen.
    GameStaticMethods::updateInvitableFriendsTable();
}

TEST_F(InvitableFriendsTest, LongTokensGiveTheirFirstFiftyCharactersAsPictureName) {
    // The first two tokens differ only after character 50, so cutting them there gives both the
    // same name.
    const std::string shared(50, 'k');
    ScriptedFacebook::setInvitableFriends({{shared + "-one", "One", server->url("pictures/1")},
                                           {shared + "-two", "Two", server->url("pictures/2")},
                                           {"short", "Three", server->url("pictures/3")}});
    EXPECT_EQ(FacebookInvitableFriendsLayer::pictureName((shared + "xyz").c_str()), shared);
    EXPECT_EQ(FacebookInvitableFriendsLayer::pictureName("short"), "short");
    FacebookInvitableFriendsLayer* screen = openFriends();
    ASSERT_NE(screen, nullptr);
    advance(0.2);
    ScriptedFacebook::deliver();
    auto picture = [&](int idx) {
        return dynamic_cast<SpriteFromURL*>(row(screen, idx)->getChildByTag(1000));
    };
    // Friends 0 and 1 therefore share one path, while the short token is used whole.
    EXPECT_EQ(picture(0)->getCachePath(), writableDir + shared + ".png");
    EXPECT_EQ(picture(1)->getCachePath(), writableDir + shared + ".png");
    EXPECT_EQ(picture(2)->getCachePath(), writableDir + "short.png");
}

TEST_F(InvitableFriendsTest, TheInviteButtonOpensOnlyOneListAndOnlyWithASession) {
    setFriends(2);
    ASSERT_NE(openFriends(), nullptr);
    // A second press while the list is open must not stack another one.
    end->inviteFriends();
    std::size_t lists = 0;
    for (Node* child : end->getChildren())
        lists += child->getTag() == 25;
    EXPECT_EQ(lists, 1u);

    // Removed directly, so that a list found at the end could only come from the press without a
    // session.
    end->removeChildByTag(25);
    ScriptedFacebook::setSessionActive(false);
    end->inviteFriends();
    EXPECT_EQ(end->getChildByTag(25), nullptr);
}

} // namespace
