// Both ranking screens at the longest names of every language's test data: each name on
// one line inside its room (shortened with an ellipsis, whole characters only), and
// scores and ranks at least the size of the names beside them.
#include "LongNames.h"
#include "OnlineFixture.h"

#include "engine/base/Utf8.h"
#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "engine/ui/TableView.h"
#include "game/core/Game.h"
#include "game/menus/MainScreenLayer.h"
#include "game/play/TournamentEndLayer.h"
#include "game/rankings/GameRankingLayer.h"

#include <algorithm>

using namespace engine;
using onlinetest::kLongNames;

namespace {

std::string quoted(const std::string& s) {
    return "\"" + s + "\""; // the names hold no quote or backslash
}

// Builds a service answer of `count` entries starting at `from`, wrapping round at the end of the
// names. Ids rise from 100 and scores fall by one from 987654, so the entries are already in
// ranking order.
std::string leaderboard(std::size_t from, std::size_t count) {
    std::string out = "[";
    for (std::size_t i = 0; i < count; ++i) {
        const auto& n = kLongNames[(from + i) % std::size(kLongNames)];
        out += (i ? "," : "") + std::string("{\"idUser\":") + std::to_string(100 + i) +
               ",\"name\":" + quoted(n.name) + ",\"lastName\":" + quoted(n.lastName) +
               ",\"score\":" + std::to_string(987654 - i) + "}";
    }
    return out + "]";
}

// Left and right edges of a label as drawn, in its parent.
struct Span {
    float left, right;
};
// Uses the scaled width and the anchor: at x 100 with width 80, scale 0.5 and anchor 0.5, the
// label spans 80 to 120. Spans can be compared only between labels of the same parent.
Span spanOf(const Label* l) {
    const float w = l->getContentSize().width * l->getScale();
    const float left = l->getPosition().x - l->getAnchorPoint().x * w;
    return {left, left + w};
}

// One line; the whole text (line breaks as spaces) or a start of it cut between
// characters and ending in the ellipsis. Counts the shortened ones.
int shortened = 0;
// getString must still hold the full text, while getShownString is what is drawn; only the latter
// may be shortened. The assertions leave this helper, not the test that called it.
void expectOneLineOf(const Label* l, const std::string& whole) {
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->getString(), whole);
    EXPECT_EQ(l->getLineCount(), 1) << whole;
    std::string flat = whole;
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    const std::string shown = l->getShownString();
    if (shown == flat) return;
    ++shortened;
    // Decoded into characters so that pop_back removes the whole ellipsis, however many bytes it
    // takes. What is left is encoded again and must match the beginning of the full text byte for
    // byte.
    std::vector<char32_t> chars = utf8::decode(shown);
    ASSERT_FALSE(chars.empty());
    EXPECT_EQ(chars.back(), Label::kEllipsis) << shown;
    chars.pop_back();
    std::string start;
    for (char32_t c : chars)
        start += utf8::encode(c);
    EXPECT_EQ(flat.compare(0, start.size(), start), 0) << shown << " is not a start of " << flat;
}

// The player's own line: the name and the score clear of the rank, all at one size.
void expectOwnLine(const Label* name, const Label* rank, const Label* score, const std::string& ownName) {
    // Both the name and the score must end left of where the rank starts, and neither number may
    // be drawn at a smaller scale than the name.
    ASSERT_TRUE(name && rank && score);
    expectOneLineOf(name, ownName);
    EXPECT_EQ(rank->getShownString(), "Rank: 123456");
    EXPECT_LT(spanOf(name).right, spanOf(rank).left);
    EXPECT_LT(spanOf(score).right, spanOf(rank).left);
    EXPECT_GE(rank->getScale(), name->getScale());
    EXPECT_GE(score->getScale(), name->getScale());
}

class ReadableRankingsTest : public onlinetest::OnlineFixture {
protected:
    // The base SetUp has to come first: it makes the sandbox and the stage that the game state set
    // here relies on.
    void SetUp() override {
        OnlineFixture::SetUp();
        Game::instance();
        Game::setTournamentDifficulty(3);
        Game::setTournamentTime(180); // level 183
        Game::setBestScore(183, 5000);
    }
    // Gives null both for a missing tag and for a child that is not a label, so callers assert on
    // the result before using it.
    static Label* labelIn(Node* parent, int tag) { return dynamic_cast<Label*>(parent->getChildByTag(tag)); }
    // Only the names change. The id stays that of the fixture's profile, whose picture is already
    // cached.
    void logInAs(const onlinetest::LongName& n) {
        auto who = profile();
        who.name = n.name;
        who.lastName = n.lastName;
        logInHost(who);
    }
};

TEST_F(ReadableRankingsTest, TheRankingsScreenShowsEveryNameOnOneLineBesideItsScore) {
    // The counter is shared by the whole file, so it starts afresh here for the check at the end
    // of this test.
    shortened = 0;
    for (const auto& own : kLongNames) {
        SCOPED_TRACE(own.language);
        logInAs(own);
        // Starts at entry 0 in every round, so row i always shows kLongNames[i], whoever is logged
        // in.
        server->setReply("/api/leaderboard/", {200, leaderboard(0, std::size(kLongNames))});
        server->setReply("/api/ranking/", {200, R"({"rank":123456,"score":987654})"});
        MainScreenLayer* main = MainScreenLayer::create(MainScreenLayer::kFromTournament);
        Game::setGameLayer(main, 0, 18);
        main->showRankingLayer();
        // The screen exists as soon as showRankingLayer returns, but its rows come with the
        // answer, so they are counted only after settle.
        auto* screen = dynamic_cast<GameRankingLayer*>(main->getChildByTag(24));
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(settle());
        ASSERT_EQ(screen->entryCount(), std::size(kLongNames));
        const float W = screen->getPanel()->getContentSize().width;

        for (std::size_t i = 0; i < std::size(kLongNames); ++i) {
            TableViewCell* row = screen->getTableView()->cellAtIndex(std::ptrdiff_t(i));
            ASSERT_NE(row, nullptr);
            Label* name = labelIn(row, GameRankingLayer::kNameTag);
            Label* score = labelIn(row, GameRankingLayer::kScoreTag);
            Label* rank = labelIn(row, GameRankingLayer::kRankTag);
            ASSERT_TRUE(name && score && rank);
            // A row's label holds first and last name with a line break between them, and the
            // check expects that break to be drawn as a space.
            expectOneLineOf(name, std::string(kLongNames[i].name) + "\n" + kLongNames[i].lastName);
            EXPECT_LT(spanOf(name).right, spanOf(score).left) << "the name runs into its score";
            EXPECT_LE(spanOf(score).right, W);
            EXPECT_GE(score->getScale(), name->getScale());
            EXPECT_GE(rank->getScale(), name->getScale());
        }
        Node* panel = screen->getPanel();
        // The panel and the rows use the same tags, so the parent passed in decides which line is
        // meant. The player's own line has the first name only.
        expectOwnLine(labelIn(panel, GameRankingLayer::kNameTag), labelIn(panel, GameRankingLayer::kRankTag),
                      labelIn(panel, GameRankingLayer::kScoreTag), own.name);
    }
    // If no name had been shortened, the ellipsis checks would have passed without running.
    EXPECT_GT(shortened, 0) << "the longest names need the ellipsis";
}

TEST_F(ReadableRankingsTest, TheEndPanelShowsTheTopThreeAndTheOwnLineOnOneLineEach) {
    // Takes the names in groups of three, one group for each panel, with the first of the group
    // also being the logged-in player.
    for (std::size_t first = 0; first < std::size(kLongNames); first += 3) {
        const auto& own = kLongNames[first];
        SCOPED_TRACE(own.language);
        logInAs(own);
        server->setReply("/api/leaderboard/", {200, leaderboard(first, 3)});
        server->setReply("/api/ranking/", {200, R"({"rank":123456,"score":987654})"});
        Layer* board = Layer::create();
        Game::setGameLayer(board, 0, 21);
        TournamentEndLayer* end = TournamentEndLayer::create(10);
        ASSERT_NE(end, nullptr);
        board->addChild(end, 10, 23);
        ASSERT_TRUE(settle());
        Node* panel = end->getPanel();
        const float W = panel->getContentSize().width;

        std::vector<Span> names;
        for (int i = 0; i < 3; ++i) {
            // The three places use consecutive tags, so i picks the place, and names[0] to
            // names[2] end up in ranking order.
            Label* name = labelIn(panel, TournamentEndLayer::kEntryNameTag + i);
            Label* score = labelIn(panel, TournamentEndLayer::kEntryScoreTag + i);
            ASSERT_TRUE(name && score) << i;
            // The end panel shows the first name alone, unlike the rows of the rankings screen.
            expectOneLineOf(name, kLongNames[first + std::size_t(i)].name);
            EXPECT_GE(score->getScale(), name->getScale());
            names.push_back(spanOf(name));
            EXPECT_GE(names.back().left, 0);
            EXPECT_LE(names.back().right, W);
        }
        EXPECT_LT(names[1].right, names[2].left) << "second and third place side by side";

        expectOwnLine(labelIn(panel, TournamentEndLayer::kOwnNameTag),
                      labelIn(panel, TournamentEndLayer::kOwnRankTag),
                      labelIn(panel, TournamentEndLayer::kOwnScoreTag), own.name);
    }
}

} // namespace
