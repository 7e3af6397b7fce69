// The question list and the saved position.
#include "game/LevelHelper.h"

#include "game/YGame.h"
#include "kite/core/Log.h"
#include "kite/core/base/JsonReader.h"
#include "kite/core/files/FileUtils.h"
#include "kite/core/files/UserDefault.h"

namespace
{
// Serves the questions of a JSON list by index and keeps the player's position in UserDefault. The
// single instance parses the list once, in its constructor; usable becomes true only if the whole
// text is a JSON array. The getters go through question(), which checks the index and entry, so
// bad data ends in a log line and an empty result.
LevelHelper* s_levels = nullptr;

const char* const kListFile = "levels.json";
const char* const kPositionKey = "pos";
// A starting size in bytes for RapidJSON's parse stack, which grows on demand; it does not limit
// the size of the list.
constexpr size_t kParseStackCapacity = 1024;
} // namespace

LevelHelper* LevelHelper::getInstance()
{
    if (s_levels == nullptr)
    {
        s_levels = new LevelHelper();
        // A damaged store could hold a negative position; the list has no question before the first.
        const int saved = s_levels->settings->getIntegerForKey(kPositionKey, 0);
        s_levels->position = saved < 0 ? 0 : saved;
    }
    return s_levels;
}

void LevelHelper::destroyInstanceForTests()
{
    // Pointers from earlier getInstance() calls dangle after this. The next call reads the list
    // and the saved position afresh.
    delete s_levels;
    s_levels = nullptr;
}

// The null allocator makes the document create and own one, so the parsed values live as long as
// this object.
LevelHelper::LevelHelper() : document(nullptr, kParseStackCapacity)
{
    settings = kite::UserDefault::getInstance();
    game = YGame::getInstance();
    const std::string text = kite::FileUtils::getInstance()->getStringFromFile(kListFile);
    if (text.empty())
    {
        kite::log("LevelHelper: the question list \"%s\" is missing or empty; there are no questions",
                  kListFile);
        return;
    }
    if (const std::string error = kite::parseOutsideJson(document, text); !error.empty())
    {
        kite::log("LevelHelper: the question list \"%s\" is not JSON (%s); there are no questions", kListFile,
                  error.c_str());
        return;
    }
    if (!document.IsArray())
    {
        kite::log("LevelHelper: the question list \"%s\" is not an array; there are no questions", kListFile);
        return;
    }
    // Reached only when every check above has passed; each early return leaves the list counted as
    // empty.
    usable = true;
}

LevelHelper::~LevelHelper() = default;

int LevelHelper::getCount() const
{
    // Size() may be called only on an array, so usable is tested first.
    return usable ? static_cast<int>(document.Size()) : 0;
}

void LevelHelper::nextLevel()
{
    // No upper limit applies: with three questions the position can go from 2 to 3, and question()
    // answers index 3 with null.
    position = position + 1;
    settings->setIntegerForKey(kPositionKey, position);
    game->saveData();
}

const rapidjson::Value* LevelHelper::question(int index, const char* what) const
{
    // The range is checked while the index is still signed; cast to SizeType first, -1 would
    // become a huge index.
    if (index < 0 || index >= getCount())
    {
        kite::log("LevelHelper: no question %d for its %s (the list has %d)", index, what, getCount());
        return nullptr;
    }
    const rapidjson::Value& entry = document[static_cast<rapidjson::SizeType>(index)];
    if (!entry.IsObject())
    {
        kite::log("LevelHelper: question %d is not an object; it has no %s", index, what);
        return nullptr;
    }
    // Points into the document, so callers must not free it. The getters copy what they need out
    // of it.
    return &entry;
}

std::string LevelHelper::getAnswer(int index) const
{
    const rapidjson::Value* entry = question(index, "answer");
    if (entry == nullptr)
    {
        return std::string();
    }
    const auto answer = entry->FindMember("answer");
    // The end test must come first, since a missing member has no value to look at.
    if (answer == entry->MemberEnd() || !answer->value.IsString())
    {
        kite::log("LevelHelper: question %d has no string \"answer\"", index);
        return std::string();
    }
    return std::string(answer->value.GetString(), answer->value.GetStringLength());
}

std::vector<std::string> LevelHelper::getImages(int index) const
{
    std::vector<std::string> names;
    const rapidjson::Value* entry = question(index, "images");
    if (entry == nullptr)
    {
        return names;
    }
    const auto images = entry->FindMember("images");
    if (images == entry->MemberEnd() || !images->value.IsArray())
    {
        kite::log("LevelHelper: question %d has no array \"images\"", index);
        return names;
    }
    for (const rapidjson::Value& name : images->value.GetArray())
    {
        if (!name.IsString())
        {
            kite::log("LevelHelper: question %d has an image name that is not a string", index);
            // One bad name drops the whole list: "a.png", 7, "b.png" gives no names rather than
            // two, so a caller never gets a shortened set.
            return {};
        }
        names.emplace_back(name.GetString(), name.GetStringLength());
    }
    return names;
}
