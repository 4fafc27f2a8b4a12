/*
 * Shows a sliding panel with a table of Facebook friends who can be invited, lets the player tick
 * rows and sends the ticked ones off. The layer is the table's data source and delegate: counts,
 * names and pictures are read from the Facebook wrapper by row index, and the layer itself keeps
 * just the list of selected indices. Shortly after opening it requests the friends; an event then
 * reloads the table and empties the selection. Sending and the close button both end in the same
 * closing slide, after which the layer removes itself.
 */
#include "game/rankings/FacebookInvitableFriendsLayer.h"

#include "engine/action/Actions.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Menu.h"
#include "engine/ui/MenuItem.h"
#include "game/core/Game.h"
#include "game/core/MenuItemSpriteExtend.h"
#include "game/core/OverlayPanel.h"
#include "game/core/Utilities.h"
#include "game/online/RankingWidgets.h"
#include "game/online/SpriteFromURL.h"
#include "game/social/Facebook.h"
#include "game/social/GameStaticMethods.h"
#include "game/social/SocialEvents.h"

#include <algorithm>
#include <new>

using namespace engine;
using RankingWidgets::localized;

namespace {

constexpr std::size_t kPictureNameLength = 50;
constexpr Rgb kGreen{0, 255, 0};
constexpr float kRowMiddle = 45;

// May be called again for a box already ticked: the tag check keeps it to one mark. A row without
// a box is accepted and left alone.
void addCheckMark(Node* box) {
    if (!box || box->getChildByTag(FacebookInvitableFriendsLayer::kCheckTag)) return;
    Sprite* mark = Sprite::createWithSpriteFrameName("box-selected.png");
    if (!mark) return;
    const Size size = box->getContentSize();
    mark->setPosition(size.width / 2, size.height / 2);
    mark->setColor(kGreen);
    box->addChild(mark, 0, FacebookInvitableFriendsLayer::kCheckTag);
}

} // namespace

FacebookInvitableFriendsLayer* FacebookInvitableFriendsLayer::create(float delay) {
    return makeAutoreleased(
        new (std::nothrow) FacebookInvitableFriendsLayer(),
        [delay](FacebookInvitableFriendsLayer* l) { return l->initInvitableFriendsPrivate(delay); });
}

// Gives the picture a name of at most 50 characters taken from the start of the token; a null
// token gives an empty name. Tokens that share their first 50 characters get the same name.
std::string FacebookInvitableFriendsLayer::pictureName(const char* token) {
    return std::string(token ? token : "").substr(0, kPictureNameLength);
}

float FacebookInvitableFriendsLayer::panelWidth() const {
    return panel ? panel->getContentSize().width : 0;
}

// The panel has to exist before the table is created, because the data source methods below read
// its width and add children to it.
bool FacebookInvitableFriendsLayer::initInvitableFriendsPrivate(float delay) {
    if (!Layer::init()) return false;
    setModal(true); // keys stay in the panel
    const Size view = Game::getWinSize();
    const float W = view.width - 100, H = kPanelHeight;

    // No backdrop of its own: the end screen's stays.
    panel = OverlayPanel::frame(Size(W, H));
    // Waits left of the screen at three quarters of its size. With a view 1000 wide the panel is
    // 900 wide and its centre is at -500.
    panel->setPosition(-(W / 2 + 50), view.height / 2 - 15);
    panel->setScale(0.75f);
    addChild(panel);

    Label* title = RankingWidgets::label(localized("FACEBOOK_INVITABLE_FRIENDS_LAYER_TITLE"), true);
    // Kept outside the label's check, since the table and its background are placed from this
    // point even when there is no title.
    const Point titleAt(W / 2, H - 50);
    if (title) {
        title->setWidth(600);
        title->setAlignment(TextHAlignment::Center);
        title->setColor(Rgb{255, 255, 255});
        title->setScale(0.8f);
        title->setPosition(titleAt);
        panel->addChild(title, 2);
    }

    SpriteMenuItem* close = RankingWidgets::closeButton([this] { closeLayer(); });
    if (close) close->setPosition(W - 10, H - 10);

    // The delay lets the caller hold the panel back; then it moves to the middle and grows to full
    // size in the same 0.2 seconds.
    panel->runAction(Sequence::create({
        Delay::create(delay),
        Spawn::create({MoveTo::create(0.2f, Point(view.width / 2, panel->getPosition().y)),
                       ScaleTo::create(0.2f, 1.0f)}),
    }));

    const Size tableSize(W, H - 210);
    tableView = TableView::create(this, tableSize);
    if (!tableView) return false;
    tableView->setDelegate(this);
    // The terms cancel out to x 0 and y 105 for any panel height: H - 50 - H / 2 - (H - 210) / 2 +
    // 50 = 105. The table so leaves 105 free above and below for the title and the send button.
    tableView->setPosition(titleAt.x - tableSize.width / 2, titleAt.y - H / 2 - tableSize.height / 2 + 50);

    Sprite* sendNormal = Sprite::createWithSpriteFrameName("facebook-button.png");
    Sprite* sendPressed = Sprite::createWithSpriteFrameName("facebook-button-pressed.png");
    // Both sprites are needed; without one of them the panel opens with no send button.
    MenuItemSpriteExtend* send =
        sendNormal && sendPressed
            ? MenuItemSpriteExtend::create(sendNormal, sendPressed, 0.9f,
                                           [this](MenuItem*) { sendInvitationToFriends(); })
            : nullptr;
    if (send) {
        const Size size = send->getContentSize();
        send->setPosition(W / 2, 5 + size.height / 2);
        send->setScale(0.8f);
        if (Label* caption = Label::createWithTTF(localized("FACEBOOK_INVITE_SEND"), "rager.otf", 30)) {
            caption->setAlignment(TextHAlignment::Center);
            caption->setPosition(size.width / 2 + 20, size.height / 2);
            Utilities::fitLabelIntoRect(caption, Size(225 * send->getScale(), 50 * send->getScale()), false);
            send->addChild(caption, 0, kCaptionTag);
        }
    }
    Menu* menu = Menu::create();
    if (close) menu->addChild(close);
    if (send) menu->addChild(send);
    menu->setPosition(0, 0);
    panel->addChild(menu, 2);

    if (NineSliceSprite* background = NineSliceSprite::createWithSpriteFrameName("table-view-rank.png")) {
        // 19 higher than the table and centred on it, so it stands out 9.5 at the top and at the
        // bottom.
        background->setContentSize(Size(W, H - 210 + 19));
        background->setPosition(titleAt.x, titleAt.y - H / 2 + 50);
        panel->addChild(background);
    }
    // Added after the background at the same z order, so that the rows are drawn over it.
    panel->addChild(tableView);

    scheduleOnce([this](float dt) { retrieveFriends(dt); }, 0.1f, "retrieveFriends");
    // Returns true just for the event handled here, and false for the other kinds.
    SocialEvents::listen(this, [this](const SocialEvent& event) {
        if (event.kind != SocialEvent::Kind::InvitableFriendsLoaded) return false;
        updateTable();
        return true;
    });
    return true;
}

// The answer does not come back to this object: a static function is handed over, and the layer
// refreshes on the loaded event it listens for.
void FacebookInvitableFriendsLayer::retrieveFriends(float) {
    Facebook::getInvitableFriendsTokens(&GameStaticMethods::updateInvitableFriendsTable);
}

// The selection holds row numbers, which may mean other friends once the list has changed, so it
// is emptied before the rows are built again.
void FacebookInvitableFriendsLayer::updateTable() {
    selectedRows.clear();
    tableView->reloadData();
}

bool FacebookInvitableFriendsLayer::isSelected(int idx) const {
    return std::find(selectedRows.begin(), selectedRows.end(), idx) != selectedRows.end();
}

Size FacebookInvitableFriendsLayer::tableCellSizeForIndex(TableView*, std::ptrdiff_t) {
    return Size(panelWidth(), kRowHeight);
}

// Also keeps the panel's notices in step with the count. A negative count means the list is still
// loading and shows the icon; zero removes the icon and shows the text for no friends. Both give
// the table 0 rows. The table may ask repeatedly, hence the tag checks before adding.
std::ptrdiff_t FacebookInvitableFriendsLayer::numberOfCellsInTableView(TableView*) {
    const int n = Facebook::getInvitableFriendsTokenCount();
    const float W = panelWidth();
    if (n < 0 && !panel->getChildByTag(kLoadingTag))
        RankingWidgets::addLoadingIcon(panel, Point(W / 2, kPanelHeight / 2 + 200), 1, 5, kLoadingTag);
    if (n >= 0) panel->removeChildByTag(kLoadingTag, true);
    if (n == 0 && !panel->getChildByTag(kEmptyTextTag)) {
        if (Label* text = RankingWidgets::label(localized("FACEBOOK_NO_INVITABLE_FRIENDS"), true)) {
            text->setColor(Rgb{255, 0, 0});
            text->setAlignment(TextHAlignment::Center);
            text->setWidth(W - 100);
            text->setPosition(W / 2, kPanelHeight / 2 + 200);
            panel->addChild(text, 0, kEmptyTextTag);
        }
    }
    return n > 0 ? n : 0;
}

// Fills a row that scrolled out, if the table has one to spare, or else builds a new one. The
// children are found again by their tags.
TableViewCell* FacebookInvitableFriendsLayer::tableCellAtIndex(TableView* table, std::ptrdiff_t idx) {
    const int i = int(idx);
    // Copied at once: each host text lives only until the next call of its operation.
    const std::string fileName = pictureName(Facebook::getInvitableFriendToken(i));
    const std::string url = Facebook::getInvitableFriendTokenImageURLAt(i);
    const std::string name = Facebook::getInvitableFriendTokenNameAt(i);

    if (TableViewCell* cell = table->dequeueCell()) {
        if (auto* picture = dynamic_cast<SpriteFromURL*>(cell->getChildByTag(kPictureTag)))
            picture->modifyImage(url.c_str(), fileName.c_str(), "user-icon.png", false);
        if (auto* label = dynamic_cast<Label*>(cell->getChildByTag(kNameTag))) {
            // The previous friend's name may have left the label scaled down, so it goes back to
            // full size before the new one is fitted.
            label->setScale(1);
            label->setString(name);
            Utilities::fitLabelIntoRect(label, Size(350, 60), false);
        }
        Node* box = cell->getChildByTag(kBoxTag);
        // A reused row still carries the tick of its former friend, so the mark has to be removed
        // as well as added.
        if (isSelected(i))
            addCheckMark(box);
        else if (box)
            box->removeChildByTag(kCheckTag, true);
        return cell;
    }

    TableViewCell* cell = TableViewCell::create();
    cell->setContentSize(Size(panelWidth(), kRowHeight)); // a tap anywhere on the row hits it
    // The place for a 75 wide picture, x 62.5, also serves the name and the box when no picture
    // could be made.
    Point pictureAt(25 + 75.0f / 2, kRowMiddle);
    if (SpriteFromURL* picture = SpriteFromURL::spriteFromURL(url.c_str(), fileName.c_str(), "user-icon.png",
                                                              Size(75, 75), false)) {
        pictureAt.x = 25 + picture->getContentSize().width / 2;
        picture->setPosition(pictureAt);
        cell->addChild(picture, 0, kPictureTag);
    }
    if (Label* label = RankingWidgets::label(name, true)) {
        label->setAnchorPoint(Point(0, 0.5f));
        label->setAlignment(TextHAlignment::Left);
        label->setPosition(pictureAt.x + 50, pictureAt.y - 10);
        Utilities::fitLabelIntoRect(label, Size(300, 40), false);
        cell->addChild(label, 0, kNameTag);
    }
    if (Sprite* box = Sprite::createWithSpriteFrameName("box-selection.png")) {
        box->setPosition(panelWidth() - box->getContentSize().width / 2 - 20, pictureAt.y);
        box->setColor(kGreen);
        cell->addChild(box, 0, kBoxTag);
        if (isSelected(i)) addCheckMark(box);
    }
    return cell;
}

// Toggles the row. The list of indices is what counts when sending; the tick merely shows it, so a
// row without a box can still be chosen.
void FacebookInvitableFriendsLayer::tableCellTouched(TableView*, TableViewCell* cell) {
    if (!cell) return;
    const int idx = int(cell->getIdx());
    Node* box = cell->getChildByTag(kBoxTag);
    auto it = std::find(selectedRows.begin(), selectedRows.end(), idx);
    if (it != selectedRows.end()) {
        selectedRows.erase(it);
        if (box) box->removeChildByTag(kCheckTag, true);
    } else {
        selectedRows.push_back(idx);
        addCheckMark(box);
    }
}

// Joins the rows in the order they were tapped: rows 3 and 7 give ",3,7", and dropping the first
// character leaves "3,7". With nothing ticked no invitation is sent and the panel just closes. The
// check at the top stops a second press from inviting twice while the panel leaves.
void FacebookInvitableFriendsLayer::sendInvitationToFriends() {
    if (closing) return;
    std::string rows;
    for (int idx : selectedRows)
        rows += Utilities::format(",%d", idx);
    if (!rows.empty()) Facebook::inviteFriends(rows.substr(1).c_str(), &GameStaticMethods::invitationsSent);
    closeLayer();
}

void FacebookInvitableFriendsLayer::closeLayer() {
    // Pressed again while the panel leaves: once is enough.
    if (closing) return;
    // Set before the callback runs, so that a callback which closes the layer again returns at
    // once.
    closing = true;
    if (onClose_) onClose_();
    // The opening slide may still be waiting or moving; left running, it would pull the panel back
    // towards the middle.
    panel->stopAllActions();
    panel->runAction(Sequence::create({
        Spawn::create({MoveTo::create(0.2f, Point(-(panelWidth() / 2 + 50), panel->getPosition().y)),
                       ScaleTo::create(0.2f, 0.75f)}),
        Call::create([this] {
            // Removing the layer may drop its last reference while this action of its own panel is
            // still running; the extra reference keeps it alive until the call ends.
            RefPtr<FacebookInvitableFriendsLayer> keep = retainRef(this);
            removeFromParent(true);
        }),
    }));
}
