// The EAGL view as the engine's key-input responder: marked text, typed text and deletions reach the
// text-input dispatcher; keyboard notifications reach its delegates in design units; the view slides
// out of the keyboard's way and back; the keyboard rises with a key-input responder, typed text coming
// through the backend; and the back key does not slip past a sheet to the view that holds the keyboard.
#include "kite/core/events/EventDispatcher.h"
#include "kite/core/events/EventKeyboard.h"
#include "kite/core/events/EventListenerKeyboard.h"
#include "kite/core/events/TextInputDispatcher.h"
#include "kite/director/Director.h"
#include "kite/platform/ios/GLViewImpl.h"
#include "kite/platform/ios/KTEAGLView.h"
#include "oskit/backend/Backend.h"
#include "oskit/foundation/DeviceProfile.h"
#include "oskit/foundation/NSNotificationCenter.h"
#include "oskit/uikit/UIAlertView.h"
#include "oskit/uikit/UIKeyboard.h"
#include "oskit/uikit/UITextField.h"
#include "oskit/uikit/UITextInput.h"
#include "tests/support/DirectorDriver.h"
#include "tests/support/HeadlessApp.h"
#include "tests/support/HeadlessPlatform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kite
{
namespace
{
// Records what the dispatcher hands on.
class RecordingDelegate : public TextInputDelegate
{
public:
    // Covers two routes into the text-input dispatcher. EAGLViewKeyboardTest calls the view
    // directly and posts hand-made keyboard notifications, with no app running; KeyboardFlowTest
    // launches the app and sends text and keys through the backend. Both fixtures register the
    // same kind of recording delegate, which turns each call into a string, so a test can compare
    // the order and the content of everything dispatched in one step. The fixtures take the
    // delegate out of the dispatcher first thing in TearDown, while the engine is still up.
    void insertText(const char* text, size_t len) override
    {
        events.push_back("insert:" + std::string(text, len));
    }
    void deleteBackward() override { events.push_back("delete"); }
    void keyboardWillShow(KeyboardNotificationInfo& info) override { record("willShow", info); }
    void keyboardDidShow(KeyboardNotificationInfo& info) override { record("didShow", info); }
    void keyboardWillHide(KeyboardNotificationInfo& info) override { record("willHide", info); }
    void keyboardDidHide(KeyboardNotificationInfo& info) override { record("didHide", info); }

    // Keeps a copy of the info. Insertions and deletions add to events alone, so infos[i] belongs
    // to the i-th keyboard notice, which is not the i-th event once text has been typed in
    // between.
    void record(const char* name, const KeyboardNotificationInfo& info)
    {
        events.push_back(name);
        infos.push_back(info);
    }

    std::vector<std::string> events;
    std::vector<KeyboardNotificationInfo> infos;
};

// A 320 x 568 point view at scale 2 (640 x 1136 pixels) in a window; the design resolution is the
// pixel size unless a test sets another.
class EAGLViewKeyboardTest : public test::GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // A fatal assertion in the base SetUp does not stop this one by itself; going on would
        // build the view without a working GL context.
        if (HasFatalFailure())
        {
            return;
        }
        platform = std::make_unique<test::HeadlessPlatform>(320, 568, 2);
        glView = platform->createGLView(320, 568);
        ASSERT_NE(glView, nullptr);
        Director::getInstance()->setGLView(glView);
        view = static_cast<KTEAGLView*>(glView->getEAGLView());
        window = std::make_shared<oskit::UIWindow>();
        window->initWithFrame(oskit::CGRectMake(0, 0, 320, 568));
        // The window shares ownership of the view, while the fixture's own view pointer is raw and
        // must not be used once the window and the platform are gone.
        window->addSubview(view->shared_from_this());
        TextInputDispatcher::getInstance()->addDelegate(&delegate);
        TextInputDispatcher::getInstance()->attachDelegateWithIME(&delegate);
    }
    void TearDown() override
    {
        // The dispatcher was given the address of a fixture member, so that has to be withdrawn
        // before the fixture is destroyed.
        TextInputDispatcher::getInstance()->removeDelegate(&delegate);
        window.reset();
        test::destroyDirectorForTests();
        platform.reset();
        GLTest::TearDown();
    }

    // Stands in for the system: frames are in points with the origin at the top left, and the
    // duration is fixed at 0.25 seconds. Observers run inside the post, so the tests check the
    // results right after it without turning a run loop.
    void postKeyboard(const std::string& name, const oskit::CGRect& begin, const oskit::CGRect& end)
    {
        oskit::NSNotificationCenter::defaultCenter().postNotificationName(
            name, nullptr,
            {{oskit::UIKeyboardFrameBeginUserInfoKey, oskit::NSValueWithCGRect(begin)},
             {oskit::UIKeyboardFrameEndUserInfoKey, oskit::NSValueWithCGRect(end)},
             {oskit::UIKeyboardAnimationDurationUserInfoKey, oskit::NSNumber::numberWithDouble(0.25)}});
    }

    std::unique_ptr<test::HeadlessPlatform> platform;
    GLViewImpl* glView = nullptr;
    KTEAGLView* view = nullptr;
    std::shared_ptr<oskit::UIWindow> window;
    RecordingDelegate delegate;
};

TEST_F(EAGLViewKeyboardTest, MarkedTextIsDispatchedOnceWhenCommittedAndDroppedByTypedText)
{
    view->setMarkedText("\xC3\xA9");
    // Marked text is provisional, so nothing may reach the delegate until it is committed.
    EXPECT_TRUE(delegate.events.empty());
    view->unmarkText();
    // The first call committed the text and emptied it; the second finds nothing left and must not
    // insert it again.
    view->unmarkText();
    EXPECT_EQ(delegate.events, std::vector<std::string>{"insert:\xC3\xA9"});
    // The accented letter is two bytes in UTF-8, so the length handed to the delegate counts
    // bytes, not characters.
    EXPECT_EQ(delegate.events[0].size(), std::string("insert:").size() + 2);

    delegate.events.clear();
    view->setMarkedText("ka");
    // Typing discards the pending "ka". The unmarkText after it therefore has nothing to commit,
    // and "insert:k" is the sole insertion.
    view->insertText("k");
    view->unmarkText();
    view->deleteBackward();
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"insert:k", "delete"}));
}

// A text-input delegate the view must hold without owning.
class NoInputDelegate : public oskit::UITextInputDelegate
{
public:
    void selectionWillChange(oskit::UITextInput*) override {}
    void selectionDidChange(oskit::UITextInput*) override {}
    void textWillChange(oskit::UITextInput*) override {}
    void textDidChange(oskit::UITextInput*) override {}
};

TEST_F(EAGLViewKeyboardTest, TheTextInputProtocolAnswersAsAViewWithoutADocument)
{
    // Whatever the system sets or asks with, the view answers the same and dispatches nothing.
    const auto range = std::make_shared<oskit::UITextRange>();
    const auto position = std::make_shared<oskit::UITextPosition>();
    // The setters run before the questions on purpose: a marked range and a style have been set,
    // yet the view must still answer that it has none.
    view->setSelectedTextRange(range);
    view->replaceRange(*range, "typed");
    view->setMarkedTextRange(range);
    view->setMarkedTextStyle(oskit::NSDictionary{{"k", oskit::NSObject("v")}});
    view->setBaseWritingDirection(oskit::NSWritingDirection::RightToLeft, range.get());
    const oskit::CGPoint point{10, 10};
    const oskit::UITextLayoutDirection left = oskit::UITextLayoutDirectionLeft;

    struct Answer
    {
        const char* operation;
        bool none;
    };
    // The questions are asked while the table is built. The loop then reports a wrong answer by
    // its operation's name and goes on to the rest.
    const Answer none[] = {
        {"markedTextRange", view->markedTextRange() == nullptr},
        {"markedTextStyle", !view->markedTextStyle().has_value()},
        {"beginningOfDocument", view->beginningOfDocument() == nullptr},
        {"endOfDocument", view->endOfDocument() == nullptr},
        {"tokenizer", view->tokenizer() == nullptr},
        {"textRangeFromPosition:toPosition:",
         view->textRangeFromPosition(position.get(), position.get()) == nullptr},
        {"positionFromPosition:offset:", view->positionFromPosition(position.get(), 1) == nullptr},
        {"positionFromPosition:inDirection:offset:",
         view->positionFromPosition(position.get(), left, 1) == nullptr},
        {"positionWithinRange:farthestInDirection:", view->positionWithinRange(range.get(), left) == nullptr},
        {"characterRangeByExtendingPosition:inDirection:",
         view->characterRangeByExtendingPosition(position.get(), left) == nullptr},
        {"closestPositionToPoint:", view->closestPositionToPoint(point) == nullptr},
        {"closestPositionToPoint:withinRange:", view->closestPositionToPoint(point, range.get()) == nullptr},
        {"characterRangeAtPoint:", view->characterRangeAtPoint(point) == nullptr},
        {"selectionRectsForRange:", !view->selectionRectsForRange(range.get()).has_value()},
    };
    for (const Answer& answer : none)
    {
        EXPECT_TRUE(answer.none) << answer.operation << " answers something";
    }

    // Still empty although replaceRange was given "typed" above: the view keeps no document to put
    // it in.
    EXPECT_EQ(view->textInRange(*range), "");
    const std::shared_ptr<oskit::UITextRange> selected = view->selectedTextRange();
    ASSERT_NE(selected, nullptr);
    EXPECT_TRUE(selected->isEmpty());
    // The first range is still held by selected, so a new one cannot reuse its address and the
    // pointers can be compared.
    EXPECT_NE(view->selectedTextRange(), selected) << "each answer is a new range";
    // A null second position is accepted: it compares as the same, and the offset to it is 0.
    EXPECT_EQ(view->comparePosition(position.get(), nullptr), oskit::NSComparisonResult::OrderedSame);
    EXPECT_EQ(view->offsetFromPosition(position.get(), nullptr), 0);
    EXPECT_EQ(view->baseWritingDirectionForPosition(position.get(), oskit::UITextStorageDirectionForward),
              oskit::NSWritingDirection::Natural);
    EXPECT_TRUE(oskit::CGRectIsNull(view->firstRectForRange(range.get())));

    // The caret is the one the keyboard placed, for any position.
    postKeyboard(oskit::UIKeyboardDidShowNotification, oskit::CGRectMake(0, 568, 320, 216),
                 oskit::CGRectMake(0, 352, 320, 216));
    EXPECT_TRUE(oskit::CGRectEqualToRect(view->caretRectForPosition(position.get()),
                                         view->caretRectForPosition(nullptr)));
    EXPECT_EQ(view->caretRectForPosition(position.get()).origin.y, 568 - (0 + 432 + 12));

    EXPECT_EQ(view->inputDelegate(), nullptr);
    {
        NoInputDelegate inputDelegate;
        view->setInputDelegate(&inputDelegate);
        EXPECT_EQ(view->inputDelegate(), &inputDelegate);
        // The view keeps a bare pointer, so it is cleared before inputDelegate goes out of scope
        // at the end of this block.
        view->setInputDelegate(nullptr);
    }
    EXPECT_EQ(view->inputDelegate(), nullptr);
    // The one event comes from the notification posted above; neither the setters nor replaceRange
    // dispatched anything.
    EXPECT_EQ(delegate.events, std::vector<std::string>{"didShow"});
}

TEST_F(EAGLViewKeyboardTest, KeyboardFramesReachTheDelegatesInDesignUnitsFromTheLowerLeft)
{
    postKeyboard(oskit::UIKeyboardWillShowNotification, oskit::CGRectMake(0, 568, 320, 216),
                 oskit::CGRectMake(0, 352, 320, 216));
    postKeyboard(oskit::UIKeyboardDidShowNotification, oskit::CGRectMake(0, 568, 320, 216),
                 oskit::CGRectMake(0, 352, 320, 216));
    ASSERT_EQ(delegate.events, (std::vector<std::string>{"willShow", "didShow"}));
    // 320 x 216 points at scale 2 are 640 x 432 pixels, and a design unit is a pixel here. The
    // keyboard's lower edge is at 352 + 216 = 568, the bottom of the view, so y counted from below
    // is 0.
    EXPECT_EQ(delegate.infos[0].end, Rect(0, 0, 640, 432));
    // Before it rises, the keyboard's top is at 568 and its lower edge 216 points further down,
    // which gives y = -432.
    EXPECT_EQ(delegate.infos[0].begin, Rect(0, -432, 640, 432));
    EXPECT_FLOAT_EQ(delegate.infos[0].duration, 0.25f);
    EXPECT_TRUE(view->isKeyboardShown());
    ASSERT_TRUE(view->keyboardShowNotification());
    // The caret sits the small system font's height above the keyboard's top, in the view's points.
    EXPECT_EQ(view->caretRectForPosition(nullptr).origin.y, 568 - (0 + 432 + 12));

    postKeyboard(oskit::UIKeyboardWillHideNotification, oskit::CGRectMake(0, 352, 320, 216),
                 oskit::CGRectMake(0, 568, 320, 216));
    postKeyboard(oskit::UIKeyboardDidHideNotification, oskit::CGRectMake(0, 352, 320, 216),
                 oskit::CGRectMake(0, 568, 320, 216));
    EXPECT_FALSE(view->isKeyboardShown());
    // Hiding the keyboard takes the caret away as well: its rectangle has no width left.
    EXPECT_EQ(view->caretRectForPosition(nullptr).size.width, 0);
}

TEST_F(EAGLViewKeyboardTest, ANegativeViewportOriginMovesTheBeginFrameAndGrowsBothHeights)
{
    // 1176 design units high in 1136 pixels, no border: the viewport starts 20 pixels below the screen.
    glView->setDesignResolutionSize(640, 1176, ResolutionPolicy::NO_BORDER);
    // NO_BORDER takes the larger of 640 / 640 = 1 and 1136 / 1176, so the scale stays 1. The
    // viewport is then 1176 high, centred in 1136: (1136 - 1176) / 2 = -20. Both values are
    // asserted first because the expected frames below rest on them.
    ASSERT_EQ(glView->getViewPortRect().origin.y, -20);
    ASSERT_EQ(glView->getScaleY(), 1);
    postKeyboard(oskit::UIKeyboardWillShowNotification, oskit::CGRectMake(0, 568, 320, 216),
                 oskit::CGRectMake(0, 352, 320, 216));
    ASSERT_EQ(delegate.infos.size(), 1u);
    // The 20 units below the screen are added to the height, 432 + 20 = 452, and the begin frame
    // moves down by the same amount, from -432 to -452. The end frame keeps y = 0.
    EXPECT_EQ(delegate.infos[0].begin, Rect(0, -452, 640, 452));
    EXPECT_EQ(delegate.infos[0].end, Rect(0, 0, 640, 452));
}

TEST_F(EAGLViewKeyboardTest, TheViewSlidesUpByTheDistanceAndANegativeOneRestoresIt)
{
    const oskit::CGRect original = view->frame();
    // The frame takes its final value at once, so it can be read without waiting for the 0.25
    // seconds.
    view->doAnimationWhenKeyboardMoveWithDuration(0.25f, 100);
    // 100 design units at scale 1 are 50 points at content scale 2.
    EXPECT_EQ(view->frame().origin.y, original.origin.y - 50);
    // The size of a negative distance does not matter: -30 does not move the view down by 15
    // points but undoes the whole 50.
    view->doAnimationWhenKeyboardMoveWithDuration(0.25f, -30);
    EXPECT_EQ(view->frame().origin.y, original.origin.y);
    EXPECT_EQ(view->frame().size.height, original.size.height);
}

// The keyboard in a launched program: it rises with the engine's keyboard request, typed text and keys
// arrive through the backend, and it falls again.
class KeyboardFlowTest : public test::HeadlessAppTest
{
protected:
    void SetUp() override
    {
        // Set before the launch, so the app runs with this keyboard height from the start. The
        // profile is shared by the whole process, so TearDown sets it back to 0 for the tests that
        // follow.
        oskit::DeviceProfile::current().keyboardHeight = 200;
        HeadlessAppTest::SetUp();
        if (HasFatalFailure())
        {
            return;
        }
        TextInputDispatcher::getInstance()->addDelegate(&delegate);
        TextInputDispatcher::getInstance()->attachDelegateWithIME(&delegate);
    }
    void TearDown() override
    {
        TextInputDispatcher::getInstance()->removeDelegate(&delegate);
        HeadlessAppTest::TearDown();
        oskit::DeviceProfile::current().keyboardHeight = 0;
    }
    RecordingDelegate delegate;
};

TEST_F(KeyboardFlowTest, TheEnginesKeyboardTakesTypedTextCompositionsAndKeysThroughTheBackend)
{
    // Text that arrives with no text input active is dropped, not queued: "lost" does not turn up
    // after the keyboard has risen either.
    backend->injectText("lost");
    runFor(0.05);
    EXPECT_TRUE(delegate.events.empty()) << "no text input before the keyboard is asked for";

    Director::getInstance()->getOpenGLView()->setIMEKeyboardState(true);
    EXPECT_TRUE(backend->isTextInputActive());
    // No runFor is needed: both notices are delivered within the request itself.
    ASSERT_EQ(delegate.events, (std::vector<std::string>{"willShow", "didShow"}));
    // 200 points at the bottom of the screen; a point is a design unit here.
    EXPECT_EQ(delegate.infos[1].end, Rect(0, 0, 400, 200));

    delegate.events.clear();
    backend->injectText("hi");
    // A lone first byte of a two-byte UTF-8 character, then an empty composition that cancels it.
    // Neither may reach the delegate.
    backend->injectComposition("\xC3");
    backend->injectComposition("");
    backend->injectComposition("ka");
    // The committed character replaces the "ka" being composed, so the delegate sees one insertion
    // of its three bytes and nothing of the composition.
    backend->injectText("\xE3\x81\x8B");
    backend->injectKey(oskit::BackendText::Kind::Backspace);
    // With the engine's keyboard, Return arrives as an inserted line feed and does not end the
    // input.
    backend->injectKey(oskit::BackendText::Kind::Return);
    runFor(0.05);
    EXPECT_EQ(delegate.events,
              (std::vector<std::string>{"insert:hi", "insert:\xE3\x81\x8B", "delete", "insert:\n"}));

    delegate.events.clear();
    Director::getInstance()->getOpenGLView()->setIMEKeyboardState(false);
    EXPECT_FALSE(backend->isTextInputActive());
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"willHide", "didHide"}));
}

TEST_F(KeyboardFlowTest, HandingTheKeyboardToATextFieldKeepsItUpAndATapOnTheGameResignsTheField)
{
    auto field = std::make_shared<oskit::UITextField>();
    field->initWithFrame(oskit::CGRectMake(20, 20, 200, 40));
    eaglView->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    // The engine never asked for the keyboard here. Its delegates still get the notices, because
    // the view follows the keyboard whoever holds it.
    ASSERT_EQ(delegate.events, (std::vector<std::string>{"willShow", "didShow"}));
    EXPECT_TRUE(eaglView->isKeyboardShown());

    backend->injectText("abc");
    runFor(0.05);
    EXPECT_EQ(field->text(), "abc");
    EXPECT_EQ(delegate.events.size(), 2u) << "typed text goes to the field, not to the engine";

    // The field ends at y = 20 + 40 = 60, so this tap lands on the game's view well below it.
    tap(200, 400);
    runFor(0.05);
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(backend->isTextInputActive());
    EXPECT_EQ(delegate.events.back(), "didHide");
}
TEST_F(KeyboardFlowTest, AnAlertOverTheViewThatHoldsTheKeyboardTakesTheBackKey)
{
    std::vector<std::string> heard;
    auto* listener = EventListenerKeyboard::create();
    // The lambda holds a reference to heard, so the listener is removed at the end of the test,
    // before heard is destroyed.
    listener->onKeyReleased = [&heard](EventKeyboard::KeyCode code, Event*)
    { heard.push_back(std::to_string(static_cast<int>(code))); };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
    const auto pressBack = [this]
    {
        // Both halves of the press are sent, but the listener hears releases alone, so one press
        // adds at most one entry.
        backend->injectPress(oskit::BackendKey::Back, true);
        backend->injectPress(oskit::BackendKey::Back, false);
        runFor(0.05);
    };

    // The same check runs with either holder of the keyboard: the engine's view itself, then a
    // text field on top of it.
    for (const bool engineKeyboard : {true, false})
    {
        SCOPED_TRACE(engineKeyboard ? "the engine's keyboard" : "a text field");
        auto field = std::make_shared<oskit::UITextField>();
        field->initWithFrame(oskit::CGRectMake(20, 20, 200, 40));
        eaglView->addSubview(field);
        if (engineKeyboard)
        {
            Director::getInstance()->getOpenGLView()->setIMEKeyboardState(true);
        }
        else
        {
            ASSERT_TRUE(field->becomeFirstResponder());
        }
        // Without a first responder the test would not show that an alert comes before the view
        // holding the keyboard.
        ASSERT_NE(window->firstResponder(), nullptr);
        heard.clear();
        pressBack();
        EXPECT_EQ(heard, std::vector<std::string>{"6"}) << "nothing covers the game: it hears the key";

        heard.clear();
        // The UIAlertView is a temporary that ends with this statement, while the box it presented
        // stays up, as the next line checks.
        oskit::UIAlertView(std::string("Saved"), std::nullopt, "OK").show();
        ASSERT_NE(oskit::UIAlertBoxView::presented(), nullptr);
        pressBack();
        EXPECT_EQ(heard, std::vector<std::string>{}) << "the key does not slip under the alert";
        EXPECT_EQ(oskit::UIAlertBoxView::presented(), nullptr) << "the alert takes it as its button";

        // Runs whichever of the two held the keyboard, so the next round starts with it down and
        // without this round's field.
        Director::getInstance()->getOpenGLView()->setIMEKeyboardState(false);
        field->resignFirstResponder();
        field->removeFromSuperview();
    }
    Director::getInstance()->getEventDispatcher()->removeEventListener(listener);
}
} // namespace
} // namespace kite
