#pragma once
// What the rankings area of the end screen and the rankings screen share: the level's
// list (3 or 50 entries, globally or among friends) and the player's own rank, each from
// an answer slot of its own with its loading icon; the text in place of a friends' list
// without a session; the login prompt in place of the own rank; the login and the wait
// for the saved player after it. The screens lay out the answers themselves; their
// same-named operations forward here.
#include "engine/base/Geometry.h"
#include "engine/scene/Node.h"
#include "game/online/AnswerSlot.h"

#include <functional>
#include <string>

class RankingArea {
public:
    struct Layout {
        int count;          // entries asked for: 3 or 50
        int listLoadingTag; // the list's loading icon
        int rankLoadingTag; // the own rank's loading icon
        int listTextTag;    // the text in place of the list
        // The login prompt: its text, and its button in a menu of its own.
        const char* promptKey;
        engine::Point promptAt; // the text's left middle
        float promptScale;
        int promptTextTag;
        int promptMenuTag;
        float buttonScale;
        // The button at `buttonAt` in its menu is placed by its right edge: buttonAt.x is
        // the room left between it and the panel's.
        bool buttonAtRightEdge;
    };
    using Handler = AnswerSlot::Handler;

    explicit RankingArea(const Layout& layout) : layout_(layout) {}

    // `owner`: the screen, whose death drops every answer; `panel`: where the icons,
    // texts and prompt go.
    void attach(engine::Node* owner, engine::Node* panel);

    // Asks for the level's list; `onAnswer` gets it unless asked again first. Among
    // friends without a session nothing is sent, the "not connected" text stands at
    // `textAt` and the list counts as loaded; false then.
    bool loadList(bool friends, unsigned level, engine::Point iconAt, engine::Point textAt, Handler onAnswer);
    // The list's answer is in: its icon goes and the tabs work again.
    void listAnswered();
    bool isListLoaded() const { return listLoaded_; }
    void setListLoaded(bool loaded) { listLoaded_ = loaded; }

    // Asks for the player's own rank (a session is the caller's to check).
    void loadOwnRank(bool friends, unsigned level, engine::Point iconAt, Handler onAnswer);
    // The own rank's answer is in: its icon goes and nothing later is handled.
    void ownRankAnswered();

    // No own rank is coming: the login prompt instead; its button runs `onLogin`.
    void showLoginPrompt(engine::Point menuAt, engine::Point buttonAt, std::function<void()> onLogin);
    void removeLoginPrompt();

    // Loading screen, then the host's login; the host calls back GameStaticMethods.
    static void logIn();
    // Waits under `key` (a timer of the owner: the wait's deadline) until the player is
    // saved, then runs `onSaved` once; asking again while waiting extends the deadline.
    void waitForSavedUser(const std::string& key, float deadlineSeconds, std::function<void()> onSaved);
    // Ends the wait under `key`; false when there was none (it had ended).
    bool endWait(const std::string& key);

    void dropAnswers();
    const AnswerSlot& listRequest() const { return list_; }
    const AnswerSlot& ownRankRequest() const { return ownRank_; }
    int count() const { return layout_.count; }

private:
    Handler guarded(Handler handler) const;

    Layout layout_;
    engine::Node* owner_ = nullptr; // the screen holding this area
    engine::Node* panel_ = nullptr; // a child of the screen
    AnswerSlot list_;
    AnswerSlot ownRank_;
    bool listLoaded_ = false;
};
