#pragma once
// The end of a family game for little ones: instead of a fresh deal by itself, a card that
// says "Well done!" with the time played, the pairs and the winner's face (every winner's
// in a draw, the lion when the computer won), and waits for Play again or Home.
#include "engine/scene/Layer.h"

#include <functional>
#include <vector>

class WellDoneCard : public engine::Layer {
public:
    static constexpr int kTag = 70; // on the board
    static constexpr int kFrameTag = 1000;
    static constexpr int kMenuTag = 2000;
    static constexpr int kPlayAgainTag = 1;
    static constexpr int kHomeTag = 2;
    static constexpr int kTitleTag = 10;
    static constexpr int kTimeTag = 11;
    static constexpr int kPairsTag = 12;
    static constexpr int kWinnerTextTag = 13;
    static constexpr int kFirstFaceTag = 20; // + the face's place in the row

    struct Result {
        int seconds = 0;
        int pairs = 0;            // the board's, or the winner's when players took turns
        std::vector<int> winners; // seats; one seat, the player's own, when alone
        int computerSeat = -1;    // the lion's seat, -1 without the computer
        bool together = false;    // players took turns
    };

    static WellDoneCard* create(const Result& result, std::function<void()> playAgain,
                                std::function<void()> home);
    bool initWellDonePrivate(const Result& result);

    const char* typeName() const override { return "WellDoneCard"; }

protected:
    WellDoneCard() = default;
    ~WellDoneCard() override = default;

private:
    std::function<void()> playAgain_;
    std::function<void()> home_;
};
