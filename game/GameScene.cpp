// The game scene: layout, question loading, key taps, the answer check and reward, hints and the tutorial.
#include "game/GameScene.h"

#include "app/NativeHelper.h"
#include "game/ClaimCoinsDialog.h"
#include "game/CoinsScene.h"
#include "game/DailyRewardsDialog.h"
#include "game/DataSettingsDialog.h"
#include "game/GameCompletedScene.h"
#include "game/GameNodes.h"
#include "game/HelpDialog.h"
#include "game/HintDialog.h"
#include "game/Key.h"
#include "game/LevelHelper.h"
#include "game/RateAppDialog.h"
#include "game/ServiceSettings.h"
#include "game/SideMenu.h"
#include "game/YGame.h"
#include "game/YLabel.h"
#include "game/YMessagePopup.h"
#include "kite/core/Log.h"
#include "kite/core/base/Utils.h"
#include "kite/core/files/FileUtils.h"
#include "kite/core/files/UserDefault.h"
#include "kite/director/Director.h"
#include "kite/scene/ClippingNode.h"
#include "kite/scene/Layer.h"
#include "kite/scene/TransitionScene.h"
#include "kite/scene/actions/ActionInstant.h"
#include "kite/scene/actions/ActionInterval.h"
#include "kite/scene/sprites/ProgressTimer.h"
#include "kite/scene/sprites/Sprite.h"
#include "kite/scene/sprites/SpriteFrameCache.h"
#include "kite/widgets/ImageView.h"
#include "kite/widgets/Scale9Sprite.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

namespace
{
// Runs the questions one after another in a single scene. The name of a slot node is the shared
// state: empty means free, otherwise it holds the placed letter, and checkAnswer joins the names
// into the guess. A right answer starts the celebration; its continue button sends a coin to the
// bar, and the coin's landing loads the next question. The letters dealt and the effects of two of
// the hints are kept in the settings, so a question comes back as it was left.
const kite::Color4B kAreaColor(18, 18, 18, 255);
const kite::Color4B kDarkening(0, 0, 0, 180);
constexpr float kTransitionSeconds = 0.3f;
constexpr float kLevelBarSeconds = 0.3f;
// The question area takes 95 % of the room between the bar and the free band at the bottom; above
// kAreaBaseHeight it grows by 80 % of the extra, up to kAreaMaxHeight, below it scales down.
constexpr float kBottomBand = 0.12f;
constexpr float kAreaShare = 0.95f;
constexpr float kAreaBaseHeight = 930.0f;
constexpr float kAreaMaxHeight = 1150.0f;
constexpr float kAreaGrowth = 0.8f;
// Seconds between the keys quick solve sends off.
constexpr float kSolveStagger = 0.06f;

const char* const kClickSound = "sounds/Click.mp3";
const char* const kLetterAddSound = "sounds/Letter_Add.mp3";
const char* const kLetterRemoveSound = "sounds/Letter_Remove.mp3";
const char* const kCorrectSound = "sounds/Correct.mp3";
const char* const kIncorrectSound = "sounds/Incorrect.mp3";
const char* const kCoinFlySound = "sounds/CoinFly.mp3";
const char* const kExposeSound = "sounds/Power_ExposeLetter.mp3";
const char* const kRemoveSound = "sounds/Power_RemoveLetters.mp3";

// Picture scale and spacing by the number of pictures, 1 to kMaxPictures.
constexpr float kPictureScale[GameScene::kMaxPictures] = {2.5f, 2.0f, 1.8f, 1.6f, 1.3f, 1.2f};
// The index is the number of pictures minus one; a single picture has no neighbour and needs no
// spacing.
constexpr float kPictureSpacing[GameScene::kMaxPictures] = {0.0f, 220.0f, 200.0f, 145.0f, 120.0f, 105.0f};

// What each tutorial step highlights and says (sizes before the area's scale).
struct TutorialStep
{
    float holeWidth;
    float holeHeight;
    // Offset of the text box from the highlighted point; a negative value, as in the first step,
    // puts the box below it.
    float boxDY;
    const char* text;
    // Steps with a next button; the others wait for their hint button.
    bool hasNext;
    // The x is used as it stands, while the y is an offset from the highlighted point and is
    // scaled with the area.
    kite::Vec2 next;
};

const TutorialStep kTutorial[GameScene::kTutorialSteps] = {
    {680.0f, 350.0f, -420.0f, "This is the question area.\n\nThe goal is to guess what\nthis is.", true,
     kite::Vec2(600.0f, -640.0f)},
    {680.0f, 100.0f, 400.0f, "Your answer goes here.\n\nFill in the empty spaces to\nsolve the question..",
     true, kite::Vec2(600.0f, 190.0f)},
    {780.0f, 210.0f, 450.0f, "Use these letters to fill in\nthe answer.", true, kite::Vec2(560.0f, 290.0f)},
    {780.0f, 94.0f, 430.0f, "You can always use a hint if\nyou get stuck!", true, kite::Vec2(580.0f, 280.0f)},
    {260.0f, 94.0f, 450.0f, "This hint fills in a correct\nletter.\n\nTry it now!", false, kite::Vec2()},
    {260.0f, 94.0f, 450.0f, "This hint removes\nunnecessary letters.\n\nTry it now!", false, kite::Vec2()},
    {260.0f, 94.0f, 450.0f,
     "If you're really stuck, this hint\nwill solve the entire question.\n\nTry it now!", false,
     kite::Vec2()},
};

// The hint button each of the last three steps asks for.
const char* const kTutorialHint[GameScene::kTutorialSteps] = {"", "", "", "", "expose", "remove", "solve"};

kite::ui::ImageView* frameButton(const char* frame, const char* name, const kite::Vec2& position,
                                 const kite::ui::Widget::ClickCallback& onClick)
{
    auto* button = kite::ui::ImageView::create(frame, kite::ui::Widget::TextureSource::SPRITE_FRAME);
    if (name != nullptr)
    {
        button->setName(name);
    }
    button->setPosition(position);
    button->setTouchEnabled(true);
    button->setClickCallback(onClick);
    return button;
}

// A dialog that could not be made is skipped, and the scene goes on as it was.
template <class Dialog> void openDialog(YScene* scene)
{
    if (Dialog* dialog = Dialog::create(scene))
    {
        dialog->show();
    }
}

// A sprite that moves by `there`, then by `back`, 0.5 s each, for ever.
void bob(kite::Node* node, const kite::Vec2& there, const kite::Vec2& back)
{
    // The two moves have to cancel each other out, or the node would drift a little further with
    // each round.
    node->runAction(kite::RepeatForever::create(
        kite::Sequence::create(kite::MoveBy::create(0.5f, there), kite::MoveBy::create(0.5f, back))));
}
} // namespace

std::string intToString(int value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

GameScene::GameScene() : levels(LevelHelper::getInstance()) {}

GameScene::~GameScene() = default;

GameScene* GameScene::create(int q)
{
    auto* scene = new (std::nothrow) GameScene();
    if (scene == nullptr)
    {
        return nullptr;
    }
    // Has to be set before init, which reads it to decide which question to load.
    scene->question = q;
    if (!scene->init())
    {
        delete scene;
        return nullptr;
    }
    scene->autorelease();
    return scene;
}

kite::Scene* GameScene::createAtSavedPosition()
{
    LevelHelper* list = LevelHelper::getInstance();
    // Positions count from 0, so a position equal to the count means that all questions are
    // answered.
    if (list->getPosition() < list->getCount())
    {
        return create(kSavedPosition);
    }
    return GameCompletedScene::create();
}

bool GameScene::init()
{
    if (!YScene::init())
    {
        return false;
    }
    // A negative number stands for the saved position; any other is taken as the question to show.
    if (question < 0)
    {
        question = levels->getPosition();
    }
    const float height = visibleSize.height;
    nav = NavBar::build(background, height, ratioClass, false,
                        [this](kite::Ref* sender) { onButtonClicked(sender); });

    const float navHeight = NavBar::height(height, ratioClass);
    const float bottom = height * kBottomBand;
    const float room = height - navHeight - bottom;
    const float share = kAreaShare * room;
    float areaHeight = kAreaBaseHeight;
    // Below the base height the layout is kept and the whole area shrinks: a share of 744 gives a
    // scale of 744 / 930 = 0.8.
    float areaScale = share / kAreaBaseHeight;
    if (share > kAreaBaseHeight)
    {
        // A share of 1,000 gives 930 + 70 * 0.8 = 986 at full scale; the cap of 1,150 is reached
        // at a share of 1,205.
        areaHeight = std::min(kAreaMaxHeight, kAreaBaseHeight + (share - kAreaBaseHeight) * kAreaGrowth);
        areaScale = 1.0f;
    }
    questionArea = kite::LayerColor::createWithColorAndSize(kAreaColor, 800.0f, areaHeight);
    // Makes the position mean the centre of the area, which the vertical centring below depends
    // on.
    questionArea->setIgnoreAnchorPointForPosition(false);
    questionArea->setAnchorPoint(kite::Vec2(0.5f, 0.5f));
    questionArea->setScale(areaScale);
    questionArea->setPosition(kite::Vec2(400.0f, bottom + room / 2.0f));
    background->addChild(questionArea);

    emojiHolder = GameNodes::spriteFromFile("emoji_placeholder.png");
    emojiHolder->setPosition(kite::Vec2(400.0f, areaHeight * 0.75f));
    questionArea->addChild(emojiHolder);

    const auto onHint = [this](kite::Ref* sender) { onButtonClicked(sender); };
    const float hintY = areaHeight * 0.275f;
    // The order matters: other methods take index 1 for the remove button, and the last three
    // tutorial steps point at indexes 0, 1 and 2.
    const std::pair<const char*, const char*> hints[] = {
        {"expose_a_letter.png", "expose"}, {"remove_letters.png", "remove"}, {"quick_solve.png", "solve"}};
    const float hintX[] = {145.0f, 400.0f, 655.0f};
    for (int i = 0; i < 3; ++i)
    {
        auto* button = frameButton(hints[i].first, hints[i].second, kite::Vec2(hintX[i], hintY), onHint);
        // The button's opacity reaches its picture: a used hint shows dimmed.
        button->setCascadeOpacityEnabled(true);
        questionArea->addChild(button);
        hintButtons.pushBack(button);
    }

    keyRowY = areaHeight * 0.11f;
    answerRowY = areaHeight * 0.44f;
    // The upper row is made first. A kept deal stores its letters in this order of the keys, so
    // changing the order would move the letters of a saved question.
    for (float rowY : {keyRowY + kRowOffset, keyRowY - kRowOffset})
    {
        for (int i = 0; i < kKeysPerRow; ++i)
        {
            Key* key = Key::create(55.0f + static_cast<float>(i) * kPitch, rowY);
            if (key == nullptr)
            {
                kite::log("GameScene: a letter key could not be made");
                return false;
            }
            key->setClickCallback([this](kite::Ref* sender) { onKeyClicked(sender); });
            questionArea->addChild(key);
            keys.pushBack(key);
        }
    }

    // Needs the keys, the hint buttons and the picture holder, so it comes after all of them.
    loadQuestion();
    onGameEvent(GameEvent::COINS_UPDATED);
    // The tutorial runs on the first question only, and only until its flag is stored. The banner
    // then waits for endTutorial.
    if (question != 0 || settings->getBoolForKey(kTutorialShownKey, false))
    {
        NativeHelper::showBannerAd();
    }
    else
    {
        startTutorial();
    }
    return true;
}

void GameScene::slideInFromRight(kite::Scene* scene)
{
    if (scene == nullptr)
    {
        kite::log("GameScene: the next scene could not be made; the game stays");
        return;
    }
    kite::Director::getInstance()->replaceScene(kite::TransitionSlideInR::create(kTransitionSeconds, scene));
}

void GameScene::loadQuestion()
{
    for (Key* key : keys)
    {
        // Keys go back before the slots are removed, since a placed key stands in one of them.
        key->moveBack(false);
        key->setVisible(true);
        // Undoes the folding of the celebration, which leaves the unused keys at height 0; the
        // hint buttons get the same below.
        key->setScale(1.0f);
    }
    for (kite::Node* button : hintButtons)
    {
        button->setScale(1.0f);
    }
    for (kite::Sprite* slot : slots)
    {
        slot->removeFromParentAndCleanup(true);
    }
    slots.clear();

    if (question >= levels->getCount())
    {
        // The slot list stays empty on this path, which is what quickSolve and removeLetters test
        // for before they take any coins.
        slideInFromRight(GameCompletedScene::create());
        return;
    }
    removeUsed = false;
    hintButtons.at(1)->setOpacity(255);
    showEmojis();

    answer = levels->getAnswer(question);
    for (char& c : answer)
    {
        // toupper is undefined for negative values other than EOF, so the char goes through
        // unsigned char first.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // "ICE CREAM" gives an upper row ICE and a lower row CREAM, and the answer becomes ICECREAM,
    // so slot numbers run on from the first row into the second.
    const size_t space = answer.find(' ');
    if (space != std::string::npos)
    {
        const std::string first = answer.substr(0, space);
        const std::string second = answer.substr(space + 1);
        addAnswerRow(first, answerRowY + kRowOffset);
        addAnswerRow(second, answerRowY - kRowOffset);
        answer = first + second;
    }
    else
    {
        addAnswerRow(answer, answerRowY);
    }
    // A '^' takes up room in addAnswerRow but gets no slot. With the marks gone, answer[i] is the
    // letter for slot i, an agreement that the hints and restoreDeal index by.
    answer.erase(std::remove(answer.begin(), answer.end(), '^'), answer.end());
    // Comes after the marks are removed, so that the count is that of the letters to place.
    Key::resetCounters(static_cast<int>(answer.size()));
    checkWaiting = false;
    if (!restoreDeal())
    {
        // A new deal is saved at once, so that coming back to the question shows the same letters
        // instead of another mix.
        dealKeys();
        keepDeal();
    }
    else if (everySlotTaken())
    {
        // The paid letters fill the row (the app ended as the last of them landed): it is answered.
        checkAnswer();
    }
}

void GameScene::showEmojis()
{
    emojiHolder->removeAllChildrenWithCleanup(true);
    std::vector<std::string> names = levels->getImages(question);
    if (names.size() > static_cast<size_t>(kMaxPictures))
    {
        kite::log("GameScene: question %d names %zu pictures; the first %d are shown", question, names.size(),
                  kMaxPictures);
        // The scale and spacing tables have kMaxPictures entries, so a longer list would read past
        // their ends.
        names.resize(kMaxPictures);
    }
    const int n = static_cast<int>(names.size());
    if (n == 0)
    {
        return;
    }
    const float scale = kPictureScale[n - 1];
    const float spacing = kPictureSpacing[n - 1];
    const kite::Size& size = emojiHolder->getContentSize();
    // The division n / 2 is in whole numbers. Three pictures 200 apart start 200 left of the
    // centre; four pictures 145 apart start at -290 + 72.5 = -217.5, which puts two on each side.
    float x0 = size.width / 2.0f - static_cast<float>(n / 2) * spacing;
    if (n % 2 == 0)
    {
        x0 += spacing / 2.0f;
    }
    kite::FileUtils* files = kite::FileUtils::getInstance();
    for (int i = 0; i < n; ++i)
    {
        const std::string path = "emojis/" + names[static_cast<size_t>(i)];
        if (!files->isFileExist(path))
        {
            kite::log("GameScene: the picture \"%s\" of question %d is missing; its place stays empty",
                      path.c_str(), question);
            // Positions come from the index i, so the other pictures keep their places when one is
            // skipped.
            continue;
        }
        kite::Sprite* picture = kite::Sprite::createFromFile(path);
        if (picture == nullptr)
        {
            continue;
        }
        picture->setPosition(kite::Vec2(x0 + static_cast<float>(i) * spacing, size.height / 2.0f));
        picture->setScale(scale);
        emojiHolder->addChild(picture);
    }
}

void GameScene::addAnswerRow(const std::string& text, float y)
{
    const float length = static_cast<float>(text.size());
    // The middle of the row comes out at 438.33 less half a pitch whatever the length, so long and
    // short rows share one centre line. A '^' counts in the length and thus leaves a gap.
    const float x0 = 438.33f - length * kPitch / 2.0f;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '^')
        {
            continue;
        }
        kite::Sprite* slot = GameNodes::spriteFromFrame("key_white.png");
        slot->setPosition(kite::Vec2(x0 + static_cast<float>(i) * kPitch, y));
        questionArea->addChild(slot);
        slots.pushBack(slot);
    }
}

void GameScene::dealKeys()
{
    std::vector<std::string> letters;
    letters.reserve(std::max(answer.size(), static_cast<size_t>(kKeyCount)));
    for (char c : answer)
    {
        letters.emplace_back(1, c);
    }
    if (letters.size() > static_cast<size_t>(kKeyCount))
    {
        kite::log("GameScene: question %d needs %zu letters but there are %d keys; it cannot be solved",
                  question, letters.size(), kKeyCount);
    }
    std::mt19937& random = kite::getRandomEngine();
    std::uniform_int_distribution<int> anyLetter(0, Key::kLetterCount - 1);
    // The answer's letters are in already and random ones fill up the rest, so an answer that fits
    // on the keys can be solved.
    while (letters.size() < static_cast<size_t>(kKeyCount))
    {
        letters.emplace_back(Key::letterAt(anyLetter(random)));
    }
    // Swaps each place with a random one at or after it, which makes all orders equally likely.
    // Without it the answer would stand in order on the first keys.
    for (size_t i = 0; i + 1 < letters.size(); ++i)
    {
        std::uniform_int_distribution<size_t> pick(i, letters.size() - 1);
        std::swap(letters[i], letters[pick(random)]);
    }
    for (ssize_t i = 0; i < keys.size(); ++i)
    {
        keys.at(i)->setLetter(letters[static_cast<size_t>(i)]);
    }
}

// Writes the deal as two strings with one character per key. The second marks a key with '.' when
// it is in play, '-' when it was removed, or a letter for the slot it was exposed into, so a key
// for slot 2 gets 'c'.
void GameScene::keepDeal()
{
    std::string letters;
    std::string paid;
    for (Key* key : keys)
    {
        const std::string letter = key->getLetter();
        // The '?' keeps both strings at one character per key; restoreDeal turns down a deal that
        // contains it.
        letters += letter.size() == 1 ? letter : std::string("?");
        paid += key->isVisible() ? '.' : '-';
    }
    for (const auto& [slot, key] : exposedSlots)
    {
        // A paid letter the player has taken out since goes back into its slot with the rest.
        if (slot >= 0 && slot < slots.size() && key >= 0 && key < keys.size())
        {
            paid[static_cast<size_t>(key)] = static_cast<char>('a' + slot);
        }
    }
    settings->setIntegerForKey(kDealQuestionKey, question);
    settings->setStringForKey(kDealLettersKey, letters);
    settings->setStringForKey(kDealPaidKey, paid);
    game->saveData();
}

void GameScene::forgetDeal()
{
    exposedSlots.clear();
    // Question numbers start at 0, so -1 matches none of them and restoreDeal stops at its first
    // test.
    settings->setIntegerForKey(kDealQuestionKey, -1);
    settings->setStringForKey(kDealLettersKey, "");
    settings->setStringForKey(kDealPaidKey, "");
    game->saveData();
}

// Works in two passes. The first only checks the stored strings, and the second changes the keys,
// so a deal that is turned down leaves the keys untouched for dealKeys.
bool GameScene::restoreDeal()
{
    exposedSlots.clear();
    if (settings->getIntegerForKey(kDealQuestionKey, -1) != question)
    {
        return false;
    }
    // The settings file is outside input: the kept deal must be one this question could have dealt.
    const std::string letters = settings->getStringForKey(kDealLettersKey, "");
    const std::string paid = settings->getStringForKey(kDealPaidKey, "");
    const size_t count = static_cast<size_t>(keys.size());
    if (letters.size() != count || paid.size() != count)
    {
        return false;
    }
    // Each letter that is found gets struck out, so repeats count: an answer with two Ls needs two
    // L keys in the deal.
    std::string pool = letters;
    for (char c : answer)
    {
        const size_t at = pool.find(c);
        if (at == std::string::npos)
        {
            return false;
        }
        pool[at] = '*';
    }
    std::vector<bool> slotTaken(static_cast<size_t>(slots.size()), false);
    for (size_t k = 0; k < count; ++k)
    {
        const char letter = letters[k];
        const char mark = paid[k];
        if (letter < 'A' || letter > 'Z')
        {
            return false;
        }
        if (mark == '-')
        {
            // The remove hint hides only letters that the answer lacks, so a removed key with a
            // needed letter cannot come from a real deal.
            if (answer.find(letter) != std::string::npos)
            {
                return false;
            }
        }
        else if (mark != '.')
        {
            // A mark of 'c' means slot 2. That slot has to exist, be claimed by one key only and
            // call for this key's letter.
            const size_t slot = static_cast<size_t>(mark - 'a');
            if (mark < 'a' || slot >= slotTaken.size() || slot >= answer.size() || slotTaken[slot] ||
                answer[slot] != letter)
            {
                return false;
            }
            slotTaken[slot] = true;
        }
    }

    bool removed = false;
    for (size_t k = 0; k < count; ++k)
    {
        Key* key = keys.at(static_cast<ssize_t>(k));
        key->setLetter(std::string(1, letters[k]));
        if (paid[k] == '-')
        {
            key->setVisible(false);
            removed = true;
        }
        else if (paid[k] != '.')
        {
            const ssize_t slot = paid[k] - 'a';
            key->placeIn(slots.at(slot));
            // Filled again here because the next keepDeal writes its slot marks from this map;
            // without the entry, the exposed letter would be lost in that save.
            exposedSlots[slot] = static_cast<ssize_t>(k);
        }
    }
    if (removed)
    {
        // The hint was used before the scene was left, so it has to stay used and dimmed.
        removeUsed = true;
        hintButtons.at(1)->setOpacity(kUsedHintOpacity);
    }
    return true;
}

void GameScene::updateLevel()
{
    const int position = levels->getPosition();
    nav.levelLabel->setString(intToString(NavBar::levelNumber(position)));
    nav.levelBar->runAction(
        kite::ProgressTo::create(kLevelBarSeconds, static_cast<float>(NavBar::levelPercent(position))));
}

// Makes up for an answer check that onGameEvent put off while input was off. The slots are looked
// at afresh, and the check is dropped if a key is still moving or a slot has become free.
void GameScene::onInputRestored()
{
    if (!checkWaiting)
    {
        return;
    }
    checkWaiting = false;
    if (Key::getKeysMoving() == 0 && everySlotTaken())
    {
        checkAnswer();
    }
}

bool GameScene::everySlotTaken() const
{
    // With no slots none_of would give true, so the empty list is ruled out first; otherwise a
    // scene without a question would count as filled in.
    return !slots.empty() && std::none_of(slots.begin(), slots.end(),
                                          [](kite::Sprite* slot) { return slot->getName().empty(); });
}

void GameScene::refreshCoinLabel()
{
    if (nav.coinsLabel != nullptr)
    {
        nav.showCoins(shownCoinsText());
    }
}

int GameScene::hintCost(const char* key, int fallback) const
{
    // A cost stored in the settings takes the place of the built-in one.
    return settings->getIntegerForKey(key, fallback);
}

void GameScene::onGameEvent(const std::string& code)
{
    // Coin updates, the claim dialog and the message popup work even while input is off. The codes
    // after the input check are dropped then, except for the answer check, which is remembered.
    if (code == GameEvent::COINS_UPDATED)
    {
        refreshCoinLabel();
        updateLevel();
        return;
    }
    if (code == GameEvent::CLAIM_COINS)
    {
        openDialog<ClaimCoinsDialog>(this);
        return;
    }
    if (code == GameEvent::SHOW_MESSAGE_POPUP)
    {
        openDialog<YMessagePopup>(this);
        return;
    }
    if (!inputEnabled)
    {
        // Once set, the flag outlasts other codes that arrive meanwhile; onInputRestored or the
        // next loadQuestion clears it.
        checkWaiting = checkWaiting || code == GameEvent::CHECK_KEY_STATUS;
        return;
    }
    if (code == GameEvent::CHECK_KEY_STATUS)
    {
        checkAnswer();
    }
    else if (code == GameEvent::HELP_DIALOG)
    {
        openDialog<HelpDialog>(this);
    }
    else if (code == GameEvent::DATA_SETTINGS)
    {
        openDialog<DataSettingsDialog>(this);
    }
    else if (code == GameEvent::RATE_APP)
    {
        openDialog<RateAppDialog>(this);
    }
    else if (code == GameEvent::SHOW_STORE)
    {
        slideInFromRight(CoinsScene::create());
    }
    else if (code == GameEvent::DAILY_REWARDS_DIALOG)
    {
        if (!tutorialActive)
        {
            openDialog<DailyRewardsDialog>(this);
        }
    }
    else if (code == GameEvent::MORE_APPS)
    {
        ServiceSettings::openDeveloperPage();
    }
    else if (code == "expose_coins")
    {
        exposeALetter(hintCost(kExposeCostKey, kDefaultExposeCost));
    }
    else if (code == "expose_video")
    {
        // The video variants share the path of the paid ones; a cost of 0 takes nothing from the
        // balance.
        exposeALetter(0);
    }
    else if (code == "remove_coins")
    {
        removeLetters(hintCost(kRemoveCostKey, kDefaultRemoveCost));
    }
    else if (code == "remove_video")
    {
        removeLetters(0);
    }
    else if (code == "solve_coins")
    {
        quickSolve(hintCost(kSolveCostKey, kDefaultSolveCost));
    }
    else if (code == "solve_video")
    {
        quickSolve(0);
    }
}

void GameScene::onButtonClicked(kite::Ref* sender)
{
    if (!inputEnabled)
    {
        return;
    }
    const std::string name = static_cast<kite::Node*>(sender)->getName();
    if (tutorialActive)
    {
        const int index = tutorialStep - 1;
        // Steps count from 1 and the table from 0. The first four entries are empty and match no
        // named button, so those steps are left through next or skip; after them only the hint
        // asked for responds, free of charge.
        if (index < 0 || index >= kTutorialSteps || name != kTutorialHint[index])
        {
            return;
        }
        if (name == "expose")
        {
            exposeALetter(0);
        }
        else if (name == "remove")
        {
            removeLetters(0);
        }
        else
        {
            quickSolve(0);
        }
        return;
    }
    if (name == "expose" || name == "solve" || (name == "remove" && !removeUsed))
    {
        if (HintDialog* dialog = HintDialog::create(this, name))
        {
            dialog->show();
        }
    }
    else if (name == NavBar::kCoinsName)
    {
        game->playEffect(kClickSound);
        slideInFromRight(CoinsScene::create());
    }
    else if (name == "menu")
    {
        if (SideMenu* menu = SideMenu::create(this))
        {
            menu->show();
        }
    }
}

void GameScene::onBackPressed()
{
    game->playEffect(kClickSound);
    kite::Director::getInstance()->end();
}

// Key taps, the answer check and the reward.

void GameScene::onKeyClicked(kite::Ref* sender)
{
    if (!inputEnabled || tutorialActive)
    {
        return;
    }
    Key* key = static_cast<Key*>(sender);
    if (key->isPlaced())
    {
        key->moveBack(true);
        game->playEffect(kLetterRemoveSound);
        return;
    }
    // Slots are stored in reading order, so a tapped letter goes to the first gap. With no gap
    // left the tap does nothing.
    for (kite::Sprite* slot : slots)
    {
        if (slot->getName().empty())
        {
            key->moveTo(slot, 0.0f);
            game->playEffect(kLetterAddSound);
            return;
        }
    }
}

void GameScene::checkAnswer()
{
    std::string guess;
    for (kite::Sprite* slot : slots)
    {
        // The names hold the placed letters in slot order; a free slot adds nothing, so an
        // unfinished row cannot equal the answer.
        guess += slot->getName();
    }
    if (guess == answer)
    {
        // The number and the saved position move on before the celebration, so quitting during it
        // does not bring the solved question back. The old question stays on screen until
        // loadQuestion runs.
        question = question + 1;
        levels->nextLevel();
        forgetDeal();
        game->playEffect(kCorrectSound);
        showYouAreCorrect();
        return;
    }
    for (Key* key : keys)
    {
        // Only the letters in the slots react. The question and its deal stay as they are, and the
        // player can go on trying.
        if (key->isPlaced())
        {
            key->animateWrong();
        }
    }
    game->playEffect(kIncorrectSound);
}

void GameScene::showYouAreCorrect()
{
    // Only the continue button ends the celebration: dialogs that open and close over it leave input off.
    holdInputOff(true);
    // The celebration is built 0.05 s later and not inside this call, which may come from
    // loadQuestion while the scene is still in init.
    scheduleOnce(
        [this](float)
        {
            const float h = questionArea->getContentSize().height;
            // Makes a new sequence on each call, since every node needs an action of its own.
            const auto popUp = [] {
                return kite::Sequence::create(kite::DelayTime::create(0.3f),
                                              kite::ScaleTo::create(0.2f, 1.0f));
            };

            kite::Sprite* coin = GameNodes::spriteFromFrame("yac_coin.png");
            coin->setPosition(kite::Vec2(340.0f, h * 0.24f));
            coin->setScaleY(0.0f);
            coin->runAction(popUp());
            questionArea->addChild(coin);
            // The coin has to be the first entry: onContinueClicked takes the front of the list as
            // the start of the flight.
            celebration.pushBack(coin);

            kite::Sprite* plusOne = GameNodes::spriteFromFrame("plus1.png");
            plusOne->setPosition(kite::Vec2(460.0f, coin->getPositionY() + 4.0f));
            plusOne->setScaleY(0.0f);
            plusOne->runAction(popUp());
            questionArea->addChild(plusOne);
            celebration.pushBack(plusOne);

            auto* next = frameButton("continue.png", "continue", kite::Vec2(400.0f, h * 0.08f),
                                     [this](kite::Ref* sender) { onContinueClicked(sender); });
            next->setScaleY(0.0f);
            next->runAction(popUp());
            questionArea->addChild(next);
            celebration.pushBack(next);

            kite::Sprite* title = GameNodes::spriteFromFile("yac_text.png");
            title->setPosition(kite::Vec2(400.0f, h * 0.974f));
            title->setScale(0.0f);
            title->runAction(kite::ScaleTo::create(0.3f, 1.0f));
            questionArea->addChild(title);
            celebration.pushBack(title);

            const auto fold = []
            {
                return kite::Sequence::create(kite::DelayTime::create(0.05f),
                                              kite::ScaleTo::createXY(0.25f, 1.0f, 0.0f));
            };
            for (Key* key : keys)
            {
                // The placed keys stay, so the answer remains readable. The others fold to height
                // 0 and make room for the coin and the continue button.
                if (!key->isPlaced() && key->isVisible())
                {
                    key->runAction(fold());
                }
            }
            for (kite::Node* button : hintButtons)
            {
                button->runAction(fold());
            }
            NativeHelper::trackAnalyticsEvent("puzzle_complete");
        },
        0.05f, "youAreCorrect");
}

void GameScene::onContinueClicked(kite::Ref*)
{
    // The list is emptied further down, so a second click ends here and cannot send off another
    // coin.
    if (celebration.empty())
    {
        return;
    }
    // Read while the coin is still in the area. The flying copy hangs on the background, outside
    // the area's scaling, so it takes over that scale itself and grows to full size on the way.
    const kite::Vec2 start = questionArea->convertToWorldSpace(celebration.front()->getPosition());
    kite::Sprite* flying = GameNodes::spriteFromFrame("yac_coin.png");
    flying->setPosition(start);
    flying->setScale(questionArea->getScale());
    background->addChild(flying);

    for (kite::Node* node : celebration)
    {
        node->removeFromParentAndCleanup(true);
    }
    celebration.clear();
    game->playEffect(kCoinFlySound);

    const kite::Vec2 target =
        nav.coinsLabel->getParent()->convertToWorldSpace(nav.coinsLabel->getPosition()) +
        kite::Vec2(kCoinIconDX, kCoinIconDY);
    // The reward is credited when the coin arrives, after 0.4 + 0.05 s. Removal comes last, so the
    // sprite is still there while the callback runs.
    flying->runAction(kite::Sequence::create(
        kite::Spawn::create(kite::ScaleTo::create(0.4f, 1.0f), kite::MoveTo::create(0.4f, target)),
        kite::DelayTime::create(0.05f), kite::CallFunc::create([this] { onCoinLanded(); }),
        kite::RemoveSelf::create(true)));
}

void GameScene::onCoinLanded()
{
    game->addCoins(1);
    // The next question is laid out while input is still held off, so no tap can reach keys that
    // are only half set up.
    loadQuestion();
    holdInputOff(false);
    inputEnabled = true;
    // The number has already moved on to the question now shown. One landing leads to an
    // interstitial or a rating request, not to both.
    if (question % kInterstitialEvery == 0)
    {
        NativeHelper::showInterstitialAd();
    }
    else if (levels->getPosition() >= kReviewFromPosition)
    {
        NativeHelper::rateApp("QuestionStarted");
    }
}

// Hints.

bool GameScene::lacksCoins(int cost)
{
    // More than a test: when the coins fall short, it also leaves for the coin bank. The result is
    // true even if that scene could not be made, so the hint stops without charging.
    if (game->getCoins() >= cost)
    {
        return false;
    }
    if (kite::Scene* bank = CoinsScene::create())
    {
        kite::Director::getInstance()->replaceScene(bank);
    }
    return true;
}

void GameScene::exposeALetter(int cost)
{
    if (lacksCoins(cost))
    {
        return;
    }
    std::vector<ssize_t> free;
    // Bounded by both lists, because the chosen index is used for the slot as well as for the
    // answer's letter.
    for (ssize_t i = 0; i < slots.size() && i < static_cast<ssize_t>(answer.size()); ++i)
    {
        if (slots.at(i)->getName().empty())
        {
            free.push_back(i);
        }
    }
    if (free.empty())
    {
        // A full row leaves nothing to expose, and the return comes before any coins are taken.
        return;
    }
    std::uniform_int_distribution<size_t> pick(0, free.size() - 1);
    const ssize_t index = free[pick(kite::getRandomEngine())];
    const std::string letter(1, answer[static_cast<size_t>(index)]);
    Key* found = nullptr;
    // Looks from the last key backwards and passes over keys that are hidden or already in a slot.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
    {
        if (!(*it)->isPlaced() && (*it)->isVisible() && (*it)->getLetter() == letter)
        {
            found = *it;
            break;
        }
    }
    // The letter's keys may all sit in wrong slots; the hint then gives up, again before any
    // payment.
    if (found == nullptr)
    {
        return;
    }
    found->moveTo(slots.at(index), 0.0f);
    // Has to be entered before keepDeal, which turns this map into the key's slot mark.
    exposedSlots[index] = keys.getIndex(found);
    if (cost != 0)
    {
        game->addCoins(-cost);
    }
    keepDeal();
    logHintUsed("expose", cost);
    game->playEffect(kExposeSound);
    if (tutorialActive)
    {
        nextTutorialStep();
    }
}

void GameScene::removeLetters(int cost)
{
    if (removeUsed)
    {
        // The letters are gone already (the kept deal brought them back gone): in the tutorial this step
        // is done.
        if (tutorialActive)
        {
            nextTutorialStep();
        }
        return;
    }
    // With no question on the screen every letter would count as unneeded: nothing to remove, nothing to pay.
    if (slots.empty() || lacksCoins(cost))
    {
        return;
    }
    int hidden = 0;
    for (Key* key : keys)
    {
        const std::string letter = key->getLetter();
        // Keys already in a slot are spared even if their letter is wrong; the hint clears only
        // the letters still on offer.
        if (!key->isPlaced() && !letter.empty() && answer.find(letter) == std::string::npos)
        {
            key->setVisible(false);
            ++hidden;
        }
    }
    // If nothing could be hidden, the hint costs nothing and stays available.
    if (hidden == 0)
    {
        return;
    }
    hintButtons.at(1)->setOpacity(kUsedHintOpacity);
    removeUsed = true;
    if (cost != 0)
    {
        game->addCoins(-cost);
    }
    // Reads each key's visibility to mark the removed ones, so it has to come after the loop that
    // hides them.
    keepDeal();
    logHintUsed("remove", cost);
    game->playEffect(kRemoveSound);
    if (tutorialActive)
    {
        nextTutorialStep();
    }
}

void GameScene::quickSolve(int cost)
{
    // With no question on the screen there is nothing to solve, and nothing to pay for.
    if (slots.empty() || lacksCoins(cost))
    {
        return;
    }
    for (Key* key : keys)
    {
        // Empties all the slots first, so letters that the player put in wrong places are free to
        // be used again.
        key->moveBack(false);
    }
    for (size_t i = 0; i < answer.size() && static_cast<ssize_t>(i) < slots.size(); ++i)
    {
        const std::string letter(1, answer[i]);
        for (Key* key : keys)
        {
            // Relies on moveTo marking the key as placed at once, even with a delay; otherwise a
            // repeated letter would pick the same key twice.
            if (!key->isPlaced() && key->isVisible() && key->getLetter() == letter)
            {
                // The letters leave one after another: the sixth sets off 5 * 0.06 = 0.3 s after
                // the first.
                key->moveTo(slots.at(static_cast<ssize_t>(i)), static_cast<float>(i) * kSolveStagger);
                break;
            }
        }
    }
    if (cost != 0)
    {
        game->addCoins(-cost);
    }
    logHintUsed("solve", cost);
    if (tutorialActive)
    {
        nextTutorialStep();
    }
}

void GameScene::logHintUsed(const std::string&, int)
{
    // Hints in the tutorial are free exercises, so they are kept out of the usage count.
    if (tutorialActive)
    {
        return;
    }
    NativeHelper::trackAnalyticsEvent("hint_used");
}

// The tutorial.

void GameScene::startTutorial()
{
    // Builds the overlay for the current step from scratch; nextTutorialStep calls this again for
    // each further step, which is why the layer is cleared below.
    tutorialActive = true;
    // Only the first step loads the sheet; the later ones find its frames in the cache.
    if (tutorialStep == 1)
    {
        kite::SpriteFrameCache::getInstance()->addSpriteFramesWithFileAndTexture("tut.plist", "tut.png");
    }
    kite::Layer* layer = getTutorialLayer();
    layer->removeAllChildrenWithCleanup(true);

    const float scale = questionArea->getScale();
    auto* clip = kite::ClippingNode::create();
    clip->setContentSize(layer->getContentSize());
    clip->setAlphaThreshold(0.0f);
    // Inverted clipping hides the content where the stencil is, so the darkening gets an opening
    // over the highlighted part. Arrows, buttons and text hang on the same node and would be cut
    // out there too.
    clip->setInverted(true);
    layer->addChild(clip);

    const kite::Size& size = clip->getContentSize();
    clip->addChild(kite::LayerColor::createWithColorAndSize(kDarkening, size.width, size.height));

    const float skipY = visibleSize.height * (ratioClass == NavBar::kTallRatioClass ? 0.90f : 0.95f);
    auto* skip = frameButton("tut_skip.png", "skip", kite::Vec2(650.0f, skipY),
                             [this](kite::Ref* sender) { endTutorial(sender); });
    skip->setScale(scale);
    clip->addChild(skip);

    showTutorialStep(clip, tutorialStep, scale);
}

void GameScene::showTutorialStep(kite::Node* parent, int step, float s)
{
    if (step < 1 || step > kTutorialSteps)
    {
        return;
    }
    const TutorialStep& info = kTutorial[step - 1];
    kite::Vec2 anchor;
    switch (step)
    {
    case 1:
        anchor = emojiHolder->getPosition();
        break;
    case 2:
        anchor = kite::Vec2(400.0f, answerRowY);
        break;
    case 3:
        anchor = kite::Vec2(400.0f, keyRowY);
        break;
    case 4:
        anchor = kite::Vec2(400.0f, hintButtons.at(1)->getPositionY());
        break;
    default:
        // Steps 5, 6 and 7 give the indexes 0, 1 and 2: expose, remove and solve, in the order of
        // kTutorialHint.
        anchor = hintButtons.at(step - 5)->getPosition();
        break;
    }
    // The anchor is in the area's own units, while the tutorial layer does not share its scale;
    // hence the conversion here and the factor s on the vertical offsets below.
    const kite::Vec2 c = questionArea->convertToWorldSpace(anchor);

    if (step == 1)
    {
        kite::Sprite* right = GameNodes::spriteFromFrame("arrow_right.png");
        right->setPosition(kite::Vec2(c.x - 200.0f * s, c.y + 230.0f * s));
        right->setScale(s);
        bob(right, kite::Vec2(-20.0f, 20.0f), kite::Vec2(20.0f, -20.0f));
        parent->addChild(right);
        kite::Sprite* left = GameNodes::spriteFromFrame("arrow_left.png");
        left->setPosition(kite::Vec2(c.x + 200.0f * s, c.y + 230.0f * s));
        left->setScale(s);
        bob(left, kite::Vec2(20.0f, 20.0f), kite::Vec2(-20.0f, -20.0f));
        parent->addChild(left);
    }
    else if (step == 2)
    {
        addTutorialArrow(parent, 400.0f, c.y + 130.0f * s, s);
    }
    else if (step == 3)
    {
        addTutorialArrow(parent, 400.0f, c.y + 180.0f * s, s);
    }
    else if (step == 4)
    {
        for (kite::Node* button : hintButtons)
        {
            const kite::Vec2 at = questionArea->convertToWorldSpace(button->getPosition());
            addTutorialArrow(parent, at.x, at.y + 100.0f * s, s);
        }
    }
    else
    {
        addTutorialArrow(parent, c.x, c.y + 100.0f * s, s);
    }

    // An empty sprite with a rectangle set on it is enough, as only its shape matters for the
    // stencil.
    kite::Sprite* hole = kite::Sprite::createEmpty();
    hole->setTextureRect(kite::Rect(0.0f, 0.0f, info.holeWidth, info.holeHeight));
    hole->setPosition(c);
    hole->setScale(s);
    // The cast requires parent to be the clipping node that startTutorial passes in.
    static_cast<kite::ClippingNode*>(parent)->setStencil(hole);

    YLabel* text = YLabel::create(info.text, "MuseoSans900.ttf", 42.0f);
    text->setTextColorOpaque(kite::Color3B::BLACK);
    kite::ui::Scale9Sprite* box = kite::ui::Scale9Sprite::createFromSpriteFrameName("tut_box.png");
    if (box == nullptr)
    {
        kite::log("GameScene: the sprite frame \"tut_box.png\" is not loaded; the tutorial text has no box");
        // The plain box still carries the text, so the step stays readable without the picture.
        box = kite::ui::Scale9Sprite::createDefault();
    }
    box->setPosition(kite::Vec2(400.0f, c.y + info.boxDY * s));
    // The height follows the text, with 50 units to spare above and below. It is set before the
    // box size is read for centring the text.
    box->setPreferredSize(kite::Size(660.0f, text->getContentSize().height + 100.0f));
    box->setScale(s);
    parent->addChild(box);
    const kite::Size& boxSize = box->getContentSize();
    text->setPosition(kite::Vec2(boxSize.width / 2.0f, boxSize.height / 2.0f));
    box->addChild(text);

    if (info.hasNext)
    {
        auto* next = frameButton("tut_next.png", "next", kite::Vec2(info.next.x, c.y + info.next.y * s),
                                 [this](kite::Ref* sender) { nextTutorialStep(sender); });
        next->setScale(s);
        parent->addChild(next);
    }
}

void GameScene::addTutorialArrow(kite::Node* parent, float x, float y, float scale)
{
    kite::Sprite* arrow = GameNodes::spriteFromFrame("arrow_down.png");
    arrow->setPosition(kite::Vec2(x, y));
    arrow->setScale(scale);
    bob(arrow, kite::Vec2(0.0f, 20.0f), kite::Vec2(0.0f, -20.0f));
    parent->addChild(arrow);
}

void GameScene::nextTutorialStep(kite::Ref*)
{
    game->playEffect(kClickSound);
    const int old = tutorialStep;
    tutorialStep = old + 1;
    // Steps 1 to 6 lead on to the next one; finishing step 7 ends the tutorial.
    if (old < kTutorialSteps)
    {
        startTutorial();
    }
    else
    {
        endTutorial();
    }
}

// Reached by the skip button as well as after the last step. Both store the flag, so a skipped
// tutorial does not come back either.
void GameScene::endTutorial(kite::Ref*)
{
    game->playEffect(kClickSound);
    tutorialActive = false;
    // Set back so that another startTutorial would begin at the first step.
    tutorialStep = 1;
    getTutorialLayer()->removeAllChildrenWithCleanup(true);
    settings->setBoolForKey(kTutorialShownKey, true);
    game->saveData();
    // Shown here because init left the banner out when it started the tutorial.
    NativeHelper::showBannerAd();
}
