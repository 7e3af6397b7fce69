// The text input relay: text and deletions reach only the keyboard's owner, keyboard
// notifications every registered delegate in order.
#include "kite/core/events/TextInputDispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kite
{
namespace
{
// Registers recording delegates with the shared TextInputDispatcher and compares the calls they
// receive with an expected list. A delegate puts its own name before the call, and those of a test
// write to one vector, so the log shows both who was reached and in what order. The dispatcher
// outlives the tests and the delegates do not, so they have to be removed before they are
// destroyed.
class RecordingDelegate : public TextInputDelegate
{
public:
    RecordingDelegate(std::vector<std::string>* log, std::string name) : _log(log), _name(std::move(name)) {}
    void insertText(const char* text, size_t len) override
    {
        _log->push_back(_name + ":" + std::string(text, len));
    }
    void deleteBackward() override { _log->push_back(_name + ":delete"); }
    void keyboardWillShow(KeyboardNotificationInfo& info) override
    {
        // Logs the duration times ten, cut to a whole number, so 0.3 shows as willShow3.
        _log->push_back(_name + ":willShow" + std::to_string(int(info.duration * 10)));
    }
    void keyboardDidHide(KeyboardNotificationInfo&) override { _log->push_back(_name + ":didHide"); }

private:
    std::vector<std::string>* _log;
    std::string _name;
};

class TextInputTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Runs for both delegates even where a test never added them or has already removed them,
        // so removing an unknown delegate must do nothing.
        dispatcher->removeDelegate(&first);
        dispatcher->removeDelegate(&second);
    }

    TextInputDispatcher* dispatcher = TextInputDispatcher::getInstance();
    std::vector<std::string> log;
    RecordingDelegate first{&log, "first"};
    RecordingDelegate second{&log, "second"};
};

TEST_F(TextInputTest, WithoutDelegatesEveryCallReachesNobody)
{
    KeyboardNotificationInfo info;
    dispatcher->dispatchInsertText("a", 1);
    dispatcher->dispatchDeleteBackward();
    dispatcher->dispatchKeyboardWillShow(info);
    EXPECT_TRUE(log.empty());
}

TEST_F(TextInputTest, TextAndDeletionsGoToTheKeyboardOwnerOnlyAndEmptyTextToNobody)
{
    dispatcher->addDelegate(&first);
    dispatcher->addDelegate(&second);
    ASSERT_TRUE(dispatcher->attachDelegateWithIME(&second));
    // The length counts bytes: é takes two in UTF-8, so these five letters make 6.
    dispatcher->dispatchInsertText("héllo", 6);
    dispatcher->dispatchInsertText("", 0);
    // The length is 3 here, so a check for a zero length alone would not stop the null text.
    dispatcher->dispatchInsertText(nullptr, 3);
    dispatcher->dispatchDeleteBackward();
    EXPECT_EQ(log, (std::vector<std::string>{"second:héllo", "second:delete"}));
}

TEST_F(TextInputTest, KeyboardNotificationsReachEveryDelegateInRegistrationOrder)
{
    dispatcher->addDelegate(&second);
    dispatcher->addDelegate(&first);
    KeyboardNotificationInfo info;
    info.duration = 0.3f;
    dispatcher->dispatchKeyboardWillShow(info);
    dispatcher->dispatchKeyboardDidHide(info);
    EXPECT_EQ(log, (std::vector<std::string>{"second:willShow3", "first:willShow3", "second:didHide",
                                             "first:didHide"}));
}

TEST_F(TextInputTest, DelegateRemovedDuringANotificationIsNotReachedByIt)
{
    // Leaves the keyboard and takes the second delegate with it, as a closing text field would.
    struct Closer : RecordingDelegate
    {
        using RecordingDelegate::RecordingDelegate;
        void keyboardDidHide(KeyboardNotificationInfo& info) override
        {
            RecordingDelegate::keyboardDidHide(info);
            TextInputDispatcher::getInstance()->removeDelegate(other);
        }
        TextInputDelegate* other = nullptr;
    };
    Closer closer(&log, "closer");
    closer.other = &second;
    // Must be registered before second: the removal has to happen while second is still waiting
    // for its turn.
    dispatcher->addDelegate(&closer);
    dispatcher->addDelegate(&second);
    KeyboardNotificationInfo info;
    dispatcher->dispatchKeyboardDidHide(info);
    // TearDown() knows only first and second, and this delegate is a local variable.
    dispatcher->removeDelegate(&closer);
    EXPECT_EQ(log, (std::vector<std::string>{"closer:didHide"}));
}
} // namespace
} // namespace kite
