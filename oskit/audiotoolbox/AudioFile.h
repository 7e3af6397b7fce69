// Audio files in their stored form: open a sound file by URL, ask the format its data is stored in and
// the data's length in bytes, and read those bytes as they are, over libsndfile. Shares the URLs, status
// type and stream descriptions of the extended audio files.
#pragma once

#include "oskit/audiotoolbox/ExtAudioFile.h"

#include <cstdint>

namespace oskit
{
// Failures of this layer.
constexpr OSStatus kAudioFileUnspecifiedError = -50101;
constexpr OSStatus kAudioFileBadPropertySizeError = -50102;
constexpr OSStatus kAudioFileUnsupportedPropertyError = -50103;
constexpr OSStatus kAudioFileInvalidFileError = -50104;
constexpr OSStatus kAudioFileEndOfFileError = -50105;
constexpr OSStatus kAudioFilePositionError = -50106;

// Companded formats a WAV file may store.
constexpr AudioFormatID kAudioFormatULaw = 6;
constexpr AudioFormatID kAudioFormatALaw = 7;

using AudioFilePermissions = int8_t;
constexpr AudioFilePermissions kAudioFileReadPermission = 1;

using AudioFileTypeID = uint32_t;

struct AudioFileObject;
using AudioFileID = AudioFileObject*;

using AudioFilePropertyID = uint32_t;
// AudioStreamBasicDescription of the data as stored. Linear PCM carries its sample width and its byte
// order (kAudioFormatFlagIsBigEndian); 8-bit data is unsigned, wider integer data signed.
constexpr AudioFilePropertyID kAudioFilePropertyDataFormat = 1;
// uint64_t: the length of the stored sound data in bytes.
constexpr AudioFilePropertyID kAudioFilePropertyAudioDataByteCount = 2;

// Reading only; the type hint is not needed (the content says what the file is).
OSStatus AudioFileOpenURL(AudioFileURLRef url, AudioFilePermissions permissions, AudioFileTypeID typeHint,
                          AudioFileID* outFile);
OSStatus AudioFileGetProperty(AudioFileID file, AudioFilePropertyID property, uint32_t* ioDataSize,
                              void* outData);
// Reads up to *ioNumBytes bytes of sound data from `startingByte` (a whole number of frames into the data);
// *ioNumBytes becomes the bytes read. Reading at the end answers kAudioFileEndOfFileError with 0 bytes.
OSStatus AudioFileReadBytes(AudioFileID file, bool useCache, int64_t startingByte, uint32_t* ioNumBytes,
                            void* outBuffer);
OSStatus AudioFileClose(AudioFileID file);
} // namespace oskit
