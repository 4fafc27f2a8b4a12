#pragma once
// The invitable-friends screen, opened from the tournament end screen (its child, tag
// 25) while a session is active: the host's list of friends who can be invited, each
// with picture, name and a tick box; the chosen rows go to the host as "2,5,3". The list
// stays in the host and is read by index; only the chosen indices are kept here.
#include "engine/scene/Layer.h"
#include "engine/ui/TableView.h"

#include "game/core/MenuItemSpriteExtend.h"

#include <functional>
#include <string>
#include <vector>

class FacebookInvitableFriendsLayer : public engine::Layer,
                                      public engine::TableViewDataSource,
                                      public engine::TableViewDelegate {
public:
    // `delay`: seconds before the panel slides in.
    static FacebookInvitableFriendsLayer* create(float delay);
    bool initInvitableFriendsPrivate(float delay);

    // Asks the host to load the list (0.1 s after creation).
    void retrieveFriends(float dt);
    // The host has the list: the selection is emptied and the table reloaded.
    void updateTable();
    void sendInvitationToFriends();
    void closeLayer();
    // Runs as the panel starts to leave (the parent's panel comes back).
    void setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }

    void tableCellTouched(engine::TableView* table, engine::TableViewCell* cell) override;
    engine::Size tableCellSizeForIndex(engine::TableView* table, std::ptrdiff_t idx) override;
    engine::TableViewCell* tableCellAtIndex(engine::TableView* table, std::ptrdiff_t idx) override;
    std::ptrdiff_t numberOfCellsInTableView(engine::TableView* table) override;

    engine::Node* getPanel() const { return panel; }
    engine::TableView* getTableView() const { return tableView; }
    const std::vector<int>& getSelectedRows() const { return selectedRows; }
    // The picture's file name of a token: its first 50 characters.
    static std::string pictureName(const char* token);
    const char* typeName() const override { return "FacebookInvitableFriendsLayer"; }

    static constexpr int kTag = 25;
    static constexpr int kLoadingTag = 1006;
    static constexpr int kEmptyTextTag = 1005;
    static constexpr int kPictureTag = 1000;
    static constexpr int kNameTag = 1001;
    static constexpr int kBoxTag = 1003;
    static constexpr int kCheckTag = 1004;
    static constexpr int kCaptionTag = MenuItemSpriteExtend::kCaptionTag;
    static constexpr float kRowHeight = 90;
    static constexpr float kPanelHeight = 700;

protected:
    FacebookInvitableFriendsLayer() = default;
    ~FacebookInvitableFriendsLayer() override = default;

private:
    bool isSelected(int idx) const;
    float panelWidth() const;

    engine::Node* panel = nullptr;          // a child
    engine::TableView* tableView = nullptr; // a child of the panel
    std::vector<int> selectedRows;
    bool closing = false;
    std::function<void()> onClose_;
};
