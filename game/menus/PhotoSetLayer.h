#pragma once
// "My pictures", opened from the family menu: the set's pictures, "Choose pictures" (behind
// the grown-ups' check when it is on) and the start of a game with them. What a choice
// kept, skipped or could not save is said in the panel.
#include "engine/scene/Layer.h"
#include "game/core/OverlayPanel.h"
#include "game/play/PhotoSet.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class PhotoSetLayer : public engine::Layer {
public:
    static constexpr int kTag = 28; // on the main screen
    static constexpr int kFrameTag = OverlayPanel::kFrameTag;
    static constexpr int kMenuTag = 2000;
    static constexpr int kChooseTag = 2001;
    static constexpr int kPlayTag = 2002;
    static constexpr int kCloseTag = 2003;
    static constexpr int kPicturesTag = 3000;    // the thumbnails, in the set's order
    static constexpr int kFirstStatusTag = 3100; // + line
    static constexpr float kFrameWidth = 580;
    static constexpr float kFrameHeight = 660;
    static constexpr int kStatusLines = 4;

    static PhotoSetLayer* create();
    bool initPhotoSetPrivate();

    void choose();
    void play();
    void exit();
    // The status lines as they are shown (tests).
    const std::vector<std::string>& statusLines() const { return status_; }

    const char* typeName() const override { return "PhotoSetLayer"; }

protected:
    PhotoSetLayer() = default;
    ~PhotoSetLayer() override = default;

private:
    void openChooser();
    void takeChoice();
    void makeNext();
    void takeKept();
    void showResult(const photos::ChoiceResult& result);
    void showPictures();
    void setStatus(std::vector<std::string> lines);

    photos::PhotoStore store_{""};
    std::vector<std::string> status_;
    bool waiting_ = false;
    bool closing_ = false;
    std::unique_ptr<photos::Choice> choice_;      // being made, a file a frame
    std::optional<photos::ChoiceResult> keeping_; // saved, until the host has kept a copy
};
