#pragma once

// MP4 writer with the libmp4v2 calls the recording engine makes, plus
// OptimizeMP4File.
//
// Files are written as fragmented MP4 so that a recording cut short by a
// crash, a kill or a power cut plays up to its last second: ftyp; the init
// moov with every track's description and empty sample tables (mvex); a free
// box of room; then one fragment (moof + mdat) about every second of track
// time, each written in one piece behind the last and flushed to the disk
// (fdatasync) on a thread of the file's own, so a writer never waits for the
// disk. A fragment holds every track's samples of that second; its offsets
// are relative to its moof, so no table needs 64 bits however large the file.
//
// The init moov needs every track's description, and the callers add tracks
// when their first sample arrives: samples are held in memory until a video
// and an audio track both have samples (or one track has held 2 seconds, or
// 16 MiB wait). A track added, or a description changed, after the first
// fragment is written into the init moov in place, within the room behind it;
// a track that no longer fits is refused (its MP4WriteSample fails).
//
// MP4Close writes the last fragment and the decoder buffer size and bit rates
// into the init moov, and leaves a fragmented file that players read as it is.
// OptimizeMP4File turns it (or a fragmented file cut short, up to its last
// whole fragment) into the ordinary layout: ftyp, moov with every sample, one
// mdat. MP4_CREATE_64BIT_DATA has nothing to widen in this layout; the copy's
// tables widen by need.
//
// File names are in the program's 8-bit code page (GBK); they are converted to
// UTF-8 before they reach the file system, and a name that is not valid GBK is
// refused.
//
// Threads: a file handle is used by one thread at a time (the caller's lock).
// Different handles and OptimizeMP4File may run on different threads at once.
//
// Writing never corrupts a file silently: the first failed write (or flush)
// marks the handle; MP4WriteSample then fails, and MP4Close returns false. What
// reached the disk before stays a readable file: the fragments written whole.

#include <stdint.h>

typedef void* MP4FileHandle;
typedef uint32_t MP4TrackId;
typedef uint64_t MP4Duration;
typedef uint64_t MP4Timestamp;

#define MP4_INVALID_FILE_HANDLE ((MP4FileHandle)0)
#define MP4_INVALID_TRACK_ID ((MP4TrackId)0)
#define MP4_INVALID_DURATION ((MP4Duration)-1)
#define MP4_INVALID_TIMESTAMP ((MP4Timestamp)-1)

// MP4Create flags: always 64-bit chunk offsets; always 64-bit times in the
// movie, track and media headers. Without them each is chosen by need.
#define MP4_CREATE_64BIT_DATA 0x01
#define MP4_CREATE_64BIT_TIME 0x02
// MP4Create flag (not of libmp4v2): the fragments are left to the system's
// write-back instead of being flushed to the disk one by one; for a file that
// is only a step to another one.
#define MP4_CREATE_NO_DISK_SYNC 0x100

// MP4Close flag: leave the average and peak bit rates of the audio decoder
// configuration at 0 instead of computing them.
#define MP4_CLOSE_DO_NOT_COMPUTE_BITRATE 0x01

// Object type of MPEG-4 audio (AAC) for MP4AddAudioTrack.
#define MP4_MPEG4_AUDIO_TYPE 0x40

#ifdef __cplusplus
extern "C" {
#endif

// Creates the file and writes its header. The movie time scale starts at
// 1000. The file is new: a name that is taken, by a file or by a link
// (whatever it points at), is never opened; MP4_INVALID_FILE_HANDLE then,
// with errno EEXIST, so the caller may take another name. Also
// MP4_INVALID_FILE_HANDLE when the file cannot be made or its header not
// written (what was made is removed again).
MP4FileHandle MP4Create(const char* fileName, uint32_t flags = 0);

// Movie time scale in ticks per second; false for 0 or an invalid handle.
bool MP4SetTimeScale(MP4FileHandle hFile, uint32_t value);

// Adds an H.264 track (sample entry avc1). sampleDuration is the duration, in
// track ticks, of samples written with MP4_INVALID_DURATION. The profile,
// compatibility and level bytes go into avcC; sampleLenFieldSizeMinusOne is the
// size of the NAL length fields in the samples minus one (3 for 4-byte fields).
MP4TrackId MP4AddH264VideoTrack(MP4FileHandle hFile, uint32_t timeScale, MP4Duration sampleDuration,
                                uint16_t width, uint16_t height, uint8_t AVCProfileIndication,
                                uint8_t profile_compat, uint8_t AVCLevelIndication,
                                uint8_t sampleLenFieldSizeMinusOne);

// Parameter sets of an H.264 track, without start code; a set equal to one
// already given is not added again. Ignored for other tracks.
void MP4AddH264SequenceParameterSet(MP4FileHandle hFile, MP4TrackId trackId, const uint8_t* pSequence,
                                    uint16_t sequenceLen);
void MP4AddH264PictureParameterSet(MP4FileHandle hFile, MP4TrackId trackId, const uint8_t* pPict,
                                   uint16_t pictLen);

// Visual and audio profile levels of the movie's initial object descriptor.
void MP4SetVideoProfileLevel(MP4FileHandle hFile, uint8_t value);
void MP4SetAudioProfileLevel(MP4FileHandle hFile, uint8_t value);

// Adds an audio track (sample entry mp4a); audioType is the object type of its
// decoder configuration. sampleDuration as for video.
MP4TrackId MP4AddAudioTrack(MP4FileHandle hFile, uint32_t timeScale, MP4Duration sampleDuration,
                            uint8_t audioType = MP4_MPEG4_AUDIO_TYPE);

// Decoder-specific information of an audio track (for AAC the
// AudioSpecificConfig); its channel configuration also sets the channel count of
// the sample entry. False for an unknown or non-audio track.
bool MP4SetTrackESConfiguration(MP4FileHandle hFile, MP4TrackId trackId, const uint8_t* pConfig,
                                uint32_t configSize);

// Appends one sample to the track. duration and renderingOffset are in track
// ticks; MP4_INVALID_DURATION takes the track's fixed sample duration. The
// rendering offset is signed (a negative one as its two's complement, the
// tables then of version 1) and must fit 32 bits. False
// for a bad handle, track or argument, or once a write of this file failed.
bool MP4WriteSample(MP4FileHandle hFile, MP4TrackId trackId, const uint8_t* pBytes, uint32_t numBytes,
                    MP4Duration duration = MP4_INVALID_DURATION, MP4Duration renderingOffset = 0,
                    bool isSyncSample = true);

// Writes the remaining samples (the last fragment), closes the file and frees
// the handle (also when it fails). True when every sample reached the file;
// false after any failed write (see the top of this file).
bool MP4Close(MP4FileHandle hFile, uint32_t flags = 0);

// Writes every sample held in memory to the file now (in the fragmented
// layout as a fragment of its own), so that a process ended while nothing is
// recorded (a pause) loses nothing. False once a write of this file failed.
bool MuxwellWritePending(MP4FileHandle hFile);

// OptimizeMP4File flag (not of libmp4v2): leave the copy to the system's
// write-back instead of waiting until it is on the disk; for a copy that is
// itself temporary.
#define MP4_OPTIMIZE_NO_SYNC 0x01

// Writes a copy of srcPath with the index in front of the media data into
// destPath, from a plain or a fragmented source (through a temporary file in the same folder, renamed into place
// when complete). The source is never changed: destPath naming the same file
// fails. The copy is on the disk when this returns, unless flags hold
// MP4_OPTIMIZE_NO_SYNC. Non-zero on success.
int OptimizeMP4File(const char* srcPath, const char* destPath, uint32_t flags = 0);

#ifdef __cplusplus
}
#endif
