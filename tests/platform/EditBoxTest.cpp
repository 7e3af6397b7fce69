// The edit box's native half in a launched program: typed text through the backend reaches the native
// input and the edit box's delegate in order; the maximum length refuses and cuts (never inside an
// emoji); compositions are left alone; the return type decides the end action; switching the input kind
// keeps the text; and the field's look with its placeholder and with typed text.
#include "kite/widgets/EditBox.h"
#include "kite/core/Director.h"
#include "kite/platform/ios/KTEAGLView.h"
#include "kite/platform/ios/UIEditBoxImplIOS.h"
#include "oskit/coretext/NSAttributedString.h"
#include "tests/support/HeadlessApp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kite
{
namespace
{
// Plays typing, keys and taps into a launched headless app and checks three places: the delegate's
// event list, the text kept by the implementation object, and the native input itself. The fixture
// links box to delegate, implementation to box, and native owner to implementation. Injected input
// is checked after runFor has let the app run. Some tests call the owner's text callbacks directly
// instead, to reach states that typing under a limit would not.
class RecordingEditBoxDelegate : public ui::EditBoxDelegate
{
public:
    void editingBegan(ui::EditBox*) override { events.push_back("began"); }
    void textChanged(ui::EditBox*, const std::string& text) override { events.push_back("changed:" + text); }
    void editingEndedWithAction(ui::EditBox*, int action) override
    {
        events.push_back("ended:" + std::to_string(action));
    }
    void editingEnded(ui::EditBox*) override { events.push_back("ended"); }
    void returnKeyPressed(ui::EditBox*) override { events.push_back("return"); }
    std::vector<std::string> events;
};

// Counts the pre-end hook and keeps the final text.
class RecordingEditBoxImpl : public ui::EditBoxImpl
{
public:
    using ui::EditBoxImpl::EditBoxImpl;
    void onWillEndEditing() override { ++willEnd; }
    void onEndEditing(const std::string& text) override { finalText = text; }
    int willEnd = 0;
    std::string finalText;
};

class EditBoxTest : public test::HeadlessAppTest
{
protected:
    void SetUp() override
    {
        HeadlessAppTest::SetUp();
        // A fatal assertion in the base SetUp just returns from that function, so it has to be
        // checked here. TearDown still runs afterwards, which is why it tests box for null.
        if (HasFatalFailure())
        {
            return;
        }
        box = ui::EditBox::create();
        box->retain();
        box->setDelegate(&delegate);
        impl = std::make_unique<RecordingEditBoxImpl>(box);
        owner = std::make_unique<UIEditBoxImplIOS_objc>(oskit::CGRectMake(40, 100, 320, 44), impl.get());
    }
    void TearDown() override
    {
        // The owner was given a raw pointer to impl, and impl one to box, so they go in the
        // reverse order of their creation, before the app itself ends.
        owner.reset();
        impl.reset();
        if (box != nullptr)
        {
            box->release();
        }
        HeadlessAppTest::TearDown();
    }

    // Null while the input is the several-line one. setInputMode can replace the input object, so
    // fetch it again after a switch instead of keeping the pointer.
    oskit::UITextField* field() const { return dynamic_cast<oskit::UITextField*>(owner->textInput().get()); }

    // A one-line field, shown and holding the keyboard.
    void openField()
    {
        owner->setInputMode(6);
        // Must follow setInputMode: a newly switched field starts hidden, as the decimal field
        // test checks.
        owner->setVisible(true);
        owner->openKeyboard();
        runFor(0.05);
    }

    ui::EditBox* box = nullptr;
    RecordingEditBoxDelegate delegate;
    std::unique_ptr<RecordingEditBoxImpl> impl;
    std::unique_ptr<UIEditBoxImplIOS_objc> owner;
};

TEST_F(EditBoxTest, EditingEventsReachTheDelegateInOrder)
{
    openField();
    backend->injectText("K");
    backend->injectText("it");
    backend->injectKey(oskit::BackendText::Kind::Backspace);
    backend->injectKey(oskit::BackendText::Kind::Return);
    runFor(0.05);
    // A change event carries the whole text, not the typed piece: "it" after "K" arrives as
    // "changed:Kit".
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"began", "changed:K", "changed:Kit", "changed:Ki",
                                                         "ended:0", "ended", "return"}));
    EXPECT_EQ(impl->getText(), "Ki");
    EXPECT_EQ(impl->finalText, "Ki");
    EXPECT_EQ(impl->willEnd, 0) << "the pre-end hook is the several-line input's";
    EXPECT_FALSE(owner->isEditState());
}

TEST_F(EditBoxTest, TheMaximumLengthRefusesLongerChangesAndAcceptsShorterOnes)
{
    impl->setMaxLength(5);
    openField();
    owner->setText("abcd");
    // 4 + 2 units would make 6, over the limit of 5. The insertion is refused whole, not shortened
    // to "e"; the single "e" after it makes exactly 5 and fits.
    backend->injectText("ef");
    runFor(0.05);
    EXPECT_EQ(field()->text(), "abcd");
    backend->injectText("e");
    runFor(0.05);
    EXPECT_EQ(field()->text(), "abcde");

    struct Case
    {
        oskit::NSRange range;
        const char16_t* replacement;
        bool accepted;
    };
    // Judged against "abcde", which the calls leave as it is: the new length is 5 - range length +
    // replacement length. {0, 5} with "xyz" gives 3, {5, 0} with "x" gives 6, {4, 1} with "yz"
    // gives 6. {3, 3} would shorten the text but ends at 6, past its end, so it is refused.
    const Case cases[] = {{{0, 5}, u"xyz", true}, {{5, 0}, u"x", false}, {{4, 1}, u"yz", false},
                          {{3, 3}, u"", false},   {{0, 0}, u"", true},   {{4, 1}, u"y", true}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(owner->textFieldShouldChangeCharactersInRange(*field(), c.range, c.replacement), c.accepted)
            << c.range.location << "+" << c.range.length;
    }
}

TEST_F(EditBoxTest, ACompositionIsNeitherCutNorReported)
{
    impl->setMaxLength(5);
    openField();
    owner->setText("abc");
    backend->injectComposition("de");
    runFor(0.05);
    EXPECT_EQ(field()->text(), "abcde");
    ASSERT_TRUE(field()->markedTextRange());
    // The limit drops below the 5 units shown while "de" is still marked, so the direct
    // textChanged call would have to cut if compositions were not exempt.
    impl->setMaxLength(3);
    owner->textChanged(*field());
    EXPECT_EQ(field()->text(), "abcde");
    EXPECT_EQ(delegate.events, std::vector<std::string>{"began"});
}

TEST_F(EditBoxTest, CuttingToTheMaximumLengthNeverSplitsAnEmoji)
{
    openField();
    // "ab" and a grinning face (two UTF-16 units); three units would end inside it.
    owner->setText("ab\xF0\x9F\x98\x80"
                   "c");
    // The text is 2 + 2 + 1 = 5 units. A cut at 3 falls between the emoji's two halves, so it
    // moves back to 2 and leaves less than the limit allows.
    impl->setMaxLength(3);
    owner->textChanged(*field());
    EXPECT_EQ(field()->text(), "ab");
    ASSERT_EQ(delegate.events.back(), "changed:ab");
    std::u32string decoded;
    // Half of a surrogate pair has no valid UTF-8 form, so a clean decode shows that no half was
    // left behind.
    EXPECT_TRUE(oskit::CTDecodeUTF8(impl->getText(), decoded));

    // 2 + 2 = 4 ends right after the emoji, so just the "c" goes.
    impl->setMaxLength(4);
    owner->setText("ab\xF0\x9F\x98\x80"
                   "c");
    owner->textChanged(*field());
    EXPECT_EQ(field()->text(), "ab\xF0\x9F\x98\x80");
}

TEST_F(EditBoxTest, TheReturnTypeDecidesTheEndAction)
{
    const struct
    {
        int returnType;
        int endAction;
    } cases[] = {{0, 0}, {1, 0}, {2, 3}, {3, 3}, {4, 3}, {5, 1}, {9, 0}};
    for (const auto& c : cases)
    {
        delegate.events.clear();
        owner->setReturnType(c.returnType);
        openField();
        backend->injectKey(oskit::BackendText::Kind::Return);
        runFor(0.05);
        // Nothing was typed, so entry 0 is "began" and entry 1 is the end with its action.
        EXPECT_EQ(delegate.events.at(1), "ended:" + std::to_string(c.endAction))
            << "return type " << c.returnType;
        owner->closeKeyboard();
    }
    // Ended by a tap on the game, not by Return: code 0 whatever the type.
    delegate.events.clear();
    // Type 5 gives 1 when Return ends the editing, so a 0 here can come just from the way it
    // ended.
    owner->setReturnType(5);
    openField();
    tap(200, 500);
    runFor(0.05);
    EXPECT_EQ(delegate.events.at(1), "ended:0");
}

TEST_F(EditBoxTest, SwitchingFromSeveralLinesToADecimalFieldKeepsTheText)
{
    // The owner starts with the several-line input; no mode has been set yet.
    ASSERT_NE(dynamic_cast<KTUIMultilineTextField*>(owner->textInput().get()), nullptr);
    owner->setText("12.5");
    owner->setPlaceHolder("Amount");
    owner->setInputMode(2);
    ASSERT_NE(field(), nullptr);
    EXPECT_EQ(field()->text(), "12.5");
    EXPECT_EQ(field()->placeholder(), "Amount");
    EXPECT_EQ(field()->keyboardType(), oskit::UIKeyboardType::DecimalPad);
    EXPECT_TRUE(field()->isHidden());

    // And back: the multi-line input's own end runs the pre-end hook.
    owner->setInputMode(0);
    owner->setVisible(true);
    owner->openKeyboard();
    backend->injectText("0");
    runFor(0.05);
    owner->closeKeyboard();
    // The decimal field was never opened, so the one call counted comes from closing the
    // several-line input.
    EXPECT_EQ(impl->willEnd, 1);
    EXPECT_EQ(impl->finalText, "12.50");
}

TEST_F(EditBoxTest, TheFieldShowsItsPlaceholderThenTheTypedText)
{
    owner->setInputMode(6);
    owner->setFont(oskit::UIFont::systemFontOfSize(20));
    owner->setPlaceholderFont(oskit::UIFont::systemFontOfSize(20));
    owner->setPlaceHolder("Your name");
    owner->setVisible(true);
    owner->openKeyboard();
    runFor(0.1);
    EXPECT_TRUE(test::matchesGolden(presentedFrame(), "editbox_placeholder", test::GoldenTolerance::text()));

    backend->injectText("Kite flyer");
    runFor(0.1);
    EXPECT_EQ(field()->text(), "Kite flyer");
    EXPECT_TRUE(test::matchesGolden(presentedFrame(), "editbox_typed_text", test::GoldenTolerance::text()));
}
} // namespace
} // namespace kite
