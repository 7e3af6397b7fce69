// kite::KSAudioInterruptTargetGroup: mute and enable passed on to a group of audio objects.
#include "kite/audio/KSAudioInterruptTargetGroup.h"

#include <algorithm>

namespace kite
{
// A null target is ignored. There is no duplicate check, so a target added twice is held twice and
// needs two removals.
void KSAudioInterruptTargetGroup::addAudioInterruptTarget(
    const std::shared_ptr<KSAudioInterruptProtocol>& target)
{
    if (!target)
    {
        return;
    }
    target->setMute(mute_);
    target->setEnabled(enabled_);
    children_.push_back(target);
}

void KSAudioInterruptTargetGroup::removeAudioInterruptTarget(
    const std::shared_ptr<KSAudioInterruptProtocol>& target)
{
    // Compares pointers and takes out just the first match; an unknown target changes nothing.
    auto found = std::find(children_.begin(), children_.end(), target);
    if (found != children_.end())
    {
        children_.erase(found);
    }
}

void KSAudioInterruptTargetGroup::setMute(bool mute)
{
    // Skipping an unchanged value relies on addAudioInterruptTarget having brought each target
    // into line. A target changed directly is not corrected by setting the same value again.
    if (mute == mute_)
    {
        return;
    }
    mute_ = mute;
    for (const auto& child : children_)
    {
        child->setMute(mute);
    }
}

void KSAudioInterruptTargetGroup::setEnabled(bool enabled)
{
    if (enabled == enabled_)
    {
        return;
    }
    enabled_ = enabled;
    for (const auto& child : children_)
    {
        child->setEnabled(enabled);
    }
}
} // namespace kite
