// The scene the program shows until the game exists: pages of colour and gradient layers, each
// sliding in over the last every 2 s, from the right and from the left in turn.
#pragma once

#include "kite/scene/Scene.h"

class DemoScene : public kite::Scene
{
public:
    // How long a page stays before the next slides in, and how long the slide takes.
    static constexpr float kPageSeconds = 2.0f;
    static constexpr float kSlideSeconds = 0.5f;

    // The page-th page (its colours repeat every four pages).
    static DemoScene* create(int page);

    // Once in place, a page asks for its successor after kPageSeconds.
    void onEnterTransitionDidFinish() override;

    int getPage() const { return _page; }

protected:
    explicit DemoScene(int page) : _page(page) {}
    bool init() override;

private:
    void showNextPage();

    int _page;
};
