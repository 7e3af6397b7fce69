// Scripted play of the game, as a player plays it. A test derives its fixture from GamePlayTest and gets:
//  - the engine headless at a frame size it chooses (frameWidth/frameHeight, pixels; 400 x 640 unless it
//    overrides them): the design is 800 units wide with the fixed-width policy, so the frame's aspect sets
//    the visible height (800 x 1422 for 9:16, 800 x 1067 for 3:4), content scale factor 2 as on the device;
//  - a fresh, empty data folder (settings, bridge records), the bundle's resources with the search paths
//    "sprite_frames" and "textures", and before them fixtureFolder() when the test names one (or another
//    bundle altogether, bundleFolder(), to play with resources missing);
//  - the game's singletons and class-wide state reset before and after each test (resetGameState: each game
//    class with state of its own is reset there), the shared random engine seeded with 1 (seedRandom),
//    and no sound device (every play request is still heard: soundsPlayed);
//  - the virtual clock stepped frame by frame at 60 Hz (stepFrames, stepSeconds, stepUntil), and the wall
//    clock set by hand (setWallClock, advanceWallClock);
//  - taps at a design position or on a node found by name path (tapAt, tapNode); each begins and ends
//    through the GL view's touch entry, as the platform delivers it, so the real dispatcher, cameras and
//    hit tests decide;
//  - the back key, key code 6, dispatched as a platform that had one would (pressBack), and the native
//    bridge's reports as the bridge delivers them (deliverBridgeReport, deliverBannerReport);
//  - frames read back (readFrame, frameMatchesGolden), the bridge's recorded calls (bridgeCalls and
//    bridgeCallNames) and the sound files the game asked to play (soundsPlayed).
// Cost: only a frame a test can read is rasterised in full. Within stepFrames(n) and stepSeconds the
// frames before the last draw into a draft target (draftsUnreadFrames), every GL call still issued;
// the last frame, and every frame of stepUntil and runScene, is drawn in full, so readFrame and the
// goldens see what they always saw. Wait through long stretches with the wall clock, not with frames.
// The tests of tests/game run one process per test suite: a test leaves no state behind it (reset it
// in resetGameState) and never ends the process (the back key with no dialog open ends the game).
// A scene and a dialog that record what reaches them are in GameRecorders.h.
// A real restart (settings read back by the next process) is a child process: see GameProcess.h.
#pragma once

#include "app/NativeHelper.h"
#include "kite/core/math/Vec2.h"
#include "tests/support/DirectorDriver.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/TestClock.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kite
{
class Node;
class Scene;
} // namespace kite

namespace kite::test
{
// Resets every game singleton and class-wide value, so the next scenario of the process starts as a
// fresh launch would (YGame keeps the director's scheduler and dispatcher, so it goes with each director).
void resetGameState();

// The node at a name path under root: each "/"-separated name is looked for among the descendants of
// the previous match (depth first, front-most child last added first), so unnamed layers between need no
// name. Null when any name is not found.
Node* findNodeByPath(Node* root, const std::string& path);

class GamePlayTest : public DirectorGLTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    int frameWidth() const override { return 400; }
    int frameHeight() const override { return 640; }
    float viewFrameWidth() const override { return static_cast<float>(frameWidth()); }
    float viewFrameHeight() const override { return static_cast<float>(frameHeight()); }
    float designWidth() const override { return 800.0f; }
    float designHeight() const override { return 1280.0f; }
    bool draftsUnreadFrames() const override { return true; }
    // A folder searched before the bundle's own folders (its "levels.json" then takes the bundle's place).
    virtual std::string fixtureFolder() const { return std::string(); }
    // A folder that stands for the whole bundle, for scenarios in which resources are missing; empty for
    // the game's own resources.
    virtual std::string bundleFolder() const { return std::string(); }

    // The visible design size, and the data folder of this test.
    Size visibleSize() const;
    const std::string& dataFolder() const { return _data.path(); }

    // Runs the scene and steps the frame that shows it.
    void runScene(Scene* scene);
    Scene* runningScene() const;

    void seedRandom(unsigned seed);
    void setWallClock(double secondsSinceEpoch);
    void advanceWallClock(double seconds);

    void stepFrames(int frames = 1) { driver().step(frames); }
    // Steps whole frames until at least `seconds` of virtual time have passed.
    void stepSeconds(double seconds);
    bool stepUntil(const std::function<bool()>& condition, int maxFrames)
    {
        return driver().stepUntil(condition, maxFrames);
    }

    // A tap at a design position (origin bottom left).
    void tapAt(const Vec2& design);
    // A tap on the centre of the node at the name path under the running scene; false (and a test failure)
    // when no such node is there.
    bool tapNode(const std::string& path);
    void pressBack();

    // A report of the native bridge, delivered as the bridge delivers it: first the settings it writes
    // (the function, when given), then its code through YGame::dispatchGameEvent.
    void deliverBridgeReport(const std::string& code, const std::function<void()>& writeSettings = nullptr);
    // The banner's report to the running game scene: its width and its height in design units (the
    // banner's plus 6; 6 when the banner went away). False (and a test failure) when no game scene runs.
    bool deliverBannerReport(int width, int height);

    Node* findNode(const std::string& path) const;

    const std::vector<NativeHelper::RecordedCall>& bridgeCalls() const;
    std::vector<std::string> bridgeCallNames() const;
    const std::vector<std::string>& soundsPlayed() const;
    void clearSoundsPlayed();

private:
    void touch(void (GLView::*entry)(int, intptr_t[], float[], float[]), const Vec2& design);

    TempDirectory _data;
    std::optional<TestClock> _clock;
};
} // namespace kite::test
