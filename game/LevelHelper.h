// The question list ("levels.json": an array of {"answer": text, "images": [names]}) and the player's
// position in it, the index of the first unsolved question, kept under the settings key "pos".
#pragma once

#include <rapidjson/document.h>

#include <string>
#include <vector>

namespace kite
{
class UserDefault;
}
class YGame;

class LevelHelper
{
public:
    // The one instance; the first call reads the list and then the saved position.
    static LevelHelper* getInstance();
    // Drops the instance so the next getInstance reads the list and the position again (tests).
    static void destroyInstanceForTests();

    LevelHelper();
    virtual ~LevelHelper();
    LevelHelper(const LevelHelper&) = delete;
    LevelHelper& operator=(const LevelHelper&) = delete;

    // The number of questions; 0 when the list could not be read.
    int getCount() const;
    int getPosition() const { return position; }
    // Moves to the next question and stores the position.
    void nextLevel();
    // The question's answer as written; empty, with a log line, when the index or the entry is bad.
    std::string getAnswer(int index) const;
    // The question's picture names in order; empty, with a log line, when the index or the entry is bad.
    std::vector<std::string> getImages(int index) const;

private:
    // The element at index when it is an object; null, with a log line, otherwise.
    const rapidjson::Value* question(int index, const char* what) const;

    int position = 0;
    kite::UserDefault* settings = nullptr;
    YGame* game = nullptr;
    rapidjson::Document document;
    // The document's root is an array that can be read.
    bool usable = false;
};
