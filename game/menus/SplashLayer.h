#pragma once
// The first screen: the launch picture with version and build, a silent social login
// after 0.5 s and the main screen after 3 s.
#include "engine/scene/Layer.h"

class SplashLayer : public engine::Layer {
public:
    static constexpr float kLoginDelay = 0.5f;
    static constexpr float kMainScreenDelay = 3.0f;

    static SplashLayer* create();
    bool initSplashPrivate();
    void startFacebook(float dt);
    void startGame(float dt);
    const char* typeName() const override { return "SplashLayer"; }

protected:
    SplashLayer() = default;
    ~SplashLayer() override;
};
