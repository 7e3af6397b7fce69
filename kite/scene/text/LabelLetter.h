// kite::LabelLetter: one letter of a label handed out as a sprite. Its quad lives in the label's
// batch node at its atlas index: the label draws it, and moving, hiding or colouring the sprite
// rewrites that quad.
#pragma once

#include "kite/scene/sprites/Sprite.h"

#include <sys/types.h>

namespace kite
{
class TextureAtlas;

class LabelLetter : public Sprite
{
public:
    // Without a texture: a letter that has no cell.
    static LabelLetter* create();
    // A letter showing a rectangle of its page; the node itself is not visited.
    static LabelLetter* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated = false);

    // Hides or shows the letter's quad; the node's own visibility stays as it is.
    void setVisible(bool visible) override;
    bool isVisible() const override { return _letterVisible; }
    // The label's batch draws the letter.
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void updateTransform() override;
    void updateColor() override;

    // The atlas of the batch node holding the letter's quad and the quad's index there; a null
    // atlas or a negative index leaves the letter without a quad.
    void setLetterAtlas(TextureAtlas* atlas, ssize_t atlasIndex);

private:
    bool _letterVisible = true;
};
} // namespace kite
