// The letter key.
#include "game/Key.h"

#include "game/YGame.h"
#include "game/YLabel.h"
#include "kite/core/base/Utils.h"
#include "kite/scene/actions/ActionInstant.h"
#include "kite/scene/actions/ActionInterval.h"
#include "kite/scene/actions/ActionManager.h"
#include "kite/scene/sprites/Sprite.h"

#include <new>
#include <random>

namespace
{
const char* const kLetters[Key::kLetterCount] = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                                 "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                                 "S", "T", "U", "V", "W", "X", "Y", "Z"};
const char* const kPicture = "key_color.png";
const char* const kFont = "MuseoSans900.ttf";
constexpr float kFontSize = 42.0f;

// Tags of the key's own actions, so that a move can be stopped by the next one.
constexpr int kSlotMoveTag = 0x4b01;
constexpr int kHomeMoveTag = 0x4b02;
constexpr int kWrongFlashTag = 0x4b03;
} // namespace

int Key::topZOrder = Key::kRestingZOrder;
int Key::keysMoving = 0;
int Key::keysPlaced = 0;
int Key::lettersNeeded = 0;

Key* Key::create(float x, float y)
{
    auto* key = new (std::nothrow) Key();
    if (key == nullptr)
    {
        return nullptr;
    }
    if (!key->initWithFile(kPicture, TextureSource::SPRITE_FRAME))
    {
        delete key;
        return nullptr;
    }
    key->autorelease();
    key->homePosition = kite::Vec2(x, y);
    key->setPosition(key->homePosition);
    key->setTouchEnabled(true);
    key->addLetterText();
    return key;
}

const char* Key::letterAt(int index)
{
    return index >= 0 && index < kLetterCount ? kLetters[index] : "";
}

void Key::addLetterText()
{
    std::uniform_int_distribution<int> pick(0, kLetterCount - 1);
    letterText = YLabel::create(kLetters[pick(kite::getRandomEngine())], kFont, kFontSize);
    const kite::Size& size = getContentSize();
    letterText->setPosition(kite::Vec2(size.width / 2.0f, size.height / 2.0f));
    letterText->setTextColorOpaque(kite::Color3B::BLACK);
    addChild(letterText);
}

void Key::setLetter(const std::string& letter)
{
    letterText->setString(letter);
}

std::string Key::getLetter() const
{
    return letterText->getString();
}

bool Key::moveTo(kite::Sprite* target, float delay)
{
    if (slot != nullptr || target == nullptr)
    {
        return false;
    }
    // A key tapped again on its way home turns round from where it is.
    getActionManager()->removeActionByTag(kHomeMoveTag, this);
    ++topZOrder;
    setLocalZOrder(topZOrder);
    slot = target;
    slot->setName(getLetter());
    ++keysPlaced;
    ++keysMoving;
    moving = true;
    auto* move = kite::Sequence::create(
        kite::DelayTime::create(delay), kite::MoveTo::create(kMoveSeconds, slot->getPosition()),
        kite::DelayTime::create(kSettleSeconds), kite::CallFunc::create([this] { endMove(); }));
    move->setTag(kSlotMoveTag);
    runAction(move);
    return true;
}

bool Key::placeIn(kite::Sprite* target)
{
    if (slot != nullptr || target == nullptr)
    {
        return false;
    }
    slot = target;
    slot->setName(getLetter());
    setLocalZOrder(kRestingZOrder);
    setPosition(slot->getPosition());
    ++keysPlaced;
    return true;
}

void Key::endMove()
{
    moving = false;
    --keysMoving;
    if (keysMoving == 0 && keysPlaced == lettersNeeded)
    {
        YGame::getInstance()->dispatchGameEvent(GameEvent::CHECK_KEY_STATUS);
    }
}

void Key::moveBack(bool animated)
{
    if (slot == nullptr)
    {
        return;
    }
    if (moving)
    {
        // Left running, the move would carry the key on into the slot it has just given up; stopped, it
        // counts as ended so that the other keys' landings still raise the check.
        getActionManager()->removeActionByTag(kSlotMoveTag, this);
        moving = false;
        --keysMoving;
    }
    slot->setName("");
    slot = nullptr;
    if (animated)
    {
        ++topZOrder;
        setLocalZOrder(topZOrder);
        auto* home = kite::MoveTo::create(kMoveSeconds, homePosition);
        home->setTag(kHomeMoveTag);
        runAction(home);
    }
    else
    {
        setLocalZOrder(kRestingZOrder);
        setPosition(homePosition);
    }
    --keysPlaced;
}

void Key::cleanup()
{
    // A key that goes with its scene in the middle of a move never lands: its move counts as ended, or the
    // next scene's keys would wait for it for ever.
    if (moving)
    {
        moving = false;
        --keysMoving;
    }
    kite::ui::ImageView::cleanup();
}

void Key::resetCounters(int letters)
{
    keysPlaced = 0;
    lettersNeeded = letters;
}

void Key::animateWrong()
{
    // A second flash within the first lasts its own full time.
    getActionManager()->removeActionByTag(kWrongFlashTag, this);
    letterText->setTextColorOpaque(kite::Color3B::RED);
    auto* flash = kite::Sequence::create(
        kite::DelayTime::create(kWrongSeconds),
        kite::CallFunc::create([this] { letterText->setTextColorOpaque(kite::Color3B::BLACK); }));
    flash->setTag(kWrongFlashTag);
    runAction(flash);
}

void Key::resetClassStateForTests()
{
    topZOrder = kRestingZOrder;
    keysMoving = 0;
    keysPlaced = 0;
    lettersNeeded = 0;
}
