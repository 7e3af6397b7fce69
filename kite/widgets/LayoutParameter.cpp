// Layout parameters: creation, cloning and copying of margins, gravity and alignment.
#include "kite/widgets/LayoutParameter.h"

#include <new>

namespace kite::ui
{
namespace
{
// Creates and copies the per-widget layout settings, with results handed out autoreleased, or null
// when allocation fails. clone makes an empty object through the virtual createCloneInstance and
// fills it through the virtual copyProperties, so a subclass that adds fields has to override
// both.
template <class T> T* autoreleased(T* parameter)
{
    if (parameter)
    {
        parameter->autorelease();
    }
    return parameter;
}
} // namespace

LayoutParameter* LayoutParameter::create()
{
    return autoreleased(new (std::nothrow) LayoutParameter());
}

LayoutParameter* LayoutParameter::createCloneInstance()
{
    return create();
}

void LayoutParameter::copyProperties(LayoutParameter* model)
{
    _margin = model->_margin;
}

LayoutParameter* LayoutParameter::clone()
{
    // Called through a base pointer, this still yields the dynamic kind, so a linear parameter
    // clones to a linear one.
    LayoutParameter* copy = createCloneInstance();
    if (copy)
    {
        copy->copyProperties(this);
    }
    return copy;
}

LinearLayoutParameter* LinearLayoutParameter::create()
{
    return autoreleased(new (std::nothrow) LinearLayoutParameter());
}

LayoutParameter* LinearLayoutParameter::createCloneInstance()
{
    return create();
}

void LinearLayoutParameter::copyProperties(LayoutParameter* model)
{
    LayoutParameter::copyProperties(model);
    // A model of another kind contributes its margin alone, and the gravity here stays as it was.
    if (auto* linear = dynamic_cast<LinearLayoutParameter*>(model))
    {
        _gravity = linear->_gravity;
    }
}

RelativeLayoutParameter* RelativeLayoutParameter::create()
{
    return autoreleased(new (std::nothrow) RelativeLayoutParameter());
}

LayoutParameter* RelativeLayoutParameter::createCloneInstance()
{
    return create();
}

void RelativeLayoutParameter::copyProperties(LayoutParameter* model)
{
    LayoutParameter::copyProperties(model);
    if (auto* relative = dynamic_cast<RelativeLayoutParameter*>(model))
    {
        // The placed mark is left out: it belongs to a running layout pass, and a new clone starts
        // unplaced.
        _align = relative->_align;
        _siblingName = relative->_siblingName;
        _nameAmongSiblings = relative->_nameAmongSiblings;
    }
}
} // namespace kite::ui
