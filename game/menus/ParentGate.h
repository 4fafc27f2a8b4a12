#pragma once
// A grown-ups' check before anything leaves the game: "Tap the number" with the number
// spelled out in words and four digits in a shuffled row. A small child who cannot read
// yet cannot answer it; a parent can. The right digit closes the check and runs `passed`;
// a wrong one or the close button closes it and nothing happens. Everything behind it
// waits while it is up.
#include "engine/scene/Layer.h"

#include <functional>
#include <vector>

class ParentGate : public engine::Layer {
public:
    static constexpr int kTag = 80;
    static constexpr int kFrameTag = 1000;
    static constexpr int kMenuTag = 2000;
    static constexpr int kCloseTag = 100;
    static constexpr int kFirstDigitTag = 1; // + the digit: tags 1 to 9
    static constexpr int kWordTag = 10;

    // Adds the check on top of the running scene.
    static ParentGate* show(std::function<void()> passed);
    static ParentGate* create(std::function<void()> passed);
    bool initParentGatePrivate();

    int getAnswer() const { return answer_; }
    const std::vector<int>& getChoices() const { return choices_; }
    void choose(int digit);
    void close();

    const char* typeName() const override { return "ParentGate"; }

protected:
    ParentGate() = default;
    ~ParentGate() override = default;

private:
    std::function<void()> passed_;
    int answer_ = 0;
    std::vector<int> choices_;
    bool closing_ = false;
};
