// The rankings screen and the ranking service: the list of the best 50, the player's own
// rank below it, the message and login button without a session, and the reload once a
// login from this screen has been saved.
#include "game/rankings/GameRankingLayer.h"

#include "engine/app/Director.h"
#include "engine/base/WeakPtr.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Menu.h"
#include "engine/ui/MenuItem.h"
#include "game/core/Game.h"
#include "game/core/GameApp.h"
#include "game/core/Utilities.h"
#include "game/online/RankingWidgets.h"
#include "game/online/SpriteFromURL.h"
#include "game/online/WebServicesUtilities.h"
#include "game/social/Facebook.h"
#include "game/social/GameStaticMethods.h"
#include "game/social/LoginSession.h"

using namespace engine;
using RankingWidgets::localized;

namespace {

// Names the timer that marks a running wait. waitForSavedUser sets it and endWait looks for it, so
// both must be given this same key.
constexpr const char* kSavedUserWaitKey = "schedulerToRankings";
// Heights of the own rank's line below the table: the first for the row, its loading icon and the
// login button, the second for the placeholder, whose picture is larger (75 against 50).
constexpr float kRowY = 50, kPlaceholderY = 58;
// Room for the own rank ("Rank: 1234") and a row's score, right of the name.
constexpr float kOwnRankRoom = 170, kScoreRoom = 130;

} // namespace

// The loading icon and a possible text share one point, at x 500 and y 350 + 100 = 450 in a panel
// 1000 wide. The text for an empty list is put there too.
void GameRankingLayer::loadRanking() {
    const Point middle(panelWidth() / 2, kPanelHeight / 2 + 100);
    area.loadList(false, Game::getLevel(), middle, middle,
                  [this](HttpClient* c, HttpResponse* r) { onRankingDownloaded(c, r); });
}

// Uses the same handler as the global list. Without a session no request is sent: the area puts up
// its text, counts the list as loaded, and onRankingDownloaded is not called.
void GameRankingLayer::loadFriendsRanking() {
    const Point middle(panelWidth() / 2, kPanelHeight / 2 + 100);
    area.loadList(true, Game::getLevel(), middle, middle,
                  [this](HttpClient* c, HttpResponse* r) { onRankingDownloaded(c, r); });
}

// Fills the lists for both tabs. The area is told first, whatever the answer holds, so the loading
// icon goes and the tabs count the list as loaded even after a failure.
void GameRankingLayer::onRankingDownloaded(HttpClient*, HttpResponse* response) {
    area.listAnswered();
    // A null response counts as a failure, like any code other than 200. The lists and the table
    // are left as they are.
    if (!response || response->getResponseCode() != 200) {
        if (Sprite* offline = Sprite::createWithSpriteFrameName("no-connection.png")) {
            offline->setPosition(panelWidth() / 2, kPanelHeight / 2 + 75);
            panel->addChild(offline, 0);
        }
        return;
    }
    // A body that is not a JSON array shows nothing: no rows and no text.
    const auto entries = WebServicesUtilities::readLeaderboard(response->getResponseData());
    if (!entries) return;
    // Only one answer fills the lists (AnswerSlot drops the others); start from empty.
    userIds.clear();
    userNames.clear();
    userLastNames.clear();
    userScores.clear();
    for (const auto& entry : *entries) {
        // The limit is also asked for in the request, but it is kept here as well: an answer with
        // 60 entries gives 50 rows.
        if (userIds.size() >= std::size_t(kListCount)) break;
        userIds.push_back(static_cast<long long>(entry.idUser));
        userNames.push_back(entry.name);
        userLastNames.push_back(entry.lastName);
        userScores.push_back(static_cast<long long>(entry.score));
    }
    // Makes the table ask for its count again. For an empty array that is where the text for a
    // level without ranks gets added.
    tableView->reloadData();
}

// The old row goes before the request, because the loading icon takes its place. The parts share
// their tags with the placeholder, so this removes whichever of the two is there. The area takes
// away the login prompt itself.
void GameRankingLayer::calculateUserRank(int level) {
    RankingWidgets::removeTags(panel, {kPictureTag, kNameTag, kScoreTag, kRankTag});
    area.loadOwnRank(false, unsigned(level), Point(panelWidth() / 2, kRowY),
                     [this](HttpClient* c, HttpResponse* r) { onUserGeneralRankDownloaded(c, r); });
}

void GameRankingLayer::calculateUserFriendsRank(int level) {
    RankingWidgets::removeTags(panel, {kPictureTag, kNameTag, kScoreTag, kRankTag});
    area.loadOwnRank(true, unsigned(level), Point(panelWidth() / 2, kRowY),
                     [this](HttpClient* c, HttpResponse* r) { onUserFriendsRankDownloaded(c, r); });
}

void GameRankingLayer::onUserGeneralRankDownloaded(HttpClient*, HttpResponse* response) {
    onUserRankDownloaded(response, false);
}

void GameRankingLayer::onUserFriendsRankDownloaded(HttpClient*, HttpResponse* response) {
    onUserRankDownloaded(response, true);
}

// Ends both kinds of request. A failed one leaves the placeholder with dashes; an answer that
// cannot be read as a rank leaves the line empty, since the old row went when the request started.
void GameRankingLayer::onUserRankDownloaded(HttpResponse* response, bool friends) {
    area.ownRankAnswered();
    if (!response || response->getResponseCode() != 200) {
        addOwnRankPlaceholder(friends);
        return;
    }
    const auto answer = WebServicesUtilities::parseRank(response->getResponseData());
    if (!answer) return;
    addOwnRankRow(answer->rank, answer->score);
}

// Builds the row from the answer and from the name, id and picture held by Facebook. A rank or
// score of 0 stands for none: rank 0 gives "Rank: --", rank 12 gives "Rank: 12".
void GameRankingLayer::addOwnRankRow(unsigned long long rank, unsigned long long score) {
    RankingWidgets::removeTags(panel, {kPictureTag, kNameTag, kScoreTag, kRankTag});
    const float W = panelWidth();
    const std::string id = Facebook::getUserIDString();
    Point at(50, kRowY);
    if (SpriteFromURL* picture =
            SpriteFromURL::spriteFromURL(Facebook::getUserImageURL(Facebook::getUserID()), id.c_str(),
                                         "user-icon.png", Size(50, 50), true)) {
        picture->setPosition(at);
        panel->addChild(picture, 1, kPictureTag);
    }
    const std::string rankText =
        rank == 0 ? Utilities::format("Rank: %s", "--") : Utilities::format("Rank: %llu", rank);
    if (Label* label =
            RankingWidgets::oneLineLabel(rankText, kOwnRankRoom, Point(1, 0.5f), Point(W - 15, at.y)))
        panel->addChild(label, 0, kRankTag);
    // The name above the line and the score below it, both up to the rank's room.
    const float room = W - 15 - kOwnRankRoom - 10 - (at.x + 30);
    if (Label* name = RankingWidgets::oneLineLabel(RankingWidgets::nameOrDashes(Facebook::getUserName()),
                                                   room, Point(0, 0), Point(at.x + 30, at.y)))
        panel->addChild(name, 0, kNameTag);
    const char* scoreWord = localized("TOURNAMENT_SCORE");
    const std::string scoreText =
        score == 0 ? Utilities::format("%s --", scoreWord) : Utilities::format("%s %llu", scoreWord, score);
    if (Label* label = RankingWidgets::oneLineLabel(scoreText, room, Point(0, 1), Point(at.x + 30, at.y)))
        panel->addChild(label, 0, kScoreTag);
}

// Shown when the rank could not be fetched. It is laid out like a table row, with the rank in
// front and the score at the right, and uses the tags of addOwnRankRow so that the next request
// clears it.
void GameRankingLayer::addOwnRankPlaceholder(bool friends) {
    RankingWidgets::removeTags(panel, {kPictureTag, kNameTag, kScoreTag, kRankTag});
    const float W = panelWidth();
    if (Label* rank = RankingWidgets::label("--", false)) {
        rank->setWidth(75);
        rank->setAlignment(TextHAlignment::Center);
        rank->setAnchorPoint(Point(0, 0.5f));
        rank->setScale(RankingWidgets::kEntryScale);
        rank->setPosition(25, kPlaceholderY);
        panel->addChild(rank, 0, kRankTag);
    }
    const std::string id = Facebook::getUserIDString();
    // This x holds if there is no picture: 100 + 37.5 = 137.5, the middle of one 75 wide.
    Point at(100 + 75.0f / 2, kPlaceholderY);
    if (SpriteFromURL* picture =
            SpriteFromURL::spriteFromURL(Facebook::getUserImageURL(Facebook::getUserID()), id.c_str(),
                                         "user-icon.png", Size(75, 75), true)) {
        // Set before the name is placed, as the name's start is counted from the picture's middle.
        at.x = 100 + picture->getContentSize().width / 2;
        picture->setPosition(at);
        panel->addChild(picture, 1, kPictureTag);
    }
    std::string name = RankingWidgets::nameOrDashes(Facebook::getUserName());
    // Only the friends' tab adds the last name; each half is passed through nameOrDashes on its
    // own, so one missing half does not hide the other.
    if (friends)
        name = Utilities::format("%s %s", name.c_str(),
                                 RankingWidgets::nameOrDashes(Facebook::getUserLastName()).c_str());
    // The name in gold on one line, up to the score's room; the score at the name's size.
    const float nameX = at.x + 50;
    // With W = 1000 and nameX = 187.5 the name gets 1000 - 20 - 130 - 10 - 187.5 = 652.5.
    if (Label* label = RankingWidgets::oneLineLabel(name, W - 20 - kScoreRoom - 10 - nameX, Point(0, 0.5f),
                                                    Point(nameX, at.y))) {
        label->setColor(Rgb{199, 153, 58});
        panel->addChild(label, 0, kNameTag);
    }
    if (Label* score = RankingWidgets::oneLineLabel("--", kScoreRoom, Point(1, 0.5f), Point(W - 20, at.y)))
        panel->addChild(score, 0, kScoreTag);
}

// The prompt uses the same strip as the own rank, so the row's parts must go first. Called on
// opening and on a change of tab while no session is active.
void GameRankingLayer::calculateUserRankWithNoFacebookSession() {
    RankingWidgets::removeTags(panel, {kPictureTag, kNameTag, kScoreTag, kRankTag});
    area.showLoginPrompt(Point(panelWidth() - 55, kRowY), Point(0, 0), [this] { loginFacebook(); });
}

void GameRankingLayer::loginFacebook() {
    RankingArea::logIn();
}

// Only starts the wait; the reload itself is done by schedulerToRankings once the player has been
// saved. A reload right after the login could ask for a rank before the service knows the player.
void GameRankingLayer::loadRankingsFromLogin() {
    area.waitForSavedUser(kSavedUserWaitKey, kLoginWaitSeconds, [this] { schedulerToRankings(0); });
}

// The time argument is unused: the method is called directly with 0, not by a timer.
void GameRankingLayer::schedulerToRankings(float) {
    if (!area.endWait(kSavedUserWaitKey)) return; // the wait ended without the saved player
    // The list before the login may have been empty: its text must not stay over the new one.
    panel->removeChildByTag(kListTextTag, true);
    // Also marks the list as not loaded, so the reload that follows empties the table without
    // putting the text back.
    clearLists();
    tableView->reloadData();
    // The session is not asked for again, since this is reached only after a login.
    reloadSelectedTab(false);
}
