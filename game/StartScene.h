// The first scene: the red splash with the maker's logo and a brain whose two gears turn. Two seconds
// after it has entered, the first start scene of the process draws the player's cohort, brings the
// daily-reward schedule up to date, warms the texture, sprite-frame and audio caches, and hands over to
// the terms page (while the terms are pending) or to the game at the saved question.
#pragma once

#include "game/YScene.h"

#include <string>

class StartScene : public YScene
{
public:
    // Seconds from the scene's entry to the loading step.
    static constexpr float kLoadingDelay = 2.0f;
    static constexpr const char* kLoadingKey = "loading";
    // The splash colour, which also tints the gears.
    static constexpr unsigned char kSplashRed = 224;
    static constexpr unsigned char kSplashGreenBlue = 12;
    // Seconds one 45-degree turn of each gear takes.
    static constexpr float kBigGearTurn = 1.0f;
    static constexpr float kSmallGearTurn = 0.8f;

    static constexpr const char* kNewPlayerTrackedKey = "new_user_event_tracked";
    static constexpr const char* kCohortKey = "cohortNumber";
    static constexpr const char* kShowTermsKey = "show_terms";
    static constexpr int kCohortCount = 10;

    // A new splash; null when the scene base cannot be built.
    static StartScene* create();

    bool init() override;
    void onEnter() override;
    void onGameEvent(const std::string& code) override;
    void onBackPressed() override;

    // The loading step, run once by the "loading" timer; the delta is not used.
    void finishLoading(float dt);
    // Queues one sound for decoding on the audio engine's workers.
    static void preloadSound(const std::string& path);

    // Forgets that the loading ran, so a test's next scenario starts as a fresh process would.
    static void resetLoadingStartedForTests();

protected:
    StartScene() = default;
    ~StartScene() override = default;

private:
    void buildSplash();
    void reportNewPlayer();
    void drawCohort();
    // The loading step's work before its route: the cohort, the launch report, the daily-reward schedule
    // and the caches. Once a process; every route into the game runs it first, so the game never shows
    // without its sheets.
    void runLaunchWork();
    // The game at the saved question, or the completed scene when every question is solved.
    void openGame();

    // A later start scene of the process goes to the game as soon as it runs.
    bool skipToGame = false;
};
