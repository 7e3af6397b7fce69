// A demo page: a full-screen colour, a gradient band and three translucent cards in the page's own
// colours; an even page hands over to the next with a slide from the right, an odd one from the left.
#include "app/DemoScene.h"

#include "kite/director/Director.h"
#include "kite/scene/Layer.h"
#include "kite/scene/TransitionScene.h"

#include <new>

namespace
{
struct Palette
{
    kite::Color4B background;
    kite::Color3B gradientStart;
    kite::Color3B gradientEnd;
    kite::Vec2 gradientAlong;
    kite::Color4B card;
};

const Palette kPalettes[] = {
    {{24, 32, 72, 255}, {255, 196, 64}, {232, 64, 96}, {0, -1}, {255, 255, 255, 160}},
    {{92, 24, 48, 255}, {64, 224, 176}, {40, 96, 220}, {1, 0}, {255, 232, 120, 180}},
    {{20, 72, 60, 255}, {250, 250, 250}, {120, 40, 200}, {1, 1}, {255, 120, 80, 170}},
    {{56, 56, 64, 255}, {255, 140, 0}, {40, 40, 48}, {-1, 1}, {120, 200, 255, 170}},
};
constexpr int kPaletteCount = sizeof(kPalettes) / sizeof(kPalettes[0]);
} // namespace

DemoScene* DemoScene::create(int page)
{
    auto* scene = new (std::nothrow) DemoScene(page);
    if (scene && scene->init())
    {
        scene->autorelease();
        return scene;
    }
    delete scene;
    return nullptr;
}

bool DemoScene::init()
{
    if (!Scene::init())
    {
        return false;
    }
    const Palette& palette = kPalettes[((_page % kPaletteCount) + kPaletteCount) % kPaletteCount];
    const kite::Size& size = getContentSize();

    addChild(kite::LayerColor::createWithColor(palette.background));

    kite::LayerGradient* band = kite::LayerGradient::create();
    band->setStartColor(palette.gradientStart);
    band->setEndColor(palette.gradientEnd);
    band->setAlongVector(palette.gradientAlong);
    band->setContentSize(kite::Size(size.width, size.height * 0.375f));
    band->setPosition(kite::Vec2(0, size.height * 0.5f));
    addChild(band);

    // Three cards, each a little further right and lower than the last, the middle one turned.
    for (int i = 0; i < 3; ++i)
    {
        kite::LayerColor* card =
            kite::LayerColor::createWithColorAndSize(palette.card, size.width * 0.5f, size.height * 0.125f);
        card->setIgnoreAnchorPointForPosition(false);
        card->setPosition(kite::Vec2(size.width * (0.35f + 0.15f * i), size.height * (0.4f - 0.12f * i)));
        card->setRotation(i == 1 ? -8.0f : 0.0f);
        addChild(card);
    }
    return true;
}

void DemoScene::onEnterTransitionDidFinish()
{
    Scene::onEnterTransitionDidFinish();
    scheduleOnce([this](float) { showNextPage(); }, kPageSeconds, "demo_next_page");
}

void DemoScene::showNextPage()
{
    DemoScene* next = DemoScene::create(_page + 1);
    if (next == nullptr)
    {
        return;
    }
    kite::TransitionScene* slide =
        _page % 2 == 0
            ? static_cast<kite::TransitionScene*>(kite::TransitionSlideInR::create(kSlideSeconds, next))
            : kite::TransitionSlideInL::create(kSlideSeconds, next);
    if (slide)
    {
        kite::Director::getInstance()->replaceScene(slide);
    }
}
