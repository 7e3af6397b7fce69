// A whole first session as a process of its own, from the program's own launch (the app shell's controller,
// the engine application, the start scene) on the headless backend, with a fixed wall clock and seed. A
// script run once a frame plays it as a player would, through the GL view's touch entry:
//   launch_session_child play DATA    the splash, the tutorial skipped, the first question answered key by
//                                     key, the coin bank and back, then 125 s later the daily reward claimed
//   launch_session_child report DATA  a later launch: past the splash, it reports what it reads
// Each says "done ..." with what it reads (coins, position, tutorial, claimed day, cohort, new-player
// reports), or "stuck <step>" when a step never came, then ends through the director.
#include "app/AppController.h"
#include "app/AppDelegate.h"
#include "app/NativeHelper.h"
#include "game/GameScene.h"
#include "game/Key.h"
#include "game/LevelHelper.h"
#include "game/YGame.h"
#include "kite/core/GLView.h"
#include "kite/core/Scheduler.h"
#include "kite/core/base/Utils.h"
#include "kite/core/files/UserDefault.h"
#include "kite/director/Director.h"
#include "kite/scene/Scene.h"
#include "oskit/backend/HeadlessBackend.h"
#include "oskit/foundation/NSFileManager.h"
#include "oskit/openal/OpenALDevice.h"
#include "oskit/uikit/UIApplication.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
AppDelegate s_engineApplication;

constexpr double kWallClockStart = 1.7e9;
double s_wallClockOffset = 0.0;

double wallClock()
{
    return kWallClockStart + s_wallClockOffset;
}

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

kite::Node* findBelow(kite::Node* node, const std::string& name)
{
    auto& children = node->getChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
    {
        if ((*it)->getName() == name && (*it)->isVisible())
        {
            return *it;
        }
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it)
    {
        if (kite::Node* found = findBelow(*it, name))
        {
            return found;
        }
    }
    return nullptr;
}

kite::Node* find(const std::string& name)
{
    kite::Scene* scene = kite::Director::getInstance()->getRunningScene();
    return scene != nullptr ? findBelow(scene, name) : nullptr;
}

// A tap on the node's centre, through the GL view's touch entry in frame pixels (origin top left).
void tap(kite::Node* node)
{
    const kite::Size size = node->getContentSize();
    const kite::Vec2 design = node->convertToWorldSpace(kite::Vec2(size.width / 2.0f, size.height / 2.0f));
    kite::GLView* view = kite::Director::getInstance()->getOpenGLView();
    const kite::Rect& viewport = view->getViewPortRect();
    float x = design.x * view->getScaleX() + viewport.origin.x;
    float y = view->getFrameSize().height - (design.y * view->getScaleY() + viewport.origin.y);
    intptr_t id = 1;
    view->handleTouchesBegin(1, &id, &x, &y);
    view->handleTouchesEnd(1, &id, &x, &y);
}

std::string readBack()
{
    kite::UserDefault* settings = kite::UserDefault::getInstance();
    int newPlayerReports = 0;
    for (const auto& call : NativeHelper::recordedCalls())
    {
        newPlayerReports +=
            call.name == "trackAnalyticsEvent" && call.arguments == std::vector<std::string>{"new_player"};
    }
    return "coins=" + std::to_string(YGame::getInstance()->getCoins()) +
           " pos=" + std::to_string(LevelHelper::getInstance()->getPosition()) +
           " tut=" + std::to_string(settings->getBoolForKey("tut_shown", false) ? 1 : 0) +
           " claimed=" + std::to_string(settings->getIntegerForKey("lastClaimedForDay", 0)) +
           " cohort=" + std::to_string(settings->getIntegerForKey("cohortNumber", 0)) +
           " new_player=" + std::to_string(newPlayerReports);
}

// One step of the script: it waits (at most `frames` frames) until `ready` holds, then acts once.
struct Step
{
    std::string name;
    std::function<bool()> ready;
    std::function<void()> act;
    int frames = 600;
};

class Script
{
public:
    explicit Script(std::vector<Step> steps) : _steps(std::move(steps)) {}

    void tick()
    {
        if (_index >= _steps.size())
        {
            return;
        }
        Step& step = _steps[_index];
        if (step.ready())
        {
            step.act();
            ++_index;
            _waited = 0;
        }
        else if (++_waited > step.frames)
        {
            say("stuck " + step.name + " " + readBack());
            _index = _steps.size();
            kite::Director::getInstance()->end();
        }
    }

private:
    std::vector<Step> _steps;
    size_t _index = 0;
    int _waited = 0;
};

GameScene* game()
{
    return dynamic_cast<GameScene*>(kite::Director::getInstance()->getRunningScene());
}

// Holds once the condition has held for `frames` frames in a row: a player taps what has finished
// appearing (scene slides and dialog pops switch touches off while they run).
std::function<bool()> settled(std::function<bool()> condition, int frames = 40)
{
    auto held = std::make_shared<int>(0);
    return [condition, held, frames]
    {
        *held = condition() ? *held + 1 : 0;
        return *held >= frames;
    };
}

std::function<bool()> nodeThere(const char* name)
{
    return settled([name] { return find(name) != nullptr; });
}

std::function<void()> tapNode(const char* name)
{
    return [name] { tap(find(name)); };
}

// The next key to tap: the first key at home that shows the answer's letter for the first empty slot.
Key* nextKey()
{
    GameScene* scene = game();
    if (scene == nullptr)
    {
        return nullptr;
    }
    size_t placed = 0;
    for (Key* key : scene->getKeys())
    {
        placed += key->isPlaced() ? 1 : 0;
    }
    if (placed >= scene->getAnswer().size())
    {
        return nullptr;
    }
    const std::string letter(1, scene->getAnswer()[placed]);
    for (Key* key : scene->getKeys())
    {
        if (!key->isPlaced() && key->isVisible() && key->getLetter() == letter)
        {
            return key;
        }
    }
    return nullptr;
}

std::vector<Step> playSteps()
{
    std::vector<Step> steps;
    steps.push_back({"splash", [] { return find("brain") != nullptr; }, [] { say("splash"); }, 60});
    steps.push_back({"tutorial",
                     settled([] { return game() != nullptr && game()->isTutorialActive() && find("skip"); }),
                     []
                     {
                         say("tutorial");
                         tap(find("skip"));
                     },
                     400});
    steps.push_back(
        {"tutorial ended", [] { return game() != nullptr && !game()->isTutorialActive(); }, [] {}});
    // Key by key, each once the one before has landed.
    for (int letter = 0; letter < 20; ++letter)
    {
        steps.push_back({"key",
                         [] {
                             return game() == nullptr || game()->getQuestion() != 0 || nextKey() != nullptr ||
                                    find("continue");
                         },
                         []
                         {
                             if (Key* key =
                                     game() != nullptr && game()->getQuestion() == 0 ? nextKey() : nullptr)
                             {
                                 tap(key);
                             }
                         },
                         120});
    }
    steps.push_back({"celebration", nodeThere("continue"), tapNode("continue")});
    steps.push_back({"next question",
                     [] {
                         return game() != nullptr && game()->getQuestion() == 1 &&
                                YGame::getInstance()->getCoins() == 31;
                     },
                     [] { say("answered " + readBack()); }});
    steps.push_back({"coin bank", settled([] { return game() != nullptr && game()->isInputEnabled(); }),
                     tapNode("coins")});
    steps.push_back({"bank back", nodeThere("back"), tapNode("back")});
    steps.push_back({"game again", settled([] { return game() != nullptr && game()->isRunning(); }),
                     []
                     {
                         say("back in the game");
                         s_wallClockOffset += 125.0;
                         tap(find("menu"));
                     }});
    steps.push_back({"menu", nodeThere("daily_rewards"), tapNode("daily_rewards")});
    steps.push_back({"reward", nodeThere("claim"), tapNode("claim")});
    steps.push_back({"reward paid", [] { return YGame::getInstance()->getCoins() == 41; },
                     []
                     {
                         say("done " + readBack());
                         kite::Director::getInstance()->end();
                     }});
    return steps;
}

std::vector<Step> reportSteps()
{
    std::vector<Step> steps;
    steps.push_back({"game", [] { return game() != nullptr && game()->isRunning(); },
                     []
                     {
                         say("done " + readBack());
                         kite::Director::getInstance()->end();
                     },
                     400});
    return steps;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "play") != 0 && std::strcmp(argv[1], "report") != 0))
    {
        std::fprintf(stderr, "usage: launch_session_child play|report DATA\n");
        return 2;
    }
    oskit::setDataDirectory(argv[2]);
    kite::setWallClockForTests(wallClock);
    kite::getRandomEngine().seed(1);
    // As the program plays sound headless: a loopback device nobody hears.
    oskit::OpenALOutput::select(oskit::AudioOutput::PumpedLoopback);
    auto backend = std::make_unique<oskit::HeadlessBackend>();
    std::string error;
    if (!backend->open({}, &error))
    {
        std::fprintf(stderr, "launch_session_child: %s\n", error.c_str());
        return 1;
    }
    static Script script(std::strcmp(argv[1], "play") == 0 ? playSteps() : reportSteps());
    kite::Director::getInstance()->getScheduler()->schedulePerFrame([](float) { script.tick(); }, &script, 0,
                                                                    false);
    return oskit::UIApplicationMain(std::make_unique<AppController>(), std::move(backend));
}
