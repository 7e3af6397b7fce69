// Text input beyond typed keys: positions and ranges in a responder's document, the directions they are
// measured in, the tokenizer that finds text units, and the delegate that the system tells of changes
// made from outside. A responder that only takes keys answers most of it with "none".
#pragma once

#include "oskit/coregraphics/CGGeometry.h"
#include "oskit/foundation/NSObject.h"
#include "oskit/uikit/UIKeyInput.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oskit
{
// A place in the document; each responder makes its own kind.
class UITextPosition
{
public:
    virtual ~UITextPosition() = default;
};

// A span of the document between two positions. A plain range has neither end and is empty.
class UITextRange
{
public:
    virtual ~UITextRange() = default;
    virtual bool isEmpty() const { return true; }
    virtual std::shared_ptr<UITextPosition> start() const { return nullptr; }
    virtual std::shared_ptr<UITextPosition> end() const { return nullptr; }
};

// One rectangle of a selection drawn on screen.
class UITextSelectionRect
{
public:
    virtual ~UITextSelectionRect() = default;
    virtual CGRect rect() const { return CGRect(); }
};

// Directions: storage order (forward, backward) or layout (right, left, up, down), one integer type.
using UITextDirection = long;
enum UITextStorageDirection : long
{
    UITextStorageDirectionForward = 0,
    UITextStorageDirectionBackward = 1,
};
enum UITextLayoutDirection : long
{
    UITextLayoutDirectionRight = 2,
    UITextLayoutDirectionLeft = 3,
    UITextLayoutDirectionUp = 4,
    UITextLayoutDirectionDown = 5,
};

enum class NSWritingDirection : long
{
    Natural = -1,
    LeftToRight = 0,
    RightToLeft = 1,
};

enum class NSComparisonResult : long
{
    OrderedAscending = -1,
    OrderedSame = 0,
    OrderedDescending = 1,
};

enum class UITextGranularity : long
{
    Character,
    Word,
    Sentence,
    Paragraph,
    Line,
    Document,
};

// Finds the boundaries of text units around a position.
class UITextInputTokenizer
{
public:
    virtual ~UITextInputTokenizer() = default;
    virtual std::shared_ptr<UITextRange> rangeEnclosingPosition(const UITextPosition& position,
                                                                UITextGranularity granularity,
                                                                UITextDirection direction) = 0;
};

class UITextInput;

// Told by the system before and after it changes the text or the selection of a text-input responder.
class UITextInputDelegate
{
public:
    virtual ~UITextInputDelegate() = default;
    virtual void selectionWillChange(UITextInput* textInput) = 0;
    virtual void selectionDidChange(UITextInput* textInput) = 0;
    virtual void textWillChange(UITextInput* textInput) = 0;
    virtual void textDidChange(UITextInput* textInput) = 0;
};

class UITextInput : public UIKeyInput
{
public:
    // Text and selection.
    virtual std::string textInRange(const UITextRange& range) const = 0;
    virtual void replaceRange(const UITextRange& range, const std::string& text) = 0;
    virtual std::shared_ptr<UITextRange> selectedTextRange() const = 0;
    virtual void setSelectedTextRange(std::shared_ptr<UITextRange> range) = 0;

    // Marked text (setMarkedText and unmarkText come with key input).
    virtual std::shared_ptr<UITextRange> markedTextRange() const = 0;
    virtual std::optional<NSDictionary> markedTextStyle() const = 0;
    virtual void setMarkedTextStyle(std::optional<NSDictionary> style) = 0;

    // Positions and ranges; null where there is none.
    virtual std::shared_ptr<UITextPosition> beginningOfDocument() const = 0;
    virtual std::shared_ptr<UITextPosition> endOfDocument() const = 0;
    virtual std::shared_ptr<UITextRange> textRangeFromPosition(const UITextPosition* from,
                                                               const UITextPosition* to) const = 0;
    virtual std::shared_ptr<UITextPosition> positionFromPosition(const UITextPosition* position,
                                                                 long offset) const = 0;
    virtual std::shared_ptr<UITextPosition> positionFromPosition(const UITextPosition* position,
                                                                 UITextLayoutDirection direction,
                                                                 long offset) const = 0;
    virtual NSComparisonResult comparePosition(const UITextPosition* position,
                                               const UITextPosition* other) const = 0;
    virtual long offsetFromPosition(const UITextPosition* from, const UITextPosition* to) const = 0;
    virtual std::shared_ptr<UITextPosition> positionWithinRange(const UITextRange* range,
                                                                UITextLayoutDirection direction) const = 0;
    virtual std::shared_ptr<UITextRange>
    characterRangeByExtendingPosition(const UITextPosition* position,
                                      UITextLayoutDirection direction) const = 0;

    // Writing direction.
    virtual NSWritingDirection baseWritingDirectionForPosition(const UITextPosition* position,
                                                               UITextStorageDirection direction) const = 0;
    virtual void setBaseWritingDirection(NSWritingDirection direction, const UITextRange* range) = 0;

    // Geometry, in the responder's coordinates.
    virtual CGRect firstRectForRange(const UITextRange* range) const = 0;
    virtual CGRect caretRectForPosition(const UITextPosition* position) const = 0;
    virtual std::shared_ptr<UITextPosition> closestPositionToPoint(const CGPoint& point) const = 0;
    virtual std::shared_ptr<UITextPosition> closestPositionToPoint(const CGPoint& point,
                                                                   const UITextRange* range) const = 0;
    virtual std::shared_ptr<UITextRange> characterRangeAtPoint(const CGPoint& point) const = 0;
    // Null (no array) where the responder draws no selection.
    virtual std::optional<std::vector<std::shared_ptr<UITextSelectionRect>>>
    selectionRectsForRange(const UITextRange* range) const = 0;

    // The system's delegate (not owned) and the responder's tokenizer (null: none).
    virtual UITextInputDelegate* inputDelegate() const = 0;
    virtual void setInputDelegate(UITextInputDelegate* delegate) = 0;
    virtual UITextInputTokenizer* tokenizer() const = 0;
};
} // namespace oskit
