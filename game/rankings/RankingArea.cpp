/*
 * Runs the requests of a ranking screen: the list, the player's own rank, and the login prompt
 * that replaces the rank without a session. attach comes first, as lists, ranks and prompts need
 * the panel and waits need the owner. List and own rank have a request slot each, so one can be
 * replaced without touching the other, and the screen's handler reports back through listAnswered
 * or ownRankAnswered. After a login, a timer on the owner marks the wait for the saved player:
 * waitForSavedUser sets it and endWait checks it.
 */
#include "game/rankings/RankingArea.h"

#include "engine/base/WeakPtr.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Menu.h"
#include "engine/ui/MenuItem.h"
#include "game/core/Game.h"
#include "game/core/GameApp.h"
#include "game/online/RankingWidgets.h"
#include "game/online/WebServicesUtilities.h"
#include "game/social/Facebook.h"
#include "game/social/GameStaticMethods.h"
#include "game/social/LoginSession.h"

using namespace engine;
using RankingWidgets::localized;

void RankingArea::attach(Node* owner, Node* panel) {
    owner_ = owner;
    panel_ = panel;
}

// Handlers capture their screen as a plain pointer, so each request's handler has to pass through
// here. The guard is tied to owner_, which must be set by then.
RankingArea::Handler RankingArea::guarded(Handler handler) const {
    // Refused, not called, once the screen is gone.
    return weakCallback(
        owner_, [handler = std::move(handler)](Node*, HttpClient* c, HttpResponse* r) { handler(c, r); });
}

// Gives true only if a request was sent. On false, onAnswer will not be called: either there is no
// panel, or friends were asked for without a session.
bool RankingArea::loadList(bool friends, unsigned level, Point iconAt, Point textAt, Handler onAnswer) {
    if (!panel_) return false;
    // An answer to the earlier list, perhaps for the other tab, must not fill the new one.
    list_.drop();
    listLoaded_ = false;
    panel_->removeChildByTag(layout_.listTextTag, true);
    if (friends && !Facebook::isSessionActive()) {
        // No list to wait for: the tabs work at once.
        panel_->removeChildByTag(layout_.listLoadingTag, true);
        // Set by hand because no answer will come to do it through listAnswered.
        listLoaded_ = true;
        if (Label* text = RankingWidgets::label(localized("NO_CONNECTED_TO_FACEBOOK"), true)) {
            text->setScale(0.5f);
            text->setAlignment(TextHAlignment::Center);
            text->setWidth(panel_->getContentSize().width - 100);
            text->setPosition(textAt);
            panel_->addChild(text, 0, layout_.listTextTag);
        }
        return false;
    }
    RankingWidgets::addLoadingIcon(panel_, iconAt, 1, 1, layout_.listLoadingTag);
    list_.get(friends
                  ? WebServicesUtilities::friendsLeaderboardUrl(level, layout_.count, Facebook::getUserID())
                  : WebServicesUtilities::leaderboardUrl(level, layout_.count),
              guarded(std::move(onAnswer)));
    return true;
}

// Called by the screen's handler for good and bad answers alike; "loaded" means that nothing is
// awaited any more, not that there are entries.
void RankingArea::listAnswered() {
    if (panel_) panel_->removeChildByTag(layout_.listLoadingTag, true);
    listLoaded_ = true;
}

// Replaces whatever stands in the own rank's place, an earlier request or the login prompt, by a
// loading icon. The icon stays until ownRankAnswered or showLoginPrompt removes it.
void RankingArea::loadOwnRank(bool friends, unsigned level, Point iconAt, Handler onAnswer) {
    if (!panel_) return;
    ownRank_.drop();
    removeLoginPrompt();
    RankingWidgets::addLoadingIcon(panel_, iconAt, 0.5f, 1, layout_.rankLoadingTag);
    const long long id = Facebook::getUserID();
    ownRank_.get(friends ? WebServicesUtilities::friendsRankingUrl(level, id)
                         : WebServicesUtilities::rankingUrl(level, id),
                 guarded(std::move(onAnswer)));
}

void RankingArea::ownRankAnswered() {
    if (panel_) panel_->removeChildByTag(layout_.rankLoadingTag, true);
    ownRank_.drop();
}

void RankingArea::removeLoginPrompt() {
    RankingWidgets::removeTags(panel_, {layout_.promptTextTag, layout_.promptMenuTag});
}

// Can be called repeatedly: the earlier prompt is removed first, so texts and buttons do not pile
// up.
void RankingArea::showLoginPrompt(Point menuAt, Point buttonAt, std::function<void()> onLogin) {
    if (!panel_) return;
    // No own rank is coming: an earlier request's answer must not put a row back.
    ownRank_.drop();
    panel_->removeChildByTag(layout_.rankLoadingTag, true);
    removeLoginPrompt();
    if (Label* text = RankingWidgets::label(localized(layout_.promptKey), true)) {
        text->setAnchorPoint(Point(0, 0.5f));
        text->setWidth(850);
        text->setAlignment(TextHAlignment::Left);
        text->setColor(Rgb{255, 255, 255});
        text->setPosition(layout_.promptAt);
        text->setScale(layout_.promptScale);
        panel_->addChild(text, 2, layout_.promptTextTag);
    }
    Sprite* normal = Sprite::createWithSpriteFrameName("facebookIcon.png");
    Sprite* pressed = Sprite::createWithSpriteFrameName("facebookIconPressed.png");
    // Without both pictures there is no button, but the text added above stays.
    if (!normal || !pressed) return;
    SpriteMenuItem* login =
        SpriteMenuItem::create(normal, pressed, [onLogin = std::move(onLogin)](MenuItem*) { onLogin(); });
    login->setScale(layout_.buttonScale);
    // At the right edge, x counts from that edge to the button's side. In a panel 1000 wide, x =
    // 20 and a button 100 wide give 1000 - 20 - 50 = 930 for its middle.
    Point at = buttonAt;
    if (layout_.buttonAtRightEdge)
        at.x = panel_->getContentSize().width - at.x - login->getContentSize().width / 2;
    login->setPosition(at);
    Menu* menu = Menu::create({login});
    menu->setPosition(menuAt);
    panel_->addChild(menu, 2, layout_.promptMenuTag);
}

// The loading screen goes up before the login starts. In the wait that follows a success it is
// hidden by endWait, or by the deadline's timer.
void RankingArea::logIn() {
    Game::playSound(kSoundSelect);
    Game::showLoadingScreen(localized("LOADING_DATA_FACEBOOK_TEXT"), true);
    Facebook::logIn(&GameStaticMethods::afterFacebookLogin, &GameStaticMethods::cancel);
}

void RankingArea::waitForSavedUser(const std::string& key, float deadlineSeconds,
                                   std::function<void()> onSaved) {
    if (!owner_) return;
    // Told once the service has saved the player; the timer is only the wait's deadline.
    const bool waiting = owner_->isScheduled(key);
    owner_->scheduleOnce([](float) { Game::hideLoadingScreen(); }, deadlineSeconds, key);
    if (!waiting) LoginSession::instance().whenUserSaved(owner_, std::move(onSaved));
}

// The timer is gone once the deadline has passed, so a player saved too late gives false and the
// screen is not reloaded.
bool RankingArea::endWait(const std::string& key) {
    if (!owner_ || !owner_->isScheduled(key)) return false;
    Game::hideLoadingScreen();
    // Stops every timer of the owner, not just this key's. A screen with other timers loses them
    // here.
    owner_->unscheduleAllCallbacks();
    return true;
}

// Only the requests go; loading icons and the loaded state stay as they are, which suits a screen
// being removed.
void RankingArea::dropAnswers() {
    list_.drop();
    ownRank_.drop();
}
