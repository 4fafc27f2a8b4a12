#pragma once
// One playing card: a sprite whose size comes from "blank.png", holding a hidden
// picture face and a visible back. It decides by itself whether a touch counts and
// then tells the board that holds it (its parent).
#include "engine/scene/Sprite.h"

namespace engine {
class TouchListener;
}

class Card : public engine::Sprite {
public:
    // A card of the family board (BoardLayer).
    static Card* cardWithFile(const char* front, const char* back, int type);
    // A card of the tournament board (TournamentBoardLayer).
    static Card* cardTournamentWithFile(const char* front, const char* back, int type);

    bool initWithFiles(const char* front, const char* back);

    // Half-turn with the flip sound; the face changes at its middle.
    void flip();
    // What a counted touch does: flip, count the click and tell the board. The computer
    // plays its cards through it too.
    void turnUp();
    void changeFace();
    // Marks the pair found and shows the particle burst 0.25 s later.
    void setClear(bool value);
    void modifyCard();
    void generateTrembling();
    void addEvents();

    int getType() const { return type; }
    int getNumberOfClicks() const { return numberOfClicks; }
    bool isClear() const { return clear; }
    bool isFaceDown() const { return faceDown == 1; }
    bool isTurned() const { return turned; }
    bool isTournament() const { return tournament; }
    engine::Sprite* getFrontFace() const { return frontFace; }
    engine::Sprite* getBackFace() const { return backFace; }

    void onExit() override;
    const char* typeName() const override { return "Card"; }

protected:
    Card() = default;
    ~Card() override;

private:
    static Card* make(const char* front, const char* back, int type, bool tournament);
    bool onTouchBegan(engine::Point worldLocation);
    bool acceptsTouchAt(engine::Point worldLocation) const;
    void addFocus(engine::TouchListener* listener);

    engine::Sprite* frontFace = nullptr; // child
    engine::Sprite* backFace = nullptr;  // child
    int faceDown = 0;
    int type = 0;
    int numberOfClicks = 0;
    bool clear = false;
    bool turned = false;
    bool tournament = false;
};
