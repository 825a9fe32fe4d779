// Decoding of MPEG-1/2 audio frame headers and the frame arithmetic on them.
#include "streamread/mpa_header.h"

#include "contract/mpa_tables.h"

namespace zv::streamread {
namespace {

// Slots per frame per bit/s unit, as the frame length formula
// 'coefficient * bitrate / sample_rate' needs them.
int lengthCoefficient(const mpa_header& h) {
    if (h.layer == 1) return 12;
    if (h.layer == 3 && h.version != mpa_version::mpeg1) return 72;
    return 144;
}

} // namespace

size_t mpaSlotBytes(const mpa_header& h) {
    return h.layer == 1 ? 4 : 1;
}

bool mpaDecodeHeader(const uint8_t* b, mpa_header* out) {
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return false;
    const int version = (b[1] >> 3) & 3;
    const int layer_bits = (b[1] >> 1) & 3;
    const int bitrate_index = b[2] >> 4;
    const int rate_index = (b[2] >> 2) & 3;
    if (version == 1 || layer_bits == 0 || bitrate_index == 15 || rate_index == 3) return false;

    mpa_header h{};
    h.version = static_cast<mpa_version>(version);
    h.layer = 4 - layer_bits;
    h.protection = b[1] & 1;
    h.bitrate_index = bitrate_index;
    h.bitrate_kbps = kMpaBitrates[version == 3 ? 0 : 1][h.layer - 1][bitrate_index];
    h.sample_rate = kMpaSampleRates[version][rate_index];
    h.padding = (b[2] >> 1) & 1;
    h.mode = b[3] >> 6;
    h.mode_extension = (b[3] >> 4) & 3;
    h.copyright = (b[3] >> 3) & 1;
    h.original = (b[3] >> 2) & 1;
    h.emphasis = b[3] & 3;
    *out = h;
    return true;
}

size_t mpaFrameLengthAt(const mpa_header& h, int bitrate_kbps) {
    const long slots = lengthCoefficient(h) * 1000L * bitrate_kbps / h.sample_rate + h.padding;
    return static_cast<size_t>(slots * static_cast<long>(mpaSlotBytes(h)));
}

size_t mpaFrameLength(const mpa_header& h) {
    return h.bitrate_kbps == 0 ? 0 : mpaFrameLengthAt(h, h.bitrate_kbps);
}

int mpaBitrateFromLength(const mpa_header& h, size_t length) {
    const long slots = static_cast<long>(length) / static_cast<long>(mpaSlotBytes(h)) - h.padding;
    const long coefficient = lengthCoefficient(h) * 1000L;
    return static_cast<int>((slots * h.sample_rate + coefficient / 2) / coefficient);
}

int mpaBitrateFromMeanLength(const mpa_header& h, uint64_t bytes, int frames) {
    // n frames with p padded ones leave the padded share of a frame between
    // p/n and (p+1)/n: half a slot more than the bytes seen is the middle.
    const uint64_t twice = 2 * bytes + mpaSlotBytes(h);
    const uint64_t per_second = twice * static_cast<uint64_t>(h.sample_rate) * 8;
    const uint64_t samples = 2 * static_cast<uint64_t>(frames) * mpaSamplesPerFrame(h);
    return static_cast<int>((per_second + samples * 500) / (samples * 1000));
}

int mpaSamplesPerFrame(const mpa_header& h) {
    if (h.layer == 1) return 384;
    if (h.layer == 3 && h.version != mpa_version::mpeg1) return 576;
    return 1152;
}

bool mpaSameStream(const mpa_header& a, const mpa_header& b) {
    const bool a_free = a.bitrate_index == 0;
    const bool b_free = b.bitrate_index == 0;
    return a.version == b.version && a.layer == b.layer && a.protection == b.protection &&
           a.sample_rate == b.sample_rate && a_free == b_free && (a.mode == 3) == (b.mode == 3) &&
           a.copyright == b.copyright && a.original == b.original && a.emphasis == b.emphasis;
}

} // namespace zv::streamread
