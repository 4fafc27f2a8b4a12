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
    const float W = panelWidth();
    RankingWidgets::addLoadingIcon(panel, Point(W / 2, kPanelHeight / 2 + 100), 1, 1, kListLoadingTag);
    rankingRequest.get(WebServicesUtilities::leaderboardUrl(Game::getLevel(), kListCount),
                       weakCallback(this, [](auto* self, HttpClient* c, HttpResponse* r) {
                           self->onRankingDownloaded(c, r);
                       }));
}

void GameRankingLayer::loadFriendsRanking() {
    rankingRequest.drop();
    panel->removeChildByTag(kListTextTag, true);
    const float W = panelWidth();
    if (Facebook::isSessionActive()) {
        RankingWidgets::addLoadingIcon(panel, Point(W / 2, kPanelHeight / 2 + 100), 1, 1, kListLoadingTag);
        rankingRequest.get(
            WebServicesUtilities::friendsLeaderboardUrl(Game::getLevel(), kListCount, Facebook::getUserID()),
            weakCallback(
                this, [](auto* self, HttpClient* c, HttpResponse* r) { self->onRankingDownloaded(c, r); }));
        return;
    }
    // No list to wait for: the tabs work at once.
    panel->removeChildByTag(kListLoadingTag, true);
    rankingLoaded = true;
    if (Label* text = RankingWidgets::label(localized("NO_CONNECTED_TO_FACEBOOK"), true)) {
        text->setScale(0.5f);
        text->setAlignment(TextHAlignment::Center);
        text->setWidth(W - 100);
        text->setPosition(W / 2, kPanelHeight / 2 + 100);
        panel->addChild(text, 0, kListTextTag);
    }
}

void GameRankingLayer::onRankingDownloaded(HttpClient*, HttpResponse* response) {
    panel->removeChildByTag(kListLoadingTag, true);
    rankingLoaded = true;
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
    RankingWidgets::addLoadingIcon(panel, Point(panelWidth() / 2, kRowY), 0.5f, 1, kRankLoadingTag);
    RankingWidgets::removeTags(
        panel, {kNoSessionTextTag, kLoginMenuTag, kPictureTag, kNameTag, kScoreTag, kRankTag});
    userRankRequest.get(WebServicesUtilities::rankingUrl(unsigned(level), Facebook::getUserID()),
                        weakCallback(this, [](auto* self, HttpClient* c, HttpResponse* r) {
                            self->onUserGeneralRankDownloaded(c, r);
                        }));
}

void GameRankingLayer::calculateUserFriendsRank(int level) {
    RankingWidgets::addLoadingIcon(panel, Point(panelWidth() / 2, kRowY), 0.5f, 1, kRankLoadingTag);
    RankingWidgets::removeTags(
        panel, {kNoSessionTextTag, kLoginMenuTag, kPictureTag, kNameTag, kScoreTag, kRankTag});
    userRankRequest.get(WebServicesUtilities::friendsRankingUrl(unsigned(level), Facebook::getUserID()),
                        weakCallback(this, [](auto* self, HttpClient* c, HttpResponse* r) {
                            self->onUserFriendsRankDownloaded(c, r);
                        }));
}

void GameRankingLayer::onUserGeneralRankDownloaded(HttpClient*, HttpResponse* response) {
    onUserRankDownloaded(response, false);
}

void GameRankingLayer::onUserFriendsRankDownloaded(HttpClient*, HttpResponse* response) {
    onUserRankDownloaded(response, true);
}

void GameRankingLayer::onUserRankDownloaded(HttpResponse* response, bool friends) {
    panel->removeChildByTag(kRankLoadingTag, true);
    userRankRequest.drop();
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
    RankingWidgets::removeTags(
        panel, {kNoSessionTextTag, kLoginMenuTag, kPictureTag, kNameTag, kScoreTag, kRankTag});
    // No own rank is coming: an earlier request's answer must not put a row back.
    userRankRequest.drop();
    panel->removeChildByTag(kRankLoadingTag, true);
    if (Label* text = RankingWidgets::label(localized("RANKING_NO_FACEBOOK"), true)) {
        text->setAnchorPoint(Point(0, 0.5f));
        text->setWidth(850);
        text->setAlignment(TextHAlignment::Left);
        text->setPosition(30, kRowY);
        text->setScale(0.45f);
        panel->addChild(text, 2, kNoSessionTextTag);
    }
    Sprite* normal = Sprite::createWithSpriteFrameName("facebookIcon.png");
    Sprite* pressed = Sprite::createWithSpriteFrameName("facebookIconPressed.png");
    if (!normal || !pressed) return;
    SpriteMenuItem* login = SpriteMenuItem::create(normal, pressed, [this](MenuItem*) { loginFacebook(); });
    login->setScale(0.65f);
    Menu* menu = Menu::create({login});
    menu->setPosition(panelWidth() - 55, kRowY);
    panel->addChild(menu, 2, kLoginMenuTag);
}

void GameRankingLayer::loginFacebook() {
    Game::playSound(kSoundSelect);
    Game::showLoadingScreen(localized("LOADING_DATA_FACEBOOK_TEXT"), true);
    Facebook::logIn(&GameStaticMethods::afterFacebookLogin, &GameStaticMethods::cancel);
}

void GameRankingLayer::loadRankingsFromLogin() {
    // Told once the service has saved the player; the timer is only the wait's deadline.
    const bool waiting = isScheduled(kSavedUserWaitKey);
    scheduleOnce([this](float) { Game::hideLoadingScreen(); }, kLoginWaitSeconds, kSavedUserWaitKey);
    if (!waiting) LoginSession::instance().whenUserSaved(this, [this] { schedulerToRankings(0); });
}

void GameRankingLayer::schedulerToRankings(float) {
    if (!isScheduled(kSavedUserWaitKey)) return; // the wait ended without the saved player
    Game::hideLoadingScreen();
    unscheduleAllCallbacks();
    // The list before the login may have been empty: its text must not stay over the new one.
    panel->removeChildByTag(kListTextTag, true);
    clearLists();
    tableView->reloadData();
    reloadSelectedTab(false);
}
