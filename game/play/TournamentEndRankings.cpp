// The end screen's rankings area: two tabs (global, friends), the level's top three with
// medal frames and the player's own line, each from the ranking service with a count of
// 3. Only one top-list request is outstanding: the tabs wait for its answer.
#include "engine/base/WeakPtr.h"
#include "engine/scene/ClippingNode.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Menu.h"
#include "engine/ui/MenuItem.h"
#include "game/core/Game.h"
#include "game/core/Utilities.h"
#include "game/online/RankingWidgets.h"
#include "game/online/SpriteFromURL.h"
#include "game/online/WebServicesUtilities.h"
#include "game/play/TournamentEndLayer.h"
#include "game/social/Facebook.h"

#include <string>

using namespace engine;
using RankingWidgets::localized;

namespace {

// One place on the podium. The index into kMedals is the entry's position in the answer, so the
// order here has to stay first, second, third. On a panel 600 wide and 900 high, index 1 is
// centred at (300 - 135, 900 - 310) = (165, 590).
struct Medal {
    Point offset; // from (W / 2, H)
    Rgb colour;
};
constexpr Medal kMedals[TournamentEndLayer::kTopCount] = {
    {{0, -140}, {237, 185, 49}},
    {{-135, -310}, {160, 160, 160}},
    {{135, -310}, {218, 135, 54}},
};

// Room for each name of the top three (the second and third stand 270 apart), and for
// the own rank ("Rank: 1234") right of the own name.
constexpr float kMedalNameRoom = 240, kOwnRankRoom = 160;

} // namespace

// Lays the two tabs side by side just above the restart button, each half the panel wide: the
// global one from the left edge, the friends one from the right. Without a panel, a menu or a
// button in the menu there is nothing to align with, and no tabs are made.
void TournamentEndLayer::addRankingTabs() {
    Node* menu = panel ? panel->getChildByTag(kMenuTag) : nullptr;
    if (!menu || menu->getChildren().empty()) return;
    // The restart button is found by its place, not by a tag: whatever is the menu's first child
    // decides the height of the tabs. Another button put in front of it would move them.
    Node* restart = menu->getChildren()[0];
    const Size size = panel->getContentSize();
    const float y = restart->getPosition().y + restart->getContentSize().height / 2 + 15;
    const Size tabSize(size.width / 2, 50);
    if (Button* global =
            RankingWidgets::tab("GLOBAL_RANKING", tabSize, Point(0, 0.5f), Point(0, y), kGlobalTabTag,
                                [this](Node* s, TouchEventType t) { globalButtonPressed(s, t); }))
        panel->addChild(global, 0, kGlobalTabTag);
    if (Button* friends = RankingWidgets::tab(
            "FRIENDS_RANKING", tabSize, Point(1, 0.5f), Point(size.width, y), kFriendsTabTag,
            [this](Node* s, TouchEventType t) { friendsButtonPressed(s, t); }))
        panel->addChild(friends, 0, kFriendsTabTag);
    // Comes after both tabs are in the panel, because the helper gets just the panel and the
    // stored choice to work with.
    RankingWidgets::showSelectedTab(panel, Game::getSelectedTournamentRanking());
}

// Index 0 is the global tab and index 1 the friends tab; both buttons go through switchTab, which
// also judges the kind of touch.
void TournamentEndLayer::globalButtonPressed(Node*, TouchEventType type) {
    switchTab(0, type);
}

void TournamentEndLayer::friendsButtonPressed(Node*, TouchEventType type) {
    switchTab(1, type);
}

// The shared helper decides from the touch, the tab and the state of the list whether anything
// changes; on false the shown ranking stays as it is. The old entries go before the new request
// starts, so one tab's players do not stand under the other while the answer is awaited.
void TournamentEndLayer::switchTab(unsigned tab, TouchEventType type) {
    if (!RankingWidgets::switchTab(panel, tab, type, area.isListLoaded())) return;
    clearRankingData();
    postSaveScore(); // loads the tab just chosen
}

// Sends no request without a panel: onRankingDownloaded uses the panel unchecked, so this test is
// what it relies on. The same holds for the friends list and the own rank.
void TournamentEndLayer::loadRanking() {
    if (!panel) return;
    const Size size = panel->getContentSize();
    area.loadList(false, level, Point(size.width / 2, size.height / 2 + 125), Point(),
                  [this](HttpClient* c, HttpResponse* r) { onRankingDownloaded(c, r); });
}

void TournamentEndLayer::loadFriendsRanking() {
    if (!panel) return;
    const Size size = panel->getContentSize();
    const Point middle(size.width / 2, size.height / 2 + 100);
    area.loadList(true, level, middle, middle,
                  [this](HttpClient* c, HttpResponse* r) { onRankingDownloaded(c, r); });
}

void TournamentEndLayer::loadMyRanking() {
    loadMyRankingFrom(false);
}

void TournamentEndLayer::loadMyRankingFriends() {
    loadMyRankingFrom(true);
}

// The player's own rank needs a Facebook session for the user's identity. Without one no request
// goes out; a login prompt takes the place of the line.
void TournamentEndLayer::loadMyRankingFrom(bool friends) {
    if (!panel) return;
    if (Facebook::isSessionActive())
        area.loadOwnRank(friends, level, Point(panel->getContentSize().width / 2, 225),
                         [this](HttpClient* c, HttpResponse* r) { onMyRankingDownloaded(c, r); });
    else
        area.showLoginPrompt(Point(0, 0), Point(0, kOwnLineY), [this] { loginFacebook(); });
}

// Shared by both answer handlers, which run only after a request made with a panel present.
void TournamentEndLayer::addNoConnectionText() {
    Label* text = RankingWidgets::label(localized("TOURNAMENT_NO_CONNECTION"), true);
    if (!text) return;
    const Size size = panel->getContentSize();
    text->setAlignment(TextHAlignment::Center);
    text->setPosition(size.width / 2, size.height / 2 + 15);
    // Within the panel's frame, whatever the language.
    Utilities::fitLabelIntoRect(text, Size(size.width - 80, 80), false);
    panel->addChild(text);
}

// Turns one answer into up to three podium places. The area is told first, ahead of the checks, so
// that a null response or a code other than 200 also counts as answered.
void TournamentEndLayer::onRankingDownloaded(HttpClient*, HttpResponse* response) {
    area.listAnswered();
    if (!response || response->getResponseCode() != 200) {
        addNoConnectionText();
        return;
    }
    // Entries of an earlier answer never stay under these.
    for (int i = 0; i < kTopCount; ++i)
        RankingWidgets::removeTags(
            panel, {kEntryPictureTag + i, kEntryFrameTag + i, kEntryNameTag + i, kEntryScoreTag + i});
    const Size size = panel->getContentSize();
    const auto entries = WebServicesUtilities::parseLeaderboard(response->getResponseData());
    // Only three places have a medal; a longer answer shows its first three.
    for (int i = 0; i < kTopCount && std::size_t(i) < entries.size(); ++i) {
        const auto& entry = entries[std::size_t(i)];
        // The user's id in decimal, which names the picture; the name shown to players is
        // entry.name further down.
        const std::string name = Utilities::format("%llu", static_cast<unsigned long long>(entry.idUser));
        const Point centre(size.width / 2 + kMedals[i].offset.x, size.height + kMedals[i].offset.y);
        SpriteFromURL* picture =
            SpriteFromURL::spriteFromURL(Facebook::getUserImageURL(static_cast<long long>(entry.idUser)),
                                         name.c_str(), "user-icon.png", Size(100, 100), true);
        Sprite* frame = Sprite::createWithSpriteFrameName("user-icon-frame.png");
        Sprite* mask = Sprite::createWithSpriteFrameName("user-icon-mask.png");
        // The picture is cut to the mask's shape. Clip and stencil keep their default position, so
        // the same centre serves both sprites in panel coordinates. If either sprite is missing
        // the place has no picture, but still gets its frame, name and score.
        if (picture && mask) {
            picture->setPosition(centre);
            mask->setPosition(centre);
            Node* stencil = Node::create();
            stencil->addChild(mask);
            ClippingNode* clip = ClippingNode::create(stencil);
            clip->setInverted(false);
            clip->setAlphaThreshold(0);
            clip->addChild(picture);
            panel->addChild(clip, 0, kEntryPictureTag + i);
        }
        // Added after the clip at the same z order, so that it is drawn over the picture's edge.
        if (frame) {
            frame->setColor(kMedals[i].colour);
            frame->setPosition(centre.x + 2, centre.y - 3);
            panel->addChild(frame, 0, kEntryFrameTag + i);
        }
        // Each name on one line under its picture, clear of its neighbours; the score
        // under it at the name's size.
        Label* nameLabel = RankingWidgets::oneLineLabel(entry.name, kMedalNameRoom, Point(0.5f, 1),
                                                        Point(centre.x, centre.y - 60));
        // The score hangs from the lower edge of the name, so without a name label there is no
        // score either.
        if (!nameLabel) continue;
        panel->addChild(nameLabel, 0, kEntryNameTag + i);
        // The content size is unscaled, hence the factor. A name at y 500, 40 high and scaled to
        // 0.5, ends at 480, and the score's top starts there.
        const Point scoreAt(nameLabel->getPosition().x,
                            nameLabel->getPosition().y -
                                nameLabel->getContentSize().height * nameLabel->getScale());
        if (Label* score = RankingWidgets::oneLineLabel(
                Utilities::format("%llu", static_cast<unsigned long long>(entry.score)), kMedalNameRoom,
                Point(0.5f, 1), scoreAt))
            panel->addChild(score, 0, kEntryScoreTag + i);
    }
}

// Draws the player's own line: picture, name, score and rank. An answer that cannot be parsed
// returns before the old nodes are removed, so an earlier line stays in place.
void TournamentEndLayer::onMyRankingDownloaded(HttpClient*, HttpResponse* response) {
    area.ownRankAnswered();
    if (!response || response->getResponseCode() != 200) {
        addNoConnectionText();
        return;
    }
    const auto answer = WebServicesUtilities::parseRank(response->getResponseData());
    if (!answer) return;
    RankingWidgets::removeTags(panel, {kOwnPictureTag, kOwnNameTag, kOwnRankTag, kOwnScoreTag});
    const Size size = panel->getContentSize();
    const Point at(50, 225);
    const std::string id = Facebook::getUserIDString();
    if (SpriteFromURL* picture =
            SpriteFromURL::spriteFromURL(Facebook::getUserImageURL(Facebook::getUserID()), id.c_str(),
                                         "user-icon.png", Size(75, 75), true)) {
        picture->setPosition(at);
        panel->addChild(picture, 0, kOwnPictureTag);
    }
    // Rank 0 means that the player has no place yet; rank and score then both read "--" instead of
    // a zero.
    const bool ranked = answer->rank != 0;
    const std::string rankText =
        ranked ? Utilities::format("Rank: %lld", static_cast<long long>(answer->rank)) : "--";
    const std::string scoreText = ranked ? Utilities::format("%s %llu", localized("TOURNAMENT_SCORE"),
                                                             static_cast<unsigned long long>(answer->score))
                                         : "--";
    if (Label* rank = RankingWidgets::oneLineLabel(rankText, kOwnRankRoom, Point(1, 0.5f),
                                                   Point(size.width - 25, at.y)))
        panel->addChild(rank, 0, kOwnRankTag);
    // The name above the line and the score below it, both up to the rank's room.
    const float room = size.width - 25 - kOwnRankRoom - 10 - (at.x + 50);
    // On a panel 600 wide the room is 600 - 25 - 160 - 10 - 100 = 305: the name starts at x 100
    // and ends by 405, 10 short of the rank's area, which begins at 415.
    if (Label* name = RankingWidgets::oneLineLabel(RankingWidgets::nameOrDashes(Facebook::getUserName()),
                                                   room, Point(0, 0), Point(at.x + 50, at.y)))
        panel->addChild(name, 0, kOwnNameTag);
    if (Label* score = RankingWidgets::oneLineLabel(scoreText, room, Point(0, 1), Point(at.x + 50, at.y)))
        panel->addChild(score, 0, kOwnScoreTag);
}

// Clears by tag number. The bound is inclusive, so with three places the loop visits four bases,
// and for each removes the tags 0, 100, 200, 300 and 400 above it. Any other panel child given
// such a tag would vanish when the tab changes.
void TournamentEndLayer::clearRankingData() {
    if (!panel) return;
    for (int tag = kEntryPictureTag; tag <= kEntryPictureTag + kTopCount; ++tag)
        RankingWidgets::removeTags(panel, {tag, tag + 100, tag + 200, tag + 300, tag + 400});
}
