// The seam between the social layer and the screens: events reach only the screens that
// listen and are on stage, and a login session tells its waiters once, on an accepted answer.
#include "OnlineFixture.h"

#include "engine/base/RefCounted.h"
#include "engine/platform/SettingsStore.h"
#include "engine/scene/Layer.h"
#include "game/core/Game.h"
#include "game/social/LoginSession.h"
#include "game/social/SocialEvents.h"

using namespace engine;

namespace {

class SocialSeamTest : public onlinetest::OnlineFixture {};

TEST_F(SocialSeamTest, EventsReachOnlyLivingListenersOnStage) {
    int onStageCalls = 0, offStageCalls = 0, deadCalls = 0;
    Layer* onStage = Layer::create();
    holder()->addChild(onStage);
    RefPtr<Layer> offStage = retainRef(Layer::create()); // never added
    SocialEvents::listen(onStage, [&](const SocialEvent& e) {
        ++onStageCalls;
        return e.kind == SocialEvent::Kind::LoggedIn;
    });
    SocialEvents::listen(offStage.get(), [&](const SocialEvent&) { return ++offStageCalls > 0; });
    {
        RefPtr<Layer> dying = retainRef(Layer::create());
        holder()->addChild(dying.get());
        SocialEvents::listen(dying.get(), [&](const SocialEvent&) { return ++deadCalls > 0; });
        dying->removeFromParent(true);
    }
    AutoreleasePool::current().drain(); // the removed layer dies

    EXPECT_EQ(SocialEvents::post({SocialEvent::Kind::LoggedIn}), 1);
    EXPECT_EQ(SocialEvents::post({SocialEvent::Kind::InvitableFriendsLoaded}), 0); // heard, not acted on
    EXPECT_EQ(onStageCalls, 2);
    EXPECT_EQ(offStageCalls, 0);
    EXPECT_EQ(deadCalls, 0);

    // Back on stage, it hears again; gone from stage, it does not.
    holder()->addChild(offStage.get());
    EXPECT_EQ(SocialEvents::post({SocialEvent::Kind::LoggedIn}), 2);
    onStage->removeFromParent(true);
    EXPECT_EQ(SocialEvents::post({SocialEvent::Kind::LoggedIn}), 1);
    EXPECT_EQ(onStageCalls, 3);
    EXPECT_EQ(offStageCalls, 2);
}

TEST_F(SocialSeamTest, TheSessionRecordsOnlyAcceptedAnswersAndTellsEachWaiterOnce) {
    LoginSession& session = LoginSession::instance();
    auto& store = SettingsStore::instance();
    store.setInt(LoginSession::kFriendsSavedKey, 4);
    session.uploadStarted();
    EXPECT_FALSE(session.isSavedUser());
    session.userTaken(-1); // a record without a friends' list
    EXPECT_EQ(session.savedFriendCount(), 4);
    session.userTaken(7);
    EXPECT_EQ(store.getInt(LoginSession::kFriendsSavedKey, -1), 7);

    int told = 0, toldDead = 0;
    Layer* screen = Layer::create();
    holder()->addChild(screen);
    session.whenUserSaved(screen, [&] { ++told; });
    {
        RefPtr<Layer> dying = retainRef(Layer::create());
        session.whenUserSaved(dying.get(), [&] { ++toldDead; });
    }
    AutoreleasePool::current().drain();
    session.progressSaved();
    EXPECT_TRUE(session.isSavedUser());
    EXPECT_TRUE(store.getBool(LoginSession::kSavedUserKey, false));
    session.progressSaved();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(toldDead, 0);
}

} // namespace
