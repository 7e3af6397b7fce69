// One of the twenty letter tiles of the game scene: a capital letter on a key picture that knows its home
// in the key rows and moves into an answer slot and back. Counters shared by all keys tell when every slot
// is filled and no key is moving any more; the key whose move ends last raises the answer check.
#pragma once

#include "kite/core/math/Vec2.h"
#include "kite/widgets/ImageView.h"

#include <string>

namespace kite
{
class Sprite;
}
class YLabel;

class Key : public kite::ui::ImageView
{
public:
    // The z-order of a key at rest; every move starts above the last one.
    static constexpr int kRestingZOrder = 100;
    // Seconds of the move into a slot (or home), and of the pause in the slot before the move counts as
    // ended.
    static constexpr float kMoveSeconds = 0.2f;
    static constexpr float kSettleSeconds = 0.5f;
    // Seconds the letter stays red after a wrong answer.
    static constexpr float kWrongSeconds = 0.25f;
    static constexpr int kLetterCount = 26;

    // A key at (x, y) showing a random letter; null when its picture cannot be set up.
    static Key* create(float x, float y);

    void setLetter(const std::string& letter);
    std::string getLetter() const;
    bool isPlaced() const { return slot != nullptr; }
    // Starts the move into the slot after the delay; false, and nothing happens, when the key is placed.
    bool moveTo(kite::Sprite* target, float delay);
    // Sits in the slot at once, counted as placed (a letter put back where it was before the scene).
    bool placeIn(kite::Sprite* target);
    // Frees the slot and goes home, in kMoveSeconds or at once; nothing when the key is not placed.
    void moveBack(bool animated);
    // The start of a question with that many slots.
    static void resetCounters(int letters);
    // The letter red for kWrongSeconds, then black again.
    void animateWrong();

    const kite::Vec2& getHomePosition() const { return homePosition; }
    kite::Sprite* getSlot() const { return slot; }
    YLabel* getLetterLabel() const { return letterText; }
    void cleanup() override;

    // Whether a move into a slot has started and not ended.
    bool isMoving() const { return moving; }

    // The capital letter at index 0..25.
    static const char* letterAt(int index);
    static int getKeysMoving() { return keysMoving; }
    static int getKeysPlaced() { return keysPlaced; }
    static int getLettersNeeded() { return lettersNeeded; }
    // Back to the values of a program start (tests play many games in one process).
    static void resetClassStateForTests();

protected:
    Key() = default;

    void addLetterText();
    // The end of a move into a slot: the last key to land with every slot taken raises the check.
    void endMove();

    YLabel* letterText = nullptr;
    kite::Vec2 homePosition;
    kite::Sprite* slot = nullptr;
    bool moving = false;

    static int topZOrder;
    static int keysMoving;
    static int keysPlaced;
    static int lettersNeeded;
};
