// Shared pieces of the game scene's tests: a fixture that plays the game on the fixture question list
// (tests/data/game/levels.json, first on the search paths) with the caches filled as at launch, on a 9:16
// screen (800 x 1422 units) unless a test chooses another, and helpers that tap keys by the letter they
// show, read the answer rows back and note when the game raised its codes.
#pragma once

#include "game/GameScene.h"
#include "game/Key.h"
#include "game/LaunchPreloads.h"
#include "game/LevelHelper.h"
#include "game/YGame.h"
#include "game/YLabel.h"
#include "kite/core/events/EventCustom.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/director/Director.h"
#include "kite/scene/Layer.h"
#include "kite/scene/sprites/Sprite.h"
#include "tests/game/AroundGameSupport.h"

#include <string>
#include <utility>
#include <vector>

namespace kite::test
{
class GameSceneTest : public AroundGameTest
{
protected:
    // One frame of the 60 Hz clock, the tolerance of a timing read at frame boundaries.
    static constexpr double kFrame = 1.0 / 60.0;

    std::string fixtureFolder() const override { return std::string(KITE_SOURCE_DIR) + "/tests/data/game"; }

    void SetUp() override
    {
        AroundGameTest::SetUp();
        if (HasFatalFailure())
        {
            return;
        }
        // As the launch leaves the caches; the sounds are only heard, never loaded.
        LaunchPreloads::loadImages();
        LaunchPreloads::loadSheets();
        Director::getInstance()->getEventDispatcher()->addCustomEventListener(
            YGame::kGameEventName,
            [this](EventCustom* event) {
                codesRaised.emplace_back(*static_cast<const std::string*>(event->getUserData()),
                                         driver().now());
            });
    }

    // Starts the game at the position, as a player who has seen the tutorial unless told otherwise.
    GameScene* startGame(int position = 0, bool tutorialSeen = true)
    {
        settings()->setIntegerForKey("pos", position);
        settings()->setBoolForKey(GameScene::kTutorialShownKey, tutorialSeen);
        GameScene* scene = GameScene::create(GameScene::kSavedPosition);
        runScene(scene);
        return scene;
    }

    // The game at the saved position `position` in place of whatever runs now, as the next launch there
    // would show it.
    GameScene* startGameAt(int position)
    {
        if (runningScene() == nullptr)
        {
            return startGame(position);
        }
        LevelHelper::destroyInstanceForTests();
        settings()->setIntegerForKey("pos", position);
        settings()->setBoolForKey(GameScene::kTutorialShownKey, true);
        GameScene* scene = GameScene::create(GameScene::kSavedPosition);
        Director::getInstance()->replaceScene(scene);
        stepFrames(2);
        return scene;
    }

    GameScene* game() const { return dynamic_cast<GameScene*>(runningScene()); }

    // The first key in key order that is at home, visible and shows the letter.
    Key* keyShowing(char letter) const
    {
        for (Key* key : game()->getKeys())
        {
            if (!key->isPlaced() && key->isVisible() && key->getLetter() == std::string(1, letter))
            {
                return key;
            }
        }
        return nullptr;
    }

    // A key showing a letter that is not in the answer.
    Key* wrongKey() const
    {
        for (Key* key : game()->getKeys())
        {
            if (!key->isPlaced() && game()->getAnswer().find(key->getLetter()) == std::string::npos)
            {
                return key;
            }
        }
        return nullptr;
    }

    static Vec2 centreOf(Node* node)
    {
        const Size size = node->getContentSize();
        return node->convertToWorldSpace(Vec2(size.width / 2.0f, size.height / 2.0f));
    }

    void tapKey(Key* key)
    {
        ASSERT_NE(key, nullptr);
        tapAt(centreOf(key));
    }

    // Taps the keys of these letters one after the other, each once the one before has reached its slot (a
    // key on its way passes over the keys around it and would take their taps).
    void tapLetters(const std::string& letters)
    {
        for (char letter : letters)
        {
            Key* key = keyShowing(letter);
            ASSERT_NE(key, nullptr) << "no key shows " << letter;
            tapKey(key);
            stepSeconds(Key::kMoveSeconds + 1.0 / 60.0);
        }
    }

    // The letters in the slots, "_" for a free one.
    std::string slotLetters() const
    {
        std::string letters;
        for (Sprite* slot : game()->getSlots())
        {
            letters += slot->getName().empty() ? "_" : slot->getName();
        }
        return letters;
    }

    // Spells the answer, lets the check run and the celebration build, taps "continue" and lets the coin
    // land.
    void solveQuestion()
    {
        tapLetters(game()->getAnswer());
        // The last key lands, the check runs and the celebration's continue button has grown.
        stepSeconds(0.5 + 0.05 + 0.5 + 0.1);
        ASSERT_TRUE(tapNode("continue"));
        stepSeconds(0.5);
    }

    // When each time the code was raised, in virtual seconds.
    std::vector<double> timesRaised(const std::string& code) const
    {
        std::vector<double> times;
        for (const auto& [raised, at] : codesRaised)
        {
            if (raised == code)
            {
                times.push_back(at);
            }
        }
        return times;
    }

    size_t countOf(const std::string& bridgeCall) const { return callsNamed(bridgeCall).size(); }

    static int coins() { return YGame::getInstance()->getCoins(); }

    // Positions reached by actions carry the rounding of their steps.
    static void expectAt(Node* node, const Vec2& position)
    {
        EXPECT_NEAR(node->getPositionX(), position.x, 0.01f);
        EXPECT_NEAR(node->getPositionY(), position.y, 0.01f);
    }

    std::vector<std::pair<std::string, double>> codesRaised;
};
} // namespace kite::test
