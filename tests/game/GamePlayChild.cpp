// The program itself, for the restart tests: it launches through the platform's spine with the app shell's
// own engine application (the game at the saved question, on the bundle's list), and a player's script taps
// through the GL view: "skip" on the tutorial, the keys of the first answer, "continue"; once the coin has
// landed it presses the back key, which ends the program well within 2 s of the solve.
//   game_play_child DATA
// It prints "solved unsaved=U" when the coin has landed (U is 1 while the change is not on the disk yet).
#include "app/AppController.h"
#include "app/AppDelegate.h"
#include "game/GameScene.h"
#include "game/Key.h"
#include "kite/core/GLView.h"
#include "kite/core/Scheduler.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/events/EventKeyboard.h"
#include "kite/director/Director.h"
#include "kite/scene/sprites/Sprite.h"
#include "oskit/backend/HeadlessBackend.h"
#include "oskit/foundation/NSFileManager.h"
#include "oskit/foundation/NSUserDefaults.h"
#include "oskit/uikit/UIApplication.h"
#include "oskit/uikit/UIScreen.h"

#include <cstdio>
#include <memory>
#include <string>

namespace
{
AppDelegate s_application;

// The script's target on the scheduler.
int s_script = 0;

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

kite::Node* findNamed(kite::Node* node, const std::string& name)
{
    for (kite::Node* child : node->getChildren())
    {
        if (child->getName() == name && child->isVisible())
        {
            return child;
        }
        if (kite::Node* found = findNamed(child, name))
        {
            return found;
        }
    }
    return nullptr;
}

// A tap on the design point, in the view's points from its top left.
void tap(const kite::Vec2& design)
{
    kite::GLView* view = kite::Director::getInstance()->getOpenGLView();
    const oskit::CGRect bounds = oskit::UIScreen::mainScreen().bounds();
    const float scale = static_cast<float>(bounds.size.width) / 800.0f;
    float x = design.x * scale;
    float y = static_cast<float>(bounds.size.height) - design.y * scale;
    intptr_t id = 1;
    view->handleTouchesBegin(1, &id, &x, &y);
    view->handleTouchesEnd(1, &id, &x, &y);
}

void tapNode(kite::Node* node)
{
    const kite::Size size = node->getContentSize();
    tap(node->convertToWorldSpace(kite::Vec2(size.width / 2.0f, size.height / 2.0f)));
}

class Player
{
public:
    void frame()
    {
        ++_frame;
        auto* scene = dynamic_cast<GameScene*>(kite::Director::getInstance()->getRunningScene());
        if (scene == nullptr || _frame % 15 != 0)
        {
            return;
        }
        if (scene->isTutorialActive())
        {
            if (kite::Node* skip = findNamed(scene, "skip"))
            {
                tapNode(skip);
            }
            return;
        }
        if (scene->getQuestion() == 0)
        {
            for (char letter : scene->getAnswer())
            {
                for (Key* key : scene->getKeys())
                {
                    if (!key->isPlaced() && key->getLetter() == std::string(1, letter) &&
                        slotFree(scene, letter))
                    {
                        tapNode(key);
                        return;
                    }
                }
            }
            return;
        }
        if (kite::Node* next = findNamed(scene, "continue"))
        {
            if (next->getScaleY() == 1.0f)
            {
                tapNode(next);
            }
            return;
        }
        if (!_solved && scene->getCelebration().empty() && scene->isInputEnabled())
        {
            _solved = true;
            say(std::string("solved unsaved=") +
                (oskit::NSUserDefaults::standardUserDefaults().hasUnsavedChanges() ? "1" : "0"));
            kite::EventKeyboard release(kite::EventKeyboard::KeyCode::KEY_BACK, false);
            kite::Director::getInstance()->getEventDispatcher()->dispatchEvent(&release);
        }
    }

private:
    // Whether fewer keys showing the letter are placed than the answer needs.
    static bool slotFree(GameScene* scene, char letter)
    {
        size_t needed = 0;
        for (char c : scene->getAnswer())
        {
            needed += c == letter ? 1 : 0;
        }
        size_t placed = 0;
        for (Key* key : scene->getKeys())
        {
            placed += key->isPlaced() && key->getLetter() == std::string(1, letter) ? 1 : 0;
        }
        return placed < needed;
    }

    int _frame = 0;
    bool _solved = false;
};

Player s_player;
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: game_play_child DATA\n");
        return 2;
    }
    oskit::setDataDirectory(argv[1]);
    auto backend = std::make_unique<oskit::HeadlessBackend>();
    std::string error;
    if (!backend->open({}, &error))
    {
        std::fprintf(stderr, "game_play_child: %s\n", error.c_str());
        return 1;
    }
    // The script starts with the first frame, once the engine application has launched.
    kite::Director::getInstance()->getScheduler()->schedulePerFrame([](float) { s_player.frame(); },
                                                                    &s_script, 0, false);
    return oskit::UIApplicationMain(std::make_unique<AppController>(), std::move(backend));
}
