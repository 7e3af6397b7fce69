// kite::KSFloatInterpolator and the property modifiers of the older audio stack.
#include "kite/audio/KSPropertyModifier.h"

#include "kite/audio/KSLongAudioSource.h"
#include "kite/audio/KSSoundEngine.h"

#include <cmath>

namespace kite
{
// Turns a progress value t into a value on the way from start to end and hands it to one setter of
// a sound target. modify is the entry: below 1 it takes the interpolated value, from 1 on the
// exact end, and passes it to the virtual setTargetProperty that each kind forwards to its target.
// An unknown interpolation type gives 0 until t reaches 1.
float KSFloatInterpolator::interpolate(float t) const
{
    if (t >= 1.0f)
    {
        return end;
    }
    const float span = end - start;
    switch (interpolationType)
    {
    case kLinear:
        return start + span * t;
    case kSCurve:
        // Slow at both ends: from 0 to 1, t = 0.25 gives 0.0625 * 2.5 = 0.15625 and t = 0.5 gives
        // 0.5.
        return start + span * t * t * (3.0f - 2.0f * t);
    case kExponential:
        if (end > start)
        {
            // The curve starts a hair below 0 at t = 0; the start is given exactly instead.
            return t == 0.0f ? start : start + span * (std::pow(2.0f, 10.0f * (t - 1.0f)) - 0.001f);
        }
        // Drops fast, then levels off: from 1 to 0, t = 0.5 gives 0.03125. Equal ends also come
        // here, with span 0.
        return start + span * (1.0f - std::pow(2.0f, -10.0f * t));
    default:
        return 0.0f;
    }
}

KSPropertyModifier::KSPropertyModifier(int type, float startVal, float endVal)
    : _interpolator(type, startVal, endVal), _startValue(startVal), _endValue(endVal)
{
}

void KSPropertyModifier::modify(float t)
{
    if (t < 1.0f)
    {
        setTargetProperty(_interpolator.interpolate(t));
        return;
    }
    setTargetProperty(_endValue);
    if (_stopTargetWhenComplete)
    {
        stopTarget();
    }
}

void KSPropertyModifier::setStartValue(float value)
{
    _startValue = value;
    _interpolator.start = value;
}

void KSPropertyModifier::setEndValue(float value)
{
    // Both copies must change together: the interpolator heads for its own below t = 1, and modify
    // writes this one at completion.
    _endValue = value;
    _interpolator.end = value;
}

void KSSoundSourceFader::setTargetProperty(float value)
{
    _target->setGain(value);
}

void KSSoundSourceFader::stopTarget()
{
    _target->stop();
}

void KSSoundSourcePanner::setTargetProperty(float value)
{
    _target->setPan(value);
}

void KSSoundSourcePanner::stopTarget()
{
    _target->stop();
}

void KSSoundSourcePitchBender::setTargetProperty(float value)
{
    _target->setPitch(value);
}

void KSSoundSourcePitchBender::stopTarget()
{
    _target->stop();
}

void KSSoundEngineFader::setTargetProperty(float value)
{
    _target->setMasterGain(value);
}

void KSSoundEngineFader::stopTarget()
{
    _target->stopAllSounds();
}

void KSLongAudioSourceFader::setTargetProperty(float value)
{
    _target->setVolume(value);
}

void KSLongAudioSourceFader::stopTarget()
{
    _target->pause();
}
} // namespace kite
