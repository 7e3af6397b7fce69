// A scene and a dialog of the game that record what reaches them (game event codes, the back key, their
// close), built on the game's own bases, for scripted play; and the fixture whose test starts with a
// recording scene running.
#pragma once

#include "game/Overlay.h"
#include "game/YScene.h"
#include "kite/widgets/ImageView.h"
#include "tests/support/GamePlay.h"

#include <functional>
#include <string>
#include <vector>

namespace kite::test
{
// A game scene that writes each game event code and back press into its log.
class RecordingScene : public YScene
{
public:
    static RecordingScene* create()
    {
        auto* scene = new RecordingScene();
        if (!scene->init())
        {
            delete scene;
            return nullptr;
        }
        scene->autorelease();
        return scene;
    }

    void onGameEvent(const std::string& code) override { log.push_back("scene " + code); }
    void onBackPressed() override { log.push_back("scene back"); }

    std::vector<std::string> log;
};

// A standard dialog of the game's size (700 x 930) with the close button every game dialog has; it writes
// the codes it hears and its close into the log it is given.
class RecordingDialog : public Overlay
{
public:
    static constexpr int kWidth = 700;
    static constexpr int kHeight = 930;

    static RecordingDialog* create(YScene* scene, std::vector<std::string>* log)
    {
        auto* dialog = new RecordingDialog(log);
        if (!dialog->init(scene))
        {
            delete dialog;
            return nullptr;
        }
        dialog->autorelease();
        return dialog;
    }

    void onGameEvent(const std::string& code) override { _log->push_back("dialog " + code); }
    void onClosed() override
    {
        _log->push_back("dialog closed");
        if (whenClosed)
        {
            whenClosed();
        }
    }

    // Runs after the close is logged, inside the close step (a scene opening its next dialog from there).
    std::function<void()> whenClosed;

private:
    explicit RecordingDialog(std::vector<std::string>* log) : _log(log) {}

    bool init(YScene* scene)
    {
        if (!initDialog(scene, kWidth, kHeight))
        {
            return false;
        }
        auto* close = ui::ImageView::create("dialog_close.png");
        close->setName("close");
        close->setPosition(Vec2(kWidth - 60.0f, kHeight - 60.0f));
        close->setTouchEnabled(true);
        close->setClickCallback([this](Ref*) { hide(); });
        panel->addChild(close);
        return true;
    }

    std::vector<std::string>* _log;
};

// Scripted play over a recording scene, run (and its frame shown) before each test.
class RecordingScenePlayTest : public GamePlayTest
{
protected:
    void SetUp() override
    {
        GamePlayTest::SetUp();
        if (HasFatalFailure())
        {
            return;
        }
        scene = RecordingScene::create();
        runScene(scene);
    }

    RecordingScene* scene = nullptr;
};
} // namespace kite::test
