#pragma once
// The difficulty panel of a family game, opened over the main screen's family menu: four
// difficulties with a marker on the one in force, a start button and a close button.
#include "engine/scene/Layer.h"
#include "game/core/OverlayPanel.h"

class OptionsLayer : public engine::Layer {
public:
    static constexpr int kFrameTag = OverlayPanel::kFrameTag;
    static constexpr int kDimTag = OverlayPanel::kDimTag;
    static constexpr int kMenuTag = 2000;
    static constexpr int kEasyTag = 2001; // 2000 + difficulty, up to 2004
    static constexpr int kMarkerTag = OverlayPanel::kMarkerTag;
    static constexpr float kFrameWidth = 500;
    static constexpr float kFrameHeight = 600;
    // The players' shelf under the frame (a child of it, so it slides along): a menu of the
    // seven PlayersChoice items, tagged 2100 + choice.
    static constexpr int kPlayersShelfTag = 3000;
    static constexpr int kPlayersMenuTag = 2100;
    static constexpr float kShelfWidth = 500;
    static constexpr float kShelfHeight = 235;
    static constexpr float kShelfMargin = 20;

    static OptionsLayer* create();
    bool initOptionsPrivate();

    void setDifficultyEasy();
    void setDifficultyNormal();
    void setDifficultyHard();
    void setDifficultyVeryHard();
    // One player, two to four players, or one against the computer (PlayersChoice).
    void setPlayers(unsigned choice);
    // Start button: the main screen underneath loads the family game.
    void loadGame();
    void exit();
    void enableMenu(engine::Node* menu);

    const char* typeName() const override { return "OptionsLayer"; }

protected:
    OptionsLayer() = default;
    ~OptionsLayer() override;

private:
    void chooseDifficulty(unsigned difficulty);
    void addPlayersShelf(engine::Node* frame);
    engine::Node* playersMenu() const;
};
