#pragma once
// The difficulty panel of a family game, opened over the main screen's family menu: four
// difficulties with a marker on the one in force, a start button and a close button.
#include "engine/scene/Layer.h"

class OptionsLayer : public engine::Layer {
public:
    static constexpr int kFrameTag = 1000;
    static constexpr int kDimTag = 1001;
    static constexpr int kMenuTag = 2000;
    static constexpr int kEasyTag = 2001; // 2000 + difficulty, up to 2004
    static constexpr int kMarkerTag = 1000;
    static constexpr float kFrameWidth = 500;
    static constexpr float kFrameHeight = 600;

    static OptionsLayer* create();
    bool initOptionsPrivate();

    void setDifficultyEasy();
    void setDifficultyNormal();
    void setDifficultyHard();
    void setDifficultyVeryHard();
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
};
