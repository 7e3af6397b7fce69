// The screen where the player plays: the navigation bar (coins, level, menu) over the question area with
// its emoji pictures, one or two rows of answer slots, three hint buttons and twenty letter keys. It loads
// each question, takes key taps, checks full rows against the answer, celebrates a right one with a coin
// flying into the balance, runs the hints (paid with coins or a video, or free in the tutorial) and runs
// the first-play tutorial over the question area.
#pragma once

#include "game/NavBar.h"
#include "game/YScene.h"
#include "kite/core/base/RefVector.h"
#include "kite/core/math/Vec2.h"

#include <map>
#include <string>

namespace kite
{
class LayerColor;
class Node;
class ProgressTimer;
class Ref;
class Sprite;
} // namespace kite
class Key;
class LevelHelper;
class YLabel;

class GameScene : public YScene
{
public:
    // The question argument that stands for the saved position.
    static constexpr int kSavedPosition = -1;
    static constexpr int kKeyCount = 20;
    static constexpr int kKeysPerRow = 10;
    // Distance between neighbouring keys and slots, and from a row pair's middle to each row.
    static constexpr float kPitch = 76.66f;
    static constexpr float kRowOffset = 52.0f;
    // The most pictures a question shows.
    static constexpr int kMaxPictures = 6;
    static constexpr int kTutorialSteps = 7;
    // The coin from the celebration flies into the coin bar's icon, this far from the balance's centre.
    static constexpr float kCoinIconDX = -95.0f;
    static constexpr float kCoinIconDY = -2.0f;
    // Every this many solved questions ask for an interstitial; from this position on the others ask for
    // a store review.
    static constexpr int kInterstitialEvery = 5;
    static constexpr int kReviewFromPosition = 16;
    // Opacity of the remove-letters button once it has been used on a question.
    static constexpr uint8_t kUsedHintOpacity = 120;

    // Settings keys of the hint costs and their defaults.
    static constexpr const char* kExposeCostKey = "exposeALetterCost";
    static constexpr const char* kRemoveCostKey = "removeLettersCost";
    static constexpr const char* kSolveCostKey = "quickSolveCost";
    static constexpr int kDefaultExposeCost = 15;
    static constexpr int kDefaultRemoveCost = 15;
    static constexpr int kDefaultSolveCost = 30;
    static constexpr const char* kTutorialShownKey = "tut_shown";
    // The deal of the question on the screen and what was paid on it, kept until it is solved so that
    // leaving (the coin bank, another scene, the end of the app) and coming back loses nothing: the
    // question's index, the keys' letters in key order, and per key '.' (nothing paid), '-' (hidden by
    // remove letters) or 'a' + n (put into slot n by expose a letter).
    static constexpr const char* kDealQuestionKey = "dealQuestion";
    static constexpr const char* kDealLettersKey = "dealLetters";
    static constexpr const char* kDealPaidKey = "dealPaid";

    // The scene showing the question, kSavedPosition for the saved one; null when init fails.
    static GameScene* create(int question);
    // Where the game goes back to: the game scene at the saved question, or the completed scene once no
    // question is left (a game scene made then would hand over to it, but its opener's scene change
    // would win).
    static kite::Scene* createAtSavedPosition();

    bool init() override;
    void onGameEvent(const std::string& code) override;
    void onBackPressed() override;

    // Question loading and the level display.
    void loadQuestion();
    void showEmojis();
    void addAnswerRow(const std::string& text, float y);
    void dealKeys();
    // Puts back the kept deal of this question and what was paid on it; false (nothing changed) when none
    // is kept for it or what is kept does not fit the question.
    bool restoreDeal();
    void updateLevel();
    // The coin bar, the menu and the hint buttons.
    void onButtonClicked(kite::Ref* sender);

    // Key taps, the answer check and the reward.
    void onKeyClicked(kite::Ref* sender);
    void checkAnswer();
    void showYouAreCorrect();
    void onContinueClicked(kite::Ref* sender);
    void onCoinLanded();

    // Hints; a cost of 0 is free.
    void exposeALetter(int cost);
    void removeLetters(int cost);
    void quickSolve(int cost);
    void logHintUsed(const std::string& hint, int cost);

    // The tutorial.
    void startTutorial();
    void showTutorialStep(kite::Node* parent, int step, float scale);
    void addTutorialArrow(kite::Node* parent, float x, float y, float scale);
    void nextTutorialStep(kite::Ref* sender = nullptr);
    void endTutorial(kite::Ref* sender = nullptr);

    int getQuestion() const { return question; }
    const std::string& getAnswer() const { return answer; }
    int getTutorialStep() const { return tutorialStep; }
    bool isTutorialActive() const { return tutorialActive; }
    bool isRemoveUsed() const { return removeUsed; }
    kite::LayerColor* getQuestionArea() const { return questionArea; }
    kite::Sprite* getEmojiHolder() const { return emojiHolder; }
    const NavBar& getNavBar() const { return nav; }
    const kite::RefVector<kite::Sprite*>& getSlots() const { return slots; }
    const kite::RefVector<kite::Node*>& getCelebration() const { return celebration; }
    const kite::RefVector<kite::Node*>& getHintButtons() const { return hintButtons; }
    const kite::RefVector<Key*>& getKeys() const { return keys; }
    float getKeyRowY() const { return keyRowY; }
    float getAnswerRowY() const { return answerRowY; }

protected:
    GameScene();
    ~GameScene() override;

    void refreshCoinLabel() override;
    // Runs the answer check that a dialog opened in the last key's move kept from running.
    void onInputRestored() override;
    // Whether every answer slot holds a letter.
    bool everySlotTaken() const;

    // Opens the coin bank at once when the balance is below the cost; true when it did.
    bool lacksCoins(int cost);
    int hintCost(const char* key, int fallback) const;
    // Writes the deal and what was paid on it, and asks for a save.
    void keepDeal();
    void forgetDeal();
    // Replaces the running scene by a 0.3 s slide from the right.
    static void slideInFromRight(kite::Scene* scene);

    int question = 0;
    int tutorialStep = 1;
    bool removeUsed = false;
    bool tutorialActive = false;
    // The row was filled while input was off (a dialog opened before the last key landed): its check
    // runs when input comes back.
    bool checkWaiting = false;
    std::string answer;
    kite::LayerColor* questionArea = nullptr;
    kite::Sprite* emojiHolder = nullptr;
    // The navigation bar with its coin and level labels and the level bar.
    NavBar nav;
    LevelHelper* levels = nullptr;
    kite::RefVector<kite::Sprite*> slots;
    kite::RefVector<kite::Node*> celebration;
    kite::RefVector<kite::Node*> hintButtons;
    kite::RefVector<Key*> keys;
    float keyRowY = 0.0f;
    float answerRowY = 0.0f;
    // Slots filled by expose a letter on this question, with the index of the key it sent there.
    std::map<ssize_t, ssize_t> exposedSlots;
};

// The decimal text of the value.
std::string intToString(int value);
