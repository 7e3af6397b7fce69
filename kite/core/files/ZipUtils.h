// Unpacking of compressed resources: gzip/zlib streams and the engine's KTZ container.
// Every unpacker returns a buffer from malloc that the caller frees with free.
#pragma once

#include "kite/renderer/textures/ImageLimits.h"

#include <sys/types.h>

namespace kite
{
// At least two bytes, starting 0x1F 0x8B.
bool isGzipBuffer(const unsigned char* buffer, ssize_t length);
// At least the 16 header bytes, starting "KTZ!" (plain) or "KTZp" (enciphered).
bool isKtzBuffer(const unsigned char* buffer, ssize_t length);

// Inflates a gzip or zlib stream into *out, starting from a 256 KB buffer. Returns the unpacked
// length; 0 with *out null on a corrupt, truncated or unreadable stream, or one that unpacks to more
// than the largest image a decoder takes.
ssize_t inflateMemory(const unsigned char* in, ssize_t inLength, unsigned char** out);
// Same, starting from a buffer of outLengthHint bytes that doubles while the stream needs room, up to
// maxLength bytes: a stream that holds more fails as soon as it passes that. A caller that knows a
// tighter bound passes it; none is taken above the largest image.
ssize_t inflateMemoryWithHint(const unsigned char* in, ssize_t inLength, unsigned char** out,
                              ssize_t outLengthHint, ssize_t maxLength = imagelimits::kMaxUnpackedLength);

// Unpacks a KTZ container into *out and returns the unpacked length; -1 with *out null when the
// header is unsupported, states more than maxLength bytes (bounded as above), or the stream does not
// unpack to exactly the length the header states. An enciphered container is deciphered in place in
// the caller's buffer first.
ssize_t inflateKtzBuffer(unsigned char* buffer, ssize_t length, unsigned char** out,
                         ssize_t maxLength = imagelimits::kMaxUnpackedLength);

// The KTZ cipher over the whole 32-bit words from offset 12 to the end. It is its own inverse:
// the resource tools encipher with it and inflateKtzBuffer deciphers with it.
void ktzCipherInPlace(unsigned char* buffer, ssize_t length);
} // namespace kite
