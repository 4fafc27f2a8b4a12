// The rankings screen's layout, table rows, tabs and closing.
#include "game/rankings/GameRankingLayer.h"

#include "engine/action/Actions.h"
#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Menu.h"
#include "engine/ui/MenuItem.h"
#include "game/core/Game.h"
#include "game/core/OverlayPanel.h"
#include "game/core/Utilities.h"
#include "game/online/RankingWidgets.h"
#include "game/online/SpriteFromURL.h"
#include "game/social/Facebook.h"
#include "game/social/SocialEvents.h"

#include <new>

using namespace engine;
using RankingWidgets::localized;

namespace {

// Half of kRowHeight (90 / 2). The parts of a row are centred on this height, so it has to change
// together with kRowHeight.
constexpr float kRowMiddle = 45;

// Room on a row for the score, right of the name.
constexpr float kScoreRoom = 130;

// A cell lacks a part when its label could not be made, and the dynamic_cast at the call then
// gives null, so a null label is skipped.
void setText(Label* label, const std::string& text) {
    if (label) label->setString(text);
}

} // namespace

GameRankingLayer* GameRankingLayer::create(float delay) {
    return makeAutoreleased(new (std::nothrow) GameRankingLayer(),
                            [delay](GameRankingLayer* layer) { return layer->initRankingPrivate(delay); });
}

// Read back from the panel, so rows and texts follow the size chosen in initRankingPrivate. Gives
// 0 while there is no panel.
float GameRankingLayer::panelWidth() const {
    return panel ? panel->getContentSize().width : 0;
}

// Builds the screen from the panel outwards: area, tabs and table all hang from it. The requests
// for the list and the own rank come last, when the table that shows the answer exists. Without a
// panel or a table the result is false.
bool GameRankingLayer::initRankingPrivate(float delay) {
    if (!Layer::init()) return false;
    setModal(true); // keys stay in the panel
    const Size view = Game::getWinSize();

    const float W = view.width - 100, H = kPanelHeight;
    // The panel starts left of the view. In a view 1100 wide, W is 1000 and x starts at -500 - 50
    // = -550; the slide below brings it to 550. closeLayer sends it back to the same point.
    panel = OverlayPanel::addSliding(this, Size(W, H), Point(-W / 2 - 50, view.height / 2 - 25));
    if (!panel) return false;
    // Has to come before the first use of the area, which does nothing for a list, a rank or a
    // prompt while it has no panel.
    area.attach(this, panel);
    dimLayer = dynamic_cast<ColorLayer*>(getChildByTag(OverlayPanel::kDimTag));

    if (Label* title = RankingWidgets::label(localized("RANKING_GAME_TITLE"), true)) {
        title->setWidth(W - 50);
        title->setAlignment(TextHAlignment::Center);
        title->setPosition(W / 2, H - 40);
        Utilities::fitLabelIntoRect(title, Size(title->getWidth() - 50, 50), false);
        panel->addChild(title, 2);
    }

    // The login prompt takes the place of the own rank. With a session the rank is requested at
    // the end of this method instead, so only one of the two is set up here.
    if (!Facebook::isSessionActive()) calculateUserRankWithNoFacebookSession();

    SpriteMenuItem* close = RankingWidgets::closeButton([this] { closeLayer(); });
    if (close) close->setPosition(W - 10, H - 10);

    const Size tabSize(W / 2, 50);
    if (Button* global =
            RankingWidgets::tab("GLOBAL_RANKING", tabSize, Point(0, 0.5f), Point(0, 120), kGlobalTabTag,
                                [this](Node* s, TouchEventType t) { globalButtonPressed(s, t); }))
        panel->addChild(global, 0, kGlobalTabTag);
    if (Button* friends =
            RankingWidgets::tab("FRIENDS_RANKING", tabSize, Point(1, 0.5f), Point(W, 120), kFriendsTabTag,
                                [this](Node* s, TouchEventType t) { friendsButtonPressed(s, t); }))
        panel->addChild(friends, 0, kFriendsTabTag);

    // After the delay the move, the scaling and the dimming run together for 0.2 seconds. Only x
    // changes in the move; y is taken from where the panel already stands.
    panel->runAction(Sequence::create({
        Delay::create(delay),
        Spawn::create({
            MoveTo::create(0.2f, Point(view.width / 2, panel->getPosition().y)),
            ScaleTo::create(0.2f, 1.0f),
            TargetedAction::create(dimLayer, FadeTo::create(0.2f, 175)),
        }),
    }));

    NineSliceSprite* background = NineSliceSprite::createWithSpriteFrameName("table-view-rank.png");
    // Height 700 - 175 - 25 = 500, centred on 350 + 35 = 385, so it spans 135 to 635. The table
    // below is 480 high and starts at 350 - 250 + 45 = 145, which leaves a margin of 10 at both
    // ends.
    Size backgroundSize(W, H - 175 - 25);
    if (background) {
        background->setContentSize(backgroundSize);
        background->setPosition(W / 2, H / 2 + 35);
        panel->addChild(background);
    }

    tableView = TableView::create(this, Size(W, H - 175 - 45));
    if (!tableView) return false;
    tableView->setDelegate(this);
    tableView->setPosition(W / 2 - backgroundSize.width / 2, H / 2 - backgroundSize.height / 2 + 45);

    // The close button may be missing; the menu is then made empty and the screen still opens.
    Menu* menu = close ? Menu::create({close}) : Menu::create();
    menu->setPosition(0, 0);
    panel->addChild(menu, 2);
    panel->addChild(tableView);

    // A login (or the invitable friends' list) reaching the main screen reloads this one.
    SocialEvents::listen(this, [this](const SocialEvent& event) {
        // Both kinds lead to the same reload, so both can arrive for one login. The wait started
        // by the first keeps the second from registering another reload.
        if (event.kind != SocialEvent::Kind::LoggedIn &&
            event.kind != SocialEvent::Kind::InvitableFriendsLoaded)
            return false;
        loadRankingsFromLogin();
        return true;
    });

    const bool session = Facebook::isSessionActive();
    // The value 1 means the friends' tab and any other value the global one. The choice is kept in
    // Game, not in this layer, so the screen opens on the tab selected there.
    if (Game::getSelectedTournamentRanking() != 1) {
        RankingWidgets::showSelectedTab(panel, kGlobalTabTag, kFriendsTabTag);
        loadRanking();
        if (session) calculateUserRank(int(Game::getLevel()));
    } else {
        RankingWidgets::showSelectedTab(panel, kFriendsTabTag, kGlobalTabTag);
        loadFriendsRanking();
        if (session) calculateUserFriendsRank(int(Game::getLevel()));
    }
    return true;
}

// --- table --------------------------------------------------------------------------

void GameRankingLayer::tableCellTouched(TableView*, TableViewCell*) {}

Size GameRankingLayer::tableCellSizeForIndex(TableView*, std::ptrdiff_t) {
    return Size(panelWidth(), kRowHeight);
}

// Besides counting, this puts up the text for an empty list, so a reload of the table is enough to
// show it. While the list is still loading it answers 0 without a text, because nobody knows yet
// whether there are entries.
std::ptrdiff_t GameRankingLayer::numberOfCellsInTableView(TableView*) {
    if (!area.isListLoaded()) return 0;
    if (!userIds.empty()) return std::ptrdiff_t(userIds.size());
    // The table may ask for the count repeatedly; the tag keeps it to one text. It also keeps the
    // message about a missing session, which RankingArea puts up under the same tag.
    if (panel && !panel->getChildByTag(kListTextTag)) {
        const bool friends = Game::getSelectedTournamentRanking() == 1;
        // A child who has played the level must not read that nobody has.
        const int best = Game::getBestScore(int(Game::getLevel()));
        std::string message =
            localized(friends ? "NO_RANKS_FRIENDS_IN_THIS_LEVEL" : "NO_RANKS_IN_THIS_LEVEL");
        // Only on the global tab: with a best score of 1200 the text becomes the localized words
        // followed by " 1200". The friends' tab keeps its own message whatever the score is.
        if (!friends && best > 0)
            message = std::string(localized("NO_RANKS_YOUR_BEST")) + " " + std::to_string(best);
        if (Label* text = RankingWidgets::label(message, true)) {
            const float W = panelWidth();
            text->setScale(0.5f);
            text->setAlignment(TextHAlignment::Center);
            text->setWidth(W - 100);
            text->setPosition(W / 2, kPanelHeight / 2 + 100);
            panel->addChild(text, 0, kListTextTag);
        }
    }
    return 0;
}

// Gives the row for one entry, either by refilling a used cell or by building a new one. The rank
// is the position in the list, so index 0 shows "1"; the order of the entries is the one received
// from the service.
TableViewCell* GameRankingLayer::tableCellAtIndex(TableView* table, std::ptrdiff_t idx) {
    // The table asks only below the count it was given; anything else is answered empty.
    if (idx < 0 || std::size_t(idx) >= userIds.size()) return TableViewCell::create();
    const std::size_t i = std::size_t(idx);
    const std::string idText = Utilities::format("%lld", userIds[i]);
    const char* url = Facebook::getUserImageURL(userIds[i]);
    const std::string rank = Utilities::format("%ld", long(idx + 1));
    const std::string name = Utilities::format("%s\n%s", userNames[i].c_str(), userLastNames[i].c_str());
    const std::string score = Utilities::format("%lld", userScores[i]);

    // A used cell keeps its layout and only gets new contents, found by tag. Any part added to new
    // cells below must be refilled here too, or it would go on showing the previous player's data.
    if (TableViewCell* cell = table->dequeueCell()) {
        setText(dynamic_cast<Label*>(cell->getChildByTag(kRankTag)), rank);
        if (auto* picture = dynamic_cast<SpriteFromURL*>(cell->getChildByTag(kPictureTag)))
            picture->modifyImage(url, idText.c_str(), "user-icon.png", true);
        setText(dynamic_cast<Label*>(cell->getChildByTag(kNameTag)), name);
        setText(dynamic_cast<Label*>(cell->getChildByTag(kScoreTag)), score);
        return cell;
    }

    TableViewCell* cell = TableViewCell::create();
    const float W = panelWidth();
    cell->setContentSize(Size(W, kRowHeight)); // a tap anywhere on the row hits it
    if (Label* label = RankingWidgets::label(rank, false)) {
        label->setWidth(75);
        label->setAlignment(TextHAlignment::Center);
        label->setAnchorPoint(Point(0, 0.5f));
        label->setScale(RankingWidgets::kEntryScale);
        label->setPosition(25, kRowMiddle);
        cell->addChild(label, 0, kRankTag);
    }
    // The picture's middle if there is no picture: 75 + 37.5 = 112.5, the same as for one 75 wide
    // at scale 1. The name therefore starts at 162.5 in both cases.
    float pictureX = 75 + 75.0f / 2;
    if (SpriteFromURL* picture =
            SpriteFromURL::spriteFromURL(url, idText.c_str(), "user-icon.png", Size(75, 75), true)) {
        pictureX = 75 + picture->getContentSize().width * picture->getScale() / 2;
        picture->setPosition(pictureX, kRowMiddle);
        cell->addChild(picture, 0, kPictureTag);
    }
    // First and last name on one line, up to the score's room.
    const float nameX = pictureX + 50;
    // The room is what is left between the name's start and the score. With W = 1000 and nameX =
    // 162.5 it is 1000 - 20 - 130 - 10 - 162.5 = 677.5, where 10 is the gap between the two.
    if (Label* label = RankingWidgets::oneLineLabel(name, W - 20 - kScoreRoom - 10 - nameX, Point(0, 0.5f),
                                                    Point(nameX, kRowMiddle)))
        cell->addChild(label, 0, kNameTag);
    // Anchored at its right end, so scores of different lengths line up 20 from the panel's edge.
    if (Label* label =
            RankingWidgets::oneLineLabel(score, kScoreRoom, Point(1, 0.5f), Point(W - 20, kRowMiddle)))
        cell->addChild(label, 0, kScoreTag);
    return cell;
}

// The four lists are parallel: one index means one player in all of them, and tableCellAtIndex
// checks it against userIds alone. They must be emptied and filled together.
void GameRankingLayer::clearLists() {
    userIds.clear();
    userNames.clear();
    userLastNames.clear();
    userScores.clear();
    // Without this, the next reload would take the emptied lists for a loaded list without entries
    // and put up the text for it.
    area.setListLoaded(false);
}

// --- tabs and closing ---------------------------------------------------------------

void GameRankingLayer::globalButtonPressed(Node*, TouchEventType type) {
    switchTab(0, type);
}

void GameRankingLayer::friendsButtonPressed(Node*, TouchEventType type) {
    switchTab(1, type);
}

// Tab 0 is the global list and 1 the friends'. The loaded state goes along to RankingWidgets, and
// when that refuses the switch nothing here changes.
void GameRankingLayer::switchTab(unsigned tab, TouchEventType type) {
    if (!RankingWidgets::switchTab(panel, tab, type, area.isListLoaded())) return;
    panel->removeChildByTag(kListTextTag, true);
    clearLists();
    // Has to follow clearLists: the table drops its rows at once instead of showing the other
    // tab's players until the answer comes.
    tableView->reloadData();
    reloadSelectedTab(true);
}

// Requests the list and the own rank for the tab stored in Game. Pass false for askSession only
// when a login has just succeeded; the session is then taken as given. Without a session either
// tab shows the login prompt in place of the rank.
void GameRankingLayer::reloadSelectedTab(bool askSession) {
    const bool session = !askSession || Facebook::isSessionActive();
    const int level = int(Game::getLevel());
    if (Game::getSelectedTournamentRanking() == 1) {
        loadFriendsRanking();
        if (session)
            calculateUserFriendsRank(level);
        else
            calculateUserRankWithNoFacebookSession();
    } else {
        loadRanking();
        if (session)
            calculateUserRank(level);
        else
            calculateUserRankWithNoFacebookSession();
    }
}

// A node of another type, or null, is ignored, since the cast gives null for both.
void GameRankingLayer::enableMenu(Node* menu) {
    if (auto* m = dynamic_cast<Menu*>(menu)) m->setEnabled(true);
}

void GameRankingLayer::closeLayer() {
    // A second press while the panel leaves would close twice.
    if (!panel || closing) return;
    // Never set back, as the layer is on its way out from here on.
    closing = true;
    // The entrance may still be waiting for its delay or moving; left running, it would pull the
    // panel back into view against the slide out.
    panel->stopAllActions();
    const Size view = Game::getWinSize();
    OverlayPanel::slideOut(this, Point(-panelWidth() / 2 - 50, view.height / 2 - 25), {[this] {
                               // The callback is optional, and calling an empty std::function
                               // would throw.
                               if (onClose_) onClose_();
                           }});
}

// The requests are dropped before the base class cleans up, so no answer is delivered to a screen
// that is being taken down.
void GameRankingLayer::cleanup() {
    area.dropAnswers();
    Layer::cleanup();
}

GameRankingLayer::~GameRankingLayer() = default;
