// Shared pieces of the launch tests: a fixture that launches the game at its start scene on a 9:16 screen
// (800 x 1422 units) with an empty data folder, a fixed wall clock and seed 1, the data-request service's
// stand-in answering the terms and consent pages, and helpers that read the launch's effects back.
#pragma once

#include "game/GameCompletedScene.h"
#include "game/GameScene.h"
#include "game/LaunchPreloads.h"
#include "game/LevelHelper.h"
#include "game/PrivacyScene.h"
#include "game/StartScene.h"
#include "game/YGame.h"
#include "kite/core/files/FileUtils.h"
#include "kite/platform/ios/UIWebViewWrapper.h"
#include "kite/platform/ios/WebViewImpl.h"
#include "kite/scene/Layer.h"
#include "kite/scene/text/Label.h"
#include "kite/widgets/WebView.h"
#include "oskit/foundation/NSURLProtocol.h"
#include "oskit/services/DataRequestService.h"
#include "oskit/uikit/UIAlertView.h"
#include "oskit/webkit/WKWebView.h"
#include "tests/game/AroundGameSupport.h"
#include "tests/support/RunLoopWait.h"

#include <string>
#include <vector>

namespace kite::test
{
class LaunchTest : public AroundGameTest
{
protected:
    static constexpr double kWallClock = 1.7e9;
    static constexpr const char* kEndpoint = "https://data-requests.kite.example";

    void SetUp() override
    {
        // The around-game fixture, but with the caches left as a fresh process has them: the launch fills
        // them.
        GamePlayTest::SetUp();
        if (HasFatalFailure())
        {
            return;
        }
        RecordingApplication::instance().openedURLs.clear();
        oskit::UIAlertView::clearShownAlerts();
        setWallClock(kWallClock);
        ASSERT_TRUE(oskit::DataRequestService::registerPages());
    }

    void TearDown() override
    {
        oskit::NSURLProtocol::unregisterAll();
        GamePlayTest::TearDown();
    }

    // Runs a start scene as the program's first scene.
    StartScene* launch()
    {
        StartScene* scene = StartScene::create();
        runScene(scene);
        return scene;
    }

    // Steps past the loading step and the scene change it asks for.
    void passSplash()
    {
        // The timer counts from the first frame the scene runs; the change comes a frame after the step.
        stepSeconds(StartScene::kLoadingDelay);
        stepFrames(3);
    }

    // The privacy scene inside the running scene's holder, when the terms or consent screen runs.
    PrivacyScene* privacy() const
    {
        Scene* running = runningScene();
        if (running == nullptr || dynamic_cast<YScene*>(running) != nullptr)
        {
            return nullptr;
        }
        for (Node* child : running->getChildren())
        {
            if (auto* scene = dynamic_cast<PrivacyScene*>(child))
            {
                return scene;
            }
        }
        return nullptr;
    }

    GameScene* gameScene() const { return dynamic_cast<GameScene*>(runningScene()); }

    // The texts of the labels directly on the node, in order.
    static std::vector<std::string> labelTexts(Node* node)
    {
        std::vector<std::string> texts;
        for (Node* child : node->getChildren())
        {
            if (auto* label = dynamic_cast<Label*>(child))
            {
                texts.push_back(label->getString());
            }
        }
        return texts;
    }

    static oskit::WKWebView* nativeView(experimental::ui::WebView* view)
    {
        return view != nullptr ? view->getImpl()->wrapper()->wkWebView().get() : nullptr;
    }

    // Turns the run loop until the page shown in the web view is the address, and it has loaded.
    static bool pageShown(experimental::ui::WebView* view, const std::string& url)
    {
        return runMainLoopUntil(
            [&]
            {
                oskit::WKWebView* native = nativeView(view);
                return native != nullptr && native->URL() && native->URL()->absoluteString() == url &&
                       !native->isLoading();
            });
    }

    // The bridge's calls of that name with their first argument.
    std::vector<std::string> firstArguments(const std::string& name) const
    {
        std::vector<std::string> found;
        for (const auto& call : callsNamed(name))
        {
            found.push_back(call.arguments.empty() ? std::string() : call.arguments[0]);
        }
        return found;
    }
};
} // namespace kite::test
