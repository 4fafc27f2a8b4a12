#pragma once
// The screen shown when a tournament's time is up: a panel slides in, a score above the
// level's best is stored (and sent to the ranking service when the player is logged
// in), and its buttons restart the tournament or go back to the tournament menus. The
// panel's rankings area (TournamentEndRankings.cpp) shows the level's top three with
// medal frames and the player's own rank, globally or among friends.
#include "engine/base/RefCounted.h"
#include "engine/scene/Layer.h"
#include "engine/ui/Button.h"
#include "game/core/MenuItemSpriteExtend.h"
#include "game/online/AnswerSlot.h"
#include "game/online/RankingWidgets.h"
#include "game/rankings/FacebookInvitableFriendsLayer.h"
#include "game/rankings/RankingArea.h"

namespace engine {
class HttpClient;
class HttpRequest;
class HttpResponse;
} // namespace engine

class TournamentEndLayer : public engine::Layer {
public:
    static TournamentEndLayer* create(int score);
    bool initTournamentEndPrivate(int score);

    void restartGame();
    void exit();
    void loginFacebook();
    void inviteFriends();
    void showScreenWithDelay(float delay);
    void saveScoreToServer();
    void postSaveScore();
    // A login started from this screen succeeded: waits for the saved user, then loads
    // the rankings.
    void loadMyRankingFromLogin();
    void schedulerToRanking(float dt);

    // The rankings area: top three and own rank, each from one request at a time.
    void loadRanking();
    void loadFriendsRanking();
    void loadMyRanking();
    void loadMyRankingFriends();
    void onRankingDownloaded(engine::HttpClient* client, engine::HttpResponse* response);
    void onMyRankingDownloaded(engine::HttpClient* client, engine::HttpResponse* response);
    void clearRankingData();
    void globalButtonPressed(engine::Node* sender, engine::TouchEventType type);
    void friendsButtonPressed(engine::Node* sender, engine::TouchEventType type);

    unsigned getLevel() const { return level; }
    int getScore() const { return score; }
    engine::Node* getPanel() const { return panel; }
    engine::HttpRequest* getScoreRequest() const { return scoreRequest.get(); }
    const AnswerSlot& getRankingRequest() const { return area.listRequest(); }
    const AnswerSlot& getMyRankRequest() const { return area.ownRankRequest(); }
    bool isRankingLoaded() const { return area.isListLoaded(); }
    // Removal with cleanup also drops the answers still on their way: the screen may
    // outlive its removal until the frame's pool drains.
    void cleanup() override;
    const char* typeName() const override { return "TournamentEndLayer"; }

    static constexpr int kDimTag = 1001;
    static constexpr int kPanelTag = 1000;
    static constexpr int kMenuTag = 2000;
    static constexpr int kInviteButtonTag = 42;
    static constexpr int kCaptionTag = MenuItemSpriteExtend::kCaptionTag;
    static constexpr int kInvitableFriendsTag = FacebookInvitableFriendsLayer::kTag;
    // On the panel.
    static constexpr int kGlobalTabTag = RankingWidgets::kGlobalTabTag;
    static constexpr int kFriendsTabTag = RankingWidgets::kFriendsTabTag;
    static constexpr int kListLoadingTag = 103;
    static constexpr int kRankLoadingTag = 104;
    static constexpr int kNotConnectedTag = 1003;
    static constexpr int kConnectTextTag = 100;
    static constexpr int kLoginMenuTag = 101;
    static constexpr int kEntryPictureTag = 84647; // + entry 0 to 2; the frame, name and
    static constexpr int kEntryFrameTag = 84747;   // score of each entry follow 100 apart
    static constexpr int kEntryNameTag = 84847;
    static constexpr int kEntryScoreTag = 84947;
    static constexpr int kOwnPictureTag = 85047;
    static constexpr int kOwnNameTag = 85048;
    static constexpr int kOwnRankTag = 85049;
    static constexpr int kOwnScoreTag = 85050;
    static constexpr int kTopCount = 3;
    static constexpr float kOwnLineY = 227; // the login prompt's line
    // How long a login from here waits for the saved player before the loading screen goes.
    static constexpr float kLoginWaitSeconds = 60;
    // This game's score (left of the first place) and the level's best score (right of it),
    // each a small caption over a large number.
    static constexpr int kScoreCaptionTag = 2100;
    static constexpr int kScoreValueTag = 2101;
    static constexpr int kBestCaptionTag = 2102;
    static constexpr int kBestValueTag = 2103;

protected:
    TournamentEndLayer() = default;
    ~TournamentEndLayer() override;

private:
    void addRankingTabs();
    void addScoreColumn(float x, const std::string& caption, int value, bool golden, int captionTag,
                        int valueTag);
    void loadMyRankingFrom(bool friends);
    void addNoConnectionText();
    void switchTab(unsigned tab, engine::TouchEventType type);

    // The top three, the own rank and the login prompt (RankingArea.h).
    RankingArea area{{kTopCount, kListLoadingTag, kRankLoadingTag, kNotConnectedTag,
                      "TOURNAMENT_END_CONNECT_TO_FACEBOOK", engine::Point(25, kOwnLineY), 0.5f,
                      kConnectTextTag, kLoginMenuTag, 0.75f, true}};
    engine::RefPtr<engine::HttpRequest> scoreRequest;
    unsigned level = 0;
    int score = 0;
    engine::Node* panel = nullptr; // a child
};
