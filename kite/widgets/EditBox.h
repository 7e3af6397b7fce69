// The engine's text-entry box, as far as its native half needs it: the box holds its delegate and its
// script handler id; its implementation keeps the text and the maximum length and turns native editing
// events into the delegate's calls (and script events, when a script engine is installed).
#pragma once

#include "kite/core/base/Ref.h"

#include <string>

namespace kite::ui
{
class EditBox;

class EditBoxDelegate
{
public:
    virtual ~EditBoxDelegate() = default;
    virtual void editingBegan(EditBox* /*editBox*/) {}
    virtual void textChanged(EditBox* /*editBox*/, const std::string& /*text*/) {}
    virtual void editingEndedWithAction(EditBox* /*editBox*/, int /*action*/) {}
    virtual void editingEnded(EditBox* /*editBox*/) {}
    virtual void returnKeyPressed(EditBox* /*editBox*/) {}
};

class EditBox : public Ref
{
public:
    static EditBox* create();

    EditBoxDelegate* getDelegate() const { return _delegate; }
    // Not retained.
    void setDelegate(EditBoxDelegate* delegate) { _delegate = delegate; }
    int getScriptEditBoxHandler() const { return _scriptHandler; }
    void registerScriptEditBoxHandler(int handler) { _scriptHandler = handler; }
    void unregisterScriptEditBoxHandler() { _scriptHandler = 0; }

private:
    EditBoxDelegate* _delegate = nullptr;
    int _scriptHandler = 0;
};

class EditBoxImpl
{
public:
    explicit EditBoxImpl(EditBox* editBox) : _editBox(editBox) {}
    virtual ~EditBoxImpl() = default;

    EditBox* getEditBox() const { return _editBox; }
    const std::string& getText() const { return _text; }
    // Negative: no limit.
    int getMaxLength() const { return _maxLength; }
    void setMaxLength(int maxLength) { _maxLength = maxLength; }

    // Native editing events.
    void onEditingBegan();
    void onTextChanged(const std::string& text);
    void onEditingEnded(const std::string& text, int endAction);
    // Runs before a multi-line input ends its editing.
    virtual void onWillEndEditing() {}
    // The last step of an ending, with the final text.
    virtual void onEndEditing(const std::string& /*text*/) {}

private:
    EditBox* _editBox;
    std::string _text;
    int _maxLength = -1;
};
} // namespace kite::ui
