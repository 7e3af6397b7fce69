// Answering a property query of the audio file layers: the caller's buffer and its size in, the value
// and the size written out.
#pragma once

#include "oskit/audiotoolbox/ExtAudioFile.h"

#include <cstdint>
#include <cstring>

namespace oskit::detail
{
// Copies `value` out when the buffer holds it, else answers `tooSmall` and leaves the buffer alone.
template <typename T>
OSStatus copyPropertyValue(const T& value, uint32_t* ioSize, void* outData, OSStatus tooSmall)
{
    if (*ioSize < sizeof(T))
    {
        return tooSmall;
    }
    std::memcpy(outData, &value, sizeof(T));
    *ioSize = sizeof(T);
    return noErr;
}
} // namespace oskit::detail
