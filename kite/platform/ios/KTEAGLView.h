// The view the engine draws on: backed by an EAGL layer, it owns the GL context and buffers through its
// renderer, presents each finished frame, resizes its buffers on layout (drawing a frame at once) and
// hands touches to the director's GL view in surface pixels.
#pragma once

#include "kite/renderer/GLFunctions.h"
#include "oskit/foundation/NSNotificationCenter.h"
#include "oskit/uikit/UITextInput.h"
#include "oskit/uikit/UIView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oskit
{
class EAGLContext;
class EAGLSharegroup;
} // namespace oskit

namespace kite
{
class KTESRenderer;

class KTEAGLView : public oskit::UIView, public oskit::UITextInput
{
public:
    // Factories; null when the surface cannot be set up. The shorter ones use RGB565, no depth buffer,
    // no preserved backbuffer, no sharegroup and no multisampling.
    static std::shared_ptr<KTEAGLView> viewWithFrame(const oskit::CGRect& frame);
    static std::shared_ptr<KTEAGLView> viewWithFrame(const oskit::CGRect& frame,
                                                     const std::string& pixelFormat);
    static std::shared_ptr<KTEAGLView> viewWithFrame(const oskit::CGRect& frame,
                                                     const std::string& pixelFormat, GLenum depthFormat);
    static std::shared_ptr<KTEAGLView> viewWithFrame(const oskit::CGRect& frame,
                                                     const std::string& pixelFormat, GLenum depthFormat,
                                                     bool preserveBackbuffer,
                                                     oskit::EAGLSharegroup* sharegroup, bool multiSampling,
                                                     unsigned numberOfSamples);
    ~KTEAGLView() override;

    // The view the director's GL view draws on; null while there is no director or GL view.
    static KTEAGLView* current();

    // "EAGLColorFormat565" gives GL_RGB565; anything else GL_RGBA8_OES.
    static GLenum convertPixelFormat(const std::string& pixelFormat);

    // The surface in pixels: the bounds truncated, times the content scale factor, truncated again.
    int getWidth() const;
    int getHeight() const;
    oskit::CGSize surfaceSize() const { return size_; }
    const std::string& pixelFormat() const { return pixelformat_; }
    GLenum depthFormat() const { return depthFormat_; }
    const std::shared_ptr<oskit::EAGLContext>& context() const { return context_; }
    bool multiSampling() const { return multiSampling_; }
    void setMultiSampling(bool multiSampling) { multiSampling_ = multiSampling; }
    KTESRenderer* renderer() const { return renderer_.get(); }

    // Presents the finished frame (resolving and discarding first where that applies).
    void swapBuffers();

    oskit::CGPoint convertPointFromViewToSurface(const oskit::CGPoint& point) const;
    oskit::CGRect convertRectFromViewToSurface(const oskit::CGRect& rect) const;

    // UIView
    void layoutSubviews() override;
    void didMoveToWindow() override;
    void touchesBegan(const std::set<oskit::UITouch*>& touches, oskit::UIEvent* event) override;
    void touchesMoved(const std::set<oskit::UITouch*>& touches, oskit::UIEvent* event) override;
    void touchesEnded(const std::set<oskit::UITouch*>& touches, oskit::UIEvent* event) override;
    void touchesCancelled(const std::set<oskit::UITouch*>& touches, oskit::UIEvent* event) override;
    // The keyboard's Escape is the engine's back key, pressed and released.
    bool pressesBegan(const oskit::UIPress& press) override;
    bool pressesEnded(const oskit::UIPress& press) override;

    // Responder: the view takes the keyboard only while no native text field is meant to.
    bool canBecomeFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // Key input, passed to the engine's text-input dispatcher. An input method's provisional text is
    // kept aside (nothing is dispatched) until it is committed.
    bool hasText() const override { return false; }
    void insertText(const std::string& utf8) override;
    void deleteBackward() override;
    void setMarkedText(const std::string& utf8) override;
    void unmarkText() override;
    const std::optional<std::string>& markedText() const { return markedText_; }

    // Text input, reduced to what a view that only takes keys needs: it holds no document, so there
    // is no text, no position and no selection to report, and whatever the system sets is ignored.
    // The caret is where the keyboard's top edge leaves room for it, whatever the position.
    std::string textInRange(const oskit::UITextRange& range) const override;
    void replaceRange(const oskit::UITextRange& range, const std::string& text) override;
    std::shared_ptr<oskit::UITextRange> selectedTextRange() const override;
    void setSelectedTextRange(std::shared_ptr<oskit::UITextRange> range) override;
    std::shared_ptr<oskit::UITextRange> markedTextRange() const override;
    void setMarkedTextRange(std::shared_ptr<oskit::UITextRange> /*range*/) {}
    std::optional<oskit::NSDictionary> markedTextStyle() const override;
    void setMarkedTextStyle(std::optional<oskit::NSDictionary> style) override;
    std::shared_ptr<oskit::UITextPosition> beginningOfDocument() const override;
    std::shared_ptr<oskit::UITextPosition> endOfDocument() const override;
    std::shared_ptr<oskit::UITextRange> textRangeFromPosition(const oskit::UITextPosition* from,
                                                              const oskit::UITextPosition* to) const override;
    std::shared_ptr<oskit::UITextPosition> positionFromPosition(const oskit::UITextPosition* position,
                                                                long offset) const override;
    std::shared_ptr<oskit::UITextPosition> positionFromPosition(const oskit::UITextPosition* position,
                                                                oskit::UITextLayoutDirection direction,
                                                                long offset) const override;
    oskit::NSComparisonResult comparePosition(const oskit::UITextPosition* position,
                                              const oskit::UITextPosition* other) const override;
    long offsetFromPosition(const oskit::UITextPosition* from,
                            const oskit::UITextPosition* to) const override;
    std::shared_ptr<oskit::UITextPosition>
    positionWithinRange(const oskit::UITextRange* range,
                        oskit::UITextLayoutDirection direction) const override;
    std::shared_ptr<oskit::UITextRange>
    characterRangeByExtendingPosition(const oskit::UITextPosition* position,
                                      oskit::UITextLayoutDirection direction) const override;
    oskit::NSWritingDirection
    baseWritingDirectionForPosition(const oskit::UITextPosition* position,
                                    oskit::UITextStorageDirection direction) const override;
    void setBaseWritingDirection(oskit::NSWritingDirection direction,
                                 const oskit::UITextRange* range) override;
    oskit::CGRect firstRectForRange(const oskit::UITextRange* range) const override;
    oskit::CGRect caretRectForPosition(const oskit::UITextPosition* position) const override;
    std::shared_ptr<oskit::UITextPosition> closestPositionToPoint(const oskit::CGPoint& point) const override;
    std::shared_ptr<oskit::UITextPosition>
    closestPositionToPoint(const oskit::CGPoint& point, const oskit::UITextRange* range) const override;
    std::shared_ptr<oskit::UITextRange> characterRangeAtPoint(const oskit::CGPoint& point) const override;
    std::optional<std::vector<std::shared_ptr<oskit::UITextSelectionRect>>>
    selectionRectsForRange(const oskit::UITextRange* range) const override;
    oskit::UITextInputDelegate* inputDelegate() const override { return inputDelegate_; }
    void setInputDelegate(oskit::UITextInputDelegate* delegate) override { inputDelegate_ = delegate; }
    oskit::UITextInputTokenizer* tokenizer() const override { return nullptr; }

    int autocapitalizationType() const { return 0; }
    int autocorrectionType() const { return autocorrectionType_; }
    void setAutocorrectionType(int type) { autocorrectionType_ = type; }

    // Keyboard: its notifications, turned into design units for the dispatcher's delegates.
    void onUIKeyboardNotification(const oskit::NSNotification& notification);
    // Slides the view up by `distance` design units from where it started (0 or less: back).
    void doAnimationWhenKeyboardMoveWithDuration(float duration, float distance);
    // Posts the last will-show notification again, for an edit box that takes an already raised keyboard.
    void doAnimationWhenAnotherEditBeClicked();
    // Resigns the first text field or text view among the direct subviews that holds the keyboard.
    void handleTouchesAfterKeyboardShow();
    bool isKeyboardShown() const { return isKeyboardShown_; }
    const std::optional<oskit::NSNotification>& keyboardShowNotification() const
    {
        return keyboardShowNotification_;
    }
    void setKeyboardShowNotification(std::optional<oskit::NSNotification> notification)
    {
        keyboardShowNotification_ = std::move(notification);
    }

    // At most this many touches of one call reach the engine.
    static constexpr int kMaxTouchesPerCall = 10;

protected:
    std::unique_ptr<oskit::CALayer> makeBackingLayer() override;

private:
    KTEAGLView() = default;
    bool initWithFrame(const oskit::CGRect& frame, const std::string& pixelFormat, GLenum depthFormat,
                       bool preserveBackbuffer, oskit::EAGLSharegroup* sharegroup, bool multiSampling,
                       unsigned numberOfSamples);
    bool setupSurfaceWithSharegroup(oskit::EAGLSharegroup* sharegroup);
    enum class TouchPhase
    {
        Began,
        Moved,
        Ended,
        Cancelled,
    };
    void forwardTouches(TouchPhase phase, const std::set<oskit::UITouch*>& touches);

    std::unique_ptr<KTESRenderer> renderer_;
    std::shared_ptr<oskit::EAGLContext> context_;
    std::string pixelformat_;
    GLenum depthFormat_ = 0;
    bool preserveBackbuffer_ = false;
    oskit::CGSize size_;
    bool discardFramebufferSupported_ = false;
    bool multiSampling_ = false;
    unsigned requestedSamples_ = 0;
    bool isUseUITextField = false;
    mutable std::optional<std::string> markedText_;
    oskit::CGRect caretRect_;
    oskit::CGRect originalRect_;
    std::optional<oskit::NSNotification> keyboardShowNotification_;
    bool isKeyboardShown_ = false;
    int autocorrectionType_ = 0;
    oskit::UITextInputDelegate* inputDelegate_ = nullptr;
};
} // namespace kite
