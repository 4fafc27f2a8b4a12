/*
 * Shows the result of a finished tournament in a panel that slides in over the board. Init builds
 * the panel and its buttons, then settles the score: a new best is stored and, for a logged-in
 * player, uploaded. The rankings start loading in postSaveScore, either directly or when the
 * upload's answer arrives, and once more after a login made from here. Answers can come after the
 * screen has gone, so callbacks are weak or cleared when it is taken down. Restart and exit
 * replace the screen that is running them, so they hold a reference to it until they return.
 */
#include "game/play/TournamentEndLayer.h"

#include "engine/action/Actions.h"
#include "engine/app/Director.h"
#include "engine/base/WeakPtr.h"
#include "engine/platform/Http.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Menu.h"
#include "engine/ui/MenuItem.h"
#include "game/core/Game.h"
#include "game/core/GameApp.h"
#include "game/core/MenuItemSpriteExtend.h"
#include "game/core/OverlayPanel.h"
#include "game/core/StaticMethods.h"
#include "game/core/Utilities.h"
#include "game/online/JsonAnswer.h"
#include "game/online/RankingWidgets.h"
#include "game/online/WebServicesUtilities.h"
#include "game/play/TournamentBoardLayer.h"
#include "game/rankings/FacebookInvitableFriendsLayer.h"
#include "game/social/Facebook.h"
#include "game/social/SocialEvents.h"

#include <new>
#include <string>

using namespace engine;

namespace {

// Names the wait for the saved player. Starting the wait and ending it must use the same key.
constexpr const char* kSavedUserWaitKey = "schedulerToRanking";

const char* localized(const char* key) {
    return StaticMethods::localizedString(key, nullptr, nullptr);
}

// Gives null when either picture is missing, so the caller decides whether the button may be left
// out.
SpriteMenuItem* spriteButton(const char* normal, const char* pressed, MenuItem::Callback callback) {
    Sprite* normalSprite = Sprite::createWithSpriteFrameName(normal);
    Sprite* pressedSprite = Sprite::createWithSpriteFrameName(pressed);
    if (!normalSprite || !pressedSprite) return nullptr;
    return SpriteMenuItem::create(normalSprite, pressedSprite, std::move(callback));
}

} // namespace

TournamentEndLayer* TournamentEndLayer::create(int score) {
    return makeAutoreleased(new (std::nothrow) TournamentEndLayer(), [score](TournamentEndLayer* layer) {
        return layer->initTournamentEndPrivate(score);
    });
}

bool TournamentEndLayer::initTournamentEndPrivate(int finalScore) {
    if (!Layer::init()) return false;
    setModal(true); // keys stay in the panel
    const Size win = Game::getWinSize();

    StaticMethods::showAdInterstitial();

    // Created before anything else can need it: saveScoreToServer may run further down in this
    // same method and uses the request without a null check.
    scoreRequest = retainRef(HttpRequest::create());
    scoreRequest->setMaxResponseSize(kMaxJsonAnswerBytes);

    ColorLayer* dim = ColorLayer::create(Rgba(0, 0, 0, 100));
    if (!dim) return false;
    // Starts invisible; the fade that runs with the panel's slide brings it to 175.
    dim->setOpacity(0);
    addChild(dim, 0, kDimTag);

    NineSliceSprite* frame = NineSliceSprite::createWithSpriteFrameName("pause-frame.png");
    if (!frame) return false;
    panel = frame;
    panel->setContentSize(Size(600, 700));
    const Size panelSize = panel->getContentSize();
    // Starts half its width left of the screen's edge, at x = -300 for the 600 wide panel, so that
    // the slide brings it in from outside.
    panel->setPosition(-panelSize.width / 2, win.height / 2);
    panel->setScale(0.75f);
    addChild(panel, 0, kPanelTag);
    // Must come before the score is settled below, because postSaveScore can start loading the
    // rankings from inside init.
    area.attach(this, panel);

    if (Label* title = Label::createWithBMFont(gameFont, localized("TOURNAMENT_END_TEXT"))) {
        title->enableShadow(Rgba(0, 0, 0, 255), Size(2, -2), 0);
        title->setPosition(panelSize.width / 2, panelSize.height - 50);
        panel->addChild(title);
    }

    // The dimming is targeted at its own layer but runs as part of the panel's action, so slide,
    // growth and fade start together and take the same 0.2 seconds.
    panel->runAction(Spawn::create({
        MoveTo::create(0.2f, Point(win.width / 2, panel->getPosition().y)),
        ScaleTo::create(0.2f, 1.0f),
        TargetedAction::create(dim, FadeTo::create(0.2f, 175)),
    }));

    SpriteMenuItem* restart =
        spriteButton("restartGame.png", "restartGamePressed.png", [this](MenuItem*) { restartGame(); });
    SpriteMenuItem* back = spriteButton("backMenu.png", "backMenuPressed.png", [this](MenuItem*) { exit(); });
    // Without these two buttons there would be no way out of the panel, so a missing picture fails
    // the whole screen. The invite button below is optional and is simply left out.
    if (!restart || !back) return false;
    back->setBackKey(true);
    const Size restartSize = restart->getContentSize();
    const Size backSize = back->getContentSize();
    restart->setPosition(restartSize.width / 2, restartSize.height / 2);
    back->setPosition(panelSize.width - backSize.width / 2, backSize.height / 2);
    Menu* menu = Menu::create({restart, back});
    // At the panel's origin, so the positions of the buttons count from the panel's lower left
    // corner.
    menu->setPosition(0, 0);
    panel->addChild(menu, 0, kMenuTag);

    if (Facebook::isSessionActive()) {
        Sprite* normal = Sprite::createWithSpriteFrameName("facebook-button.png");
        Sprite* pressed = Sprite::createWithSpriteFrameName("facebook-button-pressed.png");
        MenuItemSpriteExtend* invite =
            normal && pressed
                ? MenuItemSpriteExtend::create(normal, pressed, 0.9f, [this](MenuItem*) { inviteFriends(); })
                : nullptr;
        if (invite) {
            invite->setPosition(panelSize.width / 2, restartSize.height / 2);
            invite->setScale(0.8f);
            const Size buttonSize = invite->getContentSize();
            if (Label* caption = Label::createWithTTF(localized("FACEBOOK_INVITE"), "rager.otf", 30)) {
                caption->setAlignment(TextHAlignment::Center);
                caption->setPosition(20 + buttonSize.width / 2, buttonSize.height / 2);
                // The room for the caption shrinks with the button: at scale 0.8 it is 180 by 40.
                Utilities::fitLabelIntoRect(caption, Size(invite->getScale() * 225, invite->getScale() * 50),
                                            false);
                invite->addChild(caption, 0, kCaptionTag);
            }
            menu->addChild(invite, 0, kInviteButtonTag);
        }
    }

    level = Game::getLevel();
    score = finalScore;

    // Only a higher score counts as a new best; equalling the old one stores and sends nothing.
    if (Game::getBestScore(int(level)) < score) {
        Game::setBestScore(int(level), score);
        const std::string title = localized("BEST_SCORE_TITLE");
        const std::string message = localized("BEST_SCORE_TEXT");
        if (Facebook::isSessionActive()) {
            const std::string userId = Facebook::getUserIDString();
            Game::generateNotificacionInGame(userId.c_str(), title.c_str(), message.c_str());
            // The rankings are not loaded here. The upload's answer does that, so that the lists
            // are asked for after the new score was sent and answered.
            saveScoreToServer();
        } else {
            Game::generateNotificacionInGame(nullptr, title.c_str(), message.c_str());
            postSaveScore();
        }
    } else {
        postSaveScore();
    }

    // What the child just did, large, beside what stands to beat.
    const int best = Game::getBestScore(int(level));
    addScoreColumn(110, localized("TOURNAMENT_SCORE"), score, false, kScoreCaptionTag, kScoreValueTag);
    // Golden when this game set or equalled the best: 300 against an old best of 300 is golden
    // too, though it was not stored again. A score of 0 never is.
    addScoreColumn(panelSize.width - 110, localized("TOURNAMENT_BEST"), std::max(best, score),
                   best <= score && score > 0, kBestCaptionTag, kBestValueTag);

    addRankingTabs();
    // A login started here reloads the rankings once the service has saved the player.
    SocialEvents::listen(this, [this](const SocialEvent& event) {
        if (event.kind != SocialEvent::Kind::LoggedIn) return false;
        loadMyRankingFromLogin();
        return true;
    });
    return true;
}

void TournamentEndLayer::addScoreColumn(float x, const std::string& caption, int value, bool golden,
                                        int captionTag, int valueTag) {
    // In the 700 high panel the caption sits at 590 and the number 60 below it, at 530.
    const float top = panel->getContentSize().height - 110;
    OverlayPanel::addCentredText(panel, caption, Point(x, top), 1.0f, Size(170, 30), 1, captionTag);
    if (Label* number = OverlayPanel::addCentredText(panel, std::to_string(value), Point(x, top - 60), 1.7f,
                                                     Size(180, 80), 1, valueTag))
        if (golden) number->setColor(Rgb{255, 214, 74});
}

void TournamentEndLayer::restartGame() {
    RefPtr<TournamentEndLayer> keep =
        retainRef(this); // the new game layer replaces the board holding this screen
    Director::instance()->resume();
    Game::setGameLayer(TournamentBoardLayer::create(), 0, GameApp::kBoardTag);
}

void TournamentEndLayer::exit() {
    // Held for the same reason as in restartGame: the main screen takes the place of what holds
    // this layer.
    RefPtr<TournamentEndLayer> keep = retainRef(this);
    Director::instance()->resume();
    Game::playSound(kSoundSelect);
    GameApp::showMainScreen(GameApp::HomeFrom::Tournament);
}

void TournamentEndLayer::loginFacebook() {
    RankingArea::logIn();
}

void TournamentEndLayer::inviteFriends() {
    // Asked again at the press, since the session can have ended after the button was made.
    if (!Facebook::isSessionActive() || !panel) return;
    // A second press while the friends are open would stack a second list.
    if (getChildByTag(kInvitableFriendsTag)) return;
    const Size win = Game::getWinSize();
    // Slides the panel out to the right, 50 units past the point where its left edge meets the
    // screen's edge. It is only moved, not removed, so that showScreenWithDelay can bring it back
    // when the friends list closes.
    panel->runAction(Spawn::create({
        MoveTo::create(0.2f, Point(win.width + panel->getContentSize().width / 2 + 50, win.height / 2)),
        ScaleTo::create(0.2f, 0.75f),
    }));
    if (FacebookInvitableFriendsLayer* friends = FacebookInvitableFriendsLayer::create(0.25f)) {
        friends->setOnClose([this] { showScreenWithDelay(0.25f); });
        addChild(friends, 0, kInvitableFriendsTag);
    }
}

// The delay leaves the closing list time to go before the panel slides back to the centre at full
// size.
void TournamentEndLayer::showScreenWithDelay(float delay) {
    if (!panel) return;
    const Size win = Game::getWinSize();
    panel->runAction(Sequence::create({
        Delay::create(delay),
        Spawn::create(
            {MoveTo::create(0.2f, Point(win.width / 2, win.height / 2)), ScaleTo::create(0.2f, 1.0f)}),
    }));
}

void TournamentEndLayer::saveScoreToServer() {
    scoreRequest->setResponseCallback(nullptr);
    scoreRequest->setUrl(WebServicesUtilities::endpointUrl("score"));
    scoreRequest->setRequestType(HttpRequest::Type::Post);
    // Refused, not called, should the screen be gone when the answer comes.
    // The rankings wait for the upload: say so rather than show an empty panel.
    if (panel) {
        const Size size = panel->getContentSize();
        RankingWidgets::addLoadingIcon(panel, Point(size.width / 2, size.height / 2 + 125), 1, 1,
                                       kListLoadingTag);
    }
    // No answer at all counts as a failed save, just like any status other than 200.
    scoreRequest->setResponseCallback(
        weakCallback(this, [](TournamentEndLayer* self, HttpClient*, HttpResponse* response) {
            // Sent again with the progress upload after the next login when refused; the
            // rankings load either way, so a failure shows its message and the tabs work.
            Game::setScoreSaved(int(self->level), response && response->getResponseCode() == 200);
            self->postSaveScore();
        }));
    // The digest and the body must be built from the same user, level and score.
    const std::string userId = Facebook::getUserIDString();
    const std::string pass =
        WebServicesUtilities::passDigest(WebServicesUtilities::scorePassText(userId, level, score));
    const std::string body = WebServicesUtilities::scoreBody(userId, level, score, pass);
    scoreRequest->setRequestData(body.data(), body.size());
    HttpClient::getInstance()->send(scoreRequest.get());
}

// Every way to the rankings ends here: no new best, a finished upload, or a login. The stored
// choice of tab decides between friends (1) and everybody (any other value), and the list and the
// player's own rank are loaded separately.
void TournamentEndLayer::postSaveScore() {
    if (Game::getSelectedTournamentRanking() == 1) {
        loadFriendsRanking();
        loadMyRankingFriends();
    } else {
        loadRanking();
        loadMyRanking();
    }
}

// Being logged in is not enough, as the rankings need the player to be saved by the service first.
// The wait is limited to kLoginWaitSeconds and goes on in schedulerToRanking.
void TournamentEndLayer::loadMyRankingFromLogin() {
    area.waitForSavedUser(kSavedUserWaitKey, kLoginWaitSeconds, [this] { schedulerToRanking(0); });
}

void TournamentEndLayer::schedulerToRanking(float) {
    if (!area.endWait(kSavedUserWaitKey)) return; // the wait ended without the saved player
    postSaveScore();
}

// Covers the time between removal and destruction, when the object still exists and a weak
// callback alone would still reach it.
void TournamentEndLayer::cleanup() {
    area.dropAnswers();
    if (scoreRequest) scoreRequest->setResponseCallback(nullptr);
    Layer::cleanup();
}

TournamentEndLayer::~TournamentEndLayer() {
    // An answer that arrives after the screen is gone must call nothing (the two slots
    // drop theirs as they go).
    if (scoreRequest) scoreRequest->setResponseCallback(nullptr);
    scoreRequest.reset();
}
