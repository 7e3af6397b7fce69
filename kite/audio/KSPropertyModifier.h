// kite::KSFloatInterpolator and kite::KSPropertyModifier with its kinds: a value moved from a start to an
// end along a line, an S-curve or an exponential, applied to one property of a sound (gain, pan, pitch,
// master gain, a long source's volume) as a fade, a pan or a pitch bend.
#pragma once

#include <memory>

namespace kite
{
class KSSoundSource;
class KSSoundEngine;
class KSLongAudioSource;

class KSFloatInterpolator
{
public:
    enum InterpolationType
    {
        kLinear = 0,
        kSCurve = 1,
        kExponential = 2,
    };

    KSFloatInterpolator(int type, float startVal, float endVal)
        : start(startVal), end(endVal), interpolationType(type)
    {
    }
    // The value at t (0 to 1; 1 and beyond give the end).
    float interpolate(float t) const;

    float start;
    float end;
    int interpolationType;
};

class KSPropertyModifier
{
public:
    virtual ~KSPropertyModifier() = default;

    // Below 1 sets the property to the value at t; from 1 on sets the end value and, when asked, stops
    // the target.
    void modify(float t);

    float startValue() const { return _startValue; }
    void setStartValue(float value);
    float endValue() const { return _endValue; }
    void setEndValue(float value);
    int interpolationType() const { return _interpolator.interpolationType; }
    void setInterpolationType(int type) { _interpolator.interpolationType = type; }
    bool stopTargetWhenComplete() const { return _stopTargetWhenComplete; }
    void setStopTargetWhenComplete(bool stop) { _stopTargetWhenComplete = stop; }

protected:
    KSPropertyModifier(int type, float startVal, float endVal);
    virtual void setTargetProperty(float value) = 0;
    virtual void stopTarget() = 0;

private:
    KSFloatInterpolator _interpolator;
    float _startValue;
    float _endValue;
    bool _stopTargetWhenComplete = false;
};

// A modifier of one property of one kind of target, which it keeps alive.
// The kinds below take this constructor as their own.
template <typename Target> class KSTargetModifier : public KSPropertyModifier
{
public:
    KSTargetModifier(std::shared_ptr<Target> target, int type, float startVal, float endVal)
        : KSPropertyModifier(type, startVal, endVal), _target(std::move(target))
    {
    }

protected:
    std::shared_ptr<Target> _target;
};

// Fades a sound source's gain; stops it.
class KSSoundSourceFader : public KSTargetModifier<KSSoundSource>
{
public:
    using KSTargetModifier::KSTargetModifier;

protected:
    void setTargetProperty(float value) override;
    void stopTarget() override;
};

// Pans a sound source; stops it.
class KSSoundSourcePanner : public KSTargetModifier<KSSoundSource>
{
public:
    using KSTargetModifier::KSTargetModifier;

protected:
    void setTargetProperty(float value) override;
    void stopTarget() override;
};

// Bends a sound source's pitch; stops it.
class KSSoundSourcePitchBender : public KSTargetModifier<KSSoundSource>
{
public:
    using KSTargetModifier::KSTargetModifier;

protected:
    void setTargetProperty(float value) override;
    void stopTarget() override;
};

// Fades the engine's master gain; stops every sound.
class KSSoundEngineFader : public KSTargetModifier<KSSoundEngine>
{
public:
    using KSTargetModifier::KSTargetModifier;

protected:
    void setTargetProperty(float value) override;
    void stopTarget() override;
};

// Fades a long source's volume; pauses it.
class KSLongAudioSourceFader : public KSTargetModifier<KSLongAudioSource>
{
public:
    using KSTargetModifier::KSTargetModifier;

protected:
    void setTargetProperty(float value) override;
    void stopTarget() override;
};
} // namespace kite
