#pragma once
// The studio page: the studio's logo, three social-page buttons and a store button,
// each opening its link through the platform.
#include "engine/scene/Layer.h"
#include "game/core/OverlayPanel.h"

class Pelmarsh : public engine::Layer {
public:
    static constexpr int kDimTag = OverlayPanel::kDimTag;
    static constexpr int kFrameTag = OverlayPanel::kFrameTag;

    static Pelmarsh* create();
    bool initPelmarshPrivate();

    void openFacebookPage();
    void openTwitterPage();
    void openGooglePlusPage();
    void openGooglePlayPage();
    void exit();
    void enableMenu(engine::Node* menu);

    const char* typeName() const override { return "Pelmarsh"; }

protected:
    Pelmarsh() = default;
    ~Pelmarsh() override = default;
};
