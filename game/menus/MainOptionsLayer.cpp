/*
 * Builds and runs the options panel of the main screen: a frame with on/off pairs for the
 * grown-ups' check, little ones, music and sound, and a language row with arrows. The items sit in
 * one menu inside the frame and are found again by tag, which is how a marker moves within a pair.
 * An on/off tap is first compared with the setting held by Game; only a real change is stored and
 * moves the marker. A language step instead rebuilds the whole screen with a new panel open on it.
 * Closing slides the panel out and enables the parent's menus again.
 */
#include "game/menus/MainOptionsLayer.h"

#include "engine/app/Director.h"
#include "engine/base/WeakPtr.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Menu.h"
#include "engine/ui/MenuItem.h"
#include "game/core/Game.h"
#include "game/core/GameApp.h"
#include "game/core/Languages.h"
#include "game/core/MenuItemLabelExtend.h"
#include "game/core/OverlayPanel.h"
#include "game/core/StaticMethods.h"
#include "game/core/Utilities.h"
#include "game/menus/MainScreenLayer.h"
#include "game/menus/ParentGate.h"

#include <algorithm>
#include <new>

using namespace engine;

namespace {

constexpr float kFrameWidth = 500;
// The music and sound rows as they were in a 400 high frame; "For little ones" and the
// grown-ups' check above them.
constexpr float kRowsHeight = 400;
// Three rows of this height stand above the music and sound part, so the frame is 400 + 3 * 150 =
// 850 high. Another row needs a larger factor there and new caption offsets below.
constexpr float kRowHeight = 150; // a little closer than the old rows
// The language row on top.
constexpr float kFrameHeight = kRowsHeight + 3 * kRowHeight;
// Tags of two menus on the parent, which exit() looks up to enable them; they must equal the tags
// used there.
constexpr int kMainMenuTag = 41;
constexpr int kCornerMenuTag = 43;
// The close button stands out of the frame's top edge by this much.
constexpr float kOverFrame = 36;

// The open panel's scale and centre: full size a little above the middle where the screen
// is tall enough, else smaller and in the middle, close button included.
float openScale(Size win) {
    // The button's overhang is counted at both ends because the frame is placed by its centre: 850
    // + 72 = 922. A window 640 high gives 630 / 922, about 0.68; from 932 upwards the scale stays
    // 1.
    return std::min(1.0f, (win.height - 10) / (kFrameHeight + 2 * kOverFrame));
}
float openY(Size win) {
    const float high = win.height / 2 + 25;
    // The raised centre is taken only if the top, button included, ends at least 5 below the
    // window's edge. At 1000 high, 525 + 461 = 986 is within 995; at 640 high, 345 + 315 = 660
    // exceeds 635, so the centre is 320.
    return high + (kFrameHeight / 2 + kOverFrame) * openScale(win) <= win.height - 5 ? high : win.height / 2;
}

// A caption of the frame on one line: a long translation shrinks to end at the frame's
// right margin. Returns its y so the rows below follow it.
float addCaption(Node* frame, const char* key, Point position) {
    if (Label* label = OverlayPanel::shadowedLabel(key)) {
        label->setAnchorPoint(Point(0, 0.5f));
        label->setPosition(position);
        // With x at 50 the room is 400, so a caption 500 wide is scaled to 0.8. The anchor on the
        // left edge keeps its start in place while it shrinks.
        const float room = kFrameWidth - 50 - position.x, width = label->getContentSize().width;
        if (width > room) label->setScale(room / width);
        frame->addChild(label, 0);
    }
    // Returned even when there is no label, so the rows below keep their places.
    return position.y;
}

} // namespace

MainOptionsLayer* MainOptionsLayer::create() {
    return makeAutoreleased(new (std::nothrow) MainOptionsLayer(),
                            [](MainOptionsLayer* o) { return o->initMainOptionsPrivate(); });
}

// open_ must be set before this runs, since the last step reads it. False means that the layer or
// its frame could not be made.
bool MainOptionsLayer::initMainOptionsPrivate() {
    if (!Layer::init()) return false;
    setModal(true);   // keys stay in the panel
    Game::instance(); // the markers show the stored settings
    Size win = Game::getWinSize();

    // Starts beyond the left edge: the centre is at x -300, so the right edge of the 500 wide
    // frame is at -50 even at full scale.
    Node* frame = OverlayPanel::addSliding(this, Size(kFrameWidth, kFrameHeight),
                                           Point(-(50 + kFrameWidth / 2), openY(win)));
    if (!frame) return false;

    Node* closeNormal = Sprite::createWithSpriteFrameName("close-button.png");
    Node* closePressed = Sprite::createWithSpriteFrameName("close-button.png");
    if (!closeNormal) closeNormal = Sprite::create();
    if (!closePressed) closePressed = Sprite::create();
    MenuItem* close = SpriteMenuItem::create(closeNormal, closePressed, [this](MenuItem*) { exit(); });
    close->setPosition(kFrameWidth - 10, kFrameHeight - 10);
    close->setBackKey(true);

    // Callers anchor the left item by its left edge at x 100 and the right one by its right edge
    // at 400, so longer translations grow towards the middle.
    auto item = [](const char* key, TextHAlignment alignment, Point anchor, Point position, int tag,
                   MenuItem::Callback callback) {
        Label* label = OverlayPanel::shadowedLabel(key, alignment);
        // An empty node stands in for a missing label, so the item and its tag still exist for the
        // marker. The cast gives both branches the type Node*.
        MenuItem* it = MenuItemLabelExtend::create(label ? static_cast<Node*>(label) : Node::create(),
                                                   std::move(callback));
        it->setAnchorPoint(anchor);
        it->setPosition(position);
        it->setTag(tag);
        return it;
    };

    std::vector<MenuItem*> languageItems;
    addLanguageRow(frame, kFrameHeight, languageItems);

    // A caption lies 60 below the top of its row and the items 75 below the caption. Counted from
    // 850, this row has its caption at 640 and its items at 565; the next has 490 and 415.
    const float gateCaptionY =
        addCaption(frame, "PARENT_GATE_OPTION_TEXT", Point(50, kFrameHeight - kRowHeight - 60));
    const float gateY = gateCaptionY - 75;
    MenuItem* gateOn = item("SOUND_ON_TEXT", TextHAlignment::Left, Point(0, 0.5f), Point(100, gateY),
                            kParentGateOnTag, [this](MenuItem*) { setParentGate(true); });
    MenuItem* gateOff =
        item("SOUND_OFF_TEXT", TextHAlignment::Right, Point(1, 0.5f), Point(kFrameWidth - 100, gateY),
             kParentGateOffTag, [this](MenuItem*) { setParentGate(false); });

    const float littleCaptionY =
        addCaption(frame, "FOR_LITTLE_ONES_TEXT", Point(50, kFrameHeight - 2 * kRowHeight - 60));
    const float littleY = littleCaptionY - 75;
    MenuItem* littleOn = item("SOUND_ON_TEXT", TextHAlignment::Left, Point(0, 0.5f), Point(100, littleY),
                              kLittleOnesOnTag, [this](MenuItem*) { setForLittleOnes(true); });
    MenuItem* littleOff =
        item("SOUND_OFF_TEXT", TextHAlignment::Right, Point(1, 0.5f), Point(kFrameWidth - 100, littleY),
             kLittleOnesOffTag, [this](MenuItem*) { setForLittleOnes(false); });

    // Counted from the 400 high lower part: caption at 340, items at 265.
    const float musicCaptionY = addCaption(frame, "MUSIC_TEXT", Point(50, kRowsHeight - 60));
    const float musicY = musicCaptionY - 75;
    MenuItem* musicOn = item("MUSIC_ON_TEXT", TextHAlignment::Left, Point(0, 0.5f), Point(100, musicY),
                             kMusicOnTag, [this](MenuItem*) { setMusicOn(); });
    MenuItem* musicOff =
        item("MUSIC_OFF_TEXT", TextHAlignment::Right, Point(1, 0.5f), Point(kFrameWidth - 100, musicY),
             kMusicOffTag, [this](MenuItem*) { setMusicOff(); });

    // Follows the music items, so moving that row moves this one too: 265 - 100 = 165, with the
    // items at 90.
    const float soundCaptionY = addCaption(frame, "SOUND_TEXT", Point(50, musicOn->getPosition().y - 100));

    const float soundY = soundCaptionY - 75;
    MenuItem* soundOn = item("SOUND_ON_TEXT", TextHAlignment::Left, Point(0, 0.5f), Point(100, soundY),
                             kSoundOnTag, [this](MenuItem*) { setSoundOn(); });
    MenuItem* soundOff =
        item("SOUND_OFF_TEXT", TextHAlignment::Right, Point(1, 0.5f), Point(kFrameWidth - 100, soundY),
             kSoundOffTag, [this](MenuItem*) { setSoundOff(); });

    std::vector<MenuItem*> items{musicOn, musicOff, soundOn, soundOff, littleOn, littleOff, gateOn, gateOff};
    items.insert(items.end(), languageItems.begin(), languageItems.end());
    items.push_back(close);
    Menu* menu = Menu::createWithArray(items);
    // At the frame's origin, so the item positions above are positions in the frame.
    menu->setPosition(0, 0);
    frame->addChild(menu, 0, kMenuTag);
    OverlayPanel::addMarker(Game::isMusicEnabled() ? musicOn : musicOff);
    OverlayPanel::addMarker(Game::isSoundEnabled() ? soundOn : soundOff);
    OverlayPanel::addMarker(Game::isForLittleOnes() ? littleOn : littleOff);
    OverlayPanel::addMarker(Game::isParentGateOn() ? gateOn : gateOff);
    // Looked up by tag, as addLanguageRow hands its items back only in a list. This marker stays
    // where it is: a new language brings a new panel.
    OverlayPanel::addMarker(menu->getChildByTag(kLanguageTag));

    // Without slideIn the end state is set directly: centred across, at its final scale, with the
    // dimming already at 175. The height is right since addSliding.
    if (open_) {
        frame->setPosition(win.width / 2, frame->getPosition().y);
        frame->setScale(openScale(win));
        if (Node* dim = getChildByTag(kDimTag)) dim->setOpacity(175);
    } else {
        OverlayPanel::slideIn(this, openScale(win));
    }
    return true;
}

MainOptionsLayer* MainOptionsLayer::createOpen() {
    return makeAutoreleased(new (std::nothrow) MainOptionsLayer(), [](MainOptionsLayer* o) {
        // Set ahead of the initialisation, which chooses by it between sliding in and standing
        // open.
        o->open_ = true;
        return o->initMainOptionsPrivate();
    });
}

// Appends to items instead of making a menu, so the row joins the panel's single menu. top is the
// row's upper edge in frame coordinates.
void MainOptionsLayer::addLanguageRow(Node* frame, float top, std::vector<MenuItem*>& items) {
    const float y = addCaption(frame, "LANGUAGE_TEXT", Point(50, top - 60)) - 75;
    // The name in the selection marker's room (225 x 72), fitted: the longest names shrink.
    Label* name = OverlayPanel::shadowedLabel("LANGUAGE_NAME", TextHAlignment::Center);
    if (name) Utilities::fitLabelIntoRect(name, Size(200, 56), false);
    // A tap on the name steps forward, like the right arrow.
    MenuItem* current = MenuItemLabelExtend::create(name ? static_cast<Node*>(name) : Node::create(),
                                                    [this](MenuItem*) { stepLanguage(1); });
    current->setPosition(kFrameWidth / 2, y);
    current->setTag(kLanguageTag);
    items.push_back(current);
    // The arrows: the start button's picture, pointing back and on.
    for (int steps : {-1, 1}) {
        Node* normal = Sprite::createWithSpriteFrameName("back.png");
        Node* pressed = Sprite::createWithSpriteFrameName("backPressed.png");
        MenuItem* arrow =
            SpriteMenuItem::create(normal ? normal : Sprite::create(), pressed ? pressed : Sprite::create(),
                                   [this, steps](MenuItem*) { stepLanguage(steps); });
        arrow->setScale(0.6f);
        if (steps > 0) arrow->setRotation(180);
        // Puts the arrows at x 80 and 420, 170 to either side of the middle.
        arrow->setPosition(kFrameWidth / 2 + float(steps) * 170, y);
        arrow->setTag(steps > 0 ? kLanguageNextTag : kLanguagePreviousTag);
        items.push_back(arrow);
    }
}

// The language changes at once; only the rebuilding waits.
void MainOptionsLayer::stepLanguage(int steps) {
    Game::setLanguage(languages::step(Game::getLanguage(), steps));
    Game::playSound(kSoundButton);
    // Every text on the screen was read when it was built: build the screen again, after
    // this touch, with this panel open on it.
    Director::instance()->runOnMainThread([] {
        // Looked up when the task runs and not captured, because the screen or this panel may be
        // gone by then. If the screen or its options overlay is missing, nothing is rebuilt, but
        // the new language stays set.
        auto* screen = dynamic_cast<MainScreenLayer*>(
            Game::getGameLayer() ? Game::getGameLayer()->getChildByTag(MainScreenLayer::kTag) : nullptr);
        if (!screen || !screen->getChildByTag(MainScreenLayer::kOptionsOverlayTag)) return;
        MainScreenLayer* fresh = MainScreenLayer::create(MainScreenLayer::kFromLanguageChange);
        // The old screen has not been touched yet, so a failure here leaves it standing.
        if (!fresh) return;
        Game::setGameLayer(fresh, 0, MainScreenLayer::kTag);
        fresh->showMainOptionsMenu(true);
    });
}

void MainOptionsLayer::moveMarker(int fromTag, int toTag) {
    Node* frame = getChildByTag(kFrameTag);
    OverlayPanel::moveMarker(frame ? frame->getChildByTag(kMenuTag) : nullptr, fromTag, toTag);
}

// A tap on the chosen item does nothing, not even a sound. The other setters start with the same
// kind of test, so moveMarker starts from the opposite item.
void MainOptionsLayer::setMusicOn() {
    if (Game::isMusicEnabled()) return;
    Game::setIsMusicEnabled(kMusicMainMenu, true, true);
    Game::playSound(kSoundButton);
    moveMarker(kMusicOffTag, kMusicOnTag);
}

void MainOptionsLayer::setMusicOff() {
    if (!Game::isMusicEnabled()) return;
    Game::setIsMusicEnabled(kMusicMainMenu, false, true);
    Game::playSound(kSoundButton);
    moveMarker(kMusicOnTag, kMusicOffTag);
}

void MainOptionsLayer::setSoundOn() {
    if (Game::isSoundEnabled()) return;
    // Switched on before playSound, so that this tap can already be heard.
    Game::setIsSoundEnabled(true);
    Game::playSound(kSoundButton);
    moveMarker(kSoundOffTag, kSoundOnTag);
}

void MainOptionsLayer::setSoundOff() {
    if (!Game::isSoundEnabled()) return;
    // No button sound follows, as sound has just been turned off.
    Game::setIsSoundEnabled(false);
    moveMarker(kSoundOnTag, kSoundOffTag);
}

void MainOptionsLayer::setForLittleOnes(bool on) {
    if (Game::isForLittleOnes() == on) return;
    Game::setForLittleOnes(on);
    Game::playSound(kSoundButton);
    // With on true the marker goes from kLittleOnesOffTag to kLittleOnesOnTag, with false the
    // other way.
    moveMarker(on ? kLittleOnesOffTag : kLittleOnesOnTag, on ? kLittleOnesOnTag : kLittleOnesOffTag);
}

void MainOptionsLayer::setParentGate(bool on) {
    if (Game::isParentGateOn() == on) return;
    Game::playSound(kSoundButton);
    // The check can outlive this panel (a language change rebuilds it while the check is
    // up): the grown-up's answer still counts, the marker moves only on a living panel.
    auto apply = [panel = WeakPtr<MainOptionsLayer>(this), on] {
        Game::setParentGateOn(on);
        if (RefPtr<MainOptionsLayer> self = panel.lock())
            self->moveMarker(on ? kParentGateOffTag : kParentGateOnTag,
                             on ? kParentGateOnTag : kParentGateOffTag);
    };
    // Turning the check off is itself behind the check, or a child could simply do it.
    if (on)
        apply();
    else
        ParentGate::show(apply);
}

// Accepts null, for which dynamic_cast gives null, so exit() can pass on a failed lookup.
void MainOptionsLayer::enableMenu(Node* menu) {
    if (auto* m = dynamic_cast<Menu*>(menu)) m->setEnabled(true);
}

void MainOptionsLayer::exit() {
    // Leaves towards the left, to the x of -300 where it started, but 50 lower.
    OverlayPanel::slideOut(this, Point(-kFrameWidth / 2 - 50, openY(Game::getWinSize()) - 50),
                           {[this] {
                                // The parent is read when the step runs, since the panel may have
                                // been detached in the meantime.
                                if (getParent()) enableMenu(getParent()->getChildByTag(kMainMenuTag));
                            },
                            [this] {
                                if (getParent()) enableMenu(getParent()->getChildByTag(kCornerMenuTag));
                            }});
}
