#pragma once
// The home screen: the main menu, the family menu and the two levels of the tournament
// menu, of which one accepts touches at a time. Entry codes select the level shown first.
#include "engine/scene/Layer.h"

#include <initializer_list>

namespace engine {
class Menu;
} // namespace engine

class MainScreenLayer : public engine::Layer {
public:
    // Entry codes.
    static constexpr int kFromSplash = 13;
    static constexpr int kFromFamilyBoard = 14;
    static constexpr int kFromTournament = 16;
    // Built again in another language (the options' language row): as from the splash
    // screen, with the music that plays going on.
    static constexpr int kFromLanguageChange = 15;

    // Tags of the screen and of its children.
    static constexpr int kTag = 18;
    static constexpr int kOptionsOverlayTag = 20;
    static constexpr int kStudioPageTag = 19;
    static constexpr int kRankingLayerTag = 24;
    static constexpr int kTitleTag = 27;
    static constexpr int kMainMenuTag = 41;
    static constexpr int kLoginButtonTag = 42;
    static constexpr int kCornerMenuTag = 43;
    static constexpr int kFamilyMenuTag = 44;
    static constexpr int kDifficultyMenuTag = 45;
    static constexpr int kTimeMenuTag = 46;
    static constexpr int kDifficultyBackMenuTag = 47;
    static constexpr int kTimeExtrasMenuTag = 48;
    static constexpr int kFamilyBackTag = 7;
    static constexpr int kMyPicturesItemTag = 6; // in the family menu

    // Family type codes.
    static constexpr int kAnimals = 5;
    static constexpr int kFlyingObjects = 6;
    static constexpr int kLetters = 7;
    static constexpr int kTransports = 9;
    static constexpr int kFlags = 11;
    static constexpr int kJobs = 12;
    static constexpr int kMyPictures = 13; // the family's own photos (game/play/PhotoSet.h)
    static constexpr int kNoFamily = -1;

    static MainScreenLayer* create(int origin);
    bool initMainScreenPrivate(int origin);

    void generateMainMenu(int origin);
    void generateFamilyMenu(int origin);
    void generateTournamentMenu(int origin);
    static void removeGraphics();

    void showMenuKidsMode();
    void backToMainMenu();
    void showMenuChallengeMode();
    void backToMainMenuFromChallenge();

    void startAnimals();
    void startFlyingObjects();
    void startLetters();
    void startTransports();
    void startFlags();
    void startJobs();
    // The "My pictures" button: the panel of the set (PhotoSetLayer).
    void showMyPictures();
    // The panel's start: the difficulty options, then a board of the set's pictures.
    void startMyPictures();
    void showLevelsMenu();
    // Start button of the difficulty options: loading screen, then startGame after 0.1 s.
    void loadGame();
    void startGame(float dt);

    void showFacebookScreen();
    // A fresh caption with the localized text of `key` on the main menu's login button;
    // false when the menu or its button is missing.
    bool relabelLoginButton(const char* key);
    void showPlmMenu();
    // `open`: the panel in place at once, without its sound (the language row rebuilds the screen).
    void showMainOptionsMenu(bool open = false);
    void showRankingLayer();
    void enableMenu(engine::Node* menu);

    // Tournament menu.
    void selectedTournamentNormal();
    void selectedTournamentHard();
    void selectedTournamentInsane();
    void showTournamentTimer();
    void hideTournamentTimer();
    void selectedTournament2Minutes();
    void selectedTournament3Minutes();
    void selectedTournament5Minutes();
    void startTournamentGame(float dt);
    void selectedTournament2MinutesRank();
    void selectedTournament3MinutesRank();
    void selectedTournament5MinutesRank();

    int getFamilyType() const { return familyType; }
    // The sprite sheet of a family code, or null for a code outside the family table.
    static const char* sheetForFamily(int familyType);

    const char* typeName() const override { return "MainScreenLayer"; }

protected:
    MainScreenLayer() = default;
    ~MainScreenLayer() override;

private:
    void startFamily(int type);
    void selectTournamentTime(float seconds);
    void selectTournamentRankTime(float seconds);
    // Title back up and the main and corner menus fading in after `delay`.
    void returnToMainLevel(float delay);
    void enableLater(std::initializer_list<engine::Node*> menus, float delay);
    // One tournament level fades out, the other fades in after it and is then enabled.
    void switchTournamentLevel(engine::Menu* outMenu, engine::Menu* outExtras, engine::Menu* inMenu,
                               engine::Menu* inExtras);

    int familyType = 0;
    // Children of this screen, kept by the tree; the tags stay for tests and callers.
    engine::Node* title_ = nullptr;
    engine::Menu* mainMenu_ = nullptr;
    engine::Menu* cornerMenu_ = nullptr;
    engine::Menu* familyMenu_ = nullptr;
    engine::Menu* difficultyMenu_ = nullptr;
    engine::Menu* timeMenu_ = nullptr;
    engine::Menu* difficultyBackMenu_ = nullptr;
    engine::Menu* timeExtrasMenu_ = nullptr;
};
