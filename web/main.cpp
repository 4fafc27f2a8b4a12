// The page's entry point: the game's start hook, then the browser's platform loop; the
// page (web/shell/page.js) runs the frames from then on.
#include "engine/base/Log.h"
#include "engine/platform/web/Web.h"
#include "game/BuildConfig.h"
#include "game/core/GameApp.h"
#include "game/social/Facebook.h"

#include <memory>

namespace {

std::unique_ptr<GameApp> gApp;

void applicationStart() {
    engine::logPrint(engine::LogPriority::Debug, "main", "Flipnook %s (build %s) starting in the browser",
                     FLIPNOOK_CFG_VERSION, FLIPNOOK_CFG_BUILD);
    if (!gApp) gApp = std::make_unique<GameApp>();
    Facebook::installHostCallbackPump();
}

} // namespace

int main() {
    return engine::runWeb(applicationStart);
}
