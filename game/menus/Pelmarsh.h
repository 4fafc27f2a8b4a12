#pragma once
// The studio page: the studio's logo, three social-page buttons and a store button,
// each opening its link through the platform.
#include "engine/scene/Layer.h"

class Pelmarsh : public engine::Layer {
  public:
    static constexpr int kDimTag = 1001;
    static constexpr int kFrameTag = 1000;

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
