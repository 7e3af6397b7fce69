// Scripted play on the launched program.
#include "tests/support/ShellGamePlay.h"

#include "game/GameScene.h"
#include "game/Key.h"
#include "kite/core/GLView.h"
#include "kite/director/Director.h"
#include "kite/scene/sprites/Sprite.h"
#include "tests/support/GamePlay.h"

#include <algorithm>

namespace kite::test
{
// Plays the launched game through taps. solveQuestion calls answerQuestion, which finds a key for
// each free slot with keyShowing and taps it through tapNode, then waits with runUntil for the
// continue button. The running scene must be a GameScene before keyShowing or answerQuestion is
// called, as both use game() directly.
GameScene* ShellGamePlayTest::game() const
{
    return dynamic_cast<GameScene*>(Director::getInstance()->getRunningScene());
}

Node* ShellGamePlayTest::named(const std::string& path) const
{
    return findNodeByPath(Director::getInstance()->getRunningScene(), path);
}

bool ShellGamePlayTest::runUntil(const std::function<bool()>& condition, double maxSeconds)
{
    // The limit counts frame steps of 1/60 s, not real time; the condition is tested once more
    // after the last step.
    for (double waited = 0; waited < maxSeconds; waited += 1.0 / 60)
    {
        if (condition())
        {
            return true;
        }
        runFor(1.0 / 60);
    }
    return condition();
}

void ShellGamePlayTest::tapNode(Node* node)
{
    ASSERT_NE(node, nullptr);
    const Size size = node->getContentSize();
    const Vec2 design = node->convertToWorldSpace(Vec2(size.width / 2, size.height / 2));
    GLView* view = Director::getInstance()->getOpenGLView();
    const double scale = device.scale;
    const double x = design.x * view->getScaleX() / scale;
    // Design y grows upwards and touch y downwards, hence the flip: with a visible height of 320,
    // y 80, view scale 2 and device scale 2, the tap lands at 240.
    const double y = (view->getVisibleSize().height - design.y) * view->getScaleY() / scale;
    tapAt(x, y);
}

void ShellGamePlayTest::tapNamed(const std::string& path)
{
    Node* node = named(path);
    ASSERT_NE(node, nullptr) << path;
    tapNode(node);
}

Key* ShellGamePlayTest::keyShowing(char letter) const
{
    for (Key* key : game()->getKeys())
    {
        // Placed keys are passed over, so a letter that occurs twice in the answer gets a second
        // key.
        if (!key->isPlaced() && key->isVisible() && key->getLetter() == std::string(1, letter))
        {
            return key;
        }
    }
    return nullptr;
}

void ShellGamePlayTest::answerQuestion()
{
    // Only the free slots: a letter a hint exposed is in place, and a filler key may show it too.
    std::string letters = game()->getAnswer();
    // Spaces have no slot, so removing them lines letter i up with slot i.
    letters.erase(std::remove(letters.begin(), letters.end(), ' '), letters.end());
    for (ssize_t i = 0; i < static_cast<ssize_t>(letters.size()) && i < game()->getSlots().size(); ++i)
    {
        if (!game()->getSlots().at(i)->getName().empty())
        {
            continue;
        }
        Key* key = keyShowing(letters[i]);
        ASSERT_NE(key, nullptr) << "no key shows " << letters[i];
        tapNode(key);
        // Lets the key finish its move before the next one is looked up.
        runFor(Key::kMoveSeconds + 0.05);
    }
    ASSERT_TRUE(runUntil([this] { return named("continue") != nullptr; }, 10));
    runFor(1.2);
}

void ShellGamePlayTest::solveQuestion()
{
    answerQuestion();
    tapNamed("continue");
    runFor(1.0);
}
} // namespace kite::test
