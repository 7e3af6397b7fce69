// kite::LabelAtlas: a short byte string shown with a character map (one texture cut into equal
// cells, a byte's cell found by its code minus a start character), one quad per byte on one line.
// The director's statistics are drawn with it.
#pragma once

#include "kite/scene/node/AtlasNode.h"
#include "kite/scene/text/LabelProtocol.h"

#include <string>

namespace kite
{
class LabelAtlas : public AtlasNode, public LabelProtocol
{
public:
    // Uninitialised: initWithStringAndTexture comes next.
    static LabelAtlas* create();

    ~LabelAtlas() override;

    bool initWithStringAndTexture(const std::string& string, Texture2D* texture, int itemWidth,
                                  int itemHeight, int startCharMap);

    std::string getDescription() const override;
    void updateColor() override;
    void updateAtlasValues() override;
    void setString(const std::string& label) override;
    const std::string& getString() const override { return _string; }

protected:
    LabelAtlas() = default;

    std::string _string;
    int _mapStartChar = 0;
};
} // namespace kite
