/*
 * Builds the main screen and runs the moves between its levels: main menu, picture families,
 * tournament difficulty and tournament time. The menus of each level are created at once around
 * the middle of the screen; those not in use are transparent and disabled, and origin decides
 * which level shows first. A move disables the leaving menus at once, fades them out, fades the
 * coming ones in and enables these by a delayed action. A choice of family or playing time is
 * stored first, then the loading screen goes up, and a scheduled call swaps this screen for a
 * board. Overlays are added as children above the menus, which are disabled beforehand.
 */
#include "game/menus/MainScreenLayer.h"

#include "engine/action/Actions.h"
#include "engine/platform/Files.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/ui/Menu.h"
#include "game/core/Game.h"
#include "game/core/GameApp.h"
#include "game/core/MenuItemSpriteExtend.h"
#include "game/core/Random.h"
#include "game/core/StaticMethods.h"
#include "game/core/Utilities.h"
#include "game/menus/MainOptionsLayer.h"
#include "game/menus/OptionsLayer.h"
#include "game/menus/Pelmarsh.h"
#include "game/menus/PhotoSetLayer.h"
#include "game/play/BoardLayer.h"
#include "game/play/PhotoSet.h"
#include "game/play/TournamentBoardLayer.h"
#include "game/rankings/GameRankingLayer.h"
#include "game/social/Facebook.h"
#include "game/social/GameStaticMethods.h"
#include "game/social/SocialEvents.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>
#include <vector>

using namespace engine;

namespace {

constexpr float kFade = 0.5f;
constexpr float kEaseRate = 0.5f;
// Negative, so that the buttons of an aligned column stand closer together than edge to edge.
constexpr float kPadding = -10;
// Time in seconds between putting up the loading screen and building the board. Building happens
// in one call, so without a pause the loading screen would have no frame in which to appear.
constexpr float kBoardStartDelay = 0.1f;

// One round button of the family menu and what it starts.
struct Family {
    int type;
    const char* normal;
    const char* pressed;
    // Besides naming the item, the tag sets its turn in the fade of showMenuKidsMode: tags 0 to 5
    // light the six families clockwise, from animals at the left to flags at the lower left.
    int tag;
    // Measured from the menu's position, which is the centre of the screen.
    Point offset;
    void (MainScreenLayer::*start)();
    // Sprite sheet that startGame loads before the board is made; null when the pictures do not
    // come from a sheet.
    const char* sheet;
};

// In the family menu's children order.
const Family kFamilies[] = {
    {MainScreenLayer::kAnimals,
     "animals.png",
     "animals-pressed.png",
     0,
     {-200, 50},
     &MainScreenLayer::startAnimals,
     "Animals.plist"},
    {MainScreenLayer::kTransports,
     "transports.png",
     "transports-pressed.png",
     3,
     {200, 50},
     &MainScreenLayer::startTransports,
     "Transports.plist"},
    {MainScreenLayer::kLetters,
     "letters.png",
     "letters-pressed.png",
     1,
     {-120, 250},
     &MainScreenLayer::startLetters,
     "Letters.plist"},
    {MainScreenLayer::kFlyingObjects,
     "flying.png",
     "flying-pressed.png",
     4,
     {120, -150},
     &MainScreenLayer::startFlyingObjects,
     "FlyingObjects.plist"},
    {MainScreenLayer::kFlags,
     "flags.png",
     "flags-pressed.png",
     5,
     {-120, -150},
     &MainScreenLayer::startFlags,
     "Flags.plist"},
    {MainScreenLayer::kJobs,
     "jobs.png",
     "jobs-pressed.png",
     2,
     {120, 250},
     &MainScreenLayer::startJobs,
     "Jobs.plist"},
    // Under the six, clear of the title in their middle; its pictures come from the player's
    // folder (PhotoSet.h).
    {MainScreenLayer::kMyPictures,
     "mypictures.png",
     "mypictures-pressed.png",
     MainScreenLayer::kMyPicturesItemTag,
     {0, -335},
     &MainScreenLayer::showMyPictures,
     nullptr},
};

// The order in which a new main screen unloads the family sheets.
const char* const kSheetsToRemove[] = {"Animals.plist",    "FlyingObjects.plist", "Letters.plist",
                                       "Transports.plist", "Flags.plist",         "Jobs.plist"};

// A missing text becomes an empty string, because building a std::string from a null pointer is
// undefined.
std::string localized(const char* key) {
    const char* text = StaticMethods::localizedString(key, nullptr, nullptr);
    return text ? text : "";
}

Sprite* frameSprite(const char* frame) {
    return Sprite::createWithSpriteFrameName(frame);
}

// Items fade as a whole: their opacity reaches their images and captions.
template <class Item> Item* fading(Item* item) {
    if (item) item->setCascadeOpacityEnabled(true);
    return item;
}

// Gives null when the normal picture cannot be made, so a caller must test the result or pass it
// through menuOf.
SpriteMenuItem* plainItem(const char* normal, const char* pressed, MenuItem::Callback callback) {
    Sprite* a = frameSprite(normal);
    if (!a) return nullptr;
    return fading(SpriteMenuItem::create(a, frameSprite(pressed), std::move(callback)));
}

// Same null rule as plainItem; this kind of item is used for the buttons that carry a caption and
// for the ranking icons.
MenuItemSpriteExtend* extendItem(const char* normal, const char* pressed, MenuItem::Callback callback) {
    Sprite* a = frameSprite(normal);
    if (!a) return nullptr;
    return fading(MenuItemSpriteExtend::create(a, frameSprite(pressed), 0.9f, std::move(callback)));
}

// A caption (tag 45837, z 1) and its black shadow (tag 45835, z 0) centred on a big
// button, both fitted into `box`.
void addCaption(MenuItem* button, const std::string& text, Size box, bool captionCentredVertically) {
    // The button must not be null: callers test it first. Its content size is read here, so the
    // caption is placed in the button's own coordinates.
    const Size size = button->getContentSize();
    const Point centre(size.width / 2, size.height / 2);
    if (Label* caption = Label::createWithBMFont(gameFont, text, TextHAlignment::Left, 0, Point())) {
        caption->setPosition(centre);
        // The flag changes only the caption; the shadow below is centred both ways in either case.
        if (captionCentredVertically)
            caption->setAlignment(TextHAlignment::Center, TextVAlignment::Center);
        else
            caption->setAlignment(TextHAlignment::Center);
        // Fitted separately from the shadow but with the same text, font and box.
        Utilities::fitLabelIntoRect(caption, box, false);
        button->addChild(caption, 1, MenuItemSpriteExtend::kCaptionTag);
    }
    if (Label* shadow = Label::createWithBMFont(gameFont, text, TextHAlignment::Left, 0, Point())) {
        shadow->setColor(colors::black);
        shadow->setPosition(centre + Point(2, -2));
        shadow->setAlignment(TextHAlignment::Center, TextVAlignment::Center);
        Utilities::fitLabelIntoRect(shadow, box, false);
        button->addChild(shadow, 0, MenuItemSpriteExtend::kCaptionShadowTag);
    }
}

// A one-line caption over the bottom of a round family button, on a dark band so that it
// reads on any picture; a long translation is made smaller, never wrapped.
void addRibbon(MenuItem* button, const std::string& text) {
    const Size size = button->getContentSize();
    // The text box is 18 narrower than the band and 12 lower, which leaves 9 units free at each
    // side and 6 above and below.
    const Size box(size.width - 24, 34);
    const Point at(size.width / 2, 30);
    if (Node* band = NineSliceSprite::createWithSpriteFrameName("notification-box.png")) {
        band->setContentSize(Size(size.width - 6, 46));
        band->setPosition(at);
        band->setOpacity(220);
        button->addChild(band, 1);
    }
    auto fitted = [&](Label* label) {
        const Size content = label->getContentSize();
        // An empty text may have no size, and dividing by it must be avoided. The cap of 1 keeps
        // short texts at their natural size. On a button 200 wide the box is 176 by 34, so a label
        // of 300 by 40 gets the smallest of 1, 0.59 and 0.85, that is 0.59.
        if (content.width > 0 && content.height > 0)
            label->setScale(std::min({1.0f, box.width / content.width, box.height / content.height}));
        return label;
    };
    // The z orders 1, 2 and 3 put the band lowest, then the shadow, then the caption.
    if (Label* shadow = Label::createWithBMFont(gameFont, text, TextHAlignment::Center, 0, Point())) {
        shadow->setColor(colors::black);
        shadow->setPosition(at + Point(1.5f, -1.5f));
        button->addChild(fitted(shadow), 2, MenuItemSpriteExtend::kCaptionShadowTag);
    }
    if (Label* caption = Label::createWithBMFont(gameFont, text, TextHAlignment::Center, 0, Point())) {
        caption->setPosition(at);
        button->addChild(fitted(caption), 3, MenuItemSpriteExtend::kCaptionTag);
    }
}

// Leaves out items whose picture was missing, so code that walks a menu's children needs no null
// tests. The order is kept, and with it the order of alignment and of the staggered fades.
Menu* menuOf(const std::vector<MenuItem*>& items) {
    std::vector<MenuItem*> present;
    for (MenuItem* item : items)
        if (item) present.push_back(item);
    return Menu::createWithArray(present);
}

// Bottom-right corner of the screen for an item of a menu placed at the centre.
Point bottomRight(const Node* item, Size win) {
    // Example: on a 640 by 960 screen an item of 100 by 80 gets (270, -440). With the menu at
    // (320, 480) its middle lands at (590, 40), so its edges touch the right and bottom of the
    // screen.
    const Size s = item->getContentSize();
    return Point(win.width / 2 - s.width / 2, s.height / 2 - win.height / 2);
}

// Sets the items and not the menu, since staggerFade also works on the items: a menu hidden by its
// own opacity would not come back through those fades.
void setItemsOpacity(Node* menu, std::uint8_t opacity) {
    if (!menu) return;
    for (Node* item : menu->getChildren())
        item->setOpacity(opacity);
}

// Accepts a null node or one that is not a menu and then does nothing, because dynamic_cast gives
// null for both.
void setMenuEnabled(Node* node, bool enabled) {
    if (auto* menu = dynamic_cast<Menu*>(node)) menu->setEnabled(enabled);
}

FiniteTimeAction* easeInFade(bool in) {
    return EaseIn::create(in ? FadeIn(kFade) : FadeOut(kFade), kEaseRate);
}

// Each item of the menus, in children order, fades after a delay growing by 0.1 s;
// returns the last delay.
float staggerFade(std::initializer_list<Node*> menus, float delay, bool in) {
    for (Node* menu : menus) {
        if (!menu) continue;
        for (Node* item : menu->getChildren()) {
            // The delay grows before it is used, so even the first item waits. Starting from 0
            // with menus of 3 and 1 items, the fades begin at 0.1, 0.2, 0.3 and 0.4 s and 0.4 is
            // returned; the last fade still runs for kFade after that. The count goes on from one
            // menu to the next.
            delay += 0.1f;
            item->runAction(Sequence::create({Delay::create(delay), easeInFade(in)}));
        }
    }
    return delay;
}

} // namespace

MainScreenLayer::~MainScreenLayer() = default;

// The origin must reach the initialiser, as it decides which menus are visible and enabled and
// where the title stands.
MainScreenLayer* MainScreenLayer::create(int origin) {
    return makeAutoreleased(new (std::nothrow) MainScreenLayer(),
                            [origin](MainScreenLayer* l) { return l->initMainScreenPrivate(origin); });
}

namespace {

// The login button's caption: the localized text of `key`, centred right of its icon.
void addLoginCaption(Node* button, const char* key) {
    // The label gets kCaptionTag so that relabelLoginButton can find it and put another in its
    // place.
    Label* label = Label::createWithTTF(localized(key), "rager.otf", 30, Size(), TextHAlignment::Center);
    if (!label) return;
    const Size size = button->getContentSize();
    label->setPosition(size.width / 2 + 20, size.height / 2);
    Utilities::fitLabelIntoRect(label, Size(225, 50), false);
    button->addChild(label, 0, MenuItemSpriteExtend::kCaptionTag);
}

} // namespace

// Stops early only when the base layer fails. A missing title or button picture is skipped, and
// the rest of the screen is still built.
bool MainScreenLayer::initMainScreenPrivate(int origin) {
    if (!Layer::init()) return false;
    Game::instance(); // the stored settings and the common sheet, before anything is built
    // The numbers drawn later in startGame and startTournamentGame, which choose the music, come
    // from this generator.
    Random::seedFromClock();
    const Size win = Game::getWinSize();

    Utilities::addScreenBackground(this, frameSprite("mainBackGround.png"),
                                   frameSprite("mainBackGround.png"));
    if (Sprite* title = frameSprite("gameTitle.png")) {
        // These heights must match the ends of the title's moves: 50 above the middle goes with
        // the family menu, as in showMenuKidsMode, and 150 with the other levels, as in
        // returnToMainLevel.
        title->setPosition(win.width / 2, win.height / 2 + (origin == kFromFamilyBoard ? 50 : 150));
        addChild(title, 1, kTitleTag);
        title_ = title;
    }

    generateMainMenu(origin);
    // The social layer says when the login button's caption changes.
    SocialEvents::listen(this, [this](const SocialEvent& event) {
        // True only when the event concerns the caption and a button was there to take it. The
        // kind is tested first, so the key of another event is not used.
        return event.kind == SocialEvent::Kind::LoginButtonCaption && relabelLoginButton(event.captionKey);
    });
    generateFamilyMenu(origin);
    generateTournamentMenu(origin);
    // Frees the pictures of a board played before; the next choice loads its own in startGame.
    removeGraphics();
    familyType = kNoFamily;
    // After a language change the screen is merely rebuilt in new texts, so the music is not asked
    // for again.
    if (origin != kFromLanguageChange) Game::playBackGroundMusic(kMusicMainMenu, true);
    return true;
}

void MainScreenLayer::generateMainMenu(int origin) {
    const Size win = Game::getWinSize();

    MenuItemSpriteExtend* kids =
        extendItem("button.png", "button-pressed.png", [this](MenuItem*) { showMenuKidsMode(); });
    if (kids)
        addCaption(kids, localized("KIDS_MODE_TEXT"), Size(kids->getContentSize().width - 25, 50), true);

    MenuItemSpriteExtend* challenge =
        extendItem("button.png", "button-pressed.png", [this](MenuItem*) { showMenuChallengeMode(); });
    if (challenge)
        addCaption(challenge, localized("CHALLENGE_MODE_TEXT"), Size(challenge->getContentSize().width, 50),
                   true);

    // Only reserves its height between the mode buttons and the login button.
    MenuItemSpriteExtend* spacer =
        extendItem("facebookIcon.png", "facebookIcon.png", [this](MenuItem*) { showMenuChallengeMode(); });
    // The item keeps its place in the column but must neither show nor answer a tap, although it
    // was created with a callback.
    if (spacer) {
        spacer->setEnabled(false);
        spacer->setOpacity(0);
    }

    MenuItemSpriteExtend* login = extendItem("facebook-button.png", "facebook-button-pressed.png",
                                             [this](MenuItem*) { showFacebookScreen(); });
    if (login) {
        login->setTag(kLoginButtonTag);
        // Right only for the moment of building; later changes of the session reach the caption
        // through the listener set in initMainScreenPrivate.
        addLoginCaption(login, Facebook::isSessionActive() ? "FACEBOOK_LOGOUT" : "FACEBOOK_LOGIN");
    }

    // A player back from a board returns to the level the game was chosen on, so the main level
    // starts hidden: after a family board the family menu is shown, after a tournament the time
    // menu.
    const bool shown = origin != kFromFamilyBoard && origin != kFromTournament;

    Menu* mainMenu = menuOf({kids, challenge, spacer, login});
    // The fades of the main menu run on the menu itself, and cascading carries them to its
    // buttons.
    mainMenu->setCascadeOpacityEnabled(true);
    mainMenu->alignItemsVerticallyWithPadding(kPadding);
    mainMenu->setPosition(win.width / 2, win.height / 2 - 150);
    addChild(mainMenu, 1, kMainMenuTag);
    mainMenu_ = mainMenu;

    SpriteMenuItem* studio =
        plainItem("PlmIcon.png", "PlmIconPressed.png", [this](MenuItem*) { showPlmMenu(); });
    if (studio) studio->setPosition(bottomRight(studio, win));
    SpriteMenuItem* options =
        plainItem("configIcon.png", "configIconPressed.png", [this](MenuItem*) { showMainOptionsMenu(); });
    if (options) {
        // The mirror of bottomRight: same height, but against the left edge.
        const Size s = options->getContentSize();
        options->setPosition(s.width / 2 - win.width / 2, s.height / 2 - win.height / 2);
    }
    Menu* cornerMenu = menuOf({studio, options});
    cornerMenu->setPosition(win.width / 2, win.height / 2);
    addChild(cornerMenu, 1, kCornerMenuTag);
    cornerMenu_ = cornerMenu;

    // Hidden menus are also disabled, because zero opacity alone is not meant to stop taps on
    // buttons lying under another level.
    for (Menu* menu : {mainMenu, cornerMenu}) {
        menu->setOpacity(shown ? 255 : 0);
        menu->setEnabled(shown);
    }
}

// Builds the back button and the family buttons of kFamilies in one menu. The back button is the
// first child, so it is the first to fade when backToMainMenu leaves the level.
void MainScreenLayer::generateFamilyMenu(int origin) {
    const Size win = Game::getWinSize();
    const std::uint8_t opacity = origin == kFromFamilyBoard ? 255 : 0;

    std::vector<MenuItem*> items;
    if (SpriteMenuItem* back =
            plainItem("back.png", "backPressed.png", [this](MenuItem*) { backToMainMenu(); })) {
        // The tag also gives the button its turn in the fade of showMenuKidsMode.
        back->setTag(kFamilyBackTag);
        back->setBackKey(true);
        back->setPosition(bottomRight(back, win));
        items.push_back(back);
    }
    for (const Family& family : kFamilies) {
        // The member pointer is copied so that the lambda holds its own value and not a reference
        // to the loop's variable.
        void (MainScreenLayer::*start)() = family.start;
        SpriteMenuItem* item =
            plainItem(family.normal, family.pressed, [this, start](MenuItem*) { (this->*start)(); });
        if (!item) continue;
        item->setTag(family.tag);
        item->setPosition(family.offset);
        // The only family a picture cannot name: its name on a ribbon at the bottom.
        if (family.type == kMyPictures) addRibbon(item, localized("MY_PICTURES_TEXT"));
        items.push_back(item);
    }
    for (MenuItem* item : items)
        item->setOpacity(opacity);

    Menu* menu = menuOf(items);
    menu->setPosition(win.width / 2, win.height / 2);
    menu->setEnabled(origin == kFromFamilyBoard);
    addChild(menu, 1, kFamilyMenuTag);
    familyMenu_ = menu;
}

// Builds two levels of two menus each: a column of buttons, and a second menu with what stands
// outside the column. The time column must be aligned before the ranking icons are made, since
// they take their heights from its buttons.
void MainScreenLayer::generateTournamentMenu(int origin) {
    const Size win = Game::getWinSize();

    auto modeButton = [this](const char* key, void (MainScreenLayer::*action)()) {
        MenuItemSpriteExtend* button =
            extendItem("button.png", "button-pressed.png", [this, action](MenuItem*) { (this->*action)(); });
        if (button) addCaption(button, localized(key), Size(button->getContentSize().width - 50, 50), false);
        return button;
    };

    Menu* difficultyMenu = menuOf({
        modeButton("TOURNAMENT_NORMAL_MODE_TEXT", &MainScreenLayer::selectedTournamentNormal),
        modeButton("TOURNAMENT_HARD_MODE_TEXT", &MainScreenLayer::selectedTournamentHard),
        modeButton("TOURNAMENT_INSANE_MODE_TEXT", &MainScreenLayer::selectedTournamentInsane),
    });
    difficultyMenu->alignItemsVerticallyWithPadding(kPadding);
    difficultyMenu->setPosition(win.width / 2, win.height / 2 - 100);

    MenuItemSpriteExtend* minutes2 =
        modeButton("TOURNAMENT_2_MINUTES_TEXT", &MainScreenLayer::selectedTournament2Minutes);
    MenuItemSpriteExtend* minutes3 =
        modeButton("TOURNAMENT_3_MINUTES_TEXT", &MainScreenLayer::selectedTournament3Minutes);
    MenuItemSpriteExtend* minutes5 =
        modeButton("TOURNAMENT_5_MINUTES_TEXT", &MainScreenLayer::selectedTournament5Minutes);
    Menu* timeMenu = menuOf({minutes2, minutes3, minutes5});
    timeMenu->alignItemsVerticallyWithPadding(kPadding);
    timeMenu->setPosition(win.width / 2, win.height / 2 - 100);

    Menu* difficultyBack = menuOf(
        {plainItem("back.png", "backPressed.png", [this](MenuItem*) { backToMainMenuFromChallenge(); })});
    // Walks the children instead of keeping the item: when the back picture is missing the menu is
    // empty and nothing is done.
    for (Node* back : difficultyBack->getChildren()) {
        back->setPosition(bottomRight(back, win));
        if (auto* item = dynamic_cast<MenuItem*>(back)) item->setBackKey(true);
    }
    difficultyBack->setPosition(win.width / 2, win.height / 2);

    // Each ranking icon sits beside its time button, at the position the button has in
    // the time menu after alignment.
    auto rankIcon = [this, &win](MenuItem* button, void (MainScreenLayer::*action)()) -> MenuItem* {
        MenuItemSpriteExtend* icon = extendItem("rank-icon.png", "rank-icon-pressed.png",
                                                [this, action](MenuItem*) { (this->*action)(); });
        if (!icon) return nullptr;
        // The time menu stands 100 lower than the menu holding the icons, and the height divided
        // by 1.35 makes up for it. For a button 135 high at y 0 the icon gets -100, which is the
        // same height on the screen. Without a button the icon falls back to y 0.
        const double buttonY = button ? button->getPosition().y : 0.0;
        const double buttonHeight = button ? button->getContentSize().height : 0.0;
        icon->setPosition(win.width / 2 - 75, static_cast<float>(buttonY - buttonHeight / 1.35));
        return icon;
    };
    SpriteMenuItem* timeBack =
        plainItem("back.png", "backPressed.png", [this](MenuItem*) { hideTournamentTimer(); });
    if (timeBack) {
        timeBack->setPosition(bottomRight(timeBack, win));
        timeBack->setBackKey(true);
    }
    Menu* timeExtras = menuOf({
        rankIcon(minutes2, &MainScreenLayer::selectedTournament2MinutesRank),
        rankIcon(minutes3, &MainScreenLayer::selectedTournament3MinutesRank),
        rankIcon(minutes5, &MainScreenLayer::selectedTournament5MinutesRank),
        timeBack,
    });
    timeExtras->setPosition(win.width / 2, win.height / 2);

    // Opacity goes to the items, which fade one after another when switchTournamentLevel brings
    // them in.
    setItemsOpacity(difficultyMenu, 0);
    setItemsOpacity(difficultyBack, 0);
    difficultyMenu->setEnabled(false);
    difficultyBack->setEnabled(false);
    // Back from a tournament the player finds the time choice; the difficulty level stays hidden
    // until its back button is used.
    const bool timeShown = origin == kFromTournament;
    setItemsOpacity(timeMenu, timeShown ? 255 : 0);
    setItemsOpacity(timeExtras, timeShown ? 255 : 0);
    timeMenu->setEnabled(timeShown);
    timeExtras->setEnabled(timeShown);

    addChild(difficultyMenu, 1, kDifficultyMenuTag);
    addChild(timeMenu, 1, kTimeMenuTag);
    addChild(difficultyBack, 1, kDifficultyBackMenuTag);
    addChild(timeExtras, 1, kTimeExtrasMenuTag);
    difficultyMenu_ = difficultyMenu;
    timeMenu_ = timeMenu;
    difficultyBackMenu_ = difficultyBack;
    timeExtrasMenu_ = timeExtras;
}

void MainScreenLayer::removeGraphics() {
    // Covers both ways startGame can supply pictures: the player's cards here, and the family
    // sheets below. Each sheet is named, whichever family was played.
    photos::cards::remove();
    for (const char* sheet : kSheetsToRemove)
        SpriteFrameCache::instance().removeSpriteFramesFromFile(sheet);
}

// Null for the player's own pictures and for a type not in the table; startGame then loads no
// sheet.
const char* MainScreenLayer::sheetForFamily(int type) {
    for (const Family& family : kFamilies)
        if (family.type == type) return family.sheet;
    return nullptr;
}

// --- level transitions --------------------------------------------------------------

namespace {

// Fades the menu as a whole, so its items keep their own opacity and one FadeIn on the menu brings
// it back. It is disabled at once, or a second tap during the fade could start another move.
void fadeOutAndDisable(Node* menu) {
    if (!menu) return;
    menu->runAction(EaseOut::create(FadeOut(kFade), kEaseRate));
    setMenuEnabled(menu, false);
}

} // namespace

void MainScreenLayer::showMenuKidsMode() {
    Game::playSound(kSoundSelect);
    const Size win = Game::getWinSize();
    fadeOutAndDisable(mainMenu_);
    fadeOutAndDisable(cornerMenu_);
    if (title_)
        title_->runAction(
            EaseIn::create(MoveTo::create(kFade, Point(win.width / 2, win.height / 2 + 50)), kEaseRate));

    Menu* familyMenu = familyMenu_;
    if (!familyMenu) return;
    // The first family waits 0.75 s, until the main menu's fade of 0.5 s is over. Then the tags
    // space the rest: tag 0 starts at 0.75 s, tag 1 at 0.85 s and tag 5 at 1.25 s, whatever the
    // order of the children.
    for (Node* item : familyMenu->getChildren())
        item->runAction(Sequence::create(
            {Delay::create(0.75f + 0.1f * static_cast<float>(item->getTag())), easeInFade(true)}));
    // Enabled as the last item (the back button, the highest tag) starts to fade in.
    int lastTag = 0;
    // Looked up among the children, so the time is still right when an item is missing.
    for (Node* item : familyMenu->getChildren())
        lastTag = std::max(lastTag, item->getTag());
    const float enableAt = 0.75f + 0.1f * static_cast<float>(lastTag);
    familyMenu->runAction(Sequence::create(
        {Delay::create(enableAt), Call::create([this, familyMenu] { enableMenu(familyMenu); })}));
}

void MainScreenLayer::backToMainMenu() {
    Game::playSound(kSoundSelect);
    // Here the items go in children order, not by tag. With all eight present the last starts to
    // fade at 0.8 s, and that value is handed on to returnToMainLevel.
    float d = staggerFade({familyMenu_}, 0, false);
    setMenuEnabled(familyMenu_, false);
    returnToMainLevel(d);
}

void MainScreenLayer::showMenuChallengeMode() {
    Game::playSound(kSoundSelect);
    fadeOutAndDisable(mainMenu_);
    fadeOutAndDisable(cornerMenu_);
    // Starting from 0.5 lets the main menu finish its fade. With three difficulties and the back
    // button the items start at 0.6, 0.7, 0.8 and 0.9 s, and both menus are enabled at 0.9 s.
    const float d = staggerFade({difficultyMenu_, difficultyBackMenu_}, 0.5f, true);
    enableLater({difficultyMenu_, difficultyBackMenu_}, d);
}

void MainScreenLayer::backToMainMenuFromChallenge() {
    Game::playSound(kSoundSelect);
    const float d = staggerFade({difficultyMenu_, difficultyBackMenu_}, 0, false);
    setMenuEnabled(difficultyMenu_, false);
    setMenuEnabled(difficultyBackMenu_, false);
    returnToMainLevel(d);
}

// Takes the delay at which the last leaving item starts to fade. With d at 0.8 the title moves
// from 0.9 s, the two menus fade in from 1.0 s and are enabled at 1.5 s, once fully visible.
// Coming from the challenge level the title already stands at its goal and does not visibly move.
void MainScreenLayer::returnToMainLevel(float d) {
    const Size win = Game::getWinSize();
    if (title_)
        title_->runAction(Sequence::create({
            Delay::create(d + 0.1f),
            EaseIn::create(MoveTo::create(kFade, Point(win.width / 2, win.height / 2 + 150)), kEaseRate),
        }));
    d += 0.2f;
    for (Menu* menu : {mainMenu_, cornerMenu_}) {
        if (!menu) continue;
        menu->runAction(Sequence::create({
            Delay::create(d),
            EaseOut::create(FadeIn(kFade), kEaseRate),
            Call::create([this, menu] { enableMenu(menu); }),
        }));
    }
}

// The callers pass the start of the last fade, so a menu becomes usable while its last item is
// still appearing. The wait runs on the menu and the fades on its items.
void MainScreenLayer::enableLater(std::initializer_list<Node*> menus, float delay) {
    for (Node* menu : menus)
        if (menu)
            menu->runAction(
                Sequence::create({Delay::create(delay), Call::create([this, menu] { enableMenu(menu); })}));
}

void MainScreenLayer::enableMenu(Node* menu) {
    setMenuEnabled(menu, true);
}

// --- family choice ------------------------------------------------------------------

void MainScreenLayer::startFamily(int type) {
    // Stored first, because startGame reads it only after the options overlay and the loading
    // delay.
    familyType = type;
    showLevelsMenu();
}

// One function without arguments for each family, as Family::start is a pointer to such a member.
void MainScreenLayer::startAnimals() {
    startFamily(kAnimals);
}
void MainScreenLayer::startFlyingObjects() {
    startFamily(kFlyingObjects);
}
void MainScreenLayer::startLetters() {
    startFamily(kLetters);
}
void MainScreenLayer::startTransports() {
    startFamily(kTransports);
}
void MainScreenLayer::startFlags() {
    startFamily(kFlags);
}
void MainScreenLayer::startJobs() {
    startFamily(kJobs);
}

// Unlike the other families, this one opens a panel first and leaves familyType alone;
// startMyPictures sets it.
void MainScreenLayer::showMyPictures() {
    Game::playSound(kSoundSelect);
    setMenuEnabled(familyMenu_, false);
    if (PhotoSetLayer* panel = PhotoSetLayer::create()) addChild(panel, 10, PhotoSetLayer::kTag);
}

void MainScreenLayer::startMyPictures() {
    familyType = kMyPictures;
    showLevelsMenu();
}

// Common to all families. The menu is disabled before the overlay is added at z 10, above the
// menus at z 1.
void MainScreenLayer::showLevelsMenu() {
    Game::playSound(kSoundSelect);
    setMenuEnabled(familyMenu_, false);
    if (OptionsLayer* options = OptionsLayer::create()) addChild(options, 10, kOptionsOverlayTag);
}

void MainScreenLayer::loadGame() {
    // The temporary string lives until the call returns, so its c_str() is valid only during the
    // call.
    Game::showLoadingScreen(localized("LOADING_ASSETS").c_str(), false);
    scheduleOnce([this](float dt) { startGame(dt); }, kBoardStartDelay, "startGame");
}

void MainScreenLayer::startGame(float) {
    // The board replaces this screen; it must outlive the call.
    RefPtr<MainScreenLayer> keep = retainRef(this);
    // The pictures must be in place before BoardLayer::create below. The player's own are
    // installed from the writable folder; other families load the sheet named in kFamilies.
    if (familyType == kMyPictures)
        photos::cards::install(photos::PhotoStore(Files::instance().getWritablePath()));
    else if (const char* sheet = sheetForFamily(familyType))
        SpriteFrameCache::instance().addSpriteFramesWithFile(sheet);
    Game::setGameLayer(BoardLayer::create(), 0, GameApp::kBoardTag);
    // The remainder plus one picks track 1 or 2: a draw of 8 gives 1, a draw of 7 gives 2.
    Game::playBackGroundMusic(static_cast<int>(Random::next() % 2 + 1), true);
    // Last, so that the loading screen covers the whole building of the board.
    Game::hideLoadingScreen();
}

// --- overlays and the social login --------------------------------------------------

void MainScreenLayer::showFacebookScreen() {
    Game::playSound(kSoundSelect);
    // One button serves both ways, and the session's state at the time of the tap decides. Only
    // logging in puts up the loading screen. The caption is not touched here; it changes when the
    // listener receives its event.
    if (!Facebook::isSessionActive()) {
        Game::showLoadingScreen(localized("LOADING_DATA_FACEBOOK_TEXT").c_str(), true);
        Facebook::logIn(GameStaticMethods::afterFacebookLogin, GameStaticMethods::cancel);
    } else {
        Facebook::logOut(GameStaticMethods::logout, GameStaticMethods::cancel);
    }
}

bool MainScreenLayer::relabelLoginButton(const char* key) {
    Node* button = mainMenu_ ? mainMenu_->getChildByTag(kLoginButtonTag) : nullptr;
    if (!button || !key) return false;
    // The old caption goes first: the new one gets the same tag, and without this both texts would
    // lie on top of each other.
    button->removeChildByTag(MenuItemSpriteExtend::kCaptionTag, true);
    addLoginCaption(button, key);
    return true;
}

void MainScreenLayer::showPlmMenu() {
    Game::playSound(kSoundSelect);
    setMenuEnabled(mainMenu_, false);
    setMenuEnabled(cornerMenu_, false);
    if (Pelmarsh* page = Pelmarsh::create()) addChild(page, 10, kStudioPageTag);
}

void MainScreenLayer::showMainOptionsMenu(bool open) {
    // With open set the panel is put back after a rebuild and not by a tap, so there is no sound,
    // and createOpen leaves out the entrance.
    if (!open) Game::playSound(kSoundSelect);
    setMenuEnabled(mainMenu_, false);
    setMenuEnabled(cornerMenu_, false);
    if (MainOptionsLayer* options = open ? MainOptionsLayer::createOpen() : MainOptionsLayer::create())
        addChild(options, 10, kOptionsOverlayTag);
}

void MainScreenLayer::showRankingLayer() {
    Game::playSound(kSoundSelect);
    // One rankings screen at a time; it enables menus 46 and 48 again when it closes.
    if (getChildByTag(kRankingLayerTag)) return;
    GameRankingLayer* rankings = GameRankingLayer::create(0.0f);
    // Tested before the menus are disabled, so a failed creation leaves the time level usable.
    if (!rankings) return;
    setMenuEnabled(timeMenu_, false);
    setMenuEnabled(timeExtrasMenu_, false);
    // The layer is captured as a plain pointer, so its own callback does not keep it alive.
    rankings->setOnClose([this, rankings] {
        rankings->enableMenu(timeMenu_);
        rankings->enableMenu(timeExtrasMenu_);
    });
    addChild(rankings, 1, kRankingLayerTag);
}

// --- tournament menu ------------------------------------------------------------------

void MainScreenLayer::selectedTournamentNormal() {
    // The difficulty is kept in Game, not in this screen, and is set before the time level comes
    // in.
    Game::setTournamentDifficulty(kTournamentNormal);
    showTournamentTimer();
}

void MainScreenLayer::selectedTournamentHard() {
    Game::setTournamentDifficulty(kTournamentHard);
    showTournamentTimer();
}

void MainScreenLayer::selectedTournamentInsane() {
    Game::setTournamentDifficulty(kTournamentInsane);
    showTournamentTimer();
}

void MainScreenLayer::showTournamentTimer() {
    switchTournamentLevel(difficultyMenu_, difficultyBackMenu_, timeMenu_, timeExtrasMenu_);
}

void MainScreenLayer::hideTournamentTimer() {
    switchTournamentLevel(timeMenu_, timeExtrasMenu_, difficultyMenu_, difficultyBackMenu_);
}

// Used in both directions. The coming items continue the delay of the leaving ones: from
// difficulty to time, four items leave at 0.1 to 0.4 s, seven come at 0.5 to 1.1 s, and the new
// menus are enabled at 1.1 s. On the way back seven leave and four come, again ending at 1.1 s.
void MainScreenLayer::switchTournamentLevel(Menu* leaving, Menu* leavingExtras, Menu* coming,
                                            Menu* comingExtras) {
    Game::playSound(kSoundSelect);
    float d = staggerFade({leaving, leavingExtras}, 0, false);
    d = staggerFade({coming, comingExtras}, d, true);
    enableLater({coming, comingExtras}, d);
    // Takes effect at once, while the fades above are still waiting, so no second choice can be
    // made during the change.
    setMenuEnabled(leaving, false);
    setMenuEnabled(leavingExtras, false);
}

// The tournament's counterpart of loadGame: the time is stored before the delayed call builds the
// board.
void MainScreenLayer::selectTournamentTime(float seconds) {
    Game::setTournamentTime(seconds);
    Game::showLoadingScreen(localized("LOADING_ASSETS").c_str(), false);
    scheduleOnce([this](float dt) { startTournamentGame(dt); }, kBoardStartDelay, "startTournamentGame");
}

void MainScreenLayer::selectedTournament2Minutes() {
    selectTournamentTime(120.0f);
}
void MainScreenLayer::selectedTournament3Minutes() {
    selectTournamentTime(180.0f);
}
void MainScreenLayer::selectedTournament5Minutes() {
    selectTournamentTime(300.0f);
}

void MainScreenLayer::startTournamentGame(float) {
    // As in startGame, the reference keeps this screen alive while setGameLayer replaces it. No
    // family sheet is loaded here.
    RefPtr<MainScreenLayer> keep = retainRef(this);
    Game::setGameLayer(TournamentBoardLayer::create(), 0, GameApp::kBoardTag);
    Game::playBackGroundMusic(static_cast<int>(Random::next() % 2 + 1), true);
    Game::hideLoadingScreen();
}

// Sets the same stored time as starting a game does, and does so before the rankings are created,
// since showRankingLayer is not given a time.
void MainScreenLayer::selectTournamentRankTime(float seconds) {
    Game::setTournamentTime(seconds);
    showRankingLayer();
}

void MainScreenLayer::selectedTournament2MinutesRank() {
    selectTournamentRankTime(120.0f);
}
void MainScreenLayer::selectedTournament3MinutesRank() {
    selectTournamentRankTime(180.0f);
}
void MainScreenLayer::selectedTournament5MinutesRank() {
    selectTournamentRankTime(300.0f);
}
