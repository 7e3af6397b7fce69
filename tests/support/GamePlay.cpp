// Scripted play of the game.
#include "tests/support/GamePlay.h"

#include "game/Key.h"
#include "game/LevelHelper.h"
#include "game/StartScene.h"
#include "game/YGame.h"
#include "game/YScene.h"
#include "kite/audio/AudioEngine.h"
#include "kite/director/Director.h"
#include "kite/core/base/Utils.h"
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/events/EventKeyboard.h"
#include "kite/core/files/FileUtils.h"
#include "kite/core/files/UserDefault.h"
#include "kite/scene/Scene.h"
#include "oskit/foundation/NSBundle.h"
#include "oskit/foundation/NSFileManager.h"
#include "oskit/foundation/NSUserDefaults.h"
#include "oskit/openal/OpenALDevice.h"

#include <cmath>

namespace kite::test
{
namespace
{
// Plays the real game from a test. SetUp points settings, bundle and search paths at the test's
// own places and resets what outlives one test; the helpers then drive the running scene through
// the director, the GL view and YGame; TearDown undoes the process-wide settings. Heard sounds
// take a side path: hearPlay has no fixture to write to, so it appends to one process-wide list
// that soundsPlayed reads and SetUp empties.
std::vector<std::string>& playedSounds()
{
    static std::vector<std::string> sounds;
    return sounds;
}

void hearPlay(const std::string& filePath)
{
    playedSounds().push_back(filePath);
}

// Checks every direct child before going deeper, so a direct child wins over a node of the same
// name nested in a sibling in front of it. The starting node itself is not tested.
Node* findBelow(Node* node, const std::string& name)
{
    // Front-most first: the children list is in drawing order, so walk it from the back.
    auto& children = node->getChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
    {
        if ((*it)->getName() == name)
        {
            return *it;
        }
    }
    // The first subtree with a match wins, even if a later one holds the name at a shallower
    // depth.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
    {
        if (Node* found = findBelow(*it, name))
        {
            return found;
        }
    }
    return nullptr;
}
} // namespace

void resetGameState()
{
    LevelHelper::destroyInstanceForTests();
    YGame::destroyInstanceForTests();
    Key::resetClassStateForTests();
    StartScene::resetLoadingStartedForTests();
    NativeHelper::clearRecordedCalls();
}

// Each name settles on its first match and is not retried: "panel/close" gives null when the
// front-most "panel" has no "close", even if another "panel" has one.
Node* findNodeByPath(Node* root, const std::string& path)
{
    Node* node = root;
    size_t start = 0;
    // The bound includes path.size() because a trailing slash leaves start there, where substr
    // still gives an empty string. "a/" thus finds the same node as "a".
    while (node != nullptr && start <= path.size())
    {
        const size_t end = path.find('/', start);
        const std::string name =
            path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Empty names are skipped, so "/a//b" reads as "a/b".
        if (!name.empty())
        {
            node = findBelow(node, name);
        }
        if (end == std::string::npos)
        {
            break;
        }
        start = end + 1;
    }
    // Still being at root means no name was looked up, as for "" or "/", and that counts as not
    // found.
    return node == root ? nullptr : node;
}

void GamePlayTest::SetUp()
{
    // The settings of this test live in its own folder, read afresh.
    oskit::setDataDirectory(_data.path());
    oskit::NSUserDefaults::resetStandardUserDefaults();
    oskit::OpenALOutput::setDeviceUnavailable(true);
    oskit::NSBundle::setMainBundlePath(bundleFolder());
    DirectorGLTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so the failure has to
    // be checked here before the director is used.
    if (HasFatalFailure())
    {
        return;
    }
    // Both are made again on first use: the settings from this test's folder, the files from its bundle.
    UserDefault::destroyInstance();
    FileUtils::destroyInstance();
    resetGameState();
    playedSounds().clear();
    experimental::AudioEngine::setPlayObserverForTests(&hearPlay);
    seedRandom(1);

    Director* director = Director::getInstance();
    director->setContentScaleFactor(2.0f);
    std::vector<std::string> paths;
    if (!fixtureFolder().empty())
    {
        paths.push_back(fixtureFolder());
    }
    paths.push_back("sprite_frames");
    paths.push_back("textures");
    FileUtils::getInstance()->setSearchPaths(paths);
}

void GamePlayTest::TearDown()
{
    // YGame keeps the director's scheduler and dispatcher, so it is reset before the base TearDown
    // runs.
    resetGameState();
    experimental::AudioEngine::setPlayObserverForTests(nullptr);
    experimental::AudioEngine::shutdown();
    DirectorGLTest::TearDown();
    oskit::OpenALOutput::setDeviceUnavailable(false);
    _clock.reset();
    // Settings are reset while the data folder is still this test's, and only then is the folder
    // name cleared. The folder object itself lives until the fixture is destroyed.
    oskit::NSUserDefaults::resetStandardUserDefaults();
    oskit::setDataDirectory(std::string());
    oskit::NSBundle::setMainBundlePath(std::string());
}

Size GamePlayTest::visibleSize() const
{
    return Director::getInstance()->getVisibleSize();
}

void GamePlayTest::runScene(Scene* scene)
{
    Director::getInstance()->runWithScene(scene);
    stepFrames(1);
}

Scene* GamePlayTest::runningScene() const
{
    return Director::getInstance()->getRunningScene();
}

void GamePlayTest::seedRandom(unsigned seed)
{
    getRandomEngine().seed(seed);
}

void GamePlayTest::setWallClock(double secondsSinceEpoch)
{
    // An existing clock is moved by the difference: from 100 to 160 advances it by 60, and an
    // earlier time gives a negative step.
    if (_clock)
    {
        _clock->advance(secondsSinceEpoch - _clock->now());
    }
    else
    {
        _clock.emplace(secondsSinceEpoch);
    }
}

void GamePlayTest::advanceWallClock(double seconds)
{
    if (!_clock)
    {
        _clock.emplace();
    }
    _clock->advance(seconds);
}

void GamePlayTest::stepSeconds(double seconds)
{
    // Rounds up to whole frames. The small subtraction keeps a quotient such as 30.0000000001 from
    // becoming 31 frames; at 60 Hz, 0.5 s gives 30 frames and 0.51 s (30.6) gives 31.
    const int frames = static_cast<int>(std::ceil(seconds / driver().stepSize() - 1e-6));
    stepFrames(frames);
}

void GamePlayTest::touch(void (GLView::*entry)(int, intptr_t[], float[], float[]), const Vec2& design)
{
    // The view takes frame points from its top left; the design is 800 units across the frame's width.
    const float scale = viewFrameWidth() / designWidth();
    float x = design.x * scale;
    float y = viewFrameHeight() - design.y * scale;
    // Begin and end carry the same id, which is what makes them one touch.
    intptr_t id = 1;
    (view()->*entry)(1, &id, &x, &y);
}

// No frame is stepped between begin and end, so the caller must step frames to see anything that
// takes time.
void GamePlayTest::tapAt(const Vec2& design)
{
    touch(&GLView::handleTouchesBegin, design);
    touch(&GLView::handleTouchesEnd, design);
}

Node* GamePlayTest::findNode(const std::string& path) const
{
    Scene* scene = runningScene();
    return scene != nullptr ? findNodeByPath(scene, path) : nullptr;
}

bool GamePlayTest::tapNode(const std::string& path)
{
    Node* node = findNode(path);
    if (node == nullptr)
    {
        ADD_FAILURE() << "no node at the name path \"" << path << "\" in the running scene";
        return false;
    }
    const Size size = node->getContentSize();
    // The tap goes to a position, not to the node, so another node in front may take it. True
    // means only that the node was found.
    tapAt(node->convertToWorldSpace(Vec2(size.width / 2.0f, size.height / 2.0f)));
    return true;
}

void GamePlayTest::pressBack()
{
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    EventKeyboard press(EventKeyboard::KeyCode::KEY_BACK, true);
    dispatcher->dispatchEvent(&press);
    EventKeyboard release(EventKeyboard::KeyCode::KEY_BACK, false);
    dispatcher->dispatchEvent(&release);
}

void GamePlayTest::deliverBridgeReport(const std::string& code, const std::function<void()>& writeSettings)
{
    // Calling an empty std::function throws, so a report without settings skips this step.
    if (writeSettings)
    {
        writeSettings();
    }
    YGame::getInstance()->dispatchGameEvent(code);
}

bool GamePlayTest::deliverBannerReport(int width, int height)
{
    // The cast also yields null for a null scene, so having no running scene fails the same way as
    // having one of another type.
    auto* scene = dynamic_cast<YScene*>(runningScene());
    if (scene == nullptr)
    {
        ADD_FAILURE() << "the running scene is not a game scene; the banner report reaches nothing";
        return false;
    }
    scene->setBannerPlaceholder(width, height);
    return true;
}

const std::vector<NativeHelper::RecordedCall>& GamePlayTest::bridgeCalls() const
{
    return NativeHelper::recordedCalls();
}

std::vector<std::string> GamePlayTest::bridgeCallNames() const
{
    std::vector<std::string> names;
    for (const auto& call : NativeHelper::recordedCalls())
    {
        names.push_back(call.name);
    }
    return names;
}

// Refers to the live list: later sounds extend it and clearSoundsPlayed empties it, so copy it to
// compare two moments.
const std::vector<std::string>& GamePlayTest::soundsPlayed() const
{
    return playedSounds();
}

void GamePlayTest::clearSoundsPlayed()
{
    playedSounds().clear();
}
} // namespace kite::test
