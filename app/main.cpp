// Entry point of Kite: picks the desktop window or the headless backend, then hands control to the
// application object with the native shell as its delegate.
//   kite [--headless] [--frames N] [--capture out.png] [--data-dir DIR] [--console PORT]
// --console serves the debug console on 127.0.0.1 at PORT (0 picks a free one, which is printed).
// KITE_HEADLESS=1 or no display also runs headless; KITE_DATA_DIR also moves the settings. Headless runs
// last 60 frames unless --frames says otherwise; in the window --frames ends the run early and
// --capture keeps the last window image.
#include "app/AppDelegate.h"
#include "kite/audio/AudioEngine.h"
#include "oskit/backend/AllocatorTuning.h"
#include "oskit/backend/DesktopBackend.h"
#include "oskit/backend/HeadlessBackend.h"
#include "oskit/foundation/NSFileManager.h"
#include "oskit/openal/OpenALDevice.h"
#include "oskit/uikit/UIApplication.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// The engine application, built before main as the device builds it.
AppDelegate s_engineApplication;

struct Options
{
    bool headless = false;
    int frames = 0;
    std::string capture;
    std::string dataDirectory;
    int consolePort = -1;
};

bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--headless")
        {
            options.headless = true;
        }
        else if (arg == "--frames" && hasValue)
        {
            char* end = nullptr;
            const long frames = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || frames < 1 || frames > 100000000)
            {
                std::fprintf(stderr, "kite: --frames needs a whole number of frames, at least 1\n");
                return false;
            }
            options.frames = static_cast<int>(frames);
        }
        else if (arg == "--capture" && hasValue)
        {
            options.capture = argv[++i];
        }
        else if (arg == "--console" && hasValue)
        {
            char* end = nullptr;
            const long port = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || port < 0 || port > 65535)
            {
                std::fprintf(stderr, "kite: --console needs a port from 0 to 65535\n");
                return false;
            }
            options.consolePort = static_cast<int>(port);
        }
        else if (arg == "--data-dir" && hasValue)
        {
            options.dataDirectory = argv[++i];
        }
        else
        {
            std::fprintf(stderr, "kite: unknown or incomplete option '%s'\n", arg.c_str());
            return false;
        }
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    // Before any GL driver loads: its per-frame buffers then stay in the heap.
    oskit::AllocatorTuning::apply();

    Options options;
    if (!parseOptions(argc, argv, options))
    {
        std::fprintf(stderr, "usage: kite [--headless] [--frames N] [--capture out.png] [--data-dir DIR] "
                             "[--console PORT]\n");
        return 2;
    }
    s_engineApplication.setConsolePort(options.consolePort);
    if (!options.dataDirectory.empty())
    {
        oskit::setDataDirectory(options.dataDirectory);
    }

    const char* headlessEnv = std::getenv("KITE_HEADLESS");
    bool headless = options.headless || (headlessEnv != nullptr && std::strcmp(headlessEnv, "1") == 0);
    std::string reason = options.headless ? "--headless" : "KITE_HEADLESS=1";
    std::unique_ptr<oskit::Backend> backend;
    oskit::DesktopBackend* desktopBackend = nullptr;
    if (!headless)
    {
        auto desktop = std::make_unique<oskit::DesktopBackend>();
        std::string error;
        if (desktop->open({}, &error))
        {
            desktop->setFrameLimit(options.frames);
            desktop->setKeepsFrames(!options.capture.empty());
            desktopBackend = desktop.get();
            backend = std::move(desktop);
        }
        else
        {
            headless = true;
            reason = error;
        }
    }

    oskit::HeadlessBackend* headlessBackend = nullptr;
    const int frames = options.frames > 0 ? options.frames : 60;
    if (headless)
    {
        auto made = std::make_unique<oskit::HeadlessBackend>();
        std::string error;
        if (!made->open({}, &error))
        {
            std::fprintf(stderr, "kite: %s\n", error.c_str());
            return 1;
        }
        made->setFrameLimit(frames);
        made->setKeepsFrames(!options.capture.empty());
        headlessBackend = made.get();
        backend = std::move(made);
        std::printf("Kite: running headless (%s): %d frames on a virtual clock.\n", reason.c_str(), frames);
        std::fflush(stdout);
    }

    // Sound goes to the desktop's output device beside a window; headless, to a loopback device that a
    // thread renders in real time, so sound runs the same way with nothing to hear it.
    oskit::OpenALOutput::select(headless ? oskit::AudioOutput::PumpedLoopback : oskit::AudioOutput::System);

    // As on the device: no principal class of our own, the delegate class by name.
    const int status = oskit::UIApplicationMain(argc, argv, nullptr, "AppController", std::move(backend));
    // The engine application's destructor ends the audio engine at exit too, but by then the OpenAL
    // layer's own statics may be gone: end it here, while everything under it still stands.
    kite::experimental::AudioEngine::shutdown();
    if (headlessBackend != nullptr)
    {
        std::printf("Kite: presented %d frames headless.\n", headlessBackend->presentedFrameCount());
    }
    else if (desktopBackend != nullptr)
    {
        std::printf("Kite: presented %d frames in the window.\n", desktopBackend->presentedFrameCount());
    }
    if (!options.capture.empty())
    {
        const oskit::CapturedFrame frame =
            headlessBackend != nullptr ? headlessBackend->lastFrame() : desktopBackend->lastFrame();
        std::string error;
        if (!frame.writePNG(options.capture, &error))
        {
            std::fprintf(stderr, "kite: capture failed: %s\n", error.c_str());
            return 1;
        }
        std::printf("Kite: wrote the last frame to %s.\n", options.capture.c_str());
    }
    return status;
}
