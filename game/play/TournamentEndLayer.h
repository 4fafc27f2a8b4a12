#pragma once
// The screen shown when a tournament's time is up: a panel slides in, a score above the
// level's best is stored (and sent to the ranking service when the player is logged
// in), and its buttons restart the tournament or go back to the tournament menus.
#include "engine/base/RefCounted.h"
#include "engine/scene/Layer.h"

namespace engine {
class HttpRequest;
}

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

    unsigned getLevel() const { return level; }
    int getScore() const { return score; }
    engine::Node* getPanel() const { return panel; }
    engine::HttpRequest* getScoreRequest() const { return scoreRequest.get(); }
    bool isRankingLoaded() const { return rankingLoaded; }
    // Removal with cleanup also drops the answers still on their way: the screen may
    // outlive its removal until the frame's pool drains.
    void cleanup() override;
    const char* typeName() const override { return "TournamentEndLayer"; }

    static constexpr int kDimTag = 1001;
    static constexpr int kPanelTag = 1000;
    static constexpr int kMenuTag = 2000;
    static constexpr int kInviteButtonTag = 42;
    static constexpr int kCaptionTag = 45837;

protected:
    TournamentEndLayer() = default;
    ~TournamentEndLayer() override;

private:
    engine::RefPtr<engine::HttpRequest> rankingRequest;
    engine::RefPtr<engine::HttpRequest> myRankRequest;
    engine::RefPtr<engine::HttpRequest> scoreRequest;
    unsigned level = 0;
    int score = 0;
    engine::Node* panel = nullptr; // a child
    bool rankingLoaded = false;
};
