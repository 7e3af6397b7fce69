// kite::KSLongAudioSource: a long sound on the platform's audio player.
#include "kite/audio/KSLongAudioSource.h"

#include "kite/audio/KSAudioManager.h"
#include "kite/audio/KSUtilities.h"

namespace kite
{
// The same file keeps its player and goes through rewind(), which also starts it when the source
// is enabled. Another file gets a new player, prepared but not started.
void KSLongAudioSource::load(const std::string& filePath)
{
    if (_state == kLoaded && filePath == audioSourceFilePath_)
    {
        pause();
        rewind();
    }
    else
    {
        audioSourcePlayer_.reset();
        audioSourceFilePath_ = filePath;
        audioSourcePlayer_ =
            oskit::AVAudioPlayer::initWithContentsOfURL(KSUtilities::fullPathFromRelativePath(filePath));
        if (audioSourcePlayer_)
        {
            audioSourcePlayer_->prepareToPlay();
            audioSourcePlayer_->setDelegate(weak_from_this());
            if (auto delegate = _delegate.lock())
            {
                delegate->ksAudioSourceFileDidChange(*this);
            }
        }
    }
    if (audioSourcePlayer_)
    {
        // Volume, mute and loop count live in the source, so settings made before the load or on
        // an earlier player carry over.
        audioSourcePlayer_->setVolume(_mute ? 0.0f : _volume);
        audioSourcePlayer_->setNumberOfLoops(_numberOfLoops);
    }
    _state = kLoaded;
}

bool KSLongAudioSource::play()
{
    if (!enabled_ || !audioSourcePlayer_)
    {
        return false;
    }
    // Clearing the system pause keeps a later activation from treating this source as one to
    // resume.
    _systemPaused = false;
    _paused = false;
    _stopped = false;
    return audioSourcePlayer_->play();
}

void KSLongAudioSource::stop()
{
    if (!audioSourcePlayer_)
    {
        return;
    }
    _paused = false;
    // This mark makes resume() refuse until play() or an enabled rewind() clears it.
    _stopped = true;
    audioSourcePlayer_->stop();
}

void KSLongAudioSource::pause()
{
    // Does not test enabled_, because setEnabled calls this after switching it off.
    if (!audioSourcePlayer_)
    {
        return;
    }
    _paused = true;
    audioSourcePlayer_->pause();
}

void KSLongAudioSource::rewind()
{
    if (!audioSourcePlayer_)
    {
        return;
    }
    audioSourcePlayer_->setCurrentTime(0.0);
    if (!enabled_)
    {
        return; // back at the start, and silent until enabled and played
    }
    _paused = false;
    audioSourcePlayer_->play();
    _stopped = false;
}

void KSLongAudioSource::resume()
{
    if (!audioSourcePlayer_ || !enabled_ || _stopped)
    {
        return;
    }
    _paused = false;
    audioSourcePlayer_->play();
}

bool KSLongAudioSource::isPlaying() const
{
    return _state == kLoaded && audioSourcePlayer_ && audioSourcePlayer_->isPlaying();
}

void KSLongAudioSource::setVolume(float volume)
{
    _volume = volume;
    // While muted, the volume is only stored. With 0.8 set under mute, the player stays at 0 and
    // gets 0.8 on unmuting.
    if (_state == kLoaded && audioSourcePlayer_ && !_mute)
    {
        audioSourcePlayer_->setVolume(volume);
    }
}

void KSLongAudioSource::setMute(bool mute)
{
    if (mute == _mute)
    {
        return;
    }
    _mute = mute;
    if (audioSourcePlayer_)
    {
        audioSourcePlayer_->setVolume(mute ? 0.0f : _volume);
    }
}

void KSLongAudioSource::setEnabled(bool enabled)
{
    if (enabled == enabled_)
    {
        return;
    }
    // Must change before rewind() is called, which would otherwise start the player again.
    // Enabling does not restart anything; that takes a play() or resume().
    enabled_ = enabled;
    if (!enabled)
    {
        pause();
        rewind();
    }
}

void KSLongAudioSource::setNumberOfLoops(long loops)
{
    if (audioSourcePlayer_)
    {
        audioSourcePlayer_->setNumberOfLoops(loops);
    }
    // Kept even without a player, for load() to apply.
    _numberOfLoops = loops;
}

void KSLongAudioSource::audioPlayerDidFinishPlaying(oskit::AVAudioPlayer&, bool)
{
    // Locking keeps the delegate alive during the call; one that is gone is skipped.
    if (auto delegate = _delegate.lock())
    {
        delegate->ksAudioSourceDidFinishPlaying(*this);
    }
}

void KSLongAudioSource::audioPlayerBeginInterruption(oskit::AVAudioPlayer&) {}

void KSLongAudioSource::audioPlayerEndInterruption(oskit::AVAudioPlayer&)
{
    if (!audioSourcePlayer_ || !enabled_)
    {
        return;
    }
    // The state is tested first because sharedManager() would make a manager if there were none.
    // Background music then stays silent when the manager's mode does not allow it; other sources
    // play on.
    if (_backgroundMusic && KSAudioManager::sharedManagerState() == KSAudioManager::kManagerMade &&
        !KSAudioManager::sharedManager()->willPlayBackgroundMusic())
    {
        return;
    }
    audioSourcePlayer_->play();
}
} // namespace kite
