#pragma once
// The main screen's options: a panel with the grown-ups' check, "For little ones", music
// and sound switches, each marking the state in force.
#include "engine/scene/Layer.h"
#include "game/core/OverlayPanel.h"

class MainOptionsLayer : public engine::Layer {
public:
    static constexpr int kDimTag = OverlayPanel::kDimTag;
    static constexpr int kFrameTag = OverlayPanel::kFrameTag;
    static constexpr int kMenuTag = 2000;
    static constexpr int kSoundOnTag = 2005;
    static constexpr int kSoundOffTag = 2006;
    static constexpr int kMusicOnTag = 2007;
    static constexpr int kMusicOffTag = 2008;
    static constexpr int kLittleOnesOnTag = 2009;
    static constexpr int kLittleOnesOffTag = 2010;
    static constexpr int kParentGateOnTag = 2011;
    static constexpr int kParentGateOffTag = 2012;
    static constexpr int kMarkerTag = OverlayPanel::kMarkerTag;

    static MainOptionsLayer* create();
    bool initMainOptionsPrivate();

    void setMusicOn();
    void setMusicOff();
    void setSoundOn();
    void setSoundOff();
    void setForLittleOnes(bool on);
    void setParentGate(bool on);
    void exit();
    void enableMenu(engine::Node* menu);

    const char* typeName() const override { return "MainOptionsLayer"; }

protected:
    MainOptionsLayer() = default;
    ~MainOptionsLayer() override = default;

private:
    void moveMarker(int fromTag, int toTag);
};
