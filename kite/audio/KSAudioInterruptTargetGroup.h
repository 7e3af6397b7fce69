// The older audio stack's two protocols (mute and enable; play, pause, stop and rewind) and a group that
// passes mute and enable on to every target it holds.
#pragma once

#include <memory>
#include <vector>

namespace kite
{
class KSAudioInterruptProtocol
{
public:
    virtual ~KSAudioInterruptProtocol() = default;
    virtual bool mute() const = 0;
    virtual void setMute(bool mute) = 0;
    virtual bool enabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
};

class KSAudioTransportProtocol
{
public:
    virtual ~KSAudioTransportProtocol() = default;
    virtual bool play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void rewind() = 0;
};

class KSAudioInterruptTargetGroup : public KSAudioInterruptProtocol
{
public:
    KSAudioInterruptTargetGroup() { children_.reserve(32); }

    // The target takes the group's mute and enable first. The group keeps it.
    void addAudioInterruptTarget(const std::shared_ptr<KSAudioInterruptProtocol>& target);
    // Takes out that very object.
    void removeAudioInterruptTarget(const std::shared_ptr<KSAudioInterruptProtocol>& target);

    bool mute() const override { return mute_; }
    // A new value is kept and passed to every target.
    void setMute(bool mute) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override;

private:
    bool mute_ = false;
    bool enabled_ = true;
    std::vector<std::shared_ptr<KSAudioInterruptProtocol>> children_;
};
} // namespace kite
