#pragma once
// The rankings screen: an overlay of the main screen (tag 24) with the best 50 players
// of the current level, among all players or among the player's friends, in a scrolling
// table, and the player's own rank below it. Without a session it offers a login; a
// login from here reloads everything once the service has saved the player.
// Layout and table: GameRankingLayer.cpp; requests and answers: GameRankingLoading.cpp.
#include "engine/scene/Layer.h"
#include "engine/ui/Button.h"
#include "engine/ui/TableView.h"
#include "game/online/AnswerSlot.h"
#include "game/online/RankingWidgets.h"
#include "game/rankings/RankingArea.h"

#include <functional>
#include <string>
#include <vector>

namespace engine {
class ColorLayer;
class HttpClient;
class HttpResponse;
} // namespace engine

class GameRankingLayer : public engine::Layer,
                         public engine::TableViewDataSource,
                         public engine::TableViewDelegate {
public:
    // `delay`: seconds before the panel slides in.
    static GameRankingLayer* create(float delay);
    bool initRankingPrivate(float delay);

    void closeLayer();
    // Runs once the panel has left, before the screen goes (the parent's menus come back).
    void setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }
    void enableMenu(engine::Node* menu);
    void globalButtonPressed(engine::Node* sender, engine::TouchEventType type);
    void friendsButtonPressed(engine::Node* sender, engine::TouchEventType type);

    void tableCellTouched(engine::TableView* table, engine::TableViewCell* cell) override;
    engine::Size tableCellSizeForIndex(engine::TableView* table, std::ptrdiff_t idx) override;
    engine::TableViewCell* tableCellAtIndex(engine::TableView* table, std::ptrdiff_t idx) override;
    std::ptrdiff_t numberOfCellsInTableView(engine::TableView* table) override;

    void loadRanking();
    void loadFriendsRanking();
    void calculateUserRank(int level);
    void calculateUserFriendsRank(int level);
    void calculateUserRankWithNoFacebookSession();
    void onRankingDownloaded(engine::HttpClient* client, engine::HttpResponse* response);
    void onUserGeneralRankDownloaded(engine::HttpClient* client, engine::HttpResponse* response);
    void onUserFriendsRankDownloaded(engine::HttpClient* client, engine::HttpResponse* response);
    void loginFacebook();
    // A login from this screen succeeded: waits for the saved user, then reloads.
    void loadRankingsFromLogin();
    void schedulerToRankings(float dt);

    engine::Node* getPanel() const { return panel; }
    engine::TableView* getTableView() const { return tableView; }
    bool isRankingLoaded() const { return area.isListLoaded(); }
    std::size_t entryCount() const { return userIds.size(); }
    const AnswerSlot& getRankingRequest() const { return area.listRequest(); }
    const AnswerSlot& getUserRankRequest() const { return area.ownRankRequest(); }
    // Removal with cleanup drops the answers still on their way.
    void cleanup() override;
    const char* typeName() const override { return "GameRankingLayer"; }

    static constexpr int kGlobalTabTag = RankingWidgets::kGlobalTabTag;
    static constexpr int kFriendsTabTag = RankingWidgets::kFriendsTabTag;
    static constexpr int kListTextTag = 1003;
    static constexpr int kListLoadingTag = 3466;
    static constexpr int kRankLoadingTag = 3454;
    // The own-rank row, and the same parts of a table row.
    static constexpr int kPictureTag = 1000;
    static constexpr int kNameTag = 1001;
    static constexpr int kScoreTag = 1002;
    static constexpr int kRankTag = 1005;
    static constexpr int kNoSessionTextTag = 1100;
    static constexpr int kLoginMenuTag = 1101;
    static constexpr int kListCount = 50;
    static constexpr float kRowHeight = 90;
    static constexpr float kPanelHeight = 700;
    // How long a login from here waits for the saved player before the loading screen goes.
    static constexpr float kLoginWaitSeconds = 60;

protected:
    GameRankingLayer() = default;
    ~GameRankingLayer() override;

private:
    void clearLists();
    void switchTab(unsigned tab, engine::TouchEventType type);
    void reloadSelectedTab(bool askSession);
    void onUserRankDownloaded(engine::HttpResponse* response, bool friends);
    void addOwnRankRow(unsigned long long rank, unsigned long long score);
    void addOwnRankPlaceholder(bool friends);
    float panelWidth() const;

    // The list, the own rank and the login prompt (RankingArea.h).
    RankingArea area{{kListCount, kListLoadingTag, kRankLoadingTag, kListTextTag, "RANKING_NO_FACEBOOK",
                      engine::Point(30, 50), 0.45f, kNoSessionTextTag, kLoginMenuTag, 0.65f, false}};
    engine::ColorLayer* dimLayer = nullptr; // a child
    engine::TableView* tableView = nullptr; // a child of the panel
    engine::Node* panel = nullptr;          // a child
    bool closing = false;
    std::function<void()> onClose_;
    std::vector<long long> userIds;
    std::vector<std::string> userNames;
    std::vector<std::string> userLastNames;
    std::vector<long long> userScores;
};
