// The sound device movies play through: one OpenAL device and context shared by every movie player,
// opened by the first that needs it and closed with the last. Movie sound never touches the engine's own
// context: its AL calls run with this context set on the calling thread only.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <memory>

namespace oskit
{
class MovieSoundDevice
{
public:
    // Sound is mixed at this rate, in stereo.
    static constexpr int kRate = 44100;

    // The shared device, opened on first use; null when there is no sound device (the movie plays silent).
    static std::shared_ptr<MovieSoundDevice> acquire();

    ~MovieSoundDevice();
    MovieSoundDevice(const MovieSoundDevice&) = delete;
    MovieSoundDevice& operator=(const MovieSoundDevice&) = delete;

    ALCcontext* context() const { return _context; }

private:
    MovieSoundDevice() = default;

    ALCdevice* _device = nullptr;
    ALCcontext* _context = nullptr;
};

// Makes the movie context current on this thread for its lifetime, then puts back what was there.
class MovieSoundScope
{
public:
    explicit MovieSoundScope(ALCcontext* context);
    ~MovieSoundScope();
    MovieSoundScope(const MovieSoundScope&) = delete;
    MovieSoundScope& operator=(const MovieSoundScope&) = delete;

private:
    ALCcontext* _previous = nullptr;
    bool _set = false;
};
} // namespace oskit
