// Fuzz target over the JSON that comes from outside (built and run by scripts/fuzz.sh json; replayed by
// fuzz_replay): the bytes through parseOutsideJson, then as the question list a launch reads (written as
// "levels.json" in a folder searched before the bundle, every question's answer and pictures read, the
// position moved on), then as the remote tuning values the native bridge hands the game. Settings land
// in a scratch data folder.
#include "app/NativeHelper.h"
#include "bench/StubGL.h"
#include "game/LevelHelper.h"
#include "kite/core/base/JsonReader.h"
#include "kite/core/files/FileUtils.h"
#include "kite/core/files/UserDefault.h"
#include "kite/director/Director.h"
#include "oskit/foundation/NSFileManager.h"
#include "oskit/services/ServiceEventLog.h"
#include "tests/fuzz/FuzzScratch.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
std::string g_listFolder;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string folder = kite::test::fuzzScratchFolder("/tmp/kite-json-fuzz-XXXXXX");
    oskit::setDataDirectory(folder);
    g_listFolder = folder + "/questions/";
    oskit::NSFileManager::defaultManager().createDirectoryAtPath(g_listFolder, true);
    kite::bench::installStubGL();
    kite::Director::getInstance();
    kite::FileUtils::getInstance()->setSearchPaths({g_listFolder});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        rapidjson::Document document;
        volatile bool read = kite::parseOutsideJson(document, text).empty();
        (void)read;
    }

    {
        std::ofstream out(g_listFolder + "levels.json", std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    LevelHelper::destroyInstanceForTests();
    LevelHelper* levels = LevelHelper::getInstance();
    volatile size_t sink = 0;
    const int count = levels->getCount();
    for (int i = -1; i <= std::min(count, 64); ++i)
    {
        sink = sink + levels->getAnswer(i).size();
        for (const std::string& name : levels->getImages(i))
        {
            sink = sink + name.size();
        }
    }
    levels->nextLevel();
    sink = sink + static_cast<size_t>(levels->getPosition());
    LevelHelper::destroyInstanceForTests();

    NativeHelper::_handleGameParameterChanged("tuning", text);
    kite::UserDefault* settings = kite::UserDefault::getInstance();
    for (const char* key : {"exposeALetterCost", "removeLettersCost", "quickSolveCost"})
    {
        sink = sink + static_cast<size_t>(settings->getIntegerForKey(key, 0));
    }
    for (const char* key : {"cmTitleText", "cmButtonText", "cmButtonLink", "cmImageLink"})
    {
        sink = sink + settings->getStringForKey(key, "").size();
    }
    (void)sink;

    // What the bridge and the service stand-ins record starts afresh for the next input; the settings
    // keep the few keys these readers write, and the position starts at the first question again.
    NativeHelper::clearRecordedCalls();
    oskit::ServiceEventLog::clear();
    std::remove(oskit::ServiceEventLog::filePath().c_str());
    settings->setIntegerForKey("pos", 0);
    return 0;
}
