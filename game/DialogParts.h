// Pieces the game's dialogs share: image buttons that report their clicks by name, the close button in
// the panel's top-right corner, and the black labels of the light panels.
#pragma once

#include "kite/core/base/Types.h"
#include "kite/core/math/Vec2.h"
#include "kite/widgets/Widget.h"

#include <string>

namespace kite
{
class Node;
namespace ui
{
class ImageView;
}
} // namespace kite
class YLabel;

namespace DialogParts
{
// A touch-enabled image button named name at position on parent.
kite::ui::ImageView* addButton(kite::Node* parent, const std::string& image,
                               kite::ui::Widget::TextureSource source, const std::string& name,
                               const kite::Vec2& position, const kite::ui::Widget::ClickCallback& onClick);
// The "close" button of a panel, 60 units in from its top-right corner.
kite::ui::ImageView* addCloseButton(kite::Node* panel, const kite::ui::Widget::ClickCallback& onClick);
// A label in the colour at position on parent.
YLabel* addLabel(kite::Node* parent, const std::string& text, const std::string& font, float size,
                 const kite::Vec2& position, const kite::Color3B& color = kite::Color3B::BLACK);
} // namespace DialogParts
