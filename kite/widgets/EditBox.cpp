// Edit-box events to its delegate.
#include "kite/widgets/EditBox.h"

#include "kite/core/ScriptEngineManager.h"

namespace kite::ui
{
// Passes native editing events to the box's delegate and keeps the latest text on the way. Each
// handler reads the delegate from the box when the event arrives, so a box or delegate that is
// null just skips those calls.
EditBox* EditBox::create()
{
    auto* box = new EditBox();
    box->autorelease();
    return box;
}

namespace
{
// No script engine is ever installed here; the events a script would get are named all the same.
void sendScriptEvent(EditBox* editBox, const char* /*name*/)
{
    if (editBox == nullptr || editBox->getScriptEditBoxHandler() == 0 ||
        !ScriptEngineManager::getInstance()->hasScriptEngine())
    {
        return;
    }
}
} // namespace

void EditBoxImpl::onEditingBegan()
{
    if (_editBox != nullptr && _editBox->getDelegate() != nullptr)
    {
        _editBox->getDelegate()->editingBegan(_editBox);
    }
    sendScriptEvent(_editBox, "began");
}

void EditBoxImpl::onTextChanged(const std::string& text)
{
    // Stored first, so a delegate that calls getText during the callback already sees the new
    // text.
    _text = text;
    if (_editBox != nullptr && _editBox->getDelegate() != nullptr)
    {
        _editBox->getDelegate()->textChanged(_editBox, text);
    }
    sendScriptEvent(_editBox, "changed");
}

void EditBoxImpl::onEditingEnded(const std::string& text, int endAction)
{
    _text = text;
    if (_editBox != nullptr && _editBox->getDelegate() != nullptr)
    {
        // The pointer is read once, so all three calls go to the same delegate even if the first
        // one sets another on the box.
        EditBoxDelegate* delegate = _editBox->getDelegate();
        delegate->editingEndedWithAction(_editBox, endAction);
        delegate->editingEnded(_editBox);
        delegate->returnKeyPressed(_editBox);
    }
    sendScriptEvent(_editBox, "ended");
    sendScriptEvent(_editBox, "return");
    if (_editBox != nullptr)
    {
        // Runs after the delegate's calls, and only when there is a box.
        onEndEditing(text);
    }
}
} // namespace kite::ui
