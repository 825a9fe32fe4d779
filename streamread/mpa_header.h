// MPEG-1/2 audio frame headers: decoding the 32 header bits, the frame length
// they imply, and the comparison that confirms a header by the next frame's.
#ifndef ZV_STREAMREAD_MPA_HEADER_H
#define ZV_STREAMREAD_MPA_HEADER_H

#include <cstddef>
#include <cstdint>

namespace zv::streamread {

// MPEG version as the header's two version bits give it.
enum class mpa_version : uint8_t { mpeg25 = 0, reserved = 1, mpeg2 = 2, mpeg1 = 3 };

// One decoded frame header. Fields hold the header's own bits, except
// sample_rate and bitrate_kbps, which are looked up from the tables.
struct mpa_header {
    mpa_version version;
    int layer;         // 1, 2 or 3
    int protection;    // header bit: 0 when a CRC follows the header
    int bitrate_index; // 0 = free format
    int bitrate_kbps;  // 0 for free format
    int sample_rate;   // Hz
    int padding;
    int mode; // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    int mode_extension;
    int copyright;
    int original;
    int emphasis;
};

// Decodes four bytes; false when they are no frame header (no sync, a
// reserved version, layer, bitrate or sample rate index).
bool mpaDecodeHeader(const uint8_t* bytes, mpa_header* out);

// Bytes in one slot of the frame, the unit of its length and of its padding:
// 4 in Layer I, 1 in Layers II and III.
size_t mpaSlotBytes(const mpa_header& h);

// Bytes of the frame the header starts, padding included; 0 for free format.
size_t mpaFrameLength(const mpa_header& h);

// Frame length that a free-format frame of the given bitrate would have.
size_t mpaFrameLengthAt(const mpa_header& h, int bitrate_kbps);

// Bitrate in kbit/s that a frame spacing gives (free format), rounded.
int mpaBitrateFromLength(const mpa_header& h, size_t length);

// Bitrate in kbit/s of `frames` frames taking `bytes` in all, rounded.
int mpaBitrateFromMeanLength(const mpa_header& h, uint64_t bytes, int frames);

// PCM samples per channel in one frame.
int mpaSamplesPerFrame(const mpa_header& h);

// True when `next` can follow `first` in one stream: the fields that stay
// fixed through a stream agree. Padding, bitrate (VBR), stereo versus joint
// stereo and the mode extension are free to change from frame to frame.
bool mpaSameStream(const mpa_header& first, const mpa_header& next);

} // namespace zv::streamread

#endif // ZV_STREAMREAD_MPA_HEADER_H
