/*
 * Shows the family's picture set as thumbnails, fills it from the platform's file chooser and
 * starts a game with it. A new choice moves through stages driven by scheduled callbacks: choose()
 * leads to the chooser, takeChoice() waits for the files, makeNext() prepares and saves them,
 * takeKept() waits for the host to keep the set, and showResult() redraws the panel. waiting_,
 * choice_ and keeping_ mark the stage and closing_ a panel that is leaving; the button handlers
 * test them before acting. play() and exit() hand control back to the main screen, expected as the
 * parent.
 */
#include "game/menus/PhotoSetLayer.h"

#include "engine/base/Log.h"
#include "engine/platform/Files.h"
#include "engine/render/Texture.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Menu.h"
#include "engine/ui/MenuItem.h"
#include "game/core/Game.h"
#include "game/core/GameApp.h"
#include "game/core/MenuItemLabelExtend.h"
#include "game/core/MenuItemSpriteExtend.h"
#include "game/core/StaticMethods.h"
#include "game/menus/MainScreenLayer.h"
#include "game/menus/ParentGate.h"

#include <algorithm>
#include <new>

using namespace engine;

namespace {

constexpr int kColumns = 6;
// A picture fits a square of 78, and steps of 86 leave 8 between neighbours.
constexpr float kThumb = 78, kThumbStep = 86;
constexpr float kPicturesTop = PhotoSetLayer::kFrameHeight - 130;
constexpr float kStatusTop = 290, kStatusStep = 40;

std::string text(const char* key) {
    const char* t = StaticMethods::localizedString(key, nullptr, nullptr);
    return t ? t : "";
}

// "%1" in a text becomes the number (translations may place it anywhere).
std::string withNumber(const char* key, int n) {
    std::string t = text(key);
    const auto at = t.find("%1");
    // Replaces the first mark only; a text without one is returned as it is.
    if (at != std::string::npos) t.replace(at, 2, std::to_string(n));
    return t;
}

// A file's name of at most about 40 bytes: its start and end around "...", cut between
// UTF-8 characters.
std::string shortName(const std::string& name) {
    constexpr std::size_t kKeep = 18;
    // Up to 39 bytes the name stays whole: two ends of 18 and the three dots would be no shorter.
    if (name.size() <= 2 * kKeep + 3) return name;
    // In UTF-8 the bytes after a character's first have 10 as their top two bits, which the mask
    // 0xC0 picks out.
    auto continuation = [&](std::size_t i) { return (static_cast<unsigned char>(name[i]) & 0xC0) == 0x80; };
    std::size_t head = kKeep, tail = name.size() - kKeep;
    // Moves the cut left to the start of a character. A two-byte letter in bytes 17 and 18 takes
    // head from 18 to 17, so the letter is dropped whole. The tail's cut moves right for the same
    // reason, so both parts can only get shorter.
    while (head > 0 && continuation(head))
        --head;
    while (tail < name.size() && continuation(tail))
        ++tail;
    return name.substr(0, head) + "..." + name.substr(tail);
}

Node* frameOrEmpty(const char* frame) {
    Node* sprite = Sprite::createWithSpriteFrameName(frame);
    return sprite ? sprite : Sprite::create();
}

} // namespace

PhotoSetLayer* PhotoSetLayer::create() {
    return makeAutoreleased(new (std::nothrow) PhotoSetLayer(),
                            [](PhotoSetLayer* p) { return p->initPhotoSetPrivate(); });
}

bool PhotoSetLayer::initPhotoSetPrivate() {
    if (!Layer::init()) return false;
    Game::instance();
    // Must come before showPictures(), which reads the paths from this store.
    store_ = photos::PhotoStore(Files::instance().getWritablePath());
    const Size win = Game::getWinSize();
    Node* frame = OverlayPanel::addSliding(this, Size(kFrameWidth, kFrameHeight),
                                           Point(-(50 + kFrameWidth / 2), win.height / 2 + 25));
    if (!frame) return false;

    OverlayPanel::addCentredText(frame, text("MY_PICTURES_TEXT"), Point(kFrameWidth / 2, kFrameHeight - 55),
                                 1.0f, Size(kFrameWidth - 120, 60));

    MenuItem* close = SpriteMenuItem::create(frameOrEmpty("close-button.png"),
                                             frameOrEmpty("close-button.png"), [this](MenuItem*) { exit(); });
    close->setPosition(kFrameWidth - 10, kFrameHeight - 10);
    close->setTag(kCloseTag);

    // The grown-up's button: the main screen's orange button, smaller, with its caption.
    MenuItem* chooseItem = nullptr;
    if (Sprite* normal = Sprite::createWithSpriteFrameName("button.png")) {
        auto* button =
            MenuItemSpriteExtend::create(normal, Sprite::createWithSpriteFrameName("button-pressed.png"),
                                         0.9f, [this](MenuItem*) { choose(); });
        const Size size = button->getContentSize();
        if (Label* caption = OverlayPanel::shadowedLabel("MY_PICTURES_CHOOSE_TEXT", TextHAlignment::Center)) {
            const Size content = caption->getContentSize();
            // At most 0.8, and less when the text would pass the button's width less 60 or a
            // height of 50. The size test keeps an empty caption from dividing by zero.
            if (content.width > 0 && content.height > 0)
                caption->setScale(std::min({0.8f, (size.width - 60) / content.width, 50 / content.height}));
            caption->setPosition(size.width / 2, size.height / 2 + 3);
            button->addChild(caption, 1, MenuItemSpriteExtend::kCaptionTag);
        }
        button->setScale(0.85f);
        chooseItem = button;
    } else { // no common sheet: the text alone
        Node* label = OverlayPanel::shadowedLabel("MY_PICTURES_CHOOSE_TEXT", TextHAlignment::Center);
        chooseItem =
            MenuItemLabelExtend::create(label ? label : Node::create(), [this](MenuItem*) { choose(); });
    }
    chooseItem->setPosition(kFrameWidth / 2 - 50, 90);
    chooseItem->setTag(kChooseTag);

    // The start arrow of the difficulty options: the same way to a game.
    MenuItem* start = SpriteMenuItem::create(frameOrEmpty("back.png"), frameOrEmpty("backPressed.png"),
                                             [this](MenuItem*) { play(); });
    // The back arrow turned half round points forward.
    start->setRotation(180);
    const Size startSize = start->getContentSize();
    start->setPosition(kFrameWidth - startSize.width / 2, startSize.height / 2);
    start->setTag(kPlayTag);

    Menu* menu = Menu::create({chooseItem, start, close});
    menu->setPosition(0, 0);
    frame->addChild(menu, 0, kMenuTag);

    // Called once the menu is in the frame, because it looks up the start button there to switch
    // it on or off.
    showPictures();
    OverlayPanel::slideIn(this);
    return true;
}

// Rebuilds the thumbnails from the store, so it can be called again after each change of the set.
void PhotoSetLayer::showPictures() {
    Node* frame = getChildByTag(kFrameTag);
    if (!frame) return;
    frame->removeChildByTag(kPicturesTag, true);
    Node* pictures = Node::create();
    frame->addChild(pictures, 0, kPicturesTag);
    int n = 0;
    for (const std::string& path : store_.picturePaths()) {
        auto bytes = Files::instance().readFile(path);
        std::string error;
        Texture* texture = bytes ? TextureCache::decode(*bytes, path, &error) : nullptr;
        // A file that cannot be read or decoded takes no place in the grid, and n counts only the
        // pictures shown.
        if (!texture) continue;
        Sprite* thumb = Sprite::createWithTexture(texture);
        const Size s = thumb->getContentSize();
        // Brings the longer side to 78 and keeps the proportions: 400 x 300 becomes 78 x 58.5. The
        // lower bound of 1 avoids a division by zero.
        thumb->setScale(kThumb / std::max(1.0f, std::max(s.width, s.height)));
        // Rows fill from the left and go downwards: n = 7 gives column 1 of row 1, the second
        // place of the second row.
        const int column = n % kColumns, row = n / kColumns;
        const float left = (kFrameWidth - kThumbStep * float(kColumns - 1)) / 2;
        thumb->setPosition(left + kThumbStep * float(column), kPicturesTop - kThumbStep * float(row));
        pictures->addChild(thumb, 0, n);
        ++n;
    }
    const bool any = n > 0;
    if (Node* menu = frame->getChildByTag(kMenuTag))
        if (auto* start = dynamic_cast<MenuItem*>(menu->getChildByTag(kPlayTag))) {
            // Without a picture to show there is nothing to play with, so the start arrow is
            // dimmed and takes no press.
            start->setEnabled(any);
            start->setOpacity(any ? 255 : 90);
        }
    // A message already standing is not overwritten by the count, but an empty set replaces it
    // with its own text.
    if (status_.empty() || !any)
        setStatus({any ? withNumber("MY_PICTURES_COUNT_TEXT", n) : text("MY_PICTURES_EMPTY_TEXT")});
}

void PhotoSetLayer::setStatus(std::vector<std::string> lines) {
    // Lines beyond kStatusLines are dropped, so the tags given below stay within the range that
    // the next call clears.
    if (lines.size() > std::size_t(kStatusLines)) lines.resize(kStatusLines);
    status_ = std::move(lines);
    Node* frame = getChildByTag(kFrameTag);
    if (!frame) return;
    // Clears every possible line and not just as many as are coming, or the end of a longer
    // message would stay on screen.
    for (int i = 0; i < kStatusLines; ++i)
        frame->removeChildByTag(kFirstStatusTag + i, true);
    // One line each, made smaller to fit rather than wrapped: a file's name stays whole. The
    // first (what happened) may take two rows when there is room, so a long sentence stays
    // readable on a phone.
    const Size box(kFrameWidth - 60, kStatusStep - 4);
    float top = kStatusTop;
    for (std::size_t i = 0; i < status_.size(); ++i) {
        Label* line = OverlayPanel::shadowedText(status_[i], TextHAlignment::Center);
        if (!line) continue;
        float scale = i == 0 ? 0.7f : 0.55f;
        // Two rows need a free line below, so a full list keeps its first line to one row.
        const bool twoRows = i == 0 && status_.size() < std::size_t(kStatusLines) &&
                             line->getContentSize().width * scale > box.width;
        // The wrap width applies before scaling, hence the division: a box of 420 at a scale of
        // 0.7 lets the text run to 600.
        if (twoRows) line->setWidth(box.width / scale);
        // Measured after the wrap, which changes both width and height.
        const Size content = line->getContentSize();
        const float height = twoRows ? box.height + kStatusStep : box.height;
        if (content.width > 0 && content.height > 0)
            scale = std::min({scale, box.width / content.width, height / content.height});
        line->setScale(scale);
        // A line in two rows is centred between them: from 290 its centre is 270, and the next
        // line follows at 210.
        line->setPosition(kFrameWidth / 2, twoRows ? top - kStatusStep / 2 : top);
        top -= twoRows ? 2 * kStatusStep : kStatusStep;
        frame->addChild(line, 1, kFirstStatusTag + int(i));
    }
}

void PhotoSetLayer::choose() {
    // While a chooser is open a new one may replace it (a page's input need not say that
    // it was cancelled).
    if (closing_ || choice_ || keeping_) return;
    Game::playSound(kSoundSelect);
    // The gate may hold this callback for many frames, so the reference keeps the layer alive
    // until then. The test of the parent below drops the answer if the panel has left the screen.
    RefPtr<PhotoSetLayer> self = retainRef(this);
    auto open = [self] {
        if (self->getParent()) self->openChooser();
    };
    // Filling the set is a grown-up's job: the chooser opens behind the check when it is on.
    if (Game::isParentGateOn())
        ParentGate::show(open);
    else
        open();
}

void PhotoSetLayer::openChooser() {
    if (!StaticMethods::choosePictures(photos::kMaxPictures)) {
        setStatus({text("MY_PICTURES_NO_CHOOSER_TEXT")});
        return;
    }
    waiting_ = true;
    // A second press may come while an earlier chooser is still being polled; that polling ends
    // before a new one starts.
    unschedule("takeChoice");
    // A host may answer at once (the desktop's dialog) or frames later (the page's input).
    takeChoice();
    // Polled on each frame only if the call above found no answer yet.
    if (waiting_) schedule([this](float) { takeChoice(); }, 0, "takeChoice");
}

void PhotoSetLayer::takeChoice() {
    std::optional<std::vector<std::string>> chosen = StaticMethods::chosenPictures();
    // No value means that the host has not answered yet; an empty list, tested below, means that
    // the choice was cancelled.
    if (!chosen) return;
    waiting_ = false;
    unschedule("takeChoice");
    if (chosen->empty()) return; // cancelled: nothing changes
    // From here until the files are saved, choice_ holds off the choose, start and close buttons.
    choice_ = std::make_unique<photos::Choice>(std::move(*chosen));
    Game::showLoadingScreen(text("LOADING_ASSETS").c_str(), true);
    // A file a frame: a camera's pictures take a moment each, and the spinner turns meanwhile.
    schedule([this](float) { makeNext(); }, 0, "makeNext");
}

// Handles one file a call and returns; the call that finds the choice done goes on to save the
// set.
void PhotoSetLayer::makeNext() {
    if (!choice_) return;
    choice_->takeNext();
    if (!choice_->done()) return;
    unschedule("makeNext");
    const photos::ChoiceResult result = store_.save(*choice_);
    choice_.reset();
    // The page's copy is what a next visit finds: the set is shown as kept only once it is.
    if (result.changed && StaticMethods::keepPictures(Files::instance().getWritablePath())) {
        // keeping_ takes over from choice_ in holding off the buttons, and the loading screen
        // stays up until takeKept() has the host's answer.
        keeping_ = result;
        schedule([this](float) { takeKept(); }, 0, "takeKept");
        return;
    }
    Game::hideLoadingScreen();
    showResult(result);
}

void PhotoSetLayer::takeKept() {
    const std::optional<std::string> why = StaticMethods::keptPictures();
    // No value means that the host is still working. An empty text means that the set was kept,
    // and any other text is the reason it was not.
    if (!why || !keeping_) return;
    unschedule("takeKept");
    photos::ChoiceResult result = std::move(*keeping_);
    keeping_.reset();
    Game::hideLoadingScreen();
    if (!why->empty()) { // the host put the set kept before back: it stays, as on a full disk
        engine::logPrint(engine::LogPriority::Error, "Pictures", "the new set was not kept: %s",
                         why->c_str());
        // With changed false and an error set, showResult() reports the failure and leaves out the
        // count and the line about too many files.
        result.changed = false;
        result.saveError = *why;
    }
    showResult(result);
}

// The first line tells the outcome, and a failed save takes precedence over a set that did not
// change.
void PhotoSetLayer::showResult(const photos::ChoiceResult& result) {
    std::vector<std::string> lines;
    if (!result.saveError.empty())
        lines.push_back(text("MY_PICTURES_NOT_SAVED_TEXT"));
    else if (!result.changed)
        lines.push_back(text("MY_PICTURES_NONE_USABLE_TEXT"));
    else
        lines.push_back(withNumber("MY_PICTURES_COUNT_TEXT", result.kept));
    if (result.tooMany && result.changed)
        lines.push_back(withNumber("MY_PICTURES_TOO_MANY_TEXT", photos::kMaxPictures));
    // A line for each file left out, as many as there is room for; the last says how many more.
    const std::size_t room = std::size_t(kStatusLines) - lines.size();
    // With room for 3 lines and 5 files left out, two are named and the third line says 3 more.
    // Exactly 3 files get a line each.
    for (std::size_t i = 0; i < result.skipped.size() && i < room; ++i) {
        const photos::Skipped& skipped = result.skipped[i];
        if (i + 1 == room && result.skipped.size() > room)
            lines.push_back(withNumber("MY_PICTURES_MORE_SKIPPED_TEXT", int(result.skipped.size() - i)));
        else
            lines.push_back(text("MY_PICTURES_SKIPPED_TEXT") + " " + shortName(skipped.name) + " (" +
                            text(photos::reasonKey(skipped.why)) + ")");
    }
    // Set before the redraw so that showPictures() finds a message and leaves out its count. It
    // may still write the text for an empty set, so the lines are put up again after it.
    status_ = lines;
    showPictures();
    setStatus(lines);
}

void PhotoSetLayer::play() {
    // An open chooser also holds off the start, so that a late answer cannot change the set under
    // a game.
    if (waiting_ || closing_ || choice_ || keeping_ || store_.count() == 0) return;
    closing_ = true;
    // Taken before the slide, so the callback need not ask this layer for its parent once it is on
    // its way out.
    auto* screen = dynamic_cast<MainScreenLayer*>(getParent());
    OverlayPanel::slideOut(this, Point(-(50 + kFrameWidth / 2), Game::getWinSize().height / 2), {[screen] {
                               if (screen) screen->startMyPictures();
                           }});
}

void PhotoSetLayer::exit() {
    // Files being prepared or kept hold the panel open, so the work is not left half done.
    if (closing_ || choice_ || keeping_) return;
    closing_ = true;
    // An open chooser does not hold the panel: the polling stops here, and this panel takes no
    // later answer from it.
    waiting_ = false;
    unschedule("takeChoice");
    auto* screen = dynamic_cast<MainScreenLayer*>(getParent());
    OverlayPanel::slideOut(this, Point(-(50 + kFrameWidth / 2), Game::getWinSize().height / 2), {[screen] {
                               if (screen)
                                   screen->enableMenu(screen->getChildByTag(MainScreenLayer::kFamilyMenuTag));
                           }});
}
