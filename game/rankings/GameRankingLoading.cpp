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

constexpr const char* kSavedUserWaitKey = "schedulerToRankings";
constexpr float kRowY = 50, kPlaceholderY = 58;

} // namespace

void GameRankingLayer::loadRanking() {
    const Point middle(panelWidth() / 2, kPanelHeight / 2 + 100);
    area.loadList(false, Game::getLevel(), middle, middle,
                  [this](HttpClient* c, HttpResponse* r) { onRankingDownloaded(c, r); });
}

void GameRankingLayer::loadFriendsRanking() {
    const Point middle(panelWidth() / 2, kPanelHeight / 2 + 100);
    area.loadList(true, Game::getLevel(), middle, middle,
                  [this](HttpClient* c, HttpResponse* r) { onRankingDownloaded(c, r); });
}

void GameRankingLayer::onRankingDownloaded(HttpClient*, HttpResponse* response) {
    area.listAnswered();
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
        if (userIds.size() >= std::size_t(kListCount)) break;
        userIds.push_back(static_cast<long long>(entry.idUser));
        userNames.push_back(entry.name);
        userLastNames.push_back(entry.lastName);
        userScores.push_back(static_cast<long long>(entry.score));
    }
    tableView->reloadData();
}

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
    if (Label* name = RankingWidgets::fittedLabel(RankingWidgets::nameOrDashes(Facebook::getUserName()), 450,
                                                  Point(0, 0), TextHAlignment::Left, Point(at.x + 30, at.y),
                                                  Size(450, 30)))
        panel->addChild(name, 0, kNameTag);
    const char* scoreWord = localized("TOURNAMENT_SCORE");
    const std::string scoreText =
        score == 0 ? Utilities::format("%s --", scoreWord) : Utilities::format("%s %llu", scoreWord, score);
    if (Label* label = RankingWidgets::fittedLabel(scoreText, 450, Point(0, 1), TextHAlignment::Left,
                                                   Point(at.x + 30, at.y), Size(450, 30)))
        panel->addChild(label, 0, kScoreTag);
    const std::string rankText =
        rank == 0 ? Utilities::format("Rank: %s", "--") : Utilities::format("Rank: %llu", rank);
    if (Label* label = RankingWidgets::fittedLabel(rankText, 250, Point(1, 0.5f), TextHAlignment::Center,
                                                   Point(W - 15, at.y), Size(250, 40)))
        panel->addChild(label, 0, kRankTag);
}

void GameRankingLayer::addOwnRankPlaceholder(bool friends) {
    RankingWidgets::removeTags(panel, {kPictureTag, kNameTag, kScoreTag, kRankTag});
    const float W = panelWidth();
    if (Label* rank = RankingWidgets::label("--", false)) {
        rank->setWidth(75);
        rank->setAlignment(TextHAlignment::Center);
        rank->setAnchorPoint(Point(0, 0.5f));
        rank->setScale(0.6f);
        rank->setPosition(25, kPlaceholderY);
        panel->addChild(rank, 0, kRankTag);
    }
    const std::string id = Facebook::getUserIDString();
    Point at(100 + 75.0f / 2, kPlaceholderY);
    if (SpriteFromURL* picture =
            SpriteFromURL::spriteFromURL(Facebook::getUserImageURL(Facebook::getUserID()), id.c_str(),
                                         "user-icon.png", Size(75, 75), true)) {
        at.x = 100 + picture->getContentSize().width / 2;
        picture->setPosition(at);
        panel->addChild(picture, 1, kPictureTag);
    }
    std::string name = RankingWidgets::nameOrDashes(Facebook::getUserName());
    if (friends)
        name = Utilities::format("%s %s", name.c_str(),
                                 RankingWidgets::nameOrDashes(Facebook::getUserLastName()).c_str());
    if (Label* label = RankingWidgets::label(name, true)) {
        label->setColor(Rgb{199, 153, 58});
        label->setScale(1.25f);
        label->setWidth(370);
        label->setAnchorPoint(Point(0, 0.5f));
        label->setAlignment(TextHAlignment::Left);
        label->setPosition(at.x + 50, kPlaceholderY);
        Utilities::fitLabelIntoRect(label, Size(360, 80), false);
        panel->addChild(label, 0, kNameTag);
    }
    if (Label* score = RankingWidgets::label("--", true)) {
        score->setWidth(200);
        score->setScale(0.6f);
        score->setAnchorPoint(Point(1, 0.5f));
        score->setLineHeight(25 * Director::instance()->getContentScaleFactor());
        score->setAlignment(TextHAlignment::Right);
        score->setPosition(W - 20, at.y + 20);
        Utilities::fitLabelIntoRect(score, Size(180, 58), false);
        panel->addChild(score, 0, kScoreTag);
    }
}

void GameRankingLayer::calculateUserRankWithNoFacebookSession() {
    RankingWidgets::removeTags(panel, {kPictureTag, kNameTag, kScoreTag, kRankTag});
    area.showLoginPrompt(Point(panelWidth() - 55, kRowY), Point(0, 0), [this] { loginFacebook(); });
}

void GameRankingLayer::loginFacebook() {
    RankingArea::logIn();
}

void GameRankingLayer::loadRankingsFromLogin() {
    area.waitForSavedUser(kSavedUserWaitKey, kLoginWaitSeconds, [this] { schedulerToRankings(0); });
}

void GameRankingLayer::schedulerToRankings(float) {
    if (!area.endWait(kSavedUserWaitKey)) return; // the wait ended without the saved player
    // The list before the login may have been empty: its text must not stay over the new one.
    panel->removeChildByTag(kListTextTag, true);
    clearLists();
    tableView->reloadData();
    reloadSelectedTab(false);
}
