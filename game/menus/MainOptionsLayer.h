#pragma once
// The main screen's options: a panel with the texts' language, the grown-ups' check, "For
// little ones", music and sound switches, each marking the state in force.
#include "engine/scene/Layer.h"
#include "game/core/OverlayPanel.h"

#include <vector>

namespace engine {
class MenuItem;
} // namespace engine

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
    // The language row: the language in force by its own name, between a step back and on.
    static constexpr int kLanguagePreviousTag = 2013;
    static constexpr int kLanguageTag = 2014;
    static constexpr int kLanguageNextTag = 2015;
    static constexpr int kMarkerTag = OverlayPanel::kMarkerTag;

    static MainOptionsLayer* create();
    // The panel already in place (no entrance), as the language row rebuilds it.
    static MainOptionsLayer* createOpen();
    bool initMainOptionsPrivate();

    void setMusicOn();
    void setMusicOff();
    void setSoundOn();
    void setSoundOff();
    void setForLittleOnes(bool on);
    void setParentGate(bool on);
    // Steps through the languages (game/core/Languages.h): saved and in force at once; the
    // main screen and this panel are built again, open, in the new language's texts.
    void stepLanguage(int steps);
    void exit();
    void enableMenu(engine::Node* menu);

    const char* typeName() const override { return "MainOptionsLayer"; }

protected:
    MainOptionsLayer() = default;
    ~MainOptionsLayer() override = default;

private:
    void moveMarker(int fromTag, int toTag);
    void addLanguageRow(engine::Node* frame, float top, std::vector<engine::MenuItem*>& items);
    bool open_ = false;
};
